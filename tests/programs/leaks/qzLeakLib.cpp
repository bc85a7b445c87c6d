// qzLeakLib.cpp - a shared library of code under test: one function loses
// a small record and the name it points at, one hands a block to its
// caller, who frees it.
#include "qzLeakLib.h"

#include <stdlib.h>
#include <string.h>

// Where a pointer goes so that the compiler keeps the block it points at.
void* volatile gqzLeakLibSink = NULL;

void qzLeakLib_Lose()
{
    // A 32-byte record whose first word points at its name.
    char** theRecord = static_cast<char**>(malloc(32));
    theRecord[0] = static_cast<char*>(malloc(16));
    strcpy(theRecord[0], "lost in a lib");
    gqzLeakLibSink = theRecord;
    gqzLeakLibSink = NULL;
}

char* qzLeakLib_Make(size_t aSize)
{
    char* theBlock = static_cast<char*>(malloc(aSize));
    memset(theBlock, 'x', aSize);
    return theBlock;
}
