// MsgValue.h - one typed value of a message field. Internal to orva_msg.
#ifndef ORVA_MSG_VALUE_H
#define ORVA_MSG_VALUE_H

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "CMessageRef.h"

namespace orva_msg {

// Kind numbers are part of the serialised form: never renumber.
enum class EValueKind : uint8_t {
    Int32 = 1,
    UInt32 = 2,
    String = 3,
    WString = 4,
    Binary = 5,
    Message = 6,
};

// Narrow text and blobs both hold bytes; distinct types keep their kinds apart.
struct CNarrowText {
    std::string m_strText;
};
struct CBlob {
    std::string m_strBytes;
};

// Alternatives in EValueKind order (index + 1 == kind).
using CValue = std::variant<int32_t, uint32_t, CNarrowText, std::u16string, CBlob, CMessageRef>;

inline EValueKind KindOf(const CValue& value) {
    return static_cast<EValueKind>(value.index() + 1);
}

// One field: its ID and its values in put order (never empty once stored).
struct CField {
    uint32_t m_uiFieldID = 0;
    std::vector<CValue> m_Values;
};

} // namespace orva_msg

#endif // ORVA_MSG_VALUE_H
