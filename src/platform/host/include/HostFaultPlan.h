// HostFaultPlan.h - faults the host can be told to inject, so that the
// failure paths of a plug-in can be driven from a test.
//
// Two kinds of rule:
//   obtain rules  GetInterface(key) answers null: on every attempt, or only on
//                 the Nth attempt for that key counted from when the rule was
//                 added (1 = the next attempt);
//   call rules    CallFunc on an interface obtained under key, with function
//                 ID nFuncID, answers iResult without calling the interface:
//                 on every call, or only on the Nth matching call counted
//                 from when the rule was added.
// Each rule counts its own matching attempts, so rules for the 1st and the
// 3rd attempt of one key can stand side by side. A one-shot rule stays in
// place after it fired (it will not fire again).
//
// Thread-safety: every method is safe for concurrent use; m_Mutex guards
// the rule lists. It is a leaf lock: no other lock is taken while it is held
// and nothing outside this class is called under it. m_bHasObtainRules and
// m_bHasCallRules tell, without the lock, whether a list is empty (written
// under m_Mutex): the host asks on every obtain and call, and without rules
// (the usual case) the answer is then a read of a cache line nobody writes.
// A rule added before a call starts (happens-before) is always seen.
#ifndef ORVA_HOST_FAULT_PLAN_H
#define ORVA_HOST_FAULT_PLAN_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class CHostFaultPlan {
public:
    CHostFaultPlan() = default;
    CHostFaultPlan(const CHostFaultPlan&) = delete;
    CHostFaultPlan& operator=(const CHostFaultPlan&) = delete;

    // Every obtain of ullKey is refused until Clear.
    void RefuseInterface(uint64_t ullKey);
    // Only the uiNth obtain attempt of ullKey from now is refused (uiNth >= 1;
    // 0 is taken as 1).
    void RefuseObtain(uint64_t ullKey, uint32_t uiNth);
    // CallFunc(ullKey's interface, nFuncID) answers iResult; on every call
    // when uiNth is 0, else only on the uiNth matching call from now.
    void FailCall(uint64_t ullKey, uint32_t nFuncID, int32_t iResult, uint32_t uiNth = 0);
    // Removes every rule.
    void Clear();

    // Used by the host on each obtain attempt: counts the attempt against
    // every obtain rule of ullKey and answers true when one of them fires.
    [[nodiscard]] bool ShouldRefuseObtain(uint64_t ullKey);
    // Used by the host on each call: counts the call against every call rule
    // of (ullKey, nFuncID); answers true and sets *piResult when one fires.
    [[nodiscard]] bool ShouldFailCall(uint64_t ullKey, uint32_t nFuncID, int32_t* piResult);

private:
    struct ObtainRule {
        uint64_t ullKey;
        uint32_t uiNth;   // 0: every attempt
        uint32_t uiSeen;  // matching attempts since the rule was added
    };
    struct CallRule {
        uint64_t ullKey;
        uint32_t nFuncID;
        int32_t iResult;
        uint32_t uiNth;   // 0: every call
        uint32_t uiSeen;
    };

    std::mutex m_Mutex;
    std::vector<ObtainRule> m_ObtainRules;  // guarded by m_Mutex
    std::vector<CallRule> m_CallRules;      // guarded by m_Mutex
    std::atomic<bool> m_bHasObtainRules{false}; // !m_ObtainRules.empty(), written under m_Mutex
    std::atomic<bool> m_bHasCallRules{false};   // !m_CallRules.empty(), written under m_Mutex
};

#endif // ORVA_HOST_FAULT_PLAN_H
