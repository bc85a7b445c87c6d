// qzCString.h - the small byte-string class of the platform layer.
// Texts are NUL-terminated bytes; no character set is assumed. When memory
// runs out an operation leaves the string as it was (or empty) and goes on.
#ifndef QZCSTRING_H
#define QZCSTRING_H

#include <qz/qzExport.h>
#include <qz/qzTypes.h>

// Room for any text of qzCString::FormatDouble, its NUL included.
static const size_t kqzCString_DoubleSize = 32;

class QZ_API qzCString
{
public:
    qzCString();
    qzCString(const char* aText);
    qzCString(const qzCString& aString);
    ~qzCString();

    qzCString& operator=(const char* aText);
    qzCString& operator=(const qzCString& aString);
    qzCString& operator+=(char aChar);

    // Returns a readable NUL-terminated buffer, "" for an empty string.
    const char* c_str() const;
    operator const char*() const { return c_str(); }
    size_t length() const { return mLength; }
    bool IsEmpty() const { return mLength == 0; }

    // Returns the text before the first aChar, or the whole text when absent.
    qzCString BeforeFirst(char aChar) const;
    // Returns the text after the first aChar, or "" when absent.
    qzCString AfterFirst(char aChar) const;

    // Return true and the value when the whole text is a number in aBase
    // (ToInt32: optional sign then digits; ToUInt32: digits only) in range;
    // false, storing 0, for an empty text, any extra byte or an overflow.
    bool ToInt32(int32* aValue, int aBase) const;
    bool ToUInt32(uint32* aValue, int aBase) const;
    // Returns true and the value when the whole text is a finite real number;
    // false, storing 0, otherwise.
    bool ToDouble(double* aValue) const;
    // Returns the length of the shortest text that reads back as aValue,
    // written into aBuffer (NUL-terminated, cut to fit aSize): '.' as the
    // decimal mark whatever locale the program set, an exponent as "e-05"
    // where printf's %g puts one, "nan", "inf" or "-inf" for those.
    static size_t FormatDouble(double aValue, char* aBuffer, size_t aSize);

private:
    QZ_LOCAL bool Assign(const char* aText, size_t aLength);

    char* mData;      // owned, released with free; null while empty
    size_t mLength;   // bytes before the NUL
    size_t mCapacity; // bytes allocated in mData
};

#endif
