// FeatureMappingMessage.cpp - see FeatureMappingMessage.h.
//
// Every handle made here is owned by a ScopedMsgHandle, so each is destroyed
// exactly once on every way out. The mapping is built in a message of its
// own, each nested message complete before it is put into its parent, and
// put into the output last: a failed write never leaves part of a mapping
// behind.
#include "feature/FeatureMappingMessage.h"

#include <cstring>
#include <new>
#include <vector>

#include "OrvaResult.h"
#include "model/MsgWriter.h"
#include "model/ScopedMsgHandle.h"

namespace {

// Converts the product, feature and component mapping to a tree of nested messages and back.
// Writing goes down level by level, and each level stores beside its children a count of them.
// Reading follows the same levels and compares that count with the children actually present, so a
// mismatch at one level rejects the whole mapping. Scalar fields are treated more leniently: one
// that can't be read leaves the record's value as it was. Both directions share the field IDs
// below, so changing one affects messages already written.
constexpr uint32_t kFieldUnused = 0x20001;
// The same ID holds the child count at the mapping, product and feature levels, which lets
// NestedCount serve all three.
constexpr uint32_t kFieldCount = 10;
constexpr uint32_t kFieldProductID = 0x27;
constexpr uint32_t kFieldFeatureID = 0x25;
constexpr uint32_t kFieldStatus = 0x26;
constexpr uint32_t kFieldClass = 1;
constexpr uint32_t kFieldType = 2;
constexpr uint32_t kFieldLanguage = 3;
// Region and OEM come before platform here, while the mapping text puts platform first. Go by the
// names, not by the order of the text.
constexpr uint32_t kFieldRegion = 4;
constexpr uint32_t kFieldOem = 5;
constexpr uint32_t kFieldPlatform = 6;
constexpr uint32_t kFieldVersion = 7;
constexpr uint32_t kFieldPath = 8;
constexpr uint32_t kFieldUpdatePath = 9;
constexpr uint32_t kFieldTime = 0x1E;

// ---- writing ----

int32_t WriteComponent(MsgDataHandle hFeature, const ComponentF_C& component) {
    ScopedMsgHandle message;
    int32_t iResult = ORVA_Msg_CreateDataHandle(kMsgMappingComponent, &message.Get());
    if (iResult < 0) return iResult;
    // The calls are chained and their status is taken once, from Result(), before the component is
    // put into its feature.
    iResult = MsgWriter(message.Get())
                  .UInt32(kFieldUnused, 0)
                  .Int32(kFieldClass, component.iClass)
                  .Int32(kFieldType, component.iType)
                  .Int32(kFieldLanguage, component.iLanguage)
                  .Int32(kFieldRegion, component.iRegion)
                  .Int32(kFieldOem, component.iOem)
                  .Int32(kFieldPlatform, component.iPlatform)
                  .WString(kFieldVersion, component.wstrVersion)
                  .WString(kFieldPath, component.wstrPath)
                  .WString(kFieldUpdatePath, component.wstrUpdatePath)
                  .Binary64LE(kFieldTime, component.llTime)
                  .Result();
    if (iResult < 0) return iResult;
    return ORVA_Msg_PutData(hFeature, message.Get());
}

// The count goes in first, then one nested message per component, then ID and status. A feature
// without components is written with count 0 and reads back as an empty list.
int32_t WriteFeature(MsgDataHandle hProduct, const FeatureF_C& feature) {
    ScopedMsgHandle message;
    int32_t iResult = ORVA_Msg_CreateDataHandle(kMsgMappingFeature, &message.Get());
    if (iResult < 0) return iResult;
    iResult = MsgWriter(message.Get())
                  .UInt32(kFieldUnused, 0)
                  .Size32(kFieldCount, feature.vecComponents.size())
                  .Result();
    if (iResult < 0) return iResult;
    for (const ComponentF_C& component : feature.vecComponents)
        if ((iResult = WriteComponent(message.Get(), component)) < 0) return iResult;
    // Both values are signed in the record and unsigned in the message. The cast keeps the bits,
    // so feature ID -1 goes out as 4294967295.
    iResult = MsgWriter(message.Get())
                  .UInt32(kFieldFeatureID, static_cast<uint32_t>(feature.iFeatureID))
                  .UInt32(kFieldStatus, static_cast<uint32_t>(feature.iStatus))
                  .Result();
    if (iResult < 0) return iResult;
    return ORVA_Msg_PutData(hProduct, message.Get());
}

// Works as WriteFeature does, one level up. A negative result from any feature or component ends
// the write at once and is handed up unconverted.
int32_t WriteProduct(MsgDataHandle hMapping, const ProductF_C& product) {
    ScopedMsgHandle message;
    int32_t iResult = ORVA_Msg_CreateDataHandle(kMsgMappingProduct, &message.Get());
    if (iResult < 0) return iResult;
    iResult = MsgWriter(message.Get()).UInt32(kFieldUnused, 0).Size32(kFieldCount, product.vecFeatures.size()).Result();
    if (iResult < 0) return iResult;
    for (const FeatureF_C& feature : product.vecFeatures)
        if ((iResult = WriteFeature(message.Get(), feature)) < 0) return iResult;
    if ((iResult = MsgWriter(message.Get()).WString(kFieldProductID, product.wstrProductID).Result()) < 0)
        return iResult;
    return ORVA_Msg_PutData(hMapping, message.Get());
}

// ---- reading ----

void ReadInt32(MsgDataHandle h, uint32_t uiFieldID, int32_t& iField) {
    // Reads into a local first, so a failed call can't disturb iField and the caller's default
    // stays.
    int32_t iValue = 0;
    if (ORVA_Msg_GetInt32At(h, uiFieldID, 0, &iValue) >= 0) iField = iValue;
}

// The whole text, NUL characters included. Throws std::bad_alloc.
void ReadWString(MsgDataHandle h, uint32_t uiFieldID, std::u16string& wstrField) {
    uint32_t uiLength = 0;
    // The first call passes no buffer and only asks for the length. A missing or empty text leaves
    // wstrField as it is.
    if (ORVA_Msg_GetWStringAt(h, uiFieldID, 0, nullptr, 0, &uiLength) < 0 || uiLength == 0) return;
    // Widening before the addition keeps the + 1 from wrapping in 32 bits where size_t is larger.
    // The extra unit never reaches the text, because assign takes just uiLength units.
    std::vector<char16_t> vecBuffer(static_cast<size_t>(uiLength) + 1);
    if (ORVA_Msg_GetWStringAt(h, uiFieldID, 0, vecBuffer.data(), static_cast<uint32_t>(vecBuffer.size()),
                              &uiLength) < 0)
        return;
    wstrField.assign(vecBuffer.data(), uiLength);
}

void ReadTime(MsgDataHandle h, uint32_t uiFieldID, int64_t& llField) {
    uint8_t abBytes[8];
    uint32_t uiBytes = 0;
    // Anything but exactly eight bytes is ignored, so a shorter value can't bring uninitialised
    // bytes of abBytes into the time.
    if (ORVA_Msg_GetBinaryAt(h, uiFieldID, 0, abBytes, sizeof(abBytes), &uiBytes) < 0 || uiBytes != sizeof(abBytes))
        return;
    uint64_t ullBits = 0;
    // Least significant byte first, whatever the machine's byte order: bytes 01 02 followed by six
    // zeros give 0x0201, or 513. The cast must come before the shift, since shifting a promoted
    // int by 32 or more is undefined.
    for (size_t i = 0; i < sizeof(abBytes); ++i) ullBits |= static_cast<uint64_t>(abBytes[i]) << (8 * i);
    llField = static_cast<int64_t>(ullBits);
}

// The number of nested uiNameID messages, when the count field agrees with
// it (a missing count is 0). false for a count that does not.
bool NestedCount(MsgDataHandle h, uint32_t uiNameID, uint32_t& uiCount) {
    uint32_t uiDeclared = 0;
    (void)ORVA_Msg_GetUInt32At(h, kFieldCount, 0, &uiDeclared); // missing: 0
    // uiCount is the number really nested, and the callers size their lists by it. Two nested
    // messages with a declared 3 are rejected, as is one nested message with no count field; none
    // with no count field passes.
    if (ORVA_Msg_GetSizeOf(h, uiNameID, &uiCount) < 0) return false;
    return uiCount == uiDeclared;
}

// Nested message uiIndex of uiNameID, viewed in place; false when absent.
// Throws std::bad_alloc.
bool ViewNested(MsgDataHandle hParent, uint32_t uiNameID, uint32_t uiIndex, ScopedMsgHandle& nested) {
    // A handle that can't be created is reported as out of memory, which ReadMappingMessage
    // catches. An absent nested message is an ordinary false.
    if (ORVA_Msg_CreateDataHandle(0, &nested.Get()) < 0) throw std::bad_alloc();
    return ORVA_Msg_GetDataAt(hParent, uiNameID, uiIndex, &nested.Get()) >= 0;
}

bool ReadFeature(MsgDataHandle h, FeatureF_C& feature) {
    uint32_t uiCount = 0;
    if (!NestedCount(h, kMsgMappingComponent, uiCount)) return false;
    // Gives every component its initial values, which the Read helpers below keep for fields they
    // can't read.
    feature.vecComponents.resize(uiCount);
    for (uint32_t i = 0; i < uiCount; ++i) {
        ScopedMsgHandle nested;
        if (!ViewNested(h, kMsgMappingComponent, i, nested)) return false;
        const MsgDataHandle hComponent = nested.Get();
        ComponentF_C& component = feature.vecComponents[i];
        ReadInt32(hComponent, kFieldClass, component.iClass);
        ReadInt32(hComponent, kFieldType, component.iType);
        ReadInt32(hComponent, kFieldLanguage, component.iLanguage);
        ReadInt32(hComponent, kFieldRegion, component.iRegion);
        ReadInt32(hComponent, kFieldOem, component.iOem);
        ReadInt32(hComponent, kFieldPlatform, component.iPlatform);
        ReadWString(hComponent, kFieldVersion, component.wstrVersion);
        ReadWString(hComponent, kFieldPath, component.wstrPath);
        ReadWString(hComponent, kFieldUpdatePath, component.wstrUpdatePath);
        ReadTime(hComponent, kFieldTime, component.llTime);
    }
    // Set explicitly so that a feature whose ID or status is missing reads as 0, whatever the
    // record starts with.
    feature.iFeatureID = 0;
    feature.iStatus = 0;
    ReadInt32(h, kFieldFeatureID, feature.iFeatureID);
    ReadInt32(h, kFieldStatus, feature.iStatus);
    return true;
}

// Fails when its feature count disagrees or any feature below it fails. A missing product ID is no
// failure: the ID stays as the caller passed it.
bool ReadProduct(MsgDataHandle h, ProductF_C& product) {
    uint32_t uiCount = 0;
    if (!NestedCount(h, kMsgMappingFeature, uiCount)) return false;
    product.vecFeatures.resize(uiCount);
    for (uint32_t i = 0; i < uiCount; ++i) {
        ScopedMsgHandle nested;
        if (!ViewNested(h, kMsgMappingFeature, i, nested) || !ReadFeature(nested.Get(), product.vecFeatures[i]))
            return false;
    }
    ReadWString(h, kFieldProductID, product.wstrProductID);
    return true;
}

bool ReadMapping(MsgDataHandle h, ProductF_CList& vecMapping) {
    uint32_t uiCount = 0;
    if (!NestedCount(h, kMsgMappingProduct, uiCount)) return false;
    vecMapping.resize(uiCount);
    for (uint32_t i = 0; i < uiCount; ++i) {
        ScopedMsgHandle nested;
        if (!ViewNested(h, kMsgMappingProduct, i, nested) || !ReadProduct(nested.Get(), vecMapping[i])) return false;
    }
    return true;
}

} // namespace

int32_t WriteMappingMessage(ORVA_DataHandleWrapper& output, const ProductF_CList& vecMapping) {
    ScopedMsgHandle message;
    int32_t iResult = ORVA_Msg_CreateDataHandle(kMsgMapping, &message.Get());
    // The helpers return raw message results; they are converted to the module's result codes only
    // in this function.
    if (iResult < 0) return MsgResultCode(iResult);
    iResult = MsgWriter(message.Get()).UInt32(kFieldUnused, 0).Size32(kFieldCount, vecMapping.size()).Result();
    if (iResult < 0) return MsgResultCode(iResult);
    for (const ProductF_C& product : vecMapping)
        if ((iResult = WriteProduct(message.Get(), product)) < 0) return MsgResultCode(iResult);
    // The output gets a handle only if it has none yet, and only once the mapping is complete. An
    // existing handle is reused, so what it already holds is kept.
    if (output.m_hData.ullRef == 0 && (iResult = ORVA_Msg_CreateDataHandle(0, &output.m_hData)) < 0)
        return MsgResultCode(iResult);
    iResult = ORVA_Msg_PutData(output.m_hData, message.Get());
    return iResult < 0 ? MsgResultCode(iResult) : ORVA_S_OK;
}

bool ReadMappingMessage(ORVA_DataHandleWrapper& input, ProductF_CList& vecMapping) {
    // Cleared before anything can fail, so every false return leaves an empty list, never the
    // caller's old mapping.
    vecMapping.clear();
    try {
        ScopedMsgHandle nested;
        if (ORVA_Msg_CreateDataHandle(0, &nested.Get()) < 0) return false;
        if (input.ReadNext(kMsgMapping, &nested.Get()) < 0) return false;
        // Read into a separate list and swapped in only on success, so a failure deep in the tree
        // can't expose a half-filled mapping.
        ProductF_CList vecRead;
        if (!ReadMapping(nested.Get(), vecRead)) return false;
        vecMapping.swap(vecRead);
        return true;
    } catch (const std::bad_alloc&) {
        vecMapping.clear();
        return false;
    }
}
