// Logger.cpp - one-time set-up of the log handle (see Logger.h).
#include "Logger.h"

#include "LogLineFormat.h"

#include <cstdlib>
#include <new>
#include <string>

// Sets up the process's logger from the environment and turns records into lines for the sink.
// Create allocates the object and runs Configure, which fills the level table before it opens the
// sink. Write then only reads the sink and formats into a string of its own, so concurrent calls
// share no buffer.
void CLogger::Configure()
{
    m_Levels.Parse(std::getenv("ORVA_LOG_LEVEL"));
    const char* pszFile = std::getenv("ORVA_LOG_FILE");
    if (!m_Sink.Open(pszFile)) {
        // Records are not lost silently: say once where they go instead.
        std::string strNote = "orva_log: cannot open ORVA_LOG_FILE \"";
        // Open returns false only for a non-empty path, so pszFile is not null here.
        strNote += pszFile;
        strNote += "\"; writing to standard error\n";
        m_Sink.WriteLine(strNote);
    }
}

bool CLogger::Write(const char16_t* pwszModule, uint32_t uiLevel, const char16_t* pwszSourceFile, uint32_t uiLine,
                    const char16_t* pwszText, size_t uiTextChars) const noexcept
{
    try {
        std::string strLine;
        LogFormatLine(strLine, LogLineFields{uiLevel, pwszModule, pwszSourceFile, uiLine, pwszText, uiTextChars});
        m_Sink.WriteLine(strLine);
        return true;
    } catch (...) {
        return false;
    }
}

CLogger* CLogger::Create() noexcept
{
    CLogger* pLogger = new (std::nothrow) CLogger();
    if (pLogger == nullptr)
        return nullptr;
    try {
        pLogger->Configure();
    } catch (...) {
        delete pLogger;
        // Instance keeps this null for good; the set-up is not tried again.
        return nullptr;
    }
    return pLogger;
}
