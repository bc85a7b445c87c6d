// qzLineBuffer.h - a line collected byte by byte that keeps a bounded
// prefix and counts what it saw: the console's stream lines and the telnet
// client's lines. Not installed: a helper of those two sources.
#ifndef QZLINEBUFFER_H
#define QZLINEBUFFER_H

#include <stddef.h>

// The library's own: kept out of the symbols it exports, and called
// directly.
#pragma GCC visibility push(hidden)

// A line being collected; keeps a bounded prefix and counts what it saw.
struct qzLineBuffer
{
    char* mData;      // owned, released with free; not NUL-terminated
    size_t mLength;   // bytes kept
    size_t mCapacity; // bytes allocated
    size_t mSeen;     // bytes of the line seen, kept or not
};

// Adds one byte, keeping at most aLimit bytes of the line; a byte that
// finds no room (the limit, or memory short) is only counted.
void qzLineBuffer_Append(qzLineBuffer* aLine, char aByte, size_t aLimit);
// Forgets the line; keeps its memory for the next.
inline void qzLineBuffer_Clear(qzLineBuffer* aLine)
{
    aLine->mLength = 0;
    aLine->mSeen = 0;
}
// Forgets the line and releases its memory.
void qzLineBuffer_Release(qzLineBuffer* aLine);
// Copies at most aSize - 1 bytes of aData (aLength bytes; may be null when
// aLength is 0) into aBuffer, NUL-terminated. aSize must be at least 1.
void qzLineBuffer_CopyOut(const char* aData, size_t aLength, char* aBuffer, size_t aSize);

#pragma GCC visibility pop

#endif
