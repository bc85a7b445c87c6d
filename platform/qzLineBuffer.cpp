// qzLineBuffer.cpp - a line collected byte by byte, with a bounded prefix.
#include "qzLineBuffer.h"

#include <qz/qzTools.h>

#include <stdlib.h>
#include <string.h>

void qzLineBuffer_Append(qzLineBuffer* aLine, char aByte, size_t aLimit)
{
    ++aLine->mSeen;
    if (aLine->mLength >= aLimit)
        return;
    if (aLine->mLength == aLine->mCapacity)
    {
        size_t theCapacity = aLine->mCapacity == 0 ? 128 : aLine->mCapacity * 2;
        if (theCapacity > aLimit)
            theCapacity = aLimit;
        char* theData = static_cast<char*>(qzMalloc(theCapacity));
        if (theData == NULL)
            return; // short of memory: the byte is dropped like an over-long tail
        if (aLine->mLength > 0)
            memcpy(theData, aLine->mData, aLine->mLength);
        free(aLine->mData);
        aLine->mData = theData;
        aLine->mCapacity = theCapacity;
    }
    aLine->mData[aLine->mLength++] = aByte;
}

void qzLineBuffer_Release(qzLineBuffer* aLine)
{
    free(aLine->mData);
    aLine->mData = NULL;
    aLine->mCapacity = 0;
    qzLineBuffer_Clear(aLine);
}

void qzLineBuffer_CopyOut(const char* aData, size_t aLength, char* aBuffer, size_t aSize)
{
    if (aLength > aSize - 1)
        aLength = aSize - 1;
    if (aLength > 0) // aData is null while nothing was ever kept
        memcpy(aBuffer, aData, aLength);
    aBuffer[aLength] = '\0';
}
