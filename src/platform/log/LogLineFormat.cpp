// LogLineFormat.cpp - one record as one UTF-8 line (see LogLineFormat.h).
#include "LogLineFormat.h"

#include "LogUtf8.h"

#include <cstdio>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

long CurrentThreadId()
{
    // The kernel id matches what debuggers and ps show; asked once per thread.
    thread_local const long s_lTid = static_cast<long>(::syscall(SYS_gettid));
    return s_lTid;
}

} // namespace

void LogFormatLine(std::string& strLine, const LogLineFields& fields)
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tmLocal {};
    ::localtime_r(&ts.tv_sec, &tmLocal);

    char szHead[96];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. Nanoseconds are cut, not
    // rounded: 123987654 gives 123.
    const int iHead = std::snprintf(szHead, sizeof(szHead), "%04d-%02d-%02d %02d:%02d:%02d.%03ld [%ld] L%u ",
                                    tmLocal.tm_year + 1900, tmLocal.tm_mon + 1, tmLocal.tm_mday, tmLocal.tm_hour,
                                    tmLocal.tm_min, tmLocal.tm_sec, ts.tv_nsec / 1000000L, CurrentThreadId(),
                                    static_cast<unsigned>(fields.uiLevel));
    strLine.clear();
    // One byte per text unit is only an estimate; the string grows by itself when non-ASCII units
    // or escapes need more.
    strLine.reserve(static_cast<size_t>(iHead > 0 ? iHead : 0) + 64 + fields.uiTextChars);
    // snprintf returns the length it wanted, which can exceed the buffer; the copy then stops
    // before the terminator.
    if (iHead > 0)
        strLine.append(szHead, static_cast<size_t>(iHead) < sizeof(szHead) ? static_cast<size_t>(iHead)
                                                                               : sizeof(szHead) - 1);
    LogAppendUtf8(strLine, fields.pwszModule, true);
    strLine.push_back(' ');
    LogAppendUtf8(strLine, fields.pwszSourceFile, true);
    // Colon, ten digits, space and terminator take 13 bytes, so this one cannot be cut.
    char szLine[16];
    const int iLine = std::snprintf(szLine, sizeof(szLine), ":%u ", static_cast<unsigned>(fields.uiLine));
    if (iLine > 0)
        strLine.append(szLine, static_cast<size_t>(iLine));
    if (fields.pwszText != nullptr)
        LogAppendUtf8(strLine, fields.pwszText, fields.uiTextChars, true);
    // Added after the fields, whose own line breaks are escaped, so it is the line's only raw one.
    strLine.push_back('\n');
}
