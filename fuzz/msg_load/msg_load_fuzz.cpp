// msg_load_fuzz.cpp - ORVA_Msg_Load on arbitrary bytes.
//
// Properties checked on every input:
//  - Load never crashes, reads out of bounds or leaks (ASan/UBSan/LSan);
//  - a refused input gives ORVA_MSG_E_BAD_FORMAT and leaves the target as it
//    was;
//  - an accepted input is canonical: it re-serialises to the very same bytes,
//    and those load again into a message that serialises identically.
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize > 1u << 20) return -1;
    // Exact-size copy, so that any read past the end is caught.
    std::vector<uint8_t> input(pData, pData + nSize);
    static const uint8_t kNone = 0;

    MsgDataHandle h{};
    if (ORVA_Msg_CreateDataHandle(0x1234, &h) != ORVA_MSG_OK) std::abort();
    ORVA_Msg_PutUInt32(h, 1, 1);
    const std::vector<uint8_t> before = Serialised(h);

    const int32_t iRet = ORVA_Msg_Load(h, input.empty() ? &kNone : input.data(), static_cast<uint32_t>(nSize));
    if (iRet != ORVA_MSG_OK) {
        if (iRet != ORVA_MSG_E_BAD_FORMAT || Serialised(h) != before) std::abort();
    } else {
        const std::vector<uint8_t> first = Serialised(h);
        if (first != input) std::abort();
        MsgDataHandle hAgain{};
        if (ORVA_Msg_CreateDataHandle(0, &hAgain) != ORVA_MSG_OK) std::abort();
        if (ORVA_Msg_Load(hAgain, first.data(), static_cast<uint32_t>(first.size())) != ORVA_MSG_OK) std::abort();
        if (Serialised(hAgain) != first) std::abort();
        ORVA_Msg_DestroyDataHandle(&hAgain);
    }
    ORVA_Msg_DestroyDataHandle(&h);
    return 0;
}
