// qzHost.h - what the library may tell of the machine it runs on.
// The library's own: not installed, not exported.
#ifndef QZHOST_H
#define QZHOST_H

#include <qz/qzExport.h>
#include <qz/qzTypes.h>

// Returns true after writing the machine's host name, NUL-terminated and
// cut to fit, into aBuffer; false, with an empty buffer when there is
// room, when the system does not tell it.
bool qzHost_Name(char* aBuffer, size_t aSize);

#endif
