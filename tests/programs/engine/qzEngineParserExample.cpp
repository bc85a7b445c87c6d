// qzEngineParserExample.cpp - a test program written only with the public
// header: one unit Parser in parser.src, five checks, the one at line 42
// failing. Runs unattended; the option "-html" sends the results to the report.
#include <qzenTest/qzTestUnit.h>

#include <string.h>

// Returns the value of the leading decimal digits of aText.
static int ParseNumber(const char* aText)
{
    int theValue = 0;
    while (*aText >= '0' && *aText <= '9')
        theValue = theValue * 10 + (*aText++ - '0');
    return theValue;
}

static void TestParser()
{
#line 40 "parser.src"
    QZTEST_UNIT_X("Parser", "number parsing");
    int n = ParseNumber("4");
    QZTEST_EXPECT(n == 3, F("got %d\n", n));
    QZTEST_EXPECT_EQ(ParseNumber("12"), 12, F("12\n"));
    QZTEST_EXPECT_NEQ(ParseNumber("7"), 0, F("7\n"));
    QZTEST_EXPECT_EQ(ParseNumber(""), 0, F("empty\n"));
    QZTEST_EXPECT_EQ(ParseNumber("65x"), 65, F("65x\n"));
}

int main(int argc, char** argv)
{
    bool thefHTML = argc > 1 && strcmp(argv[1], "-html") == 0;
    qzTestUnitManager::CreateInstance(true, thefHTML);
    if (qzTestUnitManager::AutomatedTest())
        TestParser();
    int theErrorCount = qzTestUnitManager::GetTotalErrorCount();
    qzTestUnitManager::DeleteInstance();
    return theErrorCount;
}
