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
#include <vector>

#include "CHandleRegistry.h"
#include "CMessage.h"
#include "CMsgLoader.h"
#include "MsgByteOrder.h"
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

// The value at (field, index) of a live handle's message: ORVA_MSG_E_INVALIDARG
// for an unknown handle, ORVA_MSG_E_NOT_FOUND when the field has no such index.
template <typename TMessage>
int32_t EntryAt(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex, TMessage** ppMessage,
                const CEntry** ppEntry) noexcept {
    CMessage* pMessage = Resolve(h);
    if (pMessage == nullptr) return ORVA_MSG_E_INVALIDARG;
    const CEntry* pEntry = pMessage->Store().Find(uiFieldID, uiIndex);
    if (pEntry == nullptr) return ORVA_MSG_E_NOT_FOUND;
    *ppMessage = pMessage;
    *ppEntry = pEntry;
    return ORVA_MSG_OK;
}

// The 32 bits of a number at (field, index). Signed and unsigned 32-bit values
// are one kind to their readers: a field written signed reads unsigned (and
// back) as the same 32 bits, which is what senders and receivers of the
// platform rely on.
int32_t NumberAt(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex, uint32_t* puiBits) noexcept {
    const CMessage* pMessage = nullptr;
    const CEntry* pEntry = nullptr;
    const int32_t iRet = EntryAt(h, uiFieldID, uiIndex, &pMessage, &pEntry);
    if (iRet < 0) return iRet;
    if (pEntry->m_eKind != EValueKind::Int32 && pEntry->m_eKind != EValueKind::UInt32) {
        return ORVA_MSG_E_TYPE_MISMATCH;
    }
    *puiBits = pEntry->m_uiValue;
    return ORVA_MSG_OK;
}

// The record of a text or blob of that kind at (field, index).
int32_t RecordAt(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex, EValueKind eKind, uint32_t* puiCount,
                 const uint8_t** ppData) noexcept {
    const CMessage* pMessage = nullptr;
    const CEntry* pEntry = nullptr;
    const int32_t iRet = EntryAt(h, uiFieldID, uiIndex, &pMessage, &pEntry);
    if (iRet < 0) return iRet;
    if (pEntry->m_eKind != eKind) return ORVA_MSG_E_TYPE_MISMATCH;
    *puiCount = pMessage->Store().RecordCount(*pEntry);
    *ppData = pMessage->Store().RecordData(*pEntry);
    return ORVA_MSG_OK;
}

// Length protocol shared by the text and blob getters; uiTerminator is 1 for
// texts (room for the terminator) and 0 for blobs. Units are copied from the
// record's little-endian bytes.
template <typename TChar>
int32_t CopyOut(const uint8_t* pData, uint32_t uiLength, uint32_t uiTerminator, TChar* pBuffer, uint32_t uiBufferSize,
                uint32_t* puiLength) noexcept {
    if (pBuffer == nullptr) {
        if (uiBufferSize != 0 || puiLength == nullptr) return ORVA_MSG_E_INVALIDARG;
        *puiLength = uiLength;
        return ORVA_MSG_OK;
    }
    if (static_cast<uint64_t>(uiBufferSize) < static_cast<uint64_t>(uiLength) + uiTerminator) {
        if (puiLength != nullptr) *puiLength = uiLength;
        return ORVA_MSG_E_BUFFER_TOO_SMALL;
    }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (uiLength != 0) std::memcpy(pBuffer, pData, static_cast<size_t>(uiLength) * sizeof(TChar));
#else
    for (uint32_t i = 0; i < uiLength; ++i) {
        pBuffer[i] = sizeof(TChar) == 1 ? TChar(pData[i]) : TChar(LoadU16(pData + 2 * i));
    }
#endif
    if (uiTerminator != 0) pBuffer[uiLength] = TChar(0);
    if (puiLength != nullptr) *puiLength = uiLength;
    return ORVA_MSG_OK;
}

// The nested message entry at (uiNameID, uiIndex) of h's message and the
// caller's message *phOut, with the same answers as the other getters.
int32_t NestedAt(MsgDataHandle h, uint32_t uiNameID, uint32_t uiIndex, MsgDataHandle* phOut, CMessage** ppParent,
                 CEntry** ppEntry, CMessage** ppCaller) noexcept {
    if (phOut == nullptr) return ORVA_MSG_E_INVALIDARG;
    CMessage* pCaller = Resolve(*phOut);
    if (pCaller == nullptr) return ORVA_MSG_E_INVALIDARG;
    CMessage* pParent = nullptr;
    const CEntry* pEntry = nullptr;
    const int32_t iRet = EntryAt(h, uiNameID, uiIndex, &pParent, &pEntry);
    if (iRet < 0) return iRet;
    if (pEntry->m_eKind != EValueKind::Message) return ORVA_MSG_E_TYPE_MISMATCH;
    *ppParent = pParent;
    *ppEntry = const_cast<CEntry*>(pEntry);
    *ppCaller = pCaller;
    return ORVA_MSG_OK;
}

// Appends one text or blob: uiLength units of TChar from pData.
template <typename TChar>
int32_t PutRecord(MsgDataHandle h, uint32_t uiFieldID, EValueKind eKind, const TChar* pData, uint32_t uiLength) {
    if (pData == nullptr && uiLength != 0) return ORVA_MSG_E_INVALIDARG;
    CMessage* pMessage = Resolve(h);
    if (pMessage == nullptr) return ORVA_MSG_E_INVALIDARG;
    const size_t nBytes = static_cast<size_t>(uiLength) * sizeof(TChar);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return pMessage->AppendBytes(uiFieldID, eKind, uiLength, pData, nBytes);
#else
    std::vector<uint8_t> bytes(nBytes);
    for (uint32_t i = 0; i < uiLength; ++i) {
        if (sizeof(TChar) == 1) bytes[i] = static_cast<uint8_t>(pData[i]);
        else StoreU16(&bytes[2 * i], static_cast<uint16_t>(pData[i]));
    }
    return pMessage->AppendBytes(uiFieldID, eKind, uiLength, bytes.data(), nBytes);
#endif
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
        CMsgStore copy;
        const int32_t iRet = pMessage->CopyContent(&copy);
        if (iRet < 0) return iRet;
        CMessage* pCopy = CMessage::CreateRoot(pMessage->NameID());
        pCopy->ReplaceContent(pMessage->NameID(), copy);
        return Publish(pCopy, phOut);
    });
}

ORVA_MSG_API int32_t ORVA_Msg_TakeDataHandle(MsgDataHandle* ph, MsgDataHandle* phOut) {
    return Guarded([&] {
        if (ph == nullptr || phOut == nullptr || ph == phOut) return ORVA_MSG_E_INVALIDARG;
        const CMessage* pMessage = Resolve(*ph);
        if (pMessage == nullptr) return ORVA_MSG_E_INVALIDARG;
        // A root that only this handle holds cannot be seen through any
        // other: the handle itself is the unshared one.
        if (pMessage->Level() == 0 && pMessage->IsSoleReference()) {
            *phOut = *ph;
            *ph = MsgDataHandle{};
            return ORVA_MSG_OK;
        }
        MsgDataHandle hCopy{};
        const int32_t iRet = ORVA_Msg_DuplicateDataHandle(*ph, &hCopy);
        if (iRet < 0) return iRet;
        (void)ORVA_Msg_DestroyDataHandle(ph); // live: it was just resolved, and nobody else uses it
        *phOut = hCopy;
        return ORVA_MSG_OK;
    });
}

ORVA_MSG_API int32_t ORVA_Msg_GetNameID(MsgDataHandle h, uint32_t* puiNameID) {
    const CMessage* pMessage = Resolve(h);
    if (pMessage == nullptr || puiNameID == nullptr) return ORVA_MSG_E_INVALIDARG;
    *puiNameID = pMessage->NameID();
    return ORVA_MSG_OK;
}

ORVA_MSG_API int32_t ORVA_Msg_PutInt32(MsgDataHandle h, uint32_t uiFieldID, int32_t iValue) {
    return Guarded([&] {
        CMessage* pMessage = Resolve(h);
        if (pMessage == nullptr) return ORVA_MSG_E_INVALIDARG;
        return pMessage->AppendNumber(uiFieldID, EValueKind::Int32, static_cast<uint32_t>(iValue));
    });
}

ORVA_MSG_API int32_t ORVA_Msg_PutUInt32(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiValue) {
    return Guarded([&] {
        CMessage* pMessage = Resolve(h);
        if (pMessage == nullptr) return ORVA_MSG_E_INVALIDARG;
        return pMessage->AppendNumber(uiFieldID, EValueKind::UInt32, uiValue);
    });
}

ORVA_MSG_API int32_t ORVA_Msg_PutString(MsgDataHandle h, uint32_t uiFieldID, const char* pszText, uint32_t uiLength) {
    return Guarded([&] { return PutRecord(h, uiFieldID, EValueKind::String, pszText, uiLength); });
}

ORVA_MSG_API int32_t ORVA_Msg_PutWString(MsgDataHandle h, uint32_t uiFieldID, const char16_t* pwszText,
                                         uint32_t uiLength) {
    return Guarded([&] { return PutRecord(h, uiFieldID, EValueKind::WString, pwszText, uiLength); });
}

ORVA_MSG_API int32_t ORVA_Msg_PutBinary(MsgDataHandle h, uint32_t uiFieldID, const void* pBytes,
                                        uint32_t uiByteCount) {
    return Guarded([&] {
        return PutRecord(h, uiFieldID, EValueKind::Binary, static_cast<const char*>(pBytes), uiByteCount);
    });
}

ORVA_MSG_API int32_t ORVA_Msg_PutData(MsgDataHandle hTarget, MsgDataHandle hSource) {
    return Guarded([&] {
        CMessage* pTarget = Resolve(hTarget);
        const CMessage* pSource = Resolve(hSource);
        if (pTarget == nullptr || pSource == nullptr || pTarget == pSource) return ORVA_MSG_E_INVALIDARG;
        // The copy sits one level below the target; its subtree must still
        // fit the depth bound (else the bytes would not load back).
        if (pTarget->Level() + 1 + pSource->Height() > kMaxDepth) return ORVA_MSG_E_TOO_LARGE;
        return pTarget->AppendCopyOf(*pSource);
    });
}

ORVA_MSG_API int32_t ORVA_Msg_GetSizeOf(MsgDataHandle h, uint32_t uiFieldID, uint32_t* puiCount) {
    const CMessage* pMessage = Resolve(h);
    if (pMessage == nullptr || puiCount == nullptr) return ORVA_MSG_E_INVALIDARG;
    *puiCount = pMessage->Store().CountOf(uiFieldID);
    return ORVA_MSG_OK;
}

ORVA_MSG_API int32_t ORVA_Msg_GetKindAt(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex, uint32_t* puiKind) {
    if (puiKind == nullptr) return ORVA_MSG_E_INVALIDARG;
    const CMessage* pMessage = nullptr;
    const CEntry* pEntry = nullptr;
    const int32_t iRet = EntryAt(h, uiFieldID, uiIndex, &pMessage, &pEntry);
    if (iRet < 0) return iRet;
    *puiKind = static_cast<uint32_t>(pEntry->m_eKind);
    return ORVA_MSG_OK;
}

ORVA_MSG_API int32_t ORVA_Msg_GetFieldCount(MsgDataHandle h, uint32_t* puiCount) {
    const CMessage* pMessage = Resolve(h);
    if (pMessage == nullptr || puiCount == nullptr) return ORVA_MSG_E_INVALIDARG;
    *puiCount = pMessage->Store().FieldCount();
    return ORVA_MSG_OK;
}

ORVA_MSG_API int32_t ORVA_Msg_GetInt32At(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex, int32_t* piValue) {
    if (piValue == nullptr) return ORVA_MSG_E_INVALIDARG;
    uint32_t uiBits = 0;
    const int32_t iRet = NumberAt(h, uiFieldID, uiIndex, &uiBits);
    if (iRet >= 0) *piValue = static_cast<int32_t>(uiBits);
    return iRet;
}

ORVA_MSG_API int32_t ORVA_Msg_GetUInt32At(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex,
                                          uint32_t* puiValue) {
    if (puiValue == nullptr) return ORVA_MSG_E_INVALIDARG;
    uint32_t uiBits = 0;
    const int32_t iRet = NumberAt(h, uiFieldID, uiIndex, &uiBits);
    if (iRet >= 0) *puiValue = uiBits;
    return iRet;
}

ORVA_MSG_API int32_t ORVA_Msg_GetStringAt(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex, char* pszBuffer,
                                          uint32_t uiBufferSize, uint32_t* puiLength) {
    uint32_t uiCount = 0;
    const uint8_t* pData = nullptr;
    const int32_t iRet = RecordAt(h, uiFieldID, uiIndex, EValueKind::String, &uiCount, &pData);
    if (iRet < 0) return iRet;
    return CopyOut(pData, uiCount, 1, pszBuffer, uiBufferSize, puiLength);
}

ORVA_MSG_API int32_t ORVA_Msg_GetWStringAt(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex,
                                           char16_t* pwszBuffer, uint32_t uiBufferSize, uint32_t* puiLength) {
    uint32_t uiCount = 0;
    const uint8_t* pData = nullptr;
    const int32_t iRet = RecordAt(h, uiFieldID, uiIndex, EValueKind::WString, &uiCount, &pData);
    if (iRet < 0) return iRet;
    return CopyOut(pData, uiCount, 1, pwszBuffer, uiBufferSize, puiLength);
}

ORVA_MSG_API int32_t ORVA_Msg_GetBinaryAt(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex, void* pBuffer,
                                          uint32_t uiBufferSize, uint32_t* puiByteCount) {
    uint32_t uiCount = 0;
    const uint8_t* pData = nullptr;
    const int32_t iRet = RecordAt(h, uiFieldID, uiIndex, EValueKind::Binary, &uiCount, &pData);
    if (iRet < 0) return iRet;
    return CopyOut(pData, uiCount, 0, static_cast<char*>(pBuffer), uiBufferSize, puiByteCount);
}

ORVA_MSG_API int32_t ORVA_Msg_GetDataAt(MsgDataHandle h, uint32_t uiNameID, uint32_t uiIndex, MsgDataHandle* phOut) {
    return Guarded([&] {
        CMessage* pParent = nullptr;
        CEntry* pEntry = nullptr;
        CMessage* pCaller = nullptr;
        int32_t iRet = NestedAt(h, uiNameID, uiIndex, phOut, &pParent, &pEntry, &pCaller);
        if (iRet < 0) return iRet;
        CMessage* pChild = pParent->LiveChild(*pEntry);
        // Take the nested message before releasing the caller's: the caller's
        // message may be the parent, and this may be its last handle.
        pChild->AddRef();
        MsgDataHandle hNew{};
        iRet = Publish(pChild, &hNew);
        if (iRet < 0) return iRet;
        if (CMessage* pOld = CHandleRegistry::Instance().Unregister(phOut->ullRef)) pOld->Release();
        *phOut = hNew;
        return ORVA_MSG_OK;
    });
}

ORVA_MSG_API int32_t ORVA_Msg_ReadDataAt(MsgDataHandle h, uint32_t uiNameID, uint32_t uiIndex, MsgDataHandle* phOut) {
    return Guarded([&] {
        CMessage* pParent = nullptr;
        CEntry* pEntry = nullptr;
        CMessage* pCaller = nullptr;
        int32_t iRet = NestedAt(h, uiNameID, uiIndex, phOut, &pParent, &pEntry, &pCaller);
        if (iRet < 0) return iRet;
        // Copy before replacing: the caller's message may be an ancestor of
        // the nested one, which then dies with the replaced content.
        if (!pEntry->IsLiveMessage()) {
            if (pCaller->Level() + pEntry->m_uiHeight > kMaxDepth) return ORVA_MSG_E_TOO_LARGE;
            pCaller->ReplaceWithFrozen(*pParent, *pEntry);
            return ORVA_MSG_OK;
        }
        const CMessage* pChild = pEntry->m_pChild;
        if (pCaller == pChild) return ORVA_MSG_OK; // already that very message
        if (pCaller->Level() + pChild->Height() > kMaxDepth) return ORVA_MSG_E_TOO_LARGE;
        CMsgStore copy;
        iRet = pChild->CopyContent(&copy);
        if (iRet < 0) return iRet;
        pCaller->ReplaceContent(pChild->NameID(), copy);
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
    const CMessage* pMessage = Resolve(h);
    if (pMessage == nullptr || puiByteCount == nullptr) return ORVA_MSG_E_INVALIDARG;
    uint32_t uiBytes = 0;
    const int32_t iRet = pMessage->SerialisedSize(&uiBytes);
    if (iRet >= 0) *puiByteCount = uiBytes;
    return iRet;
}

ORVA_MSG_API int32_t ORVA_Msg_Load(MsgDataHandle h, const void* pBytes, uint32_t uiByteCount) {
    return Guarded([&] {
        CMessage* pMessage = Resolve(h);
        if (pMessage == nullptr || pBytes == nullptr) return ORVA_MSG_E_INVALIDARG;
        CMsgLoader loader(static_cast<const uint8_t*>(pBytes), uiByteCount);
        uint32_t uiNameID = 0;
        CMsgStore store;
        const int32_t iRet = loader.Load(pMessage->Level(), &uiNameID, &store);
        if (iRet < 0) return iRet;
        pMessage->ReplaceContent(uiNameID, store);
        return ORVA_MSG_OK;
    });
}

ORVA_MSG_API int32_t ORVA_Msg_GetSerialisedAt(MsgDataHandle h, uint32_t uiNameID, uint32_t uiIndex, void* pBuffer,
                                              uint32_t uiBufferSize, uint32_t* puiByteCount) {
    const CMessage* pMessage = nullptr;
    const CEntry* pEntry = nullptr;
    const int32_t iRet = EntryAt(h, uiNameID, uiIndex, &pMessage, &pEntry);
    if (iRet < 0) return iRet;
    if (pEntry->m_eKind != EValueKind::Message) return ORVA_MSG_E_TYPE_MISMATCH;
    const uint64_t ullTotal = pMessage->NestedSerialisedSize(*pEntry);
    if (ullTotal > kMaxSerialisedBytes) return ORVA_MSG_E_TOO_LARGE;
    const uint32_t uiTotal = static_cast<uint32_t>(ullTotal);
    if (pBuffer == nullptr) {
        if (uiBufferSize != 0 || puiByteCount == nullptr) return ORVA_MSG_E_INVALIDARG;
        *puiByteCount = uiTotal;
        return ORVA_MSG_OK;
    }
    if (uiBufferSize < uiTotal) {
        if (puiByteCount != nullptr) *puiByteCount = uiTotal;
        return ORVA_MSG_E_BUFFER_TOO_SMALL;
    }
    // Straight from the entry: a frozen body is copied, a live one written
    // afresh; the parent's form and cache stay as they are.
    pMessage->WriteNestedSerialised(*pEntry, static_cast<uint8_t*>(pBuffer));
    if (puiByteCount != nullptr) *puiByteCount = uiTotal;
    return ORVA_MSG_OK;
}

ORVA_MSG_API int32_t ORVA_Msg_PutSerialised(MsgDataHandle hTarget, const void* pBytes, uint32_t uiByteCount) {
    return Guarded([&] {
        CMessage* pTarget = Resolve(hTarget);
        if (pTarget == nullptr || pBytes == nullptr) return ORVA_MSG_E_INVALIDARG;
        // Checked as Load checks, then kept as the bytes of a frozen nested
        // message: no message object is made for it.
        CMsgLoader loader(static_cast<const uint8_t*>(pBytes), uiByteCount);
        const uint8_t* pBody = nullptr;
        size_t nBody = 0;
        uint32_t uiHeight = 0;
        const int32_t iRet = loader.Check(&pBody, &nBody, &uiHeight);
        if (iRet < 0) return iRet;
        if (pTarget->Level() + 1 + uiHeight > kMaxDepth) return ORVA_MSG_E_TOO_LARGE;
        return pTarget->AppendBody(pBody, nBody, static_cast<uint8_t>(uiHeight));
    });
}

ORVA_MSG_API int32_t ORVA_Msg_Reset(MsgDataHandle h, uint32_t uiNameID) {
    CMessage* pMessage = Resolve(h);
    if (pMessage == nullptr) return ORVA_MSG_E_INVALIDARG;
    // Its parent files it under its name ID, and the serialised form says so.
    if (pMessage->Level() != 0 && uiNameID != pMessage->NameID()) return ORVA_MSG_E_INVALIDARG;
    pMessage->Reset(uiNameID);
    return ORVA_MSG_OK;
}

ORVA_MSG_API int32_t ORVA_Msg_Reserve(MsgDataHandle h, uint32_t uiValueCount, uint32_t uiByteCount) {
    return Guarded([&] {
        CMessage* pMessage = Resolve(h);
        if (pMessage == nullptr) return ORVA_MSG_E_INVALIDARG;
        if (uiByteCount > kMaxSerialisedBytes || uiValueCount > kMaxSerialisedBytes / kMinValueBytes) {
            return ORVA_MSG_E_TOO_LARGE;
        }
        pMessage->Reserve(uiValueCount, uiByteCount);
        return ORVA_MSG_OK;
    });
}

} // extern "C"
