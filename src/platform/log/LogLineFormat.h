// LogLineFormat.h - the text of one record as the log library writes it.
//
//   2026-12-22 17:54:47.123 [4711] L5 Core Config Repository ConfigRepository:120 text\n
//
// Local time with milliseconds, the kernel thread id, the level, the module,
// source:line and the text, UTF-8, always exactly one line: line breaks and
// control characters inside any field are escaped, unpaired surrogates are
// written as U+FFFD. Internal to the log library.
#ifndef ORVA_LOG_LINE_FORMAT_H
#define ORVA_LOG_LINE_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>

struct LogLineFields {
    uint32_t uiLevel;
    const char16_t* pwszModule;     // terminated; null writes nothing
    const char16_t* pwszSourceFile; // terminated; null writes nothing
    uint32_t uiLine;
    const char16_t* pwszText;       // uiTextChars units; may be null when 0
    size_t uiTextChars;
};

// Replaces strLine with the formatted line, stamped with the current time
// and the calling thread. May throw std::bad_alloc.
void LogFormatLine(std::string& strLine, const LogLineFields& fields);

#endif // ORVA_LOG_LINE_FORMAT_H
