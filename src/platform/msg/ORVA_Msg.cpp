// ORVA_Msg.cpp - the exported C functions of the message-buffer library.
//
// Each export validates its handles through the registry (an unknown value is
// ORVA_MSG_E_INVALIDARG, never a dereference), does its work on CMessage and
// writes its out parameters only on success. Every body runs inside Guarded:
// no C++ exception crosses the C ABI.
#include "ORVA_Msg.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "CHandleRegistry.h"
#include "CMessage.h"
#include "CMsgLoader.h"
#include "MsgLimits.h"

using namespace orva_msg;

namespace {

// Marks handles made by this library; a handle with another tag is not ours.
constexpr uint32_t kHandleTag = 0x4F4D5347u; // "OMSG"

template <typename FBody>
int32_t Guarded(FBody&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return ORVA_MSG_E_NO_MEMORY;
    } catch (const std::length_error&) {
        return ORVA_MSG_E_TOO_LARGE;
    } catch (...) {
        // Only the standard containers throw in this library, for memory.
        return ORVA_MSG_E_NO_MEMORY;
    }
}

CMessage* Resolve(const MsgDataHandle& h) noexcept {
    if (h.uiTag != kHandleTag || h.uiReserved != 0 || h.ullRef == 0) return nullptr;
    return CHandleRegistry::Instance().Find(h.ullRef);
}

// Registers one reference the caller holds on pMessage into *phOut. On failure
// the reference is dropped and *phOut is left alone.
int32_t Publish(CMessage* pMessage, MsgDataHandle* phOut) noexcept {
    const uint64_t ullKey = CHandleRegistry::Instance().Register(pMessage);
    if (ullKey == 0) {
        pMessage->Release();
        return ORVA_MSG_E_NO_MEMORY;
    }
    phOut->uiTag = kHandleTag;
    phOut->uiReserved = 0;
    phOut->ullRef = ullKey;
    return ORVA_MSG_OK;
}

template <typename TValue>
int32_t PutValue(MsgDataHandle h, uint32_t uiFieldID, TValue&& value) {
    CMessage* pMessage = Resolve(h);
    if (pMessage == nullptr) return ORVA_MSG_E_INVALIDARG;
    return pMessage->Append(uiFieldID, CValue(std::forward<TValue>(value)));
}

// The value at (field, index), nullptr when the field has no such index.
const CValue* ValueAt(const CMessage& message, uint32_t uiFieldID, uint32_t uiIndex) noexcept {
    const CField* pField = message.Fields().Find(uiFieldID);
    if (pField == nullptr || uiIndex >= pField->m_Values.size()) return nullptr;
    return &pField->m_Values[uiIndex];
}

template <typename TKind>
int32_t GetTyped(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex, const TKind** ppValue) noexcept {
    const CMessage* pMessage = Resolve(h);
    if (pMessage == nullptr) return ORVA_MSG_E_INVALIDARG;
    const CValue* pValue = ValueAt(*pMessage, uiFieldID, uiIndex);
    if (pValue == nullptr) return ORVA_MSG_E_NOT_FOUND;
    const TKind* pTyped = std::get_if<TKind>(pValue);
    if (pTyped == nullptr) return ORVA_MSG_E_TYPE_MISMATCH;
    *ppValue = pTyped;
    return ORVA_MSG_OK;
}

// Length protocol shared by the text and blob getters; uiTerminator is 1 for
// texts (room for the terminator) and 0 for blobs.
template <typename TChar>
int32_t CopyOut(const TChar* pData, size_t nLength, uint32_t uiTerminator, TChar* pBuffer, uint32_t uiBufferSize,
                uint32_t* puiLength) noexcept {
    if (pBuffer == nullptr) {
        if (uiBufferSize != 0 || puiLength == nullptr) return ORVA_MSG_E_INVALIDARG;
        *puiLength = static_cast<uint32_t>(nLength);
        return ORVA_MSG_OK;
    }
    if (static_cast<uint64_t>(uiBufferSize) < static_cast<uint64_t>(nLength) + uiTerminator) {
        if (puiLength != nullptr) *puiLength = static_cast<uint32_t>(nLength);
        return ORVA_MSG_E_BUFFER_TOO_SMALL;
    }
    if (nLength != 0) std::memcpy(pBuffer, pData, nLength * sizeof(TChar));
    if (uiTerminator != 0) pBuffer[nLength] = TChar(0);
    if (puiLength != nullptr) *puiLength = static_cast<uint32_t>(nLength);
    return ORVA_MSG_OK;
}

// The nested message at (uiNameID, uiIndex) of h's message, with the same
// answers as the other getters.
int32_t NestedAt(MsgDataHandle h, uint32_t uiNameID, uint32_t uiIndex, MsgDataHandle* phOut, CMessage** ppChild,
                 CMessage** ppCaller) noexcept {
    const CMessageRef* pChild = nullptr;
    if (phOut == nullptr) return ORVA_MSG_E_INVALIDARG;
    CMessage* pCaller = Resolve(*phOut);
    if (pCaller == nullptr) return ORVA_MSG_E_INVALIDARG;
    int32_t iRet = GetTyped<CMessageRef>(h, uiNameID, uiIndex, &pChild);
    if (iRet < 0) return iRet;
    *ppChild = pChild->Get();
    *ppCaller = pCaller;
    return ORVA_MSG_OK;
}

} // namespace

extern "C" {

ORVA_MSG_API int32_t ORVA_Msg_CreateDataHandle(uint32_t uiNameID, MsgDataHandle* phOut) {
    return Guarded([&] {
        if (phOut == nullptr) return ORVA_MSG_E_INVALIDARG;
        return Publish(CMessage::CreateRoot(uiNameID), phOut);
    });
}

ORVA_MSG_API int32_t ORVA_Msg_DestroyDataHandle(MsgDataHandle* ph) {
    if (ph == nullptr) return ORVA_MSG_E_INVALIDARG;
    if (ph->ullRef == 0) {
        *ph = MsgDataHandle{};
        return ORVA_MSG_OK;
    }
    if (ph->uiTag != kHandleTag || ph->uiReserved != 0) return ORVA_MSG_E_INVALIDARG;
    CMessage* pMessage = CHandleRegistry::Instance().Unregister(ph->ullRef);
    if (pMessage == nullptr) return ORVA_MSG_E_INVALIDARG;
    *ph = MsgDataHandle{};
    pMessage->Release();
    return ORVA_MSG_OK;
}

ORVA_MSG_API int32_t ORVA_Msg_ShareDataHandle(MsgDataHandle h, MsgDataHandle* phOut) {
    CMessage* pMessage = Resolve(h);
    if (pMessage == nullptr || phOut == nullptr) return ORVA_MSG_E_INVALIDARG;
    pMessage->AddRef();
    return Publish(pMessage, phOut);
}

ORVA_MSG_API int32_t ORVA_Msg_DuplicateDataHandle(MsgDataHandle h, MsgDataHandle* phOut) {
    return Guarded([&] {
        const CMessage* pMessage = Resolve(h);
        if (pMessage == nullptr || phOut == nullptr) return ORVA_MSG_E_INVALIDARG;
        CMessage* pCopy = CMessage::CreateRoot(pMessage->NameID());
        try {
            pCopy->ReplaceContent(pMessage->NameID(), pMessage->CopyFields(0, pCopy->Stamp()));
        } catch (...) {
            pCopy->Release();
            throw;
        }
        return Publish(pCopy, phOut);
    });
}

ORVA_MSG_API int32_t ORVA_Msg_GetNameID(MsgDataHandle h, uint32_t* puiNameID) {
    const CMessage* pMessage = Resolve(h);
    if (pMessage == nullptr || puiNameID == nullptr) return ORVA_MSG_E_INVALIDARG;
    *puiNameID = pMessage->NameID();
    return ORVA_MSG_OK;
}

ORVA_MSG_API int32_t ORVA_Msg_PutInt32(MsgDataHandle h, uint32_t uiFieldID, int32_t iValue) {
    return Guarded([&] { return PutValue(h, uiFieldID, iValue); });
}

ORVA_MSG_API int32_t ORVA_Msg_PutUInt32(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiValue) {
    return Guarded([&] { return PutValue(h, uiFieldID, uiValue); });
}

ORVA_MSG_API int32_t ORVA_Msg_PutString(MsgDataHandle h, uint32_t uiFieldID, const char* pszText, uint32_t uiLength) {
    return Guarded([&] {
        if (pszText == nullptr && uiLength != 0) return ORVA_MSG_E_INVALIDARG;
        if (Resolve(h) == nullptr) return ORVA_MSG_E_INVALIDARG;
        return PutValue(h, uiFieldID, CNarrowText{uiLength == 0 ? std::string() : std::string(pszText, uiLength)});
    });
}

ORVA_MSG_API int32_t ORVA_Msg_PutWString(MsgDataHandle h, uint32_t uiFieldID, const char16_t* pwszText,
                                         uint32_t uiLength) {
    return Guarded([&] {
        if (pwszText == nullptr && uiLength != 0) return ORVA_MSG_E_INVALIDARG;
        if (Resolve(h) == nullptr) return ORVA_MSG_E_INVALIDARG;
        return PutValue(h, uiFieldID, uiLength == 0 ? std::u16string() : std::u16string(pwszText, uiLength));
    });
}

ORVA_MSG_API int32_t ORVA_Msg_PutBinary(MsgDataHandle h, uint32_t uiFieldID, const void* pBytes,
                                        uint32_t uiByteCount) {
    return Guarded([&] {
        if (pBytes == nullptr && uiByteCount != 0) return ORVA_MSG_E_INVALIDARG;
        if (Resolve(h) == nullptr) return ORVA_MSG_E_INVALIDARG;
        return PutValue(h, uiFieldID,
                        CBlob{uiByteCount == 0 ? std::string()
                                               : std::string(static_cast<const char*>(pBytes), uiByteCount)});
    });
}

ORVA_MSG_API int32_t ORVA_Msg_PutData(MsgDataHandle hTarget, MsgDataHandle hSource) {
    return Guarded([&] {
        CMessage* pTarget = Resolve(hTarget);
        const CMessage* pSource = Resolve(hSource);
        if (pTarget == nullptr || pSource == nullptr || pTarget == pSource) return ORVA_MSG_E_INVALIDARG;
        // The copy sits one level below the target; its subtree must still
        // fit the depth bound (else the bytes would not load back).
        const uint32_t uiLevel = pTarget->Level() + 1;
        if (uiLevel + pSource->Height() > kMaxDepth) return ORVA_MSG_E_TOO_LARGE;
        // Copy first: the source may be an ancestor of the target.
        CMessageRef child = CMessage::CreateNested(pSource->NameID(), uiLevel, pTarget->Stamp(),
                                                   pSource->CopyFields(uiLevel, pTarget->Stamp()));
        return pTarget->Append(pSource->NameID(), CValue(std::move(child)));
    });
}

ORVA_MSG_API int32_t ORVA_Msg_GetSizeOf(MsgDataHandle h, uint32_t uiFieldID, uint32_t* puiCount) {
    const CMessage* pMessage = Resolve(h);
    if (pMessage == nullptr || puiCount == nullptr) return ORVA_MSG_E_INVALIDARG;
    const CField* pField = pMessage->Fields().Find(uiFieldID);
    *puiCount = pField == nullptr ? 0 : static_cast<uint32_t>(pField->m_Values.size());
    return ORVA_MSG_OK;
}

ORVA_MSG_API int32_t ORVA_Msg_GetInt32At(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex, int32_t* piValue) {
    if (piValue == nullptr) return ORVA_MSG_E_INVALIDARG;
    // Signed and unsigned 32-bit values are one kind to their readers: a
    // field written signed reads unsigned (and back) as the same 32 bits,
    // which is what senders and receivers of the platform rely on.
    const int32_t* pValue = nullptr;
    int32_t iRet = GetTyped(h, uiFieldID, uiIndex, &pValue);
    if (iRet >= 0) {
        *piValue = *pValue;
        return iRet;
    }
    if (iRet != ORVA_MSG_E_TYPE_MISMATCH) return iRet;
    const uint32_t* puiOther = nullptr;
    iRet = GetTyped(h, uiFieldID, uiIndex, &puiOther);
    if (iRet >= 0) *piValue = static_cast<int32_t>(*puiOther);
    return iRet;
}

ORVA_MSG_API int32_t ORVA_Msg_GetUInt32At(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex,
                                          uint32_t* puiValue) {
    if (puiValue == nullptr) return ORVA_MSG_E_INVALIDARG;
    const uint32_t* pValue = nullptr;
    int32_t iRet = GetTyped(h, uiFieldID, uiIndex, &pValue);
    if (iRet >= 0) {
        *puiValue = *pValue;
        return iRet;
    }
    if (iRet != ORVA_MSG_E_TYPE_MISMATCH) return iRet;
    const int32_t* piOther = nullptr;
    iRet = GetTyped(h, uiFieldID, uiIndex, &piOther);
    if (iRet >= 0) *puiValue = static_cast<uint32_t>(*piOther);
    return iRet;
}

ORVA_MSG_API int32_t ORVA_Msg_GetStringAt(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex, char* pszBuffer,
                                          uint32_t uiBufferSize, uint32_t* puiLength) {
    const CNarrowText* pText = nullptr;
    int32_t iRet = GetTyped(h, uiFieldID, uiIndex, &pText);
    if (iRet < 0) return iRet;
    return CopyOut(pText->m_strText.data(), pText->m_strText.size(), 1, pszBuffer, uiBufferSize, puiLength);
}

ORVA_MSG_API int32_t ORVA_Msg_GetWStringAt(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex,
                                           char16_t* pwszBuffer, uint32_t uiBufferSize, uint32_t* puiLength) {
    const std::u16string* pText = nullptr;
    int32_t iRet = GetTyped(h, uiFieldID, uiIndex, &pText);
    if (iRet < 0) return iRet;
    return CopyOut(pText->data(), pText->size(), 1, pwszBuffer, uiBufferSize, puiLength);
}

ORVA_MSG_API int32_t ORVA_Msg_GetBinaryAt(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex, void* pBuffer,
                                          uint32_t uiBufferSize, uint32_t* puiByteCount) {
    const CBlob* pBlob = nullptr;
    int32_t iRet = GetTyped(h, uiFieldID, uiIndex, &pBlob);
    if (iRet < 0) return iRet;
    return CopyOut(pBlob->m_strBytes.data(), pBlob->m_strBytes.size(), 0, static_cast<char*>(pBuffer),
                   uiBufferSize, puiByteCount);
}

ORVA_MSG_API int32_t ORVA_Msg_GetDataAt(MsgDataHandle h, uint32_t uiNameID, uint32_t uiIndex, MsgDataHandle* phOut) {
    CMessage* pChild = nullptr;
    CMessage* pCaller = nullptr;
    int32_t iRet = NestedAt(h, uiNameID, uiIndex, phOut, &pChild, &pCaller);
    if (iRet < 0) return iRet;
    // Take the nested message before releasing the caller's: the caller's
    // message may be the parent, and this may be its last handle.
    pChild->AddRef();
    MsgDataHandle hNew{};
    iRet = Publish(pChild, &hNew);
    if (iRet < 0) return iRet;
    if (CMessage* pOld = CHandleRegistry::Instance().Unregister(phOut->ullRef)) pOld->Release();
    *phOut = hNew;
    return ORVA_MSG_OK;
}

ORVA_MSG_API int32_t ORVA_Msg_ReadDataAt(MsgDataHandle h, uint32_t uiNameID, uint32_t uiIndex, MsgDataHandle* phOut) {
    return Guarded([&] {
        CMessage* pChild = nullptr;
        CMessage* pCaller = nullptr;
        int32_t iRet = NestedAt(h, uiNameID, uiIndex, phOut, &pChild, &pCaller);
        if (iRet < 0) return iRet;
        if (pCaller == pChild) return ORVA_MSG_OK; // already that very message
        if (pCaller->Level() + pChild->Height() > kMaxDepth) return ORVA_MSG_E_TOO_LARGE;
        // Copy before replacing: the caller's message may be an ancestor of
        // the nested one, which then dies with the replaced content.
        const uint32_t uiNameOfChild = pChild->NameID();
        CFieldTable copy = pChild->CopyFields(pCaller->Level(), pCaller->Stamp());
        pCaller->ReplaceContent(uiNameOfChild, std::move(copy));
        return ORVA_MSG_OK;
    });
}

ORVA_MSG_API int32_t ORVA_Msg_GetStartAddress(MsgDataHandle h, const void** ppStart) {
    return Guarded([&] {
        CMessage* pMessage = Resolve(h);
        if (pMessage == nullptr || ppStart == nullptr) return ORVA_MSG_E_INVALIDARG;
        const std::vector<uint8_t>* pBytes = nullptr;
        int32_t iRet = pMessage->Serialised(&pBytes);
        if (iRet >= 0) *ppStart = pBytes->data();
        return iRet;
    });
}

ORVA_MSG_API int32_t ORVA_Msg_GetDataLen(MsgDataHandle h, uint32_t* puiByteCount) {
    return Guarded([&] {
        CMessage* pMessage = Resolve(h);
        if (pMessage == nullptr || puiByteCount == nullptr) return ORVA_MSG_E_INVALIDARG;
        const std::vector<uint8_t>* pBytes = nullptr;
        int32_t iRet = pMessage->Serialised(&pBytes);
        if (iRet >= 0) *puiByteCount = static_cast<uint32_t>(pBytes->size());
        return iRet;
    });
}

ORVA_MSG_API int32_t ORVA_Msg_Load(MsgDataHandle h, const void* pBytes, uint32_t uiByteCount) {
    return Guarded([&] {
        CMessage* pMessage = Resolve(h);
        if (pMessage == nullptr || pBytes == nullptr) return ORVA_MSG_E_INVALIDARG;
        CMsgLoader loader(static_cast<const uint8_t*>(pBytes), uiByteCount);
        uint32_t uiNameID = 0;
        CFieldTable fields;
        int32_t iRet = loader.Load(pMessage->Level(), pMessage->Stamp(), &uiNameID, &fields);
        if (iRet < 0) return iRet;
        pMessage->ReplaceContent(uiNameID, std::move(fields));
        return ORVA_MSG_OK;
    });
}

} // extern "C"
