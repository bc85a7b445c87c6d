// consumer.cpp - a program built against the installed package: one unit
// of checks, then the same script through both interpreter constructors.
#include <qzenTest/qzCommandLine.h>
#include <qzenTest/qzTestUnit.h>

#include <stdio.h>

static void DoAdd(qzCommandLine* aCommandLine, const qzCommandInfo& anOption)
{
    int32 theLeft = 0;
    int32 theRight = 0;
    // The && stops at the first argument that cannot be read, so the sum is printed only when both
    // were; "add 2 3" gives "sum 5".
    if (aCommandLine->GetNum(anOption, 1, &theLeft) && aCommandLine->GetNum(anOption, 2, &theRight))
        printf("sum %d\n", static_cast<int>(theLeft + theRight));
}

static void DoSay(qzCommandLine* aCommandLine, const qzCommandInfo& anOption)
{
    qzCString theText;
    if (aCommandLine->GetString(anOption, 1, theText))
        printf("said %s\n", theText.c_str());
}

// The constructors get no row count, so the null row marks the end and must stay last.
static qzCommandLineInfo sCommands[] = {
    {"add", DoAdd, "add A B"},
    {"say", DoSay, "say TEXT"},
    {NULL, NULL, NULL},
};

int main(int anArgc, char** anArgv)
{
    {
        // The enclosing block ends this unit before the errors are counted and the manager is
        // deleted.
        QZTEST_UNIT("installed");
        QZTEST_EXPECT_EQ(2 + 2, 4, F("arithmetic\n"));
        QZTEST_EXPECT_STR_EQ("a", "a", F("strings\n"));
    }
    // Read before DeleteInstance, since the exit value needs the count after the manager is gone.
    int theErrors = qzTestUnitManager::GetTotalErrorCount();
    qzTestUnitManager::DeleteInstance();
    if (anArgc < 2)
        return 2;
    qzCommandLine theFromFile(sCommands, anArgv[1]);
    theFromFile.Run();
    qzCommandLine theFromStream(sCommands, stdin);
    theFromStream.Run();
    return theErrors;
}
