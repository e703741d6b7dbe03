// OrvaResult.cpp - names and meanings of the result codes, both read from the
// one table in OrvaResult.h.
#include "OrvaResult.h"

#include "ORVA_Msg.h"

namespace {

#define ORVA_RESULT_ROW(name, value, meaning) {static_cast<int32_t>(value), #name, meaning},
#define ORVA_MSG_RESULT_ROW(name, meaning) {name, #name, meaning},
constexpr OrvaResultInfo kTable[] = {ORVA_RESULT_CODES(ORVA_RESULT_ROW) ORVA_MSG_RESULT_CODES(ORVA_MSG_RESULT_ROW)};
#undef ORVA_RESULT_ROW
#undef ORVA_MSG_RESULT_ROW

constexpr size_t kRows = sizeof(kTable) / sizeof(kTable[0]);

const OrvaResultInfo* Find(int32_t iRetCode) {
    // A failed text conversion carries a system error in its low 16 bits.
    if ((static_cast<uint32_t>(iRetCode) & 0xFFFF0000u) == static_cast<uint32_t>(ORVA_E_CONVERSION_BASE))
        iRetCode = ORVA_E_CONVERSION_BASE;
    for (const OrvaResultInfo& row : kTable)
        if (row.iCode == iRetCode) return &row;
    return nullptr;
}

} // namespace

const OrvaResultInfo* OrvaResultTable(size_t* puiCount) {
    if (puiCount != nullptr) *puiCount = kRows;
    return kTable;
}

const char* OrvaResultMeaning(int32_t iRetCode) {
    const OrvaResultInfo* pRow = Find(iRetCode);
    return pRow != nullptr ? pRow->pszMeaning : "unknown result code";
}

const char* OrvaResultName(int32_t iRetCode) {
    const OrvaResultInfo* pRow = Find(iRetCode);
    return pRow != nullptr ? pRow->pszName : nullptr;
}
