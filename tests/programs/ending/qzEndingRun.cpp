// qzEndingRun.cpp - a test program whose checks fail where the run cannot
// see them end, as its first plain argument says (MainMenu ignores it):
// before_unit and before_outside (a failed check in main, in a unit or
// outside any, before MainMenu), open_in_main (a unit in main around the
// run), outside (checks of a menu outside any unit), longjmp (a unit left by
// longjmp, then more units), exit, quick_exit, _exit (inside a unit after a
// failed check), exit_status (exit(3) there), exit_outside (between two
// units), _exit_after (after a failing unit, outside any: its end line is
// what a supervised run's test process left in its buffer), fork_between
// (a child forked between two units that ends with exit, writing what the
// C library's buffer held when it was made), many (2^32 + 1 checks).
#include <qzenTest/qzTestMenu.h>
#include <qzenTest/qzTestUnit.h>

#include <setjmp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static const char* sCase = "";
static jmp_buf sJump;

static bool Is(const char* aCase)
{
    return strcmp(sCase, aCase) == 0;
}

static qzTestMenuEntry sTable[] = {
    {1, "run"},
    {0, ""},
};

// Keeps a function's unit objects on the thread's stack: AddressSanitizer's
// detect_stack_use_after_return moves them into fake frames off it, where a
// unit left by longjmp is not found.
#if defined(__SANITIZE_ADDRESS__)
#define QZ_TEST_REAL_STACK __attribute__((no_sanitize_address))
#else
#define QZ_TEST_REAL_STACK
#endif

// Opens a unit, fails a check in it and jumps out of its scope, as C code
// under test does with longjmp.
#line 1 "ending.src"
__attribute__((noinline)) QZ_TEST_REAL_STACK static void Jumper()
{
    QZTEST_UNIT("jumper");
    QZTEST_DONE();
    QZTEST_EXPECT_EQ(1, 2, F("before the jump\n"));
    longjmp(sJump, 1);
}

QZ_TEST_REAL_STACK static void EndingProc(int16 aChoice)
{
    if (aChoice != 1 && aChoice != kqzTest_UnitTest)
        return;
    {
        QZTEST_UNIT("first");
        QZTEST_DONE();
    }
    if (Is("outside"))
    {
        QZTEST_DONE();
        QZTEST_EXPECT_EQ(1, 2, F("outside any unit\n"));
    }
    if (Is("longjmp") && setjmp(sJump) == 0)
        Jumper();
    if (Is("exit_outside"))
        exit(0);
    {
        QZTEST_UNIT("inside");
        QZTEST_DONE();
        if (Is("exit") || Is("quick_exit") || Is("_exit") || Is("exit_status"))
            QZTEST_EXPECT_EQ(1, 2, F("before %s\n", sCase));
        if (Is("exit"))
            exit(0);
        if (Is("exit_status"))
            exit(3);
        if (Is("quick_exit"))
            quick_exit(0);
        if (Is("_exit"))
            _exit(0);
        if (Is("many"))
            for (uint64 i = 0; i <= 0xFFFFFFFFull; ++i)
                QZTEST_DONE();
    }
    if (Is("_exit_after"))
    {
        {
            QZTEST_UNIT("failing");
            QZTEST_EXPECT_EQ(1, 2, F("before _exit\n"));
        }
        _exit(0);
    }
    if (Is("fork_between"))
    {
        pid_t theChild = fork();
        if (theChild == 0)
            exit(0);
        waitpid(theChild, NULL, 0);
    }
}
// The lines below keep the numbers the goldens name.
#line 44 "ending.src"

static void LaterProc(int16 aChoice)
{
    if (aChoice != 1 && aChoice != kqzTest_UnitTest)
        return;
    QZTEST_UNIT("later");
    QZTEST_DONE();
}

static qzTestMenuDisplay sEndingMenu(sTable, "Ending", EndingProc, true);
static qzTestMenuDisplay sLaterMenu(sTable, "Later", LaterProc, true);

int main(int anArgc, char** anArgv)
{
    if (anArgc > 1 && anArgv[1][0] != '-')
        sCase = anArgv[1];
    if (Is("before_unit"))
    {
        QZTEST_UNIT("in main");
        QZTEST_EXPECT_EQ(1, 2, F("before MainMenu\n"));
    }
    if (Is("before_outside"))
        QZTEST_EXPECT_EQ(1, 2, F("before MainMenu, outside any unit\n"));
    if (Is("open_in_main"))
    {
        QZTEST_UNIT("around the run");
        QZTEST_EXPECT_EQ(1, 2, F("before MainMenu\n"));
        return qzTestMenuDisplay::MainMenu(anArgc, anArgv);
    }
    return qzTestMenuDisplay::MainMenu(anArgc, anArgv);
}
