// qzTypes.h - fixed-width integer names shared by the library and its users.
// The target is 32-bit ARM Linux: size_t and long are 32 bits there.
#ifndef QZTYPES_H
#define QZTYPES_H

#include <stddef.h>
#include <stdint.h>

typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef uint64_t uint64;

#endif
