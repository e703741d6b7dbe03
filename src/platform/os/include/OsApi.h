// OsApi.h - export macro of the operating-system layer (a shared library, so
// that the plug-in, the host and the tests share one fault hook and one
// last-error slot per thread).
#ifndef ORVA_OS_API_H
#define ORVA_OS_API_H
#if defined(ORVA_OS_BUILD)
#define ORVA_OS_API __attribute__((visibility("default")))
#else
#define ORVA_OS_API
#endif
#endif // ORVA_OS_API_H
