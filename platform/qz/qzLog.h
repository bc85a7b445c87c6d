// qzLog.h - the logging library (one line on standard error per entry) and
// the two logging functions the library builds on it.
// QZ_LOG_LEVEL (a number) sets the threshold; it starts at 3.
#ifndef QZLOG_H
#define QZLOG_H

#include <stdarg.h>
#include <qz/qzTools.h>

typedef uint16 qzLogLevel;
typedef uint16 qzLogModule;

#define QZLOGLEVEL_NONE 0
#define QZLOGLEVEL_ERROR 1
#define QZLOGLEVEL_WARNING 2
#define QZLOGLEVEL_INFO 3
#define QZLOGLEVEL_DEBUG 4

// One log entry under construction.
struct qzLogData
{
    qzLogLevel mLevel;   // the entry's level
    qzLogModule mModule; // the module that logs it
    const char* mFile;   // source file shown with the entry; borrowed
    uint32 mLine;        // source line shown with the entry
};

// An entry of level L is produced only when L < _qzLog_Level.
extern uint16 _qzLog_Level;

// Returns the entry to fill, or null when nothing is to be logged.
qzLogData* qzLog_Begin(qzLogLevel aLevel, qzLogModule aModule);
// Adds formatted text to the entry being built.
void qzLog_Append_VF(const char* aFormat, va_list anArgs) QZ_PRINTF_FORMAT(1, 0);
// Completes the entry: writes it as one line on standard error.
void qzLog_End(qzLogData* aData);

static inline void qzLog_Levelled(qzLogLevel aLevel, uint32 aLine, const char* aFormat, va_list anArgs)
    QZ_PRINTF_FORMAT(3, 0);
static inline void qzLog_Levelled(qzLogLevel aLevel, uint32 aLine, const char* aFormat, va_list anArgs)
{
    if (!(aLevel < _qzLog_Level))
        return;
    qzLogData* theData = qzLog_Begin(aLevel, 0);
    if (theData == NULL)
        return;
    theData->mFile = __FILE__;
    theData->mLine = aLine;
    qzLog_Append_VF(aFormat, anArgs);
    qzLog_End(theData);
}

// Logs at info level; the entry names this header, not the caller.
static inline void Log_Info(const char* aFormat, ...) QZ_PRINTF_FORMAT(1, 2);
static inline void Log_Info(const char* aFormat, ...)
{
    va_list theArgs;
    va_start(theArgs, aFormat);
    qzLog_Levelled(QZLOGLEVEL_INFO, __LINE__, aFormat, theArgs);
    va_end(theArgs);
}

// Logs at warning level.
static inline void Log_Warning(const char* aFormat, ...) QZ_PRINTF_FORMAT(1, 2);
static inline void Log_Warning(const char* aFormat, ...)
{
    va_list theArgs;
    va_start(theArgs, aFormat);
    qzLog_Levelled(QZLOGLEVEL_WARNING, __LINE__, aFormat, theArgs);
    va_end(theArgs);
}

// Logs at error level.
static inline void Log_Error(const char* aFormat, ...) QZ_PRINTF_FORMAT(1, 2);
static inline void Log_Error(const char* aFormat, ...)
{
    va_list theArgs;
    va_start(theArgs, aFormat);
    qzLog_Levelled(QZLOGLEVEL_ERROR, __LINE__, aFormat, theArgs);
    va_end(theArgs);
}

#endif
