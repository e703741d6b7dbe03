// CConfigValue.cpp - base of the value classes: refusals, the content held
// directly or as a message, and the value handle made from it.
#include "model/CConfigValue.h"

#include <cstring>
#include <exception>
#include <new>

#include "model/ConfigModelIDs.h"
#include "model/ModelMsgFields.h"
#include "OrvaResult.h"

// Holds the content of one value either directly (32-bit number, blob of up to 8 bytes, text) or,
// for other shapes, as a library message. The typed getters and setters of this base refuse; the
// Store and Read helpers do the work on the content. Direct content is set through StoreDirect and
// messages through AdoptData, and both finish whatever can fail before they drop the old content.
// m_pData is the content itself while a message is held; otherwise it is an optional view that
// Data() creates and StoreDirect keeps equal. WriteTo sends the type, then the value handle.
CConfigValue::CConfigValue(int32_t iType) : m_iType(iType), m_ullBits(0) {}

// Frees a heap text; the handle in m_pData is left to its own owner.
CConfigValue::~CConfigValue() { ReleaseContent(); }

int32_t CConfigValue::GetType() const { return m_iType; }

// The default answers: the argument is not touched and nothing is converted, so a value read as a
// type its class does not support gives 0xE0FF0007.
int32_t CConfigValue::GetWString(std::u16string&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::GetUInt64(uint64_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::GetUInt32(uint32_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::GetUInt16(uint16_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::GetUInt8(uint8_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::GetInt64(int64_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::GetInt32(int32_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::GetInt16(int16_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::GetInt8(char&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::GetBool(bool&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::GetComplex(ORVA_DataHandleWrapper&) { return ORVA_E_REFUSED; }

// The setters refuse in the same way and leave the content as it was.
int32_t CConfigValue::SetWString(const std::u16string&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::SetUInt64(const uint64_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::SetUInt32(const uint32_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::SetUInt16(const uint16_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::SetUInt8(const uint8_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::SetInt64(const int64_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::SetInt32(const int32_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::SetInt16(const int16_t&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::SetInt8(const char&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::SetBool(const bool&) { return ORVA_E_REFUSED; }
int32_t CConfigValue::SetComplex(const ORVA_DataHandleWrapper&) { return ORVA_E_REFUSED; }

// ---- content ----------------------------------------------------------------

const char16_t* CConfigValue::Text() const noexcept {
    // m_uiLength has two roles for a text: kOnHeap marks a heap buffer, any other number is the
    // count of units held inline. The text has no terminator, so use it with TextLength, and only
    // until the content changes.
    return m_uiLength == kOnHeap ? m_Heap.m_pwsz : m_awcInline;
}

size_t CConfigValue::TextLength() const noexcept { return m_uiLength == kOnHeap ? m_Heap.m_nUnits : m_uiLength; }

void CConfigValue::ReleaseContent() noexcept {
    // The kind is tested as well because for a blob m_uiLength is a byte count and no marker.
    // m_pData is left alone: the callers replace its handle themselves.
    if (m_eHeld == EHeld::kWString && m_uiLength == kOnHeap) delete[] m_Heap.m_pwsz;
    m_eHeld = EHeld::kNothing;
    m_uiLength = 0;
    m_ullBits = 0;
}

namespace {

// The name of the value handle of direct content: 0 for the never-set form.
uint32_t ValueMessageName(bool bNothing) { return bNothing ? 0 : ID_DATA_CONFIG_VALUE; }

} // namespace

// Turns direct content into the value message. A negative return means the element was not written
// and the message must not be used as the value.
int32_t CConfigValue::FillMessage(MsgDataHandle hMessage, EHeld eHeld, uint64_t ullBits, uint8_t uiLength,
                                  const char16_t* pwszText, size_t nTextUnits) {
    // The reset also empties the message, so a scratch reused for many values carries nothing over
    // from the one before.
    const int32_t iReset = ORVA_Msg_Reset(hMessage, ValueMessageName(eHeld == EHeld::kNothing));
    if (iReset < 0) return iReset;
    switch (eHeld) {
    case EHeld::kNothing:
    // A held message has no direct content to write out; WriteTo and Data use its handle and do
    // not come here.
    case EHeld::kMessage:
        return ORVA_MSG_OK;
    case EHeld::kInt32:
        // Takes the low 32 bits and restores the sign: the stored 0xFFFFFFFF is written as -1.
        return ORVA_Msg_PutInt32(hMessage, ID_DATA_CONFIG_VALUE, static_cast<int32_t>(static_cast<uint32_t>(ullBits)));
    case EHeld::kUInt32:
        return ORVA_Msg_PutUInt32(hMessage, ID_DATA_CONFIG_VALUE, static_cast<uint32_t>(ullBits));
    case EHeld::kBinary:
        // The first uiLength bytes of the integer in memory order, just as StoreBinary copied them
        // in, so byte order plays no part.
        return ORVA_Msg_PutBinary(hMessage, ID_DATA_CONFIG_VALUE, &ullBits, uiLength);
    case EHeld::kWString:
        return ORVA_Msg_PutWString(hMessage, ID_DATA_CONFIG_VALUE, pwszText, static_cast<uint32_t>(nTextUnits));
    }
    return ORVA_MSG_OK;
}

// Returns a complete message, which the caller then owns, or an empty handle; a partly made one is
// destroyed here.
MsgDataHandle CConfigValue::BuildMessage(EHeld eHeld, uint64_t ullBits, uint8_t uiLength, const char16_t* pwszText,
                                         size_t nTextUnits) {
    MsgDataHandle hNew{};
    if (ORVA_Msg_CreateDataHandle(ValueMessageName(eHeld == EHeld::kNothing), &hNew) < 0) return MsgDataHandle{};
    if (FillMessage(hNew, eHeld, ullBits, uiLength, pwszText, nTextUnits) < 0) {
        ORVA_Msg_DestroyDataHandle(&hNew);
        return MsgDataHandle{};
    }
    return hNew;
}

MsgDataHandle CConfigValue::MakeMessage() const {
    const bool bText = m_eHeld == EHeld::kWString;
    // Text pointer and length are taken only for a text, since m_uiLength means something else for
    // the other kinds.
    return BuildMessage(m_eHeld, m_ullBits, m_uiLength, bText ? Text() : nullptr, bText ? TextLength() : 0);
}

// Replaces the content and, when there is one, the message view. On 0xE0FF0007 the old content and
// the old handle are both still in place.
int32_t CConfigValue::StoreDirect(EHeld eHeld, uint64_t ullBits, uint8_t uiLength, const char16_t* pwszText,
                                  size_t nTextUnits) {
    // Everything that can fail happens before the content changes.
    char16_t* pwszHeap = nullptr;
    // A text of exactly kInlineUnits units still fits inline; one unit more goes to the heap.
    if (eHeld == EHeld::kWString && nTextUnits > kInlineUnits) {
        pwszHeap = new (std::nothrow) char16_t[nTextUnits];
        if (pwszHeap == nullptr) return ORVA_E_REFUSED;
        std::memcpy(pwszHeap, pwszText, nTextUnits * sizeof(char16_t));
    }
    MsgDataHandle hView{};
    if (m_pData) {
        // Data() was asked for (or the value held a message): keep the
        // handle equal to the content.
        hView = BuildMessage(eHeld, ullBits, uiLength, pwszText, nTextUnits);
        if (hView.ullRef == 0) {
            // The buffer does not belong to the value yet, so ReleaseContent would not free it.
            delete[] pwszHeap;
            return ORVA_E_REFUSED;
        }
    }
    ReleaseContent();
    m_eHeld = eHeld;
    if (eHeld == EHeld::kWString) {
        if (pwszHeap != nullptr) {
            m_Heap.m_pwsz = pwszHeap;
            m_Heap.m_nUnits = nTextUnits;
            m_uiLength = kOnHeap;
        } else {
            // This copy runs after ReleaseContent, so pwszText must not point into the value's own
            // text. The zero test keeps a null pointer away from memcpy.
            if (nTextUnits != 0) std::memcpy(m_awcInline, pwszText, nTextUnits * sizeof(char16_t));
            m_uiLength = static_cast<uint8_t>(nTextUnits);
        }
    } else {
        m_ullBits = ullBits;
        m_uiLength = uiLength;
    }
    // Comes last, when nothing can fail any more; the old handle, perhaps a message held until
    // now, gives way to the view of the new content.
    if (m_pData) orva_model::ReplaceHandle(*m_pData, hView);
    return ORVA_S_OK;
}

// On true the value has taken the handle over; on false the caller still owns it and the content
// is unchanged. Since m_pData exists before kMessage is set, the readers use it for a held message
// without testing it.
bool CConfigValue::AdoptData(MsgDataHandle& hNew) {
    if (!m_pData) {
        try {
            m_pData = std::make_unique<ORVA_DataHandleWrapper>();
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    ReleaseContent();
    m_eHeld = EHeld::kMessage;
    orva_model::ReplaceHandle(*m_pData, hNew);
    return true;
}

// The handle is borrowed and must not be destroyed by the caller. Direct content answers with an
// empty handle even when Data() has made a view of it.
MsgDataHandle CConfigValue::HeldMessage() const {
    return m_eHeld == EHeld::kMessage ? m_pData->m_hData : MsgDataHandle{};
}

// The source handle stays with its owner. An empty source replaces the content by an empty held
// handle; when memory for the wrapper is short the old content stays and the shared handle is
// given back.
void CConfigValue::ShareData(MsgDataHandle hSource) {
    MsgDataHandle hShared{};
    if (hSource.ullRef != 0) ORVA_Msg_ShareDataHandle(hSource, &hShared);
    if (!AdoptData(hShared) && hShared.ullRef != 0) ORVA_Msg_DestroyDataHandle(&hShared);
}

// Stores directly only what can be rebuilt as the same kind of element, and keeps the rest as a
// message. The direct paths copy and leave hMessage with the caller; only the final AdoptData
// takes it over. False means the content could not be stored.
bool CConfigValue::TakeReceived(MsgDataHandle& hMessage) {
    uint32_t uiNameID = 0xFFFFFFFFu;
    uint32_t uiFields = 0;
    uint32_t uiCount = 0;
    uint32_t uiKind = 0;
    const bool bRead = ORVA_Msg_GetNameID(hMessage, &uiNameID) >= 0 &&
                       ORVA_Msg_GetFieldCount(hMessage, &uiFields) >= 0;
    // The never-set form, exactly.
    if (bRead && uiNameID == 0 && uiFields == 0) return StoreDirect(EHeld::kNothing, 0, 0, nullptr, 0) >= 0;
    // Name, field count and element count must all match, because direct content is rebuilt as one
    // element under this ID. A message with two elements there has uiCount 2 and is adopted, so
    // the second is not lost.
    const bool bOneElement = bRead && uiNameID == ID_DATA_CONFIG_VALUE && uiFields == 1 &&
                             ORVA_Msg_GetSizeOf(hMessage, ID_DATA_CONFIG_VALUE, &uiCount) >= 0 && uiCount == 1 &&
                             ORVA_Msg_GetKindAt(hMessage, ID_DATA_CONFIG_VALUE, 0, &uiKind) >= 0;
    if (bOneElement) {
        uint32_t uiLength = 0;
        switch (uiKind) {
        case ORVA_MSG_KIND_INT32:
        case ORVA_MSG_KIND_UINT32: {
            uint32_t uiBits = 0;
            // Signed elements are read as plain bits too; the kind is kept beside them, so the
            // element goes out signed or unsigned as it came.
            if (ORVA_Msg_GetUInt32At(hMessage, ID_DATA_CONFIG_VALUE, 0, &uiBits) < 0) break;
            return StoreDirect(uiKind == ORVA_MSG_KIND_INT32 ? EHeld::kInt32 : EHeld::kUInt32, uiBits, 0, nullptr,
                               0) >= 0;
        }
        case ORVA_MSG_KIND_BINARY: {
            uint64_t ullBits = 0;
            if (ORVA_Msg_GetBinaryAt(hMessage, ID_DATA_CONFIG_VALUE, 0, &ullBits, sizeof(ullBits), &uiLength) < 0) {
                break; // longer than 8 bytes: kept as a message
            }
            return StoreDirect(EHeld::kBinary, ullBits, static_cast<uint8_t>(uiLength), nullptr, 0) >= 0;
        }
        case ORVA_MSG_KIND_WSTRING: {
            // A short text is read in one call; a longer one is refused with
            // its length, then read whole.
            char16_t awcText[kInlineUnits + 1];
            if (ORVA_Msg_GetWStringAt(hMessage, ID_DATA_CONFIG_VALUE, 0, awcText, kInlineUnits + 1, &uiLength) >= 0) {
                return StoreDirect(EHeld::kWString, 0, 0, awcText, uiLength) >= 0;
            }
            std::u16string wstrText;
            // Kind and count were checked above, so a failed read is reported and the message is
            // not adopted instead.
            if (!orva_model::ReadWStringField(hMessage, ID_DATA_CONFIG_VALUE, wstrText)) return false;
            return StoreDirect(EHeld::kWString, 0, 0, wstrText.data(), wstrText.size()) >= 0;
        }
        default:
            break;
        }
    }
    // Any other shape travels on as it came.
    return AdoptData(hMessage);
}

// ---- what the content reads as ---------------------------------------------

int32_t CConfigValue::WriteTo(ORVA_DataHandleWrapper& target) { return WriteTo(target, MsgDataHandle{}); }

// Puts the type first and then the value handle. hScratch is reset on the way, so it must not be
// the target itself: that would wipe the type just written.
int32_t CConfigValue::WriteTo(ORVA_DataHandleWrapper& target, MsgDataHandle hScratch) {
    ORVA_Msg_PutInt32(target.m_hData, ID_DATA_CONFIG_VALUE_TYPE, m_iType);
    // A held message is put whatever its handle is. A view of direct content counts only when its
    // handle is not empty, since Data() may have kept an empty one after a failed build; the code
    // below then tries again.
    if (m_eHeld == EHeld::kMessage || (m_pData && m_pData->m_hData.ullRef != 0)) {
        ORVA_Msg_PutData(target.m_hData, m_pData->m_hData);
        return ORVA_S_OK;
    }
    if (hScratch.ullRef != 0) {
        // The same message as MakeMessage's, in the caller's scratch; a
        // value that could not be written whole is left out, as there.
        const bool bText = m_eHeld == EHeld::kWString;
        const int32_t iFill =
            FillMessage(hScratch, m_eHeld, m_ullBits, m_uiLength, bText ? Text() : nullptr, bText ? TextLength() : 0);
        if (iFill >= 0) ORVA_Msg_PutData(target.m_hData, hScratch);
        return ORVA_S_OK;
    }
    // The message the content stands for, made for this put alone.
    MsgDataHandle hValue = MakeMessage();
    if (hValue.ullRef != 0) {
        ORVA_Msg_PutData(target.m_hData, hValue);
        ORVA_Msg_DestroyDataHandle(&hValue);
    }
    return ORVA_S_OK;
}

// The view is made on the first call and kept, so later stores change the handle inside the same
// wrapper and a reference obtained here follows them. Although const, the call may write m_pData.
const ORVA_DataHandleWrapper& CConfigValue::Data() const {
    if (!m_pData) {
        try {
            auto pView = std::make_unique<ORVA_DataHandleWrapper>();
            // A failed build leaves an empty handle in the view; it is not tried again here, but
            // the next successful StoreDirect fills it.
            pView->m_hData = MakeMessage();
            m_pData = std::move(pView);
        } catch (const std::bad_alloc&) {
            // Nothing is cached in this case, so the next call tries again.
            static const ORVA_DataHandleWrapper s_None;
            return s_None;
        }
    }
    return *m_pData;
}

int32_t CConfigValue::StoreInt32(int32_t iValue) {
    // The cast through uint32_t stops sign extension: -1 is kept as 0x00000000FFFFFFFF, the form
    // FillMessage and the readers expect.
    return StoreDirect(EHeld::kInt32, static_cast<uint32_t>(iValue), 0, nullptr, 0);
}

int32_t CConfigValue::StoreUInt32(uint32_t uiValue) { return StoreDirect(EHeld::kUInt32, uiValue, 0, nullptr, 0); }

int32_t CConfigValue::StoreBinary(const void* pBytes, uint32_t uiByteCount) {
    // Eight bytes still fit the integer; nine or more are held as a message.
    if (uiByteCount > sizeof(m_ullBits)) {
        MsgDataHandle hNew{};
        if (ORVA_Msg_CreateDataHandle(ID_DATA_CONFIG_VALUE, &hNew) < 0) return ORVA_E_REFUSED;
        // AdoptData runs only after a successful put. Whichever of the two fails, the handle is
        // still owned here and is destroyed.
        if (ORVA_Msg_PutBinary(hNew, ID_DATA_CONFIG_VALUE, pBytes, uiByteCount) < 0 || !AdoptData(hNew)) {
            ORVA_Msg_DestroyDataHandle(&hNew);
            return ORVA_E_REFUSED;
        }
        return ORVA_S_OK;
    }
    // Starting from zero keeps the bytes beyond the count defined: a 3-byte blob leaves the other
    // five at 0.
    uint64_t ullBits = 0;
    if (uiByteCount != 0) std::memcpy(&ullBits, pBytes, uiByteCount);
    return StoreDirect(EHeld::kBinary, ullBits, static_cast<uint8_t>(uiByteCount), nullptr, 0);
}

int32_t CConfigValue::StoreWString(const std::u16string& wstrValue) {
    // The library counts in 32 bits; a longer text cannot travel.
    if (wstrValue.size() > UINT32_MAX) return ORVA_E_REFUSED;
    return StoreDirect(EHeld::kWString, 0, 0, wstrValue.data(), wstrValue.size());
}

// Both number kinds are accepted and only the bits count: an unsigned 0xFFFFFFFF reads as -1. A
// directly held blob or text, or no content, reads as 0 without an error.
int32_t CConfigValue::ReadInt32() const {
    int32_t iValue = 0;
    if (m_eHeld == EHeld::kMessage) {
        (void)orva_model::ReadInt32Field(m_pData->m_hData, ID_DATA_CONFIG_VALUE, 0, iValue); // absent reads as 0
    } else if (m_eHeld == EHeld::kInt32 || m_eHeld == EHeld::kUInt32) {
        iValue = static_cast<int32_t>(static_cast<uint32_t>(m_ullBits));
    }
    return iValue;
}

// The counterpart of ReadInt32: a stored -1 reads as 4294967295.
uint32_t CConfigValue::ReadUInt32() const {
    uint32_t uiValue = 0;
    if (m_eHeld == EHeld::kMessage) {
        (void)orva_model::ReadUInt32Field(m_pData->m_hData, ID_DATA_CONFIG_VALUE, 0, uiValue); // absent reads as 0
    } else if (m_eHeld == EHeld::kInt32 || m_eHeld == EHeld::kUInt32) {
        uiValue = static_cast<uint32_t>(m_ullBits);
    }
    return uiValue;
}

// pBytes must have room for uiByteCount bytes. A shorter blob fills the front: 2 bytes read into 4
// leave the last two at 0. No code tells the caller that nothing was read.
void CConfigValue::ReadBinary(void* pBytes, uint32_t uiByteCount) const {
    // The library writes only when the blob fits the buffer; a longer blob
    // (a mistyped peer) leaves the zeroes.
    std::memset(pBytes, 0, uiByteCount);
    if (m_eHeld == EHeld::kMessage) {
        uint32_t uiCount = uiByteCount;
        ORVA_Msg_GetBinaryAt(m_pData->m_hData, ID_DATA_CONFIG_VALUE, 0, pBytes, uiByteCount, &uiCount);
    } else if (m_eHeld == EHeld::kBinary && m_uiLength <= uiByteCount) {
        std::memcpy(pBytes, &m_ullBits, m_uiLength);
    }
}

// The text is built in a local string and swapped in at the end, so wstrOut is unchanged on false.
// Content that is no text gives an empty string and true.
bool CConfigValue::ReadWString(std::u16string& wstrOut) const {
    std::u16string wstrText;
    if (m_eHeld == EHeld::kWString) {
        try {
            wstrText.assign(Text(), TextLength());
        } catch (const std::exception&) {
            return false;
        }
    } else if (m_eHeld == EHeld::kMessage) {
        uint32_t uiLength = 0;
        // The first call asks for the length alone; an absent element or an empty text ends the
        // test there and reads as an empty string.
        if (ORVA_Msg_GetWStringAt(m_pData->m_hData, ID_DATA_CONFIG_VALUE, 0, nullptr, 0, &uiLength) >= 0 &&
            uiLength != 0 && !orva_model::ReadWStringField(m_pData->m_hData, ID_DATA_CONFIG_VALUE, wstrText)) {
            // The element exists and has characters, so only memory can be short.
            return false;
        }
    }
    wstrOut.swap(wstrText);
    return true;
}
