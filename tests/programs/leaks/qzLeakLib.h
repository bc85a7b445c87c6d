// qzLeakLib.h - the shared library the leak test program calls into.
#ifndef QZLEAKLIB_H
#define QZLEAKLIB_H

#include <stddef.h>

extern "C" {
// Makes a 32-byte record and a 16-byte name it points at, and loses both.
void qzLeakLib_Lose();
// Returns a block of aSize bytes; the caller frees it.
char* qzLeakLib_Make(size_t aSize);
}

#endif
