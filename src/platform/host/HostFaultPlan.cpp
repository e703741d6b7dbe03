// HostFaultPlan.cpp - obtain and call rules of the host's fault injection.
#include "HostFaultPlan.h"

// Keeps rules that make chosen interface obtains and calls fail, for the host to query at each
// attempt. A rule with ordinal 0 applies to every matching attempt, any other only to the attempt
// with that number. The atomic flags let a query return without the mutex while no rule of its
// kind exists.
void CHostFaultPlan::RefuseInterface(uint64_t ullKey) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_ObtainRules.push_back({ullKey, 0, 0});
    m_bHasObtainRules.store(true, std::memory_order_release);
}

void CHostFaultPlan::RefuseObtain(uint64_t ullKey, uint32_t uiNth) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // An ordinal of 0 would refuse every attempt, as RefuseInterface does, so it is raised to 1.
    m_ObtainRules.push_back({ullKey, uiNth == 0 ? 1u : uiNth, 0});
    m_bHasObtainRules.store(true, std::memory_order_release);
}

void CHostFaultPlan::FailCall(uint64_t ullKey, uint32_t nFuncID, int32_t iResult, uint32_t uiNth) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_CallRules.push_back({ullKey, nFuncID, iResult, uiNth, 0});
    m_bHasCallRules.store(true, std::memory_order_release);
}

void CHostFaultPlan::Clear() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_ObtainRules.clear();
    m_CallRules.clear();
    m_bHasObtainRules.store(false, std::memory_order_release);
    m_bHasCallRules.store(false, std::memory_order_release);
}

bool CHostFaultPlan::ShouldRefuseObtain(uint64_t ullKey) {
    if (!m_bHasObtainRules.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(m_Mutex);
    bool bRefuse = false;
    // Every matching rule counts the attempt, also after one of them fired,
    // so that each rule's ordinal means "attempts since it was added".
    for (ObtainRule& rule : m_ObtainRules) {
        if (rule.ullKey != ullKey) continue;
        // The count stops at its maximum, since after wrapping to 0 it could reach the ordinal a
        // second time.
        if (rule.uiSeen != UINT32_MAX) ++rule.uiSeen;
        if (rule.uiNth == 0 || rule.uiSeen == rule.uiNth) bRefuse = true;
    }
    return bRefuse;
}

bool CHostFaultPlan::ShouldFailCall(uint64_t ullKey, uint32_t nFuncID, int32_t* piResult) {
    if (!m_bHasCallRules.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(m_Mutex);
    bool bFail = false;
    for (CallRule& rule : m_CallRules) {
        if (rule.ullKey != ullKey || rule.nFuncID != nFuncID) continue;
        if (rule.uiSeen != UINT32_MAX) ++rule.uiSeen;
        // The earliest added rule that fires supplies the result. With a rule for attempt 2
        // followed by one for every attempt, attempt 1 takes the second rule's result and attempt
        // 2 the first's.
        if (!bFail && (rule.uiNth == 0 || rule.uiSeen == rule.uiNth)) {
            bFail = true;
            if (piResult != nullptr) *piResult = rule.iResult;
        }
    }
    return bFail;
}
