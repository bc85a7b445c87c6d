// qzLog.h - the logging library (one line on standard error per entry) and
// the logging calls the library builds on it, macros so that an entry names
// the file and line that logged. QZ_LOG_LEVEL (a number) sets the
// threshold; it starts at 3.
#ifndef QZLOG_H
#define QZLOG_H

#include <qz/qzExport.h>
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
struct QZ_API qzLogData
{
    qzLogLevel mLevel;   // the entry's level
    qzLogModule mModule; // the module that logs it
    const char* mFile;   // source file shown with the entry; borrowed
    uint32 mLine;        // source line shown with the entry
};

// An entry of level L is produced only when L < _qzLog_Level.
QZ_API extern uint16 _qzLog_Level;

// Returns the entry to fill, or null when nothing is to be logged.
QZ_API qzLogData* qzLog_Begin(qzLogLevel aLevel, qzLogModule aModule);
// Adds formatted text to the entry being built.
QZ_API void qzLog_Append_VF(const char* aFormat, va_list anArgs) QZ_PRINTF_FORMAT(1, 0);
// Completes the entry: writes it as one line on standard error.
QZ_API void qzLog_End(qzLogData* aData);

// Writes one entry of aLevel naming aFile (its last part) and aLine, with
// the text formatted from aFormat, when aLevel is below _qzLog_Level.
QZ_API void qzLog_Write(qzLogLevel aLevel, const char* aFile, uint32 aLine, const char* aFormat, ...)
    QZ_PRINTF_FORMAT(4, 5);

// Log at error, warning and info level, printf-like; the entry names the
// file and line that logged.
#define Log_Error(...) qzLog_Write(QZLOGLEVEL_ERROR, __FILE__, __LINE__, __VA_ARGS__)
#define Log_Warning(...) qzLog_Write(QZLOGLEVEL_WARNING, __FILE__, __LINE__, __VA_ARGS__)
#define Log_Info(...) qzLog_Write(QZLOGLEVEL_INFO, __FILE__, __LINE__, __VA_ARGS__)

#endif
