// LogLevelCells.cpp - per-module level cells (see LogLevelCells.h).
#include "LogLevelCells.h"

#include "LogCaptureHub.h"
#include "LogLevelCell.h"
#include "Logger.h"

#include <new>

CLogLevelCells& CLogLevelCells::Instance()
{
    // Built in static storage, so that a first use from a noexcept caller
    // cannot fail for want of memory; never destroyed.
    alignas(CLogLevelCells) static unsigned char s_aStorage[sizeof(CLogLevelCells)];
    static CLogLevelCells* const s_pCells = new (s_aStorage) CLogLevelCells();
    return *s_pCells;
}

uint32_t CLogLevelCells::Compute(const std::u16string& wstrModule) noexcept
{
    // The same decisions, in the same order of precedence, as the C
    // functions: a capture's null handle, every module off, the capture's
    // override, the configured level.
    CLogger* pLogger = CLogger::Instance();
    if (pLogger == nullptr || pLogger->AllOff())
        return 0;
    bool bHandleNull = false;
    bool bOverridden = false;
    uint32_t uiLevel = 0;
    if (CLogCaptureHub::Instance().Decide(wstrModule, bHandleNull, bOverridden, uiLevel) && bHandleNull)
        return 0;
    return bOverridden ? uiLevel : pLogger->Level(wstrModule.c_str());
}

const std::atomic<uint32_t>* CLogLevelCells::Find(const char16_t* pwszModule) noexcept
{
    if (pwszModule == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (size_t i = 0; i < m_uiCount; ++i) {
        if (m_aCells[i].wstrModule == pwszModule)
            return &m_aCells[i].uiLevel;
    }
    if (m_uiCount == kMaxCells)
        return nullptr;
    Cell& cell = m_aCells[m_uiCount];
    try {
        cell.wstrModule = pwszModule;
    } catch (...) {
        return nullptr; // no memory for the name: the caller asks the C functions
    }
    cell.uiLevel.store(Compute(cell.wstrModule), std::memory_order_relaxed);
    ++m_uiCount;
    return &cell.uiLevel;
}

void CLogLevelCells::Refresh() noexcept
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (size_t i = 0; i < m_uiCount; ++i)
        m_aCells[i].uiLevel.store(Compute(m_aCells[i].wstrModule), std::memory_order_relaxed);
}

const std::atomic<uint32_t>* LogGetLevelCell(const char16_t* pwszModule) noexcept
{
    return CLogLevelCells::Instance().Find(pwszModule);
}

uint32_t LogLevelCellLimit() noexcept
{
    return static_cast<uint32_t>(CLogLevelCells::kMaxCells);
}
