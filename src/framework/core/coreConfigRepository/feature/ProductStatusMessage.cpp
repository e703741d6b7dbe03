// ProductStatusMessage.cpp - see ProductStatusMessage.h.
#include "feature/ProductStatusMessage.h"

#include <algorithm>
#include <new>
#include <string>

#include "ORVA_Msg.h"
#include "OrvaResult.h"
#include "model/ScopedMsgHandle.h"

namespace {

// Carries one product's feature status between a ProductFS and its nested message. Reading fetches
// the product message into a handle of its own, and ReadProduct then walks the feature messages
// and takes the product ID last. Writing runs the other way: PutProduct fills a separate message,
// which is attached to the output only once complete. The field helpers turn a failed read into 0
// or empty text, while std::bad_alloc travels up to ReadProductStatusMessage, which answers false.
uint32_t UInt32At(MsgDataHandle h, uint32_t uiFieldID) {
    uint32_t uiValue = 0;
    if (ORVA_Msg_GetUInt32At(h, uiFieldID, 0, &uiValue) < 0) return 0;
    return uiValue;
}

// The whole wide text at index 0 of the field ("" when absent or not a
// text). Throws std::bad_alloc.
std::u16string WideTextAt(MsgDataHandle h, uint32_t uiFieldID) {
    uint32_t uiLength = 0;
    // The null buffer makes this first call ask for the length only. UINT32_MAX is turned away
    // because uiLength + 1 below would wrap to 0.
    if (ORVA_Msg_GetWStringAt(h, uiFieldID, 0, nullptr, 0, &uiLength) < 0 || uiLength == 0 ||
        uiLength == UINT32_MAX)
        return std::u16string();
    std::u16string wstrText(static_cast<size_t>(uiLength) + 1, u'\0');
    uint32_t uiFetched = 0;
    if (ORVA_Msg_GetWStringAt(h, uiFieldID, 0, &wstrText[0], uiLength + 1, &uiFetched) < 0) return std::u16string();
    // The smaller of the two lengths drops the spare character and keeps the resize from growing
    // the text: a length of 5 gives a buffer of 6, cut back to at most 5.
    wstrText.resize(std::min(uiFetched, uiLength));
    return wstrText;
}

// Reads the product message h into product. Throws std::bad_alloc.
void ReadProduct(MsgDataHandle h, ProductFS& product) {
    uint32_t uiPresent = 0;
    if (ORVA_Msg_GetSizeOf(h, kMsgFeatureStatus, &uiPresent) < 0) uiPresent = 0;
    // With field 10 at 1000 and two nested messages this gives 2; with field 10 at 1 and three
    // messages it gives 1, and the rest are ignored.
    const uint32_t uiCount = std::min(UInt32At(h, kFieldFeatureCount), uiPresent);
    product.vecFeatures.reserve(uiCount);
    for (uint32_t i = 0; i < uiCount; ++i) {
        FeatureStatus feature;
        ScopedMsgHandle featureMsg;
        // Any failure to create the handle is reported as memory shortage, so the whole read
        // fails. A failed ReadDataAt below only leaves this feature at (0, 0), and it is still
        // appended so that later features keep their positions.
        if (ORVA_Msg_CreateDataHandle(0, &featureMsg.Get()) < 0) throw std::bad_alloc();
        if (ORVA_Msg_ReadDataAt(h, kMsgFeatureStatus, i, &featureMsg.Get()) >= 0) {
            feature.iFeatureID = static_cast<int32_t>(UInt32At(featureMsg.Get(), kFieldFeatureID));
            feature.iStatus = static_cast<int32_t>(UInt32At(featureMsg.Get(), kFieldFeatureStatus));
        }
        product.vecFeatures.push_back(feature);
    }
    product.wstrProductID = WideTextAt(h, kFieldProductID);
}

// Every put of the product into the message h (named 0x100B7); the first
// failing put's code, else 0x20FF0000.
int32_t PutProduct(MsgDataHandle h, const ProductFS& product) {
    int32_t iRet = ORVA_Msg_PutUInt32(h, kFieldProductStatusReserved, 0);
    if (iRet < 0) return iRet;
    // Checked before the casts below, which would otherwise cut a larger size down to its low 32
    // bits.
    if (product.vecFeatures.size() > UINT32_MAX || product.wstrProductID.size() > UINT32_MAX)
        return ORVA_MSG_E_TOO_LARGE;
    iRet = ORVA_Msg_PutUInt32(h, kFieldFeatureCount, static_cast<uint32_t>(product.vecFeatures.size()));
    if (iRet < 0) return iRet;
    for (const FeatureStatus& feature : product.vecFeatures) {
        ScopedMsgHandle featureMsg;
        iRet = ORVA_Msg_CreateDataHandle(kMsgFeatureStatus, &featureMsg.Get());
        if (iRet < 0) return iRet;
        // The chain stops at the first negative code and leaves it in iRet. PutData comes last, so
        // a feature message enters h only after all its fields are set.
        if ((iRet = ORVA_Msg_PutUInt32(featureMsg.Get(), kFieldProductStatusReserved, 0)) < 0 ||
            (iRet = ORVA_Msg_PutUInt32(featureMsg.Get(), kFieldFeatureID, static_cast<uint32_t>(feature.iFeatureID))) <
                0 ||
            (iRet = ORVA_Msg_PutUInt32(featureMsg.Get(), kFieldFeatureStatus, static_cast<uint32_t>(feature.iStatus))) <
                0 ||
            (iRet = ORVA_Msg_PutData(h, featureMsg.Get())) < 0)
            return iRet;
    }
    iRet = ORVA_Msg_PutWString(h, kFieldProductID, product.wstrProductID.data(),
                               static_cast<uint32_t>(product.wstrProductID.size()));
    return iRet < 0 ? iRet : ORVA_S_OK;
}

} // namespace

bool ReadProductStatusMessage(const ORVA_DataHandleWrapper& input, ProductFS& product) {
    // Cleared first, so the early returns below also leave the product empty.
    product = ProductFS();
    try {
        ScopedMsgHandle productMsg;
        if (ORVA_Msg_CreateDataHandle(0, &productMsg.Get()) < 0) return false;
        if (ORVA_Msg_ReadDataAt(input.m_hData, kMsgProductStatus, 0, &productMsg.Get()) < 0) return false;
        ReadProduct(productMsg.Get(), product);
        return true;
    } catch (const std::bad_alloc&) {
        // ReadProduct may have appended some features before it threw, so the product is cleared
        // again.
        product = ProductFS();
        return false;
    }
}

int32_t WriteProductStatusMessage(ORVA_DataHandleWrapper& output, const ProductFS& product) {
    // Built apart and put in one step, so a failure leaves no part of it in
    // the output.
    ScopedMsgHandle productMsg;
    int32_t iRet = ORVA_Msg_CreateDataHandle(kMsgProductStatus, &productMsg.Get());
    if (iRet < 0) return MsgResultCode(iRet);
    iRet = PutProduct(productMsg.Get(), product);
    if (iRet < 0) return MsgResultCode(iRet);
    // Remembered now because ullRef no longer tells once the handle is created. Only a handle made
    // here may be destroyed on failure; one the caller brought keeps its earlier content.
    const bool bCreated = output.m_hData.ullRef == 0; // the empty handle
    if (bCreated && (iRet = ORVA_Msg_CreateDataHandle(0, &output.m_hData)) < 0) return MsgResultCode(iRet);
    iRet = ORVA_Msg_PutData(output.m_hData, productMsg.Get());
    if (iRet < 0) {
        if (bCreated) (void)ORVA_Msg_DestroyDataHandle(&output.m_hData); // back to the empty handle it was
        return MsgResultCode(iRet);
    }
    return ORVA_S_OK;
}
