// ringbuffer.h - a fixed-size byte FIFO over storage the caller provides,
// as a driver keeps for a serial line: no allocation, no locking.
// One byte of the storage stays unused, so full and empty differ.
#ifndef RINGBUFFER_H
#define RINGBUFFER_H

#include <stddef.h>

class RingBuffer
{
public:
    // Uses aSize bytes at aStorage (borrowed); holds at most aSize - 1 bytes.
    RingBuffer(unsigned char* aStorage, size_t aSize);

    // Returns true after appending aByte; false, storing nothing, when full.
    bool Push(unsigned char aByte);
    // Returns true and the oldest byte in *aByte; false when empty.
    bool Pop(unsigned char* aByte);
    // Returns how many of aCount bytes were appended (all that fit).
    size_t Write(const unsigned char* aData, size_t aCount);
    // Returns how many bytes, at most aCount, were taken into aData.
    size_t Read(unsigned char* aData, size_t aCount);

    size_t Count() const;    // bytes held
    size_t Capacity() const; // bytes it can hold
    bool IsEmpty() const { return Count() == 0; }
    bool IsFull() const { return Count() == Capacity(); }
    // Drops every byte held.
    void Clear();

private:
    unsigned char* mStorage; // borrowed: the caller's storage
    size_t mSize;            // bytes of storage
    size_t mHead;            // where the next byte is written
    size_t mTail;            // where the oldest byte is read
};

#endif
