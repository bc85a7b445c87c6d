// runStats.cpp - runs a program with its output sent to /dev/null and prints
// "<exit value> <CPU seconds> <peak KiB>" of it. A small launcher, so the
// peak resident size is the program's and not that of a big parent process.
// Usage: runStats PROGRAM [ARG...]
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        fprintf(stderr, "usage: runStats PROGRAM [ARG...]\n");
        return 2;
    }
    pid_t thePid = fork();
    if (thePid == 0)
    {
        int theNull = open("/dev/null", O_WRONLY);
        if (theNull >= 0)
        {
            dup2(theNull, 1);
            dup2(theNull, 2);
        }
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    if (thePid < 0)
        return 2;
    int theStatus = 0;
    struct rusage theUsage;
    if (wait4(thePid, &theStatus, 0, &theUsage) < 0)
        return 2;
    int theExit = WIFEXITED(theStatus) ? WEXITSTATUS(theStatus) : 128 + WTERMSIG(theStatus);
    double theCpu = theUsage.ru_utime.tv_sec + theUsage.ru_stime.tv_sec +
                    (theUsage.ru_utime.tv_usec + theUsage.ru_stime.tv_usec) / 1e6;
    printf("%d %.6f %ld\n", theExit, theCpu, theUsage.ru_maxrss);
    return 0;
}
