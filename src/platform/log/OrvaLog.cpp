// OrvaLog.cpp - the C functions of the log library (see OrvaLog.h).
//
// The record gate reads the level cells (LogLevelCell.h) instead of calling
// these for every record; they stay the answer for any other caller and the
// fallback for names without a cell. Without a LogCapture each costs the
// logger's one-time guard, one relaxed load of the capture flag and, for the
// level, a scan of the immutable level table: no lock, no allocation, no
// conversion.
#include "OrvaLog.h"

#include "LogCaptureHub.h"
#include "Logger.h"

LOG_HANDLE Log_GetDefaultHandle(void)
{
    CLogger* pLogger = CLogger::Instance();
    if (LogCaptureMaybeActive()) {
        bool bHandleNull = false;
        if (CLogCaptureHub::Instance().OnHandleQuery(bHandleNull) && bHandleNull)
            return nullptr;
    }
    if (pLogger != nullptr && pLogger->AllOff())
        return nullptr;
    return pLogger;
}

uint32_t Log_GetLogLevel(LOG_HANDLE hLog, const char16_t* pwszModule)
{
    bool bOverridden = false;
    uint32_t uiLevel = 0;
    if (LogCaptureMaybeActive())
        // bOverridden tells whether a capture decided the level; that is all
        // that matters here, not whether one was active.
        (void)CLogCaptureHub::Instance().OnLevelQuery(pwszModule, bOverridden, uiLevel);
    // Only our own handle is dereferenced; anything else is "off".
    CLogger* pLogger = CLogger::Instance();
    if (hLog == nullptr || hLog != pLogger || pwszModule == nullptr)
        return 0;
    return bOverridden ? uiLevel : pLogger->Level(pwszModule);
}

int32_t Log_Flush(LOG_HANDLE hLog, const char16_t* pwszModule, uint32_t uiLevel, const char16_t* pwszSourceFile,
                  uint32_t uiLine, const char16_t* pwszText, uint32_t uiTextBytes)
{
    CLogger* pLogger = CLogger::Instance();
    if (hLog == nullptr || hLog != pLogger)
        return -1;
    // The capture is told what the caller passed, so tests can check it.
    if (LogCaptureMaybeActive())
        CLogCaptureHub::Instance().OnFlush(pwszModule, uiLevel, pwszSourceFile, uiLine, pwszText, uiTextBytes);
    // A null text has nothing to read, whatever the count says.
    const size_t uiTextChars = pwszText == nullptr ? 0 : uiTextBytes / sizeof(char16_t);
    return pLogger->Write(pwszModule, uiLevel, pwszSourceFile, uiLine, pwszText, uiTextChars) ? 0 : -1;
}
