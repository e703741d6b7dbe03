// ValueKind.cpp - value types of the command line.
#include "ValueKind.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "MsgTextHelpers.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "OrvaResult.h"
#include "ToolText.h"
#include "model/CConfigValue.h"

namespace cfgrepo {

namespace {

// Translates type names of the command line to CFG_VALUE codes and moves values between text and a
// command. The table kKinds serves both directions, from name to code and back. FillValue checks
// the text against the type's range before it calls the matching setter, ReadValue turns a
// command's value back into text, and FillEmptyValue sets a zero, false or empty value. The
// command can refuse a value too: FillValue and FillEmptyValue then return false, while ReadValue
// passes the result code on.
struct KindName {
    const char* pszName;
    int32_t iValueType;
};

// Order matters for codes with several names: ValueKindName returns the first match, so "text" is
// accepted on input but shown as "wstr".
constexpr KindName kKinds[] = {
    {"wstr", CFG_VALUE_WSTR},     {"text", CFG_VALUE_WSTR},     {"string", CFG_VALUE_WSTR},
    {"bool", CFG_VALUE_BOOL},     {"int8", CFG_VALUE_INT8},     {"int16", CFG_VALUE_INT16},
    {"int32", CFG_VALUE_INT32},   {"int64", CFG_VALUE_INT64},   {"uint8", CFG_VALUE_UINT8},
    {"uint16", CFG_VALUE_UINT16}, {"uint32", CFG_VALUE_UINT32}, {"uint64", CFG_VALUE_UINT64},
    {"complex", CFG_VALUE_COMPLEX},
};

bool IsSigned(int32_t iValueType) {
    return iValueType == CFG_VALUE_INT8 || iValueType == CFG_VALUE_INT16 || iValueType == CFG_VALUE_INT32 ||
           iValueType == CFG_VALUE_INT64;
}

// Strict decimal: optional "-" for signed types, digits, nothing else.
[[nodiscard]] bool ParseSigned(const std::string& strText, int64_t llMin, int64_t llMax, int64_t& llOut) {
    // strtoll alone would also accept leading blanks and a "+"; this filter refuses them. A
    // misplaced minus passes here but fails below: "5-3" stops at the "-", so *pEnd is not the
    // terminator, and for "-" alone nothing is converted.
    if (strText.empty() || strText.find_first_not_of("-0123456789") != std::string::npos) return false;
    errno = 0;
    char* pEnd = nullptr;
    long long ll = std::strtoll(strText.c_str(), &pEnd, 10);
    // errno catches numbers beyond long long. strtoll clamps those to its limit, which would pass
    // the range check of int64. Smaller types fail by range: "128" against a maximum of 127. llOut
    // is written only on success.
    if (errno != 0 || pEnd == nullptr || *pEnd != '\0' || ll < llMin || ll > llMax) return false;
    llOut = ll;
    return true;
}

[[nodiscard]] bool ParseUnsigned(const std::string& strText, uint64_t ullMax, uint64_t& ullOut) {
    // The minus has to be refused here, because strtoull accepts "-1" and wraps it to the largest
    // value.
    if (strText.empty() || strText.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    char* pEnd = nullptr;
    unsigned long long ull = std::strtoull(strText.c_str(), &pEnd, 10);
    if (errno != 0 || pEnd == nullptr || *pEnd != '\0' || ull > ullMax) return false;
    ullOut = ull;
    return true;
}

// Drops CR and LF wherever they stand, so that ReadValue gives an encoded message as one line.
std::string StripLineBreaks(const std::string& str) {
    std::string strOut;
    for (char c : str)
        if (c != '\r' && c != '\n') strOut.push_back(c);
    return strOut;
}

} // namespace

// Matches the exact, case-sensitive name. An unknown name leaves iValueType as the caller set it.
bool ParseValueKind(const std::string& strName, int32_t& iValueType) {
    for (const KindName& k : kKinds)
        if (strName == k.pszName) {
            iValueType = k.iValueType;
            return true;
        }
    return false;
}

// Gives "?" for an unknown code, never null, so the result can be appended to a string directly,
// as FillValue does.
const char* ValueKindName(int32_t iValueType) {
    for (const KindName& k : kKinds)
        if (k.iValueType == iValueType) return k.pszName;
    return "?";
}

const char* ValueKindNames() { return "wstr (default), bool, int8, int16, int32, int64, uint8, uint16, uint32, uint64, complex"; }

bool FillValue(IConfigCommand& command, int32_t iValueType, const std::string& strText, std::string& strError) {
    // The range test needs the unsigned codes to be consecutive from UINT8 to UINT64. The signed
    // types are compared one by one and need no such order.
    const bool bNumeric = IsSigned(iValueType) || (iValueType >= CFG_VALUE_UINT8 && iValueType <= CFG_VALUE_UINT64);
    // Never the value itself: it may be a password given with the wrong
    // --type.
    const std::string strBad =
        std::string("the value is not ") + (bNumeric ? "a number of type " : "of type ") + ValueKindName(iValueType);
    // Starts as a refusal, so a type that reaches no setter ends as an error, not as a success.
    int32_t iSet = ORVA_E_REFUSED;
    if (IsSigned(iValueType)) {
        // Begins with the full int64 range and narrows it for the smaller types. The check in
        // ParseSigned is what keeps the casts below from losing digits.
        int64_t llMin = std::numeric_limits<int64_t>::min(), llMax = std::numeric_limits<int64_t>::max();
        if (iValueType == CFG_VALUE_INT8) llMin = -128, llMax = 127;
        if (iValueType == CFG_VALUE_INT16) llMin = -32768, llMax = 32767;
        if (iValueType == CFG_VALUE_INT32) llMin = std::numeric_limits<int32_t>::min(), llMax = std::numeric_limits<int32_t>::max();
        int64_t ll = 0;
        if (!ParseSigned(strText, llMin, llMax, ll)) {
            strError = strBad;
            return false;
        }
        if (iValueType == CFG_VALUE_INT8) iSet = command.SetInt8(static_cast<char>(ll));
        if (iValueType == CFG_VALUE_INT16) iSet = command.SetInt16(static_cast<int16_t>(ll));
        if (iValueType == CFG_VALUE_INT32) iSet = command.SetInt32(static_cast<int32_t>(ll));
        if (iValueType == CFG_VALUE_INT64) iSet = command.SetInt64(ll);
    } else if (iValueType >= CFG_VALUE_UINT8 && iValueType <= CFG_VALUE_UINT64) {
        // Indexed by the distance from CFG_VALUE_UINT8, so the entries have to stand in the order
        // of the codes. UINT16 takes index 1, 0xFFFF: "65535" passes and "65536" is refused.
        const uint64_t kMax[] = {0xFF, 0xFFFF, 0xFFFFFFFFull, std::numeric_limits<uint64_t>::max()};
        uint64_t ull = 0;
        if (!ParseUnsigned(strText, kMax[iValueType - CFG_VALUE_UINT8], ull)) {
            strError = strBad;
            return false;
        }
        if (iValueType == CFG_VALUE_UINT8) iSet = command.SetUInt8(static_cast<uint8_t>(ull));
        if (iValueType == CFG_VALUE_UINT16) iSet = command.SetUInt16(static_cast<uint16_t>(ull));
        if (iValueType == CFG_VALUE_UINT32) iSet = command.SetUInt32(static_cast<uint32_t>(ull));
        if (iValueType == CFG_VALUE_UINT64) iSet = command.SetUInt64(ull);
    } else if (iValueType == CFG_VALUE_BOOL) {
        // Only these exact lower-case spellings count; "True" is refused.
        if (strText == "true" || strText == "1")
            iSet = command.SetBool(true);
        else if (strText == "false" || strText == "0")
            iSet = command.SetBool(false);
        else {
            strError = strBad + " (true, false, 1 or 0)";
            return false;
        }
    } else if (iValueType == CFG_VALUE_WSTR) {
        std::u16string wstr;
        // Also false for text with an embedded NUL. An empty text is valid and sets an empty
        // string.
        if (!Wide(strText, wstr)) {
            strError = "the value is not valid UTF-8 text";
            return false;
        }
        iSet = command.SetWString(wstr);
    } else if (iValueType == CFG_VALUE_COMPLEX) {
        ORVA_DataHandleWrapper message;
        // The handle has to exist before the text can be decoded into it; if creation fails, the
        // || skips the decoding.
        if (ORVA_Msg_CreateDataHandle(0, &message.m_hData) != ORVA_MSG_OK ||
            !DecodeDataHandle(message, WideOf(strText))) {
            strError = "the value is not the base64 text of a serialised message";
            return false;
        }
        iSet = command.SetComplex(message);
    } else {
        strError = "unknown value type";
        return false;
    }
    // Here the text was well formed, but the command itself did not take the value.
    if (OrvaFailed(iSet)) {
        strError = "the command refused the value: " + ResultText(iSet);
        return false;
    }
    return true;
}

// The default branch treats an unknown type as text, whereas FillValue rejects it.
bool FillEmptyValue(IConfigCommand& command, int32_t iValueType) {
    int32_t iSet = ORVA_E_REFUSED;
    switch (iValueType) {
    case CFG_VALUE_COMPLEX: {
        ORVA_DataHandleWrapper message;
        if (ORVA_Msg_CreateDataHandle(0, &message.m_hData) != ORVA_MSG_OK) return false;
        iSet = command.SetComplex(message);
        break;
    }
    case CFG_VALUE_BOOL: iSet = command.SetBool(false); break;
    case CFG_VALUE_INT8: iSet = command.SetInt8(0); break;
    case CFG_VALUE_INT16: iSet = command.SetInt16(0); break;
    case CFG_VALUE_INT32: iSet = command.SetInt32(0); break;
    case CFG_VALUE_INT64: iSet = command.SetInt64(0); break;
    case CFG_VALUE_UINT8: iSet = command.SetUInt8(0); break;
    case CFG_VALUE_UINT16: iSet = command.SetUInt16(0); break;
    case CFG_VALUE_UINT32: iSet = command.SetUInt32(0); break;
    case CFG_VALUE_UINT64: iSet = command.SetUInt64(0); break;
    default: iSet = command.SetWString(std::u16string()); break;
    }
    return OrvaSucceeded(iSet);
}

EValueForm ValueFormOf(int32_t iValueType) {
    if (iValueType == CFG_VALUE_BOOL) return EValueForm::Bool;
    if (IsSigned(iValueType)) return EValueForm::Signed;
    if (iValueType >= CFG_VALUE_UINT8 && iValueType <= CFG_VALUE_UINT64) return EValueForm::Unsigned;
    // Covers text, complex values (given as base64) and unknown codes.
    return EValueForm::Text;
}

// strText is written only when the read succeeds; after a failure it keeps what the caller had in
// it.
int32_t ReadValue(IConfigCommand& command, int32_t iValueType, std::string& strText) {
    int32_t iRetCode = ORVA_E_REFUSED;
    switch (iValueType) {
    case CFG_VALUE_COMPLEX: {
        ORVA_DataHandleWrapper message;
        // The message library's own status is not passed on; the caller gets a result code it can
        // print.
        if (ORVA_Msg_CreateDataHandle(0, &message.m_hData) != ORVA_MSG_OK) return ORVA_E_OUT_OF_MEMORY;
        iRetCode = command.GetComplex(message);
        if (OrvaFailed(iRetCode)) return iRetCode;
        std::u16string wstrBase64;
        // An empty message has no bytes to encode: its text is empty.
        (void)EncodeDataHandle(message, wstrBase64);
        strText = StripLineBreaks(Utf8(wstrBase64));
        return iRetCode;
    }
    case CFG_VALUE_BOOL: {
        bool b = false;
        iRetCode = command.GetBool(b);
        if (OrvaSucceeded(iRetCode)) strText = b ? "true" : "false";
        return iRetCode;
    }
    // The four signed types share the 64-bit getter, so int8 prints as a number and not as a
    // character. The unsigned ones below do the same.
    case CFG_VALUE_INT8: case CFG_VALUE_INT16: case CFG_VALUE_INT32: case CFG_VALUE_INT64: {
        int64_t ll = 0;
        iRetCode = command.GetInt64(ll);
        if (OrvaSucceeded(iRetCode)) strText = std::to_string(ll);
        return iRetCode;
    }
    case CFG_VALUE_UINT8: case CFG_VALUE_UINT16: case CFG_VALUE_UINT32: case CFG_VALUE_UINT64: {
        uint64_t ull = 0;
        iRetCode = command.GetUInt64(ull);
        if (OrvaSucceeded(iRetCode)) strText = std::to_string(ull);
        return iRetCode;
    }
    default: {
        std::u16string wstr;
        iRetCode = command.GetWString(wstr);
        if (OrvaSucceeded(iRetCode)) strText = Utf8(wstr);
        return iRetCode;
    }
    }
}

} // namespace cfgrepo
