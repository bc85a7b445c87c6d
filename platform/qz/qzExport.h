// qzExport.h - QZ_API marks what the shared library exports: the classes,
// functions and data of the installed headers. The library is built with
// hidden visibility, so everything else in it stays internal; QZ_LOCAL keeps
// a member of an exported class internal, for the engine's own workings
// that no program and no inline code of the headers reaches.
#ifndef QZEXPORT_H
#define QZEXPORT_H

#if defined(__GNUC__)
#define QZ_API __attribute__((visibility("default")))
#define QZ_LOCAL __attribute__((visibility("hidden")))
#else
#define QZ_API
#define QZ_LOCAL
#endif

#endif
