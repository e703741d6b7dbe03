// ComponentInfoMessage.cpp - component records to and from message handles.
//
// Every handle made here is owned by a ScopedMsgHandle, so each is destroyed
// exactly once on every way out. A list is built in a message of its own and
// put into the output only when complete, so a failed write never leaves
// part of a list behind.
#include "feature/ComponentInfoMessage.h"

#include <cstring>
#include <new>
#include <vector>

#include "OrvaResult.h"
#include "model/MsgWriter.h"
#include "model/ScopedMsgHandle.h"

namespace {

// Fields of the three messages.
constexpr uint32_t kFieldUnused = 0x20001;
constexpr uint32_t kFieldCount = 0;
constexpr uint32_t kFieldKlass = 1;
constexpr uint32_t kFieldType = 2;
constexpr uint32_t kFieldLanguage = 3;
constexpr uint32_t kFieldPlatform = 4;
constexpr uint32_t kFieldRegion = 5;
constexpr uint32_t kFieldOem = 6;
constexpr uint32_t kFieldModuleID = 7;
constexpr uint32_t kFieldOrvaType = 8;
constexpr uint32_t kFieldMethod = 9;
constexpr uint32_t kFieldWorkingFolder = 10;
constexpr uint32_t kFieldFilePath = 11;
constexpr uint32_t kFieldFileName = 12;
constexpr uint32_t kFieldVersion = 13;
constexpr uint32_t kFieldInstalled = 14;
constexpr uint32_t kFieldPriority = 15;
constexpr uint32_t kFieldStatus = 16;
constexpr uint32_t kFieldNumber17 = 17;
constexpr uint32_t kFieldCreateTime = 0x12;

// A count above this that the records present do not back is refused: the
// missing records would be made up, and a count of 2^64 must not make the
// reader allocate or loop without end. No installation has nearly as many
// components.
constexpr uint64_t kMaxMadeUpCount = 65536;

// ---- reading ----

// A missing value, or a value of another kind, leaves the field as it is.
void ReadInt32(MsgDataHandle h, uint32_t uiFieldID, int32_t& iField) {
    int32_t iValue = 0;
    if (ORVA_Msg_GetInt32At(h, uiFieldID, 0, &iValue) >= 0) iField = iValue;
}

// A blob of exactly eight bytes, in the host's byte order.
template <typename T>
bool ReadBinary64(MsgDataHandle h, uint32_t uiFieldID, T& value) {
    static_assert(sizeof(T) == 8, "eight-byte fields only");
    uint8_t abBytes[8];
    uint32_t uiBytes = 0;
    if (ORVA_Msg_GetBinaryAt(h, uiFieldID, 0, abBytes, sizeof(abBytes), &uiBytes) < 0 || uiBytes != sizeof(abBytes))
        return false;
    std::memcpy(&value, abBytes, sizeof(value));
    return true;
}

// The whole text, NUL characters included (the store refuses them; nothing
// is cut here). Throws std::bad_alloc.
void ReadWString(MsgDataHandle h, uint32_t uiFieldID, std::u16string& wstrField) {
    uint32_t uiLength = 0;
    if (ORVA_Msg_GetWStringAt(h, uiFieldID, 0, nullptr, 0, &uiLength) < 0 || uiLength == 0) return;
    std::vector<char16_t> vecBuffer(static_cast<size_t>(uiLength) + 1);
    if (ORVA_Msg_GetWStringAt(h, uiFieldID, 0, vecBuffer.data(), static_cast<uint32_t>(vecBuffer.size()),
                              &uiLength) < 0)
        return;
    wstrField.assign(vecBuffer.data(), uiLength);
}

// Nested message uiIndex of uiNameID, viewed in place; false when absent.
bool ViewNested(MsgDataHandle hParent, uint32_t uiNameID, uint32_t uiIndex, ScopedMsgHandle& nested) {
    if (ORVA_Msg_CreateDataHandle(0, &nested.Get()) < 0) throw std::bad_alloc();
    return ORVA_Msg_GetDataAt(hParent, uiNameID, uiIndex, &nested.Get()) >= 0;
}

void ReadProperty(MsgDataHandle hRecord, uint32_t uiIndex, ComponentProperty& property) {
    ScopedMsgHandle copy;
    if (!ViewNested(hRecord, kMsgComponentProperty, uiIndex, copy)) return;
    const MsgDataHandle h = copy.Get();
    ReadInt32(h, kFieldMethod, property.method);
    ReadWString(h, kFieldWorkingFolder, property.wstrWorkingFolder);
    ReadWString(h, kFieldFilePath, property.wstrFilePath);
    ReadWString(h, kFieldFileName, property.wstrFileName);
    ReadWString(h, kFieldVersion, property.version);
    ReadInt32(h, kFieldPriority, property.priority);
    (void)ReadBinary64(h, kFieldCreateTime, property.createTime); // absent: stays 0
}

// A record of the message starts from zero in every field (not from the
// file's defaults): what a sender left out was never said to be 1.
ComponentInfo ZeroRecord() {
    ComponentInfo info;
    info.orvaType = 0;
    info.status = 0;
    return info;
}

void ReadRecord(MsgDataHandle hRecord, ComponentInfo& info) {
    ReadInt32(hRecord, kFieldKlass, info.auKlass);
    ReadInt32(hRecord, kFieldType, info.auType);
    ReadInt32(hRecord, kFieldLanguage, info.auLanguage);
    ReadInt32(hRecord, kFieldPlatform, info.auPlatform);
    ReadInt32(hRecord, kFieldRegion, info.auRegion);
    ReadInt32(hRecord, kFieldOem, info.auOem);
    uint32_t uiModuleID = 0;
    if (ORVA_Msg_GetUInt32At(hRecord, kFieldModuleID, 0, &uiModuleID) >= 0) info.orvaModuleID = uiModuleID;
    ReadInt32(hRecord, kFieldOrvaType, info.orvaType);
    int32_t iInstalled = 0;
    ReadInt32(hRecord, kFieldInstalled, iInstalled);
    info.bInstalled = iInstalled != 0;
    ReadInt32(hRecord, kFieldStatus, info.status);
    ReadInt32(hRecord, kFieldNumber17, info.number17);
    ReadProperty(hRecord, 0, info.current);
    ReadProperty(hRecord, 1, info.latest);
}

// ---- writing ----

int32_t WriteProperty(MsgDataHandle hRecord, const ComponentProperty& property) {
    ScopedMsgHandle copy;
    int32_t iResult = ORVA_Msg_CreateDataHandle(kMsgComponentProperty, &copy.Get());
    if (iResult < 0) return iResult;
    iResult = MsgWriter(copy.Get())
                  .UInt32(kFieldUnused, 0)
                  .Int32(kFieldMethod, property.method)
                  .WString(kFieldWorkingFolder, property.wstrWorkingFolder)
                  .WString(kFieldFilePath, property.wstrFilePath)
                  .WString(kFieldFileName, property.wstrFileName)
                  .WString(kFieldVersion, property.version)
                  .Int32(kFieldPriority, property.priority)
                  .Binary64LE(kFieldCreateTime, property.createTime)
                  .Result();
    if (iResult < 0) return iResult;
    return ORVA_Msg_PutData(hRecord, copy.Get());
}

int32_t WriteRecord(MsgDataHandle hList, const ComponentInfo& info) {
    ScopedMsgHandle record;
    int32_t iResult = ORVA_Msg_CreateDataHandle(kMsgComponentInfo, &record.Get());
    if (iResult < 0) return iResult;
    iResult = MsgWriter(record.Get())
                  .UInt32(kFieldUnused, 0)
                  .Int32(kFieldKlass, info.auKlass)
                  .Int32(kFieldType, info.auType)
                  .Int32(kFieldLanguage, info.auLanguage)
                  .Int32(kFieldPlatform, info.auPlatform)
                  .Int32(kFieldRegion, info.auRegion)
                  .Int32(kFieldOem, info.auOem)
                  .UInt32(kFieldModuleID, info.orvaModuleID)
                  .Int32(kFieldOrvaType, info.orvaType)
                  .Int32(kFieldInstalled, info.bInstalled ? 1 : 0)
                  .Int32(kFieldStatus, info.status)
                  .Int32(kFieldNumber17, info.number17)
                  .Result();
    if (iResult < 0) return iResult;
    if ((iResult = WriteProperty(record.Get(), info.current)) < 0) return iResult;
    if ((iResult = WriteProperty(record.Get(), info.latest)) < 0) return iResult;
    return ORVA_Msg_PutData(hList, record.Get());
}

} // namespace

bool ReadComponentInfoListMsg(MsgDataHandle hList, ComponentInfoList& list, ComponentCount eCount) {
    list.clear();
    try {
        uint32_t uiPresent = 0;
        if (ORVA_Msg_GetSizeOf(hList, kMsgComponentInfo, &uiPresent) < 0) return false;
        // A list without a readable count holds the records it carries.
        uint64_t ullCount = uiPresent;
        (void)ReadBinary64(hList, kFieldCount, ullCount);
        if (ullCount > uiPresent && ullCount > kMaxMadeUpCount) return false;
        if (eCount == ComponentCount::Exact && ullCount != uiPresent) return false;
        ComponentInfoList vecRecords;
        vecRecords.reserve(static_cast<size_t>(ullCount));
        for (uint64_t i = 0; i < ullCount; ++i) {
            vecRecords.push_back(ZeroRecord());
            // A record the count promises but the list lacks stays all zero.
            if (i >= uiPresent) continue;
            ScopedMsgHandle record;
            if (ViewNested(hList, kMsgComponentInfo, static_cast<uint32_t>(i), record))
                ReadRecord(record.Get(), vecRecords.back());
        }
        list.swap(vecRecords);
        return true;
    } catch (const std::bad_alloc&) {
        list.clear();
        return false;
    }
}

bool ReadComponentInfoList(ORVA_DataHandleWrapper& input, ComponentInfoList& list, ComponentCount eCount) {
    list.clear();
    ScopedMsgHandle nested;
    if (ORVA_Msg_CreateDataHandle(0, &nested.Get()) < 0) return false;
    if (input.ReadNext(kMsgComponentInfoList, &nested.Get()) < 0) return false;
    return ReadComponentInfoListMsg(nested.Get(), list, eCount);
}

int32_t WriteComponentInfoListMsg(MsgDataHandle hList, const ComponentInfoList& list) {
    const uint64_t ullCount = list.size();
    int32_t iResult = MsgWriter(hList).UInt32(kFieldUnused, 0).Binary64LE(kFieldCount, ullCount).Result();
    if (iResult < 0) return MsgResultCode(iResult);
    for (const ComponentInfo& info : list)
        if ((iResult = WriteRecord(hList, info)) < 0) return MsgResultCode(iResult);
    return ORVA_S_OK;
}

int32_t WriteComponentInfoList(ORVA_DataHandleWrapper& output, const ComponentInfoList& list) {
    ScopedMsgHandle message;
    int32_t iResult = ORVA_Msg_CreateDataHandle(kMsgComponentInfoList, &message.Get());
    if (iResult < 0) return MsgResultCode(iResult);
    if ((iResult = WriteComponentInfoListMsg(message.Get(), list)) < 0) return iResult;
    if (output.m_hData.ullRef == 0 && (iResult = ORVA_Msg_CreateDataHandle(0, &output.m_hData)) < 0)
        return MsgResultCode(iResult);
    iResult = ORVA_Msg_PutData(output.m_hData, message.Get());
    return iResult < 0 ? MsgResultCode(iResult) : ORVA_S_OK;
}
