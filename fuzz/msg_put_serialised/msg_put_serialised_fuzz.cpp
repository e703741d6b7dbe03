// msg_put_serialised_fuzz.cpp - ORVA_Msg_PutSerialised on arbitrary bytes,
// against the slow road it stands for (Load into a new message, PutData).
//
// Properties checked on every input:
//  - PutSerialised never crashes, reads out of bounds or leaks;
//  - it accepts exactly what Load accepts, except a message that would nest
//    too deep below the target (ORVA_MSG_E_TOO_LARGE); a refusal leaves the
//    target as it was;
//  - an accepted put gives the very message Load + PutData gives, byte for
//    byte, also into a target that is itself nested (a handed-out group);
//  - GetSerialisedAt of the value just put gives back the input bytes (an
//    accepted input is canonical) and leaves the target unchanged.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ORVA_Msg.h"

namespace {

std::vector<uint8_t> Serialised(MsgDataHandle h) {
    const void* pStart = nullptr;
    uint32_t uiLength = 0;
    if (ORVA_Msg_GetStartAddress(h, &pStart) != ORVA_MSG_OK || ORVA_Msg_GetDataLen(h, &uiLength) != ORVA_MSG_OK) {
        std::abort();
    }
    const uint8_t* p = static_cast<const uint8_t*>(pStart);
    return std::vector<uint8_t>(p, p + uiLength);
}

// A root with a value, and a nested group (name 2) holding one, so that
// inputs may share a field with what is already there.
MsgDataHandle MakeTarget() {
    MsgDataHandle hRoot{}, hGroup{};
    if (ORVA_Msg_CreateDataHandle(0x1234, &hRoot) != ORVA_MSG_OK) std::abort();
    if (ORVA_Msg_CreateDataHandle(2, &hGroup) != ORVA_MSG_OK) std::abort();
    if (ORVA_Msg_PutUInt32(hRoot, 1, 1) != ORVA_MSG_OK || ORVA_Msg_PutUInt32(hGroup, 1, 7) != ORVA_MSG_OK ||
        ORVA_Msg_PutData(hRoot, hGroup) != ORVA_MSG_OK) {
        std::abort();
    }
    ORVA_Msg_DestroyDataHandle(&hGroup);
    return hRoot;
}

// Puts the input into hTarget both ways and checks the properties above.
// hTargetRef is built the same way as hTarget; hRoot / hRootRef are the
// roots whose bytes are compared.
void Check(MsgDataHandle hTarget, MsgDataHandle hRoot, MsgDataHandle hTargetRef, MsgDataHandle hRootRef,
           const std::vector<uint8_t>& input, bool bLoaded, MsgDataHandle hLoaded) {
    static const uint8_t kNone = 0;
    const std::vector<uint8_t> before = Serialised(hRoot);
    const int32_t iPut = ORVA_Msg_PutSerialised(hTarget, input.empty() ? &kNone : input.data(),
                                                static_cast<uint32_t>(input.size()));
    if (!bLoaded) {
        if (iPut != ORVA_MSG_E_BAD_FORMAT || Serialised(hRoot) != before) std::abort();
        return;
    }
    const int32_t iRef = ORVA_Msg_PutData(hTargetRef, hLoaded);
    if (iPut == ORVA_MSG_E_TOO_LARGE) {
        if (Serialised(hRoot) != before) std::abort();
        return;
    }
    if (iPut != ORVA_MSG_OK || iRef != ORVA_MSG_OK) std::abort();
    if (Serialised(hRoot) != Serialised(hRootRef)) std::abort();

    uint32_t uiNameID = 0, uiCount = 0, uiBytes = 0;
    if (ORVA_Msg_GetNameID(hLoaded, &uiNameID) != ORVA_MSG_OK) std::abort();
    if (ORVA_Msg_GetSizeOf(hTarget, uiNameID, &uiCount) != ORVA_MSG_OK || uiCount == 0) std::abort();
    const std::vector<uint8_t> after = Serialised(hRoot);
    if (ORVA_Msg_GetSerialisedAt(hTarget, uiNameID, uiCount - 1, nullptr, 0, &uiBytes) != ORVA_MSG_OK) std::abort();
    std::vector<uint8_t> back(uiBytes == 0 ? 1 : uiBytes);
    uint32_t uiWritten = 0;
    if (ORVA_Msg_GetSerialisedAt(hTarget, uiNameID, uiCount - 1, back.data(), uiBytes, &uiWritten) != ORVA_MSG_OK ||
        uiWritten != uiBytes) {
        std::abort();
    }
    back.resize(uiBytes);
    if (back != input || Serialised(hRoot) != after) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize > 1u << 20) return -1;
    // Exact-size copy, so that any read past the end is caught.
    const std::vector<uint8_t> input(pData, pData + nSize);
    static const uint8_t kNone = 0;

    MsgDataHandle hLoaded{};
    if (ORVA_Msg_CreateDataHandle(0, &hLoaded) != ORVA_MSG_OK) std::abort();
    const bool bLoaded = ORVA_Msg_Load(hLoaded, input.empty() ? &kNone : input.data(),
                                       static_cast<uint32_t>(nSize)) == ORVA_MSG_OK;

    // Into a root.
    MsgDataHandle hRoot = MakeTarget(), hRootRef = MakeTarget();
    Check(hRoot, hRoot, hRootRef, hRootRef, input, bLoaded, hLoaded);

    // Into the nested group of a fresh pair of roots.
    MsgDataHandle hRoot2 = MakeTarget(), hRoot2Ref = MakeTarget();
    MsgDataHandle hGroup{}, hGroupRef{};
    // GetDataAt re-points a live handle of the caller's at the group.
    if (ORVA_Msg_CreateDataHandle(0, &hGroup) != ORVA_MSG_OK || ORVA_Msg_CreateDataHandle(0, &hGroupRef) != ORVA_MSG_OK ||
        ORVA_Msg_GetDataAt(hRoot2, 2, 0, &hGroup) != ORVA_MSG_OK ||
        ORVA_Msg_GetDataAt(hRoot2Ref, 2, 0, &hGroupRef) != ORVA_MSG_OK) {
        std::abort();
    }
    Check(hGroup, hRoot2, hGroupRef, hRoot2Ref, input, bLoaded, hLoaded);

    ORVA_Msg_DestroyDataHandle(&hGroupRef);
    ORVA_Msg_DestroyDataHandle(&hGroup);
    ORVA_Msg_DestroyDataHandle(&hRoot2Ref);
    ORVA_Msg_DestroyDataHandle(&hRoot2);
    ORVA_Msg_DestroyDataHandle(&hRootRef);
    ORVA_Msg_DestroyDataHandle(&hRoot);
    ORVA_Msg_DestroyDataHandle(&hLoaded);
    return 0;
}
