// LogCapture.cpp - in-process capture of log records (see LogCapture.h).
#include "LogCapture.h"

#include "LogCaptureHub.h"
#include "LogLevelCells.h"
#include "LogUtf8.h"

std::string CapturedLogRecord::Utf8Text() const
{
    std::string strText;
    LogAppendUtf8(strText, wstrText.data(), wstrText.size(), false);
    return strText;
}

LogCapture::LogCapture() : m_pState(new State())
{
    try {
        CLogCaptureHub::Instance().Attach(m_pState);
    } catch (...) {
        delete m_pState;
        throw;
    }
    // Every change below is followed by a refresh of the level cells, made
    // after the change and outside the locks that guard it (the cells' lock
    // comes first in the lock order), so the gate sees it at once.
    CLogLevelCells::Instance().Refresh();
}

LogCapture::~LogCapture()
{
    CLogCaptureHub::Instance().Detach(m_pState);
    CLogLevelCells::Instance().Refresh();
    delete m_pState;
}

void LogCapture::SetLevel(const std::u16string& wstrModule, uint32_t uiLevel)
{
    {
        std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
        m_pState->m_Levels[wstrModule] = uiLevel;
    }
    CLogLevelCells::Instance().Refresh();
}

void LogCapture::SetDefaultLevel(uint32_t uiLevel)
{
    {
        std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
        m_pState->m_bHasDefaultLevel = true;
        m_pState->m_uiDefaultLevel = uiLevel;
    }
    CLogLevelCells::Instance().Refresh();
}

void LogCapture::SetHandleNull(bool bNull)
{
    m_pState->m_bHandleNull.store(bNull, std::memory_order_relaxed);
    CLogLevelCells::Instance().Refresh();
}

std::vector<CapturedLogRecord> LogCapture::Records() const
{
    std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
    return m_pState->m_Records;
}

std::vector<CapturedLogRecord> LogCapture::Records(const std::u16string& wstrModule) const
{
    std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
    std::vector<CapturedLogRecord> records;
    for (const CapturedLogRecord& record : m_pState->m_Records) {
        if (record.wstrModule == wstrModule)
            records.push_back(record);
    }
    return records;
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
    m_pState->m_Records.clear();
}

uint64_t LogCapture::HandleQueries() const
{
    return m_pState->m_uiHandleQueries.load(std::memory_order_relaxed);
}

uint64_t LogCapture::LevelQueries() const
{
    return m_pState->m_uiLevelQueries.load(std::memory_order_relaxed);
}
