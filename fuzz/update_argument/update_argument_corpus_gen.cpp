// update_argument_corpus_gen.cpp - writes the seed corpus of
// update_argument_fuzz: notification arguments as the update service sends
// them (the record of the updatable system configuration, another
// component's record, two records in turn, no record) and broken ones (a
// record that is not a message, the argument cut short).
// Usage: update_argument_corpus_gen <folder>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ORVA_Msg.h"

namespace {

std::string Bytes(MsgDataHandle h) {
    const void* pStart = nullptr;
    uint32_t uiLength = 0;
    if (ORVA_Msg_GetStartAddress(h, &pStart) != ORVA_MSG_OK || ORVA_Msg_GetDataLen(h, &uiLength) != ORVA_MSG_OK)
        return std::string();
    return std::string(static_cast<const char*>(pStart), uiLength);
}

bool Write(const std::string& strFolder, const char* pszName, const std::string& strBytes) {
    const std::string strPath = strFolder + "/" + pszName;
    FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (pFile == nullptr) return false;
    const bool bOk = std::fwrite(strBytes.data(), 1, strBytes.size(), pFile) == strBytes.size();
    return std::fclose(pFile) == 0 && bOk;
}

// One update record (0x100B5): klass (1), AUID (2), version (17), as the
// end-to-end tests and the update service put them.
void PutRecord(MsgDataHandle hArgument, int32_t iKlass, int32_t iAUID, const std::u16string& wstrVersion) {
    MsgDataHandle hRecord{};
    ORVA_Msg_CreateDataHandle(0x100B5, &hRecord);
    ORVA_Msg_PutUInt32(hRecord, 0x20001, 0);
    ORVA_Msg_PutInt32(hRecord, 1, iKlass);
    ORVA_Msg_PutInt32(hRecord, 2, iAUID);
    ORVA_Msg_PutWString(hRecord, 17, wstrVersion.data(), static_cast<uint32_t>(wstrVersion.size()));
    ORVA_Msg_PutData(hArgument, hRecord);
    ORVA_Msg_DestroyDataHandle(&hRecord);
}

std::string Argument(void (*fill)(MsgDataHandle)) {
    MsgDataHandle h{};
    ORVA_Msg_CreateDataHandle(0, &h);
    fill(h);
    std::string str = Bytes(h);
    ORVA_Msg_DestroyDataHandle(&h);
    return str;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string strFolder = argv[1];
    bool bOk = true;
    bOk &= Write(strFolder, "ours.bin", Argument([](MsgDataHandle h) { PutRecord(h, 3, 0x48040128, u"1.2.3"); }));
    bOk &= Write(strFolder, "other_component.bin",
                 Argument([](MsgDataHandle h) { PutRecord(h, 9, 0x48040128, u"9.0 \u00e9t\u00e9"); }));
    bOk &= Write(strFolder, "two_records.bin", Argument([](MsgDataHandle h) {
                     PutRecord(h, 3, 0x48040129, u"first");
                     PutRecord(h, 3, 0x48040128, u"second");
                 }));
    bOk &= Write(strFolder, "no_record.bin", Argument([](MsgDataHandle h) { ORVA_Msg_PutUInt32(h, 1, 3); }));
    // Broken: the record's place holds a number, then the real record; and a
    // cut argument.
    bOk &= Write(strFolder, "record_not_a_message.bin", Argument([](MsgDataHandle h) {
                     ORVA_Msg_PutInt32(h, 0x100B5, 3);
                     PutRecord(h, 3, 0x48040128, u"after a number");
                 }));
    const std::string strOurs = Argument([](MsgDataHandle h) { PutRecord(h, 3, 0x48040128, u"1.2.3"); });
    bOk &= Write(strFolder, "cut_short.bin", strOurs.substr(0, strOurs.size() - 7));
    return bOk ? 0 : 1;
}
