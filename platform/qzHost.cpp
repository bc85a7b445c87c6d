// qzHost.cpp - the machine's host name over POSIX gethostname.
#include <qz/qzHost.h>

#include <unistd.h>

bool qzHost_Name(char* aBuffer, size_t aSize)
{
    if (aBuffer == NULL || aSize == 0)
        return false;
    aBuffer[0] = '\0';
    // A name that fills the buffer may come without its NUL.
    if (gethostname(aBuffer, aSize) != 0)
    {
        aBuffer[0] = '\0';
        return false;
    }
    aBuffer[aSize - 1] = '\0';
    return aBuffer[0] != '\0';
}
