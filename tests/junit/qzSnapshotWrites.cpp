// qzSnapshotWrites.cpp - preloaded into a test program: after each write at
// an offset to the file named QZ_SNAPSHOT_FILE, copies the whole file to
// QZ_SNAPSHOT_DIR/<n> and logs the write (offset, length, the file's size
// before it, whether it was only spaces) to QZ_SNAPSHOT_DIR/writes, so that
// every state a reader or a kill could find can be checked afterwards.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

typedef ssize_t (*PositionedWrite)(int, const void*, size_t, off64_t);

// Returns true when aDescriptor is the file named by QZ_SNAPSHOT_FILE.
static bool Watched(int aDescriptor)
{
    const char* theName = getenv("QZ_SNAPSHOT_FILE");
    if (theName == NULL)
        return false;
    char theLink[64];
    char thePath[4096];
    snprintf(theLink, sizeof theLink, "/proc/self/fd/%d", aDescriptor);
    ssize_t theLength = readlink(theLink, thePath, sizeof thePath - 1);
    if (theLength <= 0)
        return false;
    thePath[theLength] = '\0';
    const char* theBase = strrchr(thePath, '/');
    return strcmp(theBase != NULL ? theBase + 1 : thePath, theName) == 0;
}

static void Snapshot(int aDescriptor, long long anOffset, size_t aLength, long long aBefore, bool afSpaces)
{
    static int sCount = 0;
    const char* theFolder = getenv("QZ_SNAPSHOT_DIR");
    if (theFolder == NULL)
        return;
    char thePath[4096];
    snprintf(thePath, sizeof thePath, "%s/%06d", theFolder, sCount++);
    int theCopy = open(thePath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char theBuffer[65536];
    for (off64_t theAt = 0;;)
    {
        ssize_t theRead = pread64(aDescriptor, theBuffer, sizeof theBuffer, theAt);
        if (theRead <= 0 || theCopy < 0 || write(theCopy, theBuffer, static_cast<size_t>(theRead)) != theRead)
            break;
        theAt += theRead;
    }
    if (theCopy >= 0)
        close(theCopy);
    snprintf(thePath, sizeof thePath, "%s/writes", theFolder);
    FILE* theLog = fopen(thePath, "a");
    if (theLog != NULL)
    {
        fprintf(theLog, "%lld %zu %lld %d\n", anOffset, aLength, aBefore, afSpaces ? 1 : 0);
        fclose(theLog);
    }
}

extern "C" ssize_t pwrite64(int aDescriptor, const void* aData, size_t aLength, off64_t anOffset)
{
    static PositionedWrite sReal = reinterpret_cast<PositionedWrite>(dlsym(RTLD_NEXT, "pwrite64"));
    bool thefWatched = Watched(aDescriptor);
    struct stat64 theBefore;
    if (thefWatched && fstat64(aDescriptor, &theBefore) != 0)
        thefWatched = false;
    ssize_t theResult = sReal(aDescriptor, aData, aLength, anOffset);
    if (thefWatched && theResult > 0)
    {
        bool thefSpaces = true;
        for (size_t i = 0; i < aLength && thefSpaces; ++i)
            thefSpaces = static_cast<const char*>(aData)[i] == ' ';
        Snapshot(aDescriptor, static_cast<long long>(anOffset), aLength, static_cast<long long>(theBefore.st_size),
            thefSpaces);
    }
    return theResult;
}
