// msg_load_corpus_gen.cpp - writes the seed corpus of msg_load_fuzz: a few
// valid serialisations covering every value kind, lists, mixed kinds and
// nesting. Usage: msg_load_corpus_gen <folder>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ORVA_Msg.h"

namespace {

// Takes the start address and length of the serialised message and writes those bytes unchanged,
// so the seed is exactly what the loader reads. An existing file of that name is replaced.
bool Write(const std::string& strFolder, const char* pszName, MsgDataHandle h) {
    const void* pStart = nullptr;
    uint32_t uiLength = 0;
    if (ORVA_Msg_GetStartAddress(h, &pStart) != ORVA_MSG_OK || ORVA_Msg_GetDataLen(h, &uiLength) != ORVA_MSG_OK) {
        return false;
    }
    const std::string strPath = strFolder + "/" + pszName;
    FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (pFile == nullptr) return false;
    const bool bOk = std::fwrite(pStart, 1, uiLength, pFile) == uiLength;
    // fclose stands first so that the file is closed even after a short write, and a failure to
    // flush buffered bytes also counts.
    return std::fclose(pFile) == 0 && bOk;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string strFolder = argv[1];
    // Updated with &=, which does not short-circuit, so a failed file does not stop the later ones
    // from being written.
    bool bOk = true;

    MsgDataHandle hEmpty{};
    ORVA_Msg_CreateDataHandle(0, &hEmpty);
    bOk &= Write(strFolder, "empty.bin", hEmpty);

    MsgDataHandle hKinds{};
    ORVA_Msg_CreateDataHandle(0x70001, &hKinds);
    ORVA_Msg_PutInt32(hKinds, 1, -7);
    ORVA_Msg_PutUInt32(hKinds, 2, 0xFFFFFFFFu);
    ORVA_Msg_PutString(hKinds, 3, "ORVA_CFG_IMPORT_MODE", 20);
    ORVA_Msg_PutWString(hKinds, 4, u"C:\\Orva\\x", 9);
    // The explicit length is needed because the first byte is zero and would end a C string at
    // once.
    ORVA_Msg_PutBinary(hKinds, 5, "\x00\x01\xFE", 3);
    ORVA_Msg_PutUInt32(hKinds, 2, 3);      // a list
    ORVA_Msg_PutString(hKinds, 2, "m", 1); // mixed kinds in one field
    bOk &= Write(strFolder, "kinds.bin", hKinds);

    MsgDataHandle hBatch{};
    ORVA_Msg_CreateDataHandle(0x70005, &hBatch);
    // PutData files a message under its own name ID, so the three commands, all 0x70003, become a
    // list in hBatch, each with a nested 0x70002 value.
    for (uint32_t i = 0; i < 3; ++i) {
        MsgDataHandle hCommand{}, hValue{};
        ORVA_Msg_CreateDataHandle(0x70003, &hCommand);
        ORVA_Msg_CreateDataHandle(0x70002, &hValue);
        ORVA_Msg_PutUInt32(hValue, 0x10, i);
        ORVA_Msg_PutWString(hValue, 0x11, u"value", 5);
        ORVA_Msg_PutUInt32(hCommand, 0x20, 2);
        ORVA_Msg_PutData(hCommand, hValue);
        ORVA_Msg_PutData(hBatch, hCommand);
        ORVA_Msg_DestroyDataHandle(&hValue);
        ORVA_Msg_DestroyDataHandle(&hCommand);
    }
    // hKinds is used again here, so it must stay alive until now.
    ORVA_Msg_PutData(hBatch, hKinds);
    bOk &= Write(strFolder, "batch.bin", hBatch);

    ORVA_Msg_DestroyDataHandle(&hBatch);
    ORVA_Msg_DestroyDataHandle(&hKinds);
    ORVA_Msg_DestroyDataHandle(&hEmpty);
    return bOk ? 0 : 1;
}
