// LogCaptureHub.cpp - routing of library calls to the current LogCapture
// (see LogCaptureHub.h).
#include "LogCaptureHub.h"

#include <algorithm>

// Routes log library calls to the capture attached last, kept at the back of a stack of state
// pointers the hub does not own. Queries, level decisions and flushed records go to that one
// state; captures below it see nothing until it is detached. An empty stack makes the query
// methods return false with their outputs untouched, so the caller goes on to its own settings.
std::atomic<bool> g_bLogCaptureActive{false};

CLogCaptureHub& CLogCaptureHub::Instance()
{
    static CLogCaptureHub* const s_pHub = new CLogCaptureHub();
    return *s_pHub;
}

void CLogCaptureHub::Attach(LogCapture::State* pState)
{
    std::unique_lock<std::shared_mutex> lock(m_Mutex);
    // The push comes before the flag: if it throws, the flag still matches the stack and the
    // LogCapture constructor frees the state.
    m_Stack.push_back(pState);
    g_bLogCaptureActive.store(true, std::memory_order_relaxed);
}

void CLogCaptureHub::Detach(LogCapture::State* pState) noexcept
{
    // Waits for calls holding the shared lock, so once this returns the LogCapture destructor can
    // delete the state.
    std::unique_lock<std::shared_mutex> lock(m_Mutex);
    // Captures may end in any order; an earlier one becomes the target again
    // when the later ones are gone.
    m_Stack.erase(std::remove(m_Stack.begin(), m_Stack.end(), pState), m_Stack.end());
    g_bLogCaptureActive.store(!m_Stack.empty(), std::memory_order_relaxed);
}

bool CLogCaptureHub::OnHandleQuery(bool& bHandleNull) noexcept
{
    std::shared_lock<std::shared_mutex> lock(m_Mutex);
    if (m_Stack.empty())
        return false;
    LogCapture::State* pState = m_Stack.back();
    pState->m_uiHandleQueries.fetch_add(1, std::memory_order_relaxed);
    bHandleNull = pState->m_bHandleNull.load(std::memory_order_relaxed);
    return true;
}

bool CLogCaptureHub::OnLevelQuery(const char16_t* pwszModule, bool& bOverridden, uint32_t& uiLevel) noexcept
{
    std::shared_lock<std::shared_mutex> lock(m_Mutex);
    if (m_Stack.empty())
        return false;
    LogCapture::State* pState = m_Stack.back();
    pState->m_uiLevelQueries.fetch_add(1, std::memory_order_relaxed);
    bOverridden = false;
    // A null module is counted as a query but gets no override, not even the capture's default
    // level.
    if (pwszModule == nullptr)
        return true;
    std::lock_guard<std::mutex> stateLock(pState->m_Mutex);
    // Skipping an empty map avoids building a string key, which may allocate.
    if (!pState->m_Levels.empty()) {
        try {
            auto it = pState->m_Levels.find(std::u16string(pwszModule));
            if (it != pState->m_Levels.end()) {
                bOverridden = true;
                uiLevel = it->second;
                return true;
            }
        } catch (...) {
            // No memory for the key: fall through to the default level.
        }
    }
    // With a level of 3 set for "A" and a default of 1, "A" yields 3 and "B" yields 1. Without a
    // default, "B" leaves bOverridden false and uiLevel unwritten.
    if (pState->m_bHasDefaultLevel) {
        bOverridden = true;
        uiLevel = pState->m_uiDefaultLevel;
    }
    return true;
}

bool CLogCaptureHub::Decide(const std::u16string& wstrModule, bool& bHandleNull, bool& bOverridden,
                            uint32_t& uiLevel) noexcept
{
    std::shared_lock<std::shared_mutex> lock(m_Mutex);
    if (m_Stack.empty())
        return false;
    LogCapture::State* pState = m_Stack.back();
    bHandleNull = pState->m_bHandleNull.load(std::memory_order_relaxed);
    bOverridden = false;
    std::lock_guard<std::mutex> stateLock(pState->m_Mutex);
    // The key is already a string, so this lookup allocates nothing and needs no try block, unlike
    // OnLevelQuery.
    auto it = pState->m_Levels.find(wstrModule);
    if (it != pState->m_Levels.end()) {
        bOverridden = true;
        uiLevel = it->second;
    } else if (pState->m_bHasDefaultLevel) {
        bOverridden = true;
        uiLevel = pState->m_uiDefaultLevel;
    }
    return true;
}

void CLogCaptureHub::OnFlush(const char16_t* pwszModule, uint32_t uiLevel, const char16_t* pwszSourceFile,
                             uint32_t uiLine, const char16_t* pwszText, uint32_t uiTextBytes) noexcept
{
    std::shared_lock<std::shared_mutex> lock(m_Mutex);
    if (m_Stack.empty())
        return;
    LogCapture::State* pState = m_Stack.back();
    try {
        CapturedLogRecord record;
        record.uiLevel = uiLevel;
        if (pwszModule != nullptr)
            record.wstrModule = pwszModule;
        if (pwszSourceFile != nullptr)
            record.wstrSource = pwszSourceFile;
        record.uiLine = uiLine;
        // Keeps a null text distinguishable from an empty one, since both leave wstrText empty.
        record.bNullText = pwszText == nullptr;
        record.uiTextBytes = uiTextBytes;
        // The length comes in bytes and no terminator is needed: 10 bytes copy 5 units, and an odd
        // 7 copies 3.
        if (pwszText != nullptr)
            record.wstrText.assign(pwszText, uiTextBytes / sizeof(char16_t));
        // Taken only after the strings are copied, which keeps the time under the state's mutex
        // short.
        std::lock_guard<std::mutex> stateLock(pState->m_Mutex);
        pState->m_Records.push_back(std::move(record));
    } catch (...) {
        // Out of memory: the capture misses this record; the sink still gets it.
    }
}
