// WrittenContextForms.cpp - per-thread memory of context groups in written
// form.
#include "model/WrittenContextForms.h"

#include <cstdint>
#include <cstring>

namespace {

// A few distinct contexts per thread cover a caller that alternates between
// its products or contexts; more would only lengthen a miss.
constexpr uint32_t kForms = 4;

// Plain data, zero-initialised: no constructor to run per thread and no
// destructor to register (which would keep the library loaded).
struct KnownForms {
    uint32_t auiSize[kForms];
    uint8_t aaBytes[kForms][ContextGroupBytes::kMaxBytes];
    uint32_t uiNext;
};

thread_local KnownForms t_Known;

} // namespace

bool IsKnownWrittenContext(const ContextGroupBytes& group) {
    const KnownForms& known = t_Known;
    for (uint32_t i = 0; i < kForms; ++i) {
        if (known.auiSize[i] == group.Size() && group.Size() != 0 &&
            std::memcmp(known.aaBytes[i], group.Data(), group.Size()) == 0) {
            return true;
        }
    }
    return false;
}

void NoteWrittenContext(const ContextGroupBytes& group) {
    if (group.Size() == 0 || group.Size() > ContextGroupBytes::kMaxBytes) return;
    KnownForms& known = t_Known;
    const uint32_t uiSlot = known.uiNext;
    std::memcpy(known.aaBytes[uiSlot], group.Data(), group.Size());
    known.auiSize[uiSlot] = group.Size();
    known.uiNext = (uiSlot + 1) % kForms;
}
