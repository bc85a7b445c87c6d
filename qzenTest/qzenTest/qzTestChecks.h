// qzTestChecks.h - the checks that show the values they compared: reals
// within a tolerance, blocks of memory, the orderings, and the equalities
// under -values. A passing check is tested here, inline; a failing one is
// reported out of line, where the values are put into words. Built for size
// (-Os) a tolerance or memory check is one call of its own instead.
// The QZTEST_ macros that use them are in qzTestUnit.h.
#ifndef QZTESTCHECKS_H
#define QZTESTCHECKS_H

#include <qz/qzExport.h>
#include <qz/qzTypes.h>

#include <float.h>
#include <math.h>
#include <string.h>

#include <type_traits>

// How a value of a check is shown (qzTestCheck_::KindOf): not at all, as a
// signed or unsigned whole number, a real, or an address; the value's size
// in bytes stands in bits 4 to 7. A check's two kinds travel as one number,
// the left one in the low byte.
enum kqzTestValueKind
{
    kqzTestValue_None = 0,     // arrays, classes, anything else: nothing shown
    kqzTestValue_Signed = 1,   // a signed whole number or enum of 1, 2, 4 or 8 bytes
    kqzTestValue_Unsigned = 2, // bool, an unsigned whole number or enum
    kqzTestValue_Real = 3,     // a float, double or long double
    kqzTestValue_Address = 4   // a pointer, read as const void*
};

// Returns true when aText (may be null) ends in a line end: the text of a
// failed check that has no message, whose line ends there.
inline bool qzTest_EndsLine(const char* aText)
{
    size_t theLength = aText != NULL ? strlen(aText) : 0;
    return theLength > 0 && aText[theLength - 1] == '\n';
}

// The pieces of the checks' comparisons and kinds; not for test code.
namespace qzTestCheck_
{
template <typename T>
struct Bare
{
    typedef typename std::remove_cv<typename std::remove_reference<T>::type>::type type;
};

// The type an integer or enum is compared as: an enum's underlying type.
template <typename T, bool afEnum = std::is_enum<T>::value>
struct Whole
{
    typedef T type;
};
template <typename T>
struct Whole<T, true>
{
    typedef typename std::underlying_type<T>::type type;
};

template <typename T>
struct IsWhole
{
    static const bool value = std::is_integral<T>::value || std::is_enum<T>::value;
};

template <typename T, int aShape = std::is_pointer<T>::value ? 1
        : std::is_floating_point<T>::value                                           ? 2
        : IsWhole<T>::value                                                          ? 3
                                                                                     : 0>
struct KindOf
{
    static const int value = kqzTestValue_None;
};
template <typename T>
struct KindOf<T, 1>
{
    static const int value = kqzTestValue_Address;
};
template <typename T>
struct KindOf<T, 2>
{
    static const int value = kqzTestValue_Real | static_cast<int>((sizeof(T) & 0x0f) << 4);
};
template <typename T>
struct KindOf<T, 3>
{
    static const int value = (std::is_signed<typename Whole<T>::type>::value ? kqzTestValue_Signed
                                                                              : kqzTestValue_Unsigned) |
        static_cast<int>((sizeof(T) & 0x0f) << 4);
};

// How a value travels to the failure's report: scalars by value (no copy
// in memory on the passing path), anything else by reference.
template <typename T, bool afScalar = std::is_scalar<T>::value>
struct Arg
{
    typedef T type;
};
template <typename T>
struct Arg<T, false>
{
    typedef const T& type;
};

template <typename T>
inline bool IsNegative(const T& aValue)
{
    return std::is_signed<T>::value && aValue < static_cast<T>(0);
}

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wfloat-equal"
#endif
// Reals, pointers and anything else: the operators themselves.
template <typename A, typename B, bool afWhole = IsWhole<A>::value && IsWhole<B>::value>
struct Ordered
{
    static inline bool Less(const A& aLeft, const B& aRight) { return aLeft < aRight; }
    static inline bool LessOrEqual(const A& aLeft, const B& aRight) { return aLeft <= aRight; }
};
// Whole numbers and enums: of one signedness as they are; otherwise a
// negative value is below every unsigned one, and the rest compare as
// unsigned long long.
template <typename A, typename B>
struct Ordered<A, B, true>
{
    typedef typename Whole<A>::type WholeA;
    typedef typename Whole<B>::type WholeB;
    static inline bool Less(const A& aLeft, const B& aRight)
    {
        const WholeA theLeft = static_cast<WholeA>(aLeft);
        const WholeB theRight = static_cast<WholeB>(aRight);
        // Of one signedness, the usual conversions keep every value.
        if (std::is_signed<WholeA>::value == std::is_signed<WholeB>::value)
            return theLeft < theRight;
        if (IsNegative(theLeft))
            return true;
        if (IsNegative(theRight))
            return false;
        return static_cast<unsigned long long>(theLeft) < static_cast<unsigned long long>(theRight);
    }
    static inline bool LessOrEqual(const A& aLeft, const B& aRight) { return !Ordered<B, A>::Less(aRight, aLeft); }
};

// 1: a pointer against a whole number, 2: the other way round; 0: the rest.
template <typename A, typename B,
    int aNull = std::is_pointer<A>::value && std::is_integral<B>::value ? 1
        : std::is_integral<A>::value && std::is_pointer<B>::value       ? 2
                                                                        : 0>
struct Unequal
{
    static inline bool Differ(const A& aLeft, const B& aRight) { return aLeft != aRight; }
};
template <typename A, typename B>
struct Unequal<A, B, 1>
{
    static inline bool Differ(const A& aLeft, const B& aRight) { return aRight != 0 || aLeft != NULL; }
};
template <typename A, typename B>
struct Unequal<A, B, 2>
{
    static inline bool Differ(const A& aLeft, const B& aRight) { return aLeft != 0 || aRight != NULL; }
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
} // namespace qzTestCheck_

class QZ_API qzTestChecks
{
public:
    // Returns true when anActual is within aTolerance of anExpected for
    // certain (finite values, a tolerance of 0 or more); false also for the
    // rare passes it leaves to NearFails: two equal infinities.
    static inline bool SurelyNear(double anActual, double anExpected, double aTolerance)
    {
        double theDifference = fabs(anActual - anExpected);
        return theDifference <= aTolerance && theDifference <= DBL_MAX;
    }
    // Returns false when anActual is within aTolerance of anExpected after
    // all (equal infinities); true after recording the failure of the check
    // aTest at aFileName(aLineNumber) with the values in a message: a NaN
    // anywhere, a negative tolerance, an infinity against anything else, or
    // a difference beyond the tolerance.
    static bool NearFails(const char* aFileName, int aLineNumber, const char* aTest, double anActual,
        double anExpected, double aTolerance);

    // Returns true when the aSize bytes at anActual and anExpected are the
    // same: always for a size of 0, never when either is null otherwise.
    static inline bool MemEqual(const void* anActual, const void* anExpected, size_t aSize)
    {
        return aSize == 0 || (anActual != NULL && anExpected != NULL && memcmp(anActual, anExpected, aSize) == 0);
    }
    // Records the failure of the memory check aTest at aFileName(aLineNumber)
    // with a message: which pointer is null, or where and how many bytes
    // differ and the bytes of both around the first difference.
    static void MemFails(const char* aFileName, int aLineNumber, const char* aTest, const void* anActual,
        const void* anExpected, size_t aSize);

    // The whole check in one call, for programs built for size: count it
    // (TestDone), then return true after recording its failure as NearFails
    // or MemFails does; false when it passed.
    static bool NearCheckFails(const char* aFileName, int aLineNumber, const char* aTest, double anActual,
        double anExpected, double aTolerance);
    static bool MemEqCheckFails(const char* aFileName, int aLineNumber, const char* aTest, const void* anActual,
        const void* anExpected, size_t aSize);

    // Returns true when aLeft < aRight holds for the values themselves:
    // whole numbers of any width and signedness without the usual
    // conversions (-1 is less than 0u), enums by their numbers, reals (a NaN
    // is ordered against nothing), pointers.
    template <typename A, typename B>
    static inline bool Less(const A& aLeft, const B& aRight)
    {
        return qzTestCheck_::Ordered<A, B>::Less(aLeft, aRight);
    }
    template <typename A, typename B>
    static inline bool LessOrEqual(const A& aLeft, const B& aRight)
    {
        return qzTestCheck_::Ordered<A, B>::LessOrEqual(aLeft, aRight);
    }

    // Returns true when aLeft != aRight, as the operator says; a pointer
    // against a whole number (NULL, 0) is compared with the null pointer.
    template <typename A, typename B>
    static inline bool Differ(const A& aLeft, const B& aRight)
    {
        return qzTestCheck_::Unequal<A, B>::Differ(aLeft, aRight);
    }

    // Returns where aValue stands, for ValuesFail (volatile or not).
    template <typename T>
    static inline const void* Where(const T& aValue)
    {
        return const_cast<const char*>(reinterpret_cast<const volatile char*>(&aValue));
    }

    // ValuesFail for the values aLeft and aRight of types A and B (bare,
    // given by the macro) and afAlways: one function per pair of types, not
    // inline, so a check's own code is one call with the two values.
    template <typename A, typename B, bool afAlways>
#if defined(__GNUC__)
    __attribute__((noinline))
#endif
    static void ValuesFailOf(const char* aFileName, int aLineNumber, const char* aTest,
        typename qzTestCheck_::Arg<A>::type aLeft, typename qzTestCheck_::Arg<B>::type aRight)
    {
        ValuesFail(aFileName, aLineNumber, aTest, Where(aLeft), Where(aRight),
            qzTestCheck_::KindOf<A>::value | (qzTestCheck_::KindOf<B>::value << 8), afAlways);
    }

    // Records the failure of the check aTest at aFileName(aLineNumber) with
    // the values at aLeft and aRight, shown as aKinds says (the Kind of
    // each): "left 5, right 3" after the text, then " : " before the test
    // writer's message, or the line's end when aTest ends in one (the check
    // has no message). afAlways: shown even without -values (the
    // orderings); otherwise only with it, and without it the failure is a
    // plain one. A value of kind None is shown as nothing at all.
    static void ValuesFail(const char* aFileName, int aLineNumber, const char* aTest, const void* aLeft,
        const void* aRight, int aKinds, bool afAlways);
    // Formats the test writer's message of a failure, with a line end when
    // it has none, and passes it to the outputs.
    static void MessageF(const char* aFormat, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 1, 2)))
#endif
        ;

    // -values: EQ and NEQ show both values of a failure (MainMenu sets it).
    static bool cfShowValues;
};

#endif
