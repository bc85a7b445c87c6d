// ringbuffer.cpp - the byte FIFO: head and tail run round the storage.
#include "ringbuffer.h"

// Keeps bytes in order with two indices that step modulo the size: Push moves only the head and
// Pop only the tail. Equal indices mean empty, and Write and Read repeat the single-byte calls
// until one refuses.
RingBuffer::RingBuffer(unsigned char* aStorage, size_t aSize)
    : mStorage(aStorage), mSize(aSize), mHead(0), mTail(0)
{
}

bool RingBuffer::Push(unsigned char aByte)
{
    if (mSize == 0 || IsFull())
        return false;
    mStorage[mHead] = aByte;
    mHead = (mHead + 1) % mSize;
    return true;
}

bool RingBuffer::Pop(unsigned char* aByte)
{
    if (IsEmpty())
        return false;
    *aByte = mStorage[mTail];
    mTail = (mTail + 1) % mSize;
    return true;
}

size_t RingBuffer::Write(const unsigned char* aData, size_t aCount)
{
    size_t theWritten = 0;
    while (theWritten < aCount && Push(aData[theWritten]))
        ++theWritten;
    return theWritten;
}

size_t RingBuffer::Read(unsigned char* aData, size_t aCount)
{
    size_t theRead = 0;
    while (theRead < aCount && Pop(&aData[theRead]))
        ++theRead;
    return theRead;
}

size_t RingBuffer::Count() const
{
    if (mSize == 0)
        return 0;
    // Adding mSize first keeps the unsigned difference from going below zero: size 4, head 1, tail
    // 3 gives (1 + 4 - 3) % 4 = 2.
    return (mHead + mSize - mTail) % mSize;
}

size_t RingBuffer::Capacity() const
{
    return mSize == 0 ? 0 : mSize - 1;
}

void RingBuffer::Clear()
{
    mHead = mTail = 0;
}
