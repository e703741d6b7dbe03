// LogUtf8.h - lenient UTF-16 -> UTF-8 encoding for the log sink.
//
// Unlike the strict code-page conversions of the OS layer, a log line must
// always be written, whatever the caller put into the text: unpaired
// surrogates become U+FFFD (the replacing mode of the OS layer's codec,
// OsUtf.h), and the encoder never reads past the given count. Internal to
// the log library.
#ifndef ORVA_LOG_UTF8_H
#define ORVA_LOG_UTF8_H

#include <cstddef>
#include <string>

// Appends the UTF-8 form of pwsz[0..uiChars) to strOut. With bOneLine, line
// breaks and other C0 control characters (except tab) are written as the
// escapes "\n", "\r" and "\xNN", so one record stays one line.
// REQUIRES: pwsz points to uiChars readable units (or uiChars == 0).
// May throw std::bad_alloc (callers at the C boundary catch it).
void LogAppendUtf8(std::string& strOut, const char16_t* pwsz, size_t uiChars, bool bOneLine);

// Same for a terminated text; a null pointer appends nothing.
void LogAppendUtf8(std::string& strOut, const char16_t* pwsz, bool bOneLine);

#endif // ORVA_LOG_UTF8_H
