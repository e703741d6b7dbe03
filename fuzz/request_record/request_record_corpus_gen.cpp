// request_record_corpus_gen.cpp - writes the seed corpus of
// request_record_fuzz: request records as the platform sends them (batches
// that read, change and use every command type, a broadcast, an export and
// an import, with the record layout the fuzz target documents) and broken
// ones (a context the broadcast refuses, a cut message, a destroyed handle,
// an unknown function). Usage: request_record_corpus_gen <folder>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "model/CConfigBatchCommands.h"
#include "model/CConfigCommand.h"
#include "model/ConfigModelIDs.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"

namespace {

std::string Bytes(MsgDataHandle h) {
    const void* pStart = nullptr;
    uint32_t uiLength = 0;
    if (ORVA_Msg_GetStartAddress(h, &pStart) != ORVA_MSG_OK || ORVA_Msg_GetDataLen(h, &uiLength) != ORVA_MSG_OK)
        return std::string();
    return std::string(static_cast<const char*>(pStart), uiLength);
}

std::string Record(uint32_t uiFuncID, uint32_t uiCommandID, uint8_t uiHandleForm, const char* pszContext,
                   const std::string& strMessage) {
    std::string str(48, '\0');
    for (int i = 0; i < 4; ++i) {
        str[i] = static_cast<char>(uiFuncID >> (8 * i));
        str[4 + i] = static_cast<char>(uiCommandID >> (8 * i));
    }
    str[8] = static_cast<char>(uiHandleForm);
    std::memcpy(&str[9], pszContext, std::strlen(pszContext) < 37 ? std::strlen(pszContext) : 37);
    return str + strMessage;
}

bool Write(const std::string& strFolder, const char* pszName, const std::string& strBytes) {
    const std::string strPath = strFolder + "/" + pszName;
    FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (pFile == nullptr) return false;
    const bool bOk = std::fwrite(strBytes.data(), 1, strBytes.size(), pFile) == strBytes.size();
    return std::fclose(pFile) == 0 && bOk;
}

template <typename Setter>
bool AddGet(CConfigBatchCommands& batch, uint32_t uiID, Setter setter) {
    auto spCommand = std::make_shared<CConfigCommand>(CFG_CMD_GET, uiID);
    setter(*spCommand);
    return batch.AddCommand(spCommand) >= 0;
}

std::string Encoded(const CConfigBatchCommands& batch) {
    ORVA_DataHandleWrapper out;
    if (batch.Encode(out) < 0) return std::string();
    return Bytes(out.m_hData);
}

std::string ImportExport(uint32_t uiName, const std::u16string& wstrFolder, uint32_t uiManager, uint32_t uiModeField) {
    ORVA_DataHandleWrapper request;
    ORVA_Msg_CreateDataHandle(uiName, &request.m_hData);
    ORVA_Msg_PutWString(request.m_hData, 0x7000D, wstrFolder.data(), static_cast<uint32_t>(wstrFolder.size()));
    ORVA_Msg_PutUInt32(request.m_hData, ID_DATA_CONFIG_MANAGER_ID, uiManager);
    ORVA_Msg_PutInt32(request.m_hData, uiModeField, 0);
    return Bytes(request.m_hData);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string strFolder = argv[1];
    const char* pszBroadcast = "00000003-0000-0000-0000-000000000001";
    bool bOk = true;

    // Reads of every mapped kind, one unmapped ID and one mapped to a name
    // without group.
    CConfigBatchCommands reads(2);
    bOk &= AddGet(reads, 65537, [](CConfigCommand& c) { (void)c.SetWString(u""); });
    bOk &= AddGet(reads, 65538, [](CConfigCommand& c) { (void)c.SetInt32(0); });
    bOk &= AddGet(reads, 65539, [](CConfigCommand& c) { (void)c.SetWString(u""); });
    bOk &= AddGet(reads, 65540, [](CConfigCommand& c) { (void)c.SetWString(u""); });
    bOk &= AddGet(reads, 65541, [](CConfigCommand& c) { (void)c.SetBool(false); });
    bOk &= AddGet(reads, 0x99999, [](CConfigCommand& c) { (void)c.SetUInt64(0); });
    ORVA_DataHandleWrapper empty;
    ORVA_Msg_CreateDataHandle(0x1234, &empty.m_hData);
    bOk &= reads.AddComplexCommand(CFG_CMD_GET, 524304, empty) >= 0;
    bOk &= Write(strFolder, "get_batch.bin", Record(0x2011, 0x2011, 0, "", Encoded(reads)));

    // Changes: set, add of a missing value, remove, a set of a name without
    // group, a complex set and the two commands without effect.
    CConfigBatchCommands changes(2);
    bOk &= changes.AddTextCommand(CFG_CMD_SET, 65537, u"beta") >= 0;
    bOk &= changes.AddTextCommand(CFG_CMD_ADD, 65540, u"new") >= 0;
    bOk &= changes.AddTextCommand(CFG_CMD_REMOVE, 65539, u"") >= 0;
    bOk &= changes.AddTextCommand(CFG_CMD_SET, 65541, u"x") >= 0;
    bOk &= changes.AddTextCommand(CFG_CMD_TYPE5, 65538, u"5") >= 0;
    bOk &= changes.AddTextCommand(CFG_CMD_TYPE6, 0x99999, u"6") >= 0;
    ORVA_DataHandleWrapper blob;
    ORVA_Msg_CreateDataHandle(0x4321, &blob.m_hData);
    ORVA_Msg_PutUInt32(blob.m_hData, 3, 9);
    bOk &= changes.AddComplexCommand(CFG_CMD_SET, 524304, blob) >= 0;
    bOk &= Write(strFolder, "set_batch.bin", Record(0x2012, 0x2012, 0, "", Encoded(changes)));

    // A change through 0x2013 for the feature domain's manager (a stand-in)
    // and a set that only reads back for the system domain.
    CConfigBatchCommands feature(7);
    bOk &= feature.AddTextCommand(CFG_CMD_SET, 1, u"on") >= 0;
    bOk &= Write(strFolder, "change_other_domain.bin", Record(0x2013, 0x2013, 1, pszBroadcast, Encoded(feature)));
    CConfigBatchCommands same(2);
    bOk &= same.AddTextCommand(CFG_CMD_SET, 65538, u"1") >= 0;
    bOk &= Write(strFolder, "change_same_value.bin", Record(0x2013, 0x2013, 0, pszBroadcast, Encoded(same)));

    // Broadcasts pass the record on; 0x200D needs the broadcast context.
    bOk &= Write(strFolder, "broadcast.bin", Record(0x2003, 0x200D, 2, pszBroadcast, ""));
    bOk &= Write(strFolder, "broadcast_wrong_context.bin", Record(0x200D, 0x200D, 2, "00000004-x", ""));

    // Export into a folder of the working folder, import from it.
    bOk &= Write(strFolder, "export.bin",
                 Record(0x2015, 0x2015, 0, "", ImportExport(0x70011, u"exported", 2, 0x7000F)));
    bOk &= Write(strFolder, "import.bin", Record(0x2014, 0x2014, 0, "", ImportExport(0x70010, u"exported", 0, 0x70012)));

    // Broken: the batch cut short, a destroyed request handle, a function
    // nobody handles.
    const std::string strChanges = Encoded(changes);
    bOk &= Write(strFolder, "cut_batch.bin", Record(0x2012, 0x2012, 0, "", strChanges.substr(0, strChanges.size() / 2)));
    bOk &= Write(strFolder, "destroyed_handle.bin", Record(0x2011, 0x2011, 3, "", ""));
    bOk &= Write(strFolder, "unknown_function.bin", Record(0x2010, 0x2011, 0, "", Encoded(reads)));
    return bOk ? 0 : 1;
}
