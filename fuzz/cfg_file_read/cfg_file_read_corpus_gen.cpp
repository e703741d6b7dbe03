// cfg_file_read_corpus_gen.cpp - writes the seed corpus of cfg_file_read_fuzz:
// configuration files as the stores write them (a system configuration
// document, one longer than a cipher piece, an empty one) and two broken
// ones (a plain document never encrypted, a cipher text cut short).
// Usage: cfg_file_read_corpus_gen <folder>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "util_OrvaDataCrypto.h"

namespace {

bool Write(const std::string& strFolder, const char* pszName, const std::string& strBytes) {
    const std::string strPath = strFolder + "/" + pszName;
    FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (pFile == nullptr) return false;
    const bool bOk = std::fwrite(strBytes.data(), 1, strBytes.size(), pFile) == strBytes.size();
    return std::fclose(pFile) == 0 && bOk;
}

std::string Sealed(const std::string& strPlain) {
    std::shared_ptr<uint8_t> spOut;
    uint32_t uiSize = 0;
    if (!EncryptData(nullptr, strPlain.data(), static_cast<uint32_t>(strPlain.size()), spOut, uiSize)) return "";
    return std::string(reinterpret_cast<const char*>(spOut.get()), uiSize);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string strFolder = argv[1];
    const std::string strDocument =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<SysConfigManager>\n    <General>\n"
        "        <ORVA_CFG_IMPORT_MODE>1</ORVA_CFG_IMPORT_MODE>\n        <ORVA_CFG_NAME>alpha</ORVA_CFG_NAME>\n"
        "    </General>\n</SysConfigManager>\n";
    std::string strLong = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<SysConfigManager>\n    <Update>\n";
    for (int i = 0; strLong.size() < 2600; ++i)
        strLong += "        <ORVA_CFG_ITEM_" + std::to_string(i) + ">value " + std::to_string(i) + "</ORVA_CFG_ITEM_" +
                   std::to_string(i) + ">\n";
    strLong += "    </Update>\n</SysConfigManager>\n";
    bool bOk = true;
    bOk &= Write(strFolder, "system_config.cfg", Sealed(strDocument));
    bOk &= Write(strFolder, "longer_than_a_piece.cfg", Sealed(strLong));
    bOk &= Write(strFolder, "empty.cfg", "");
    bOk &= Write(strFolder, "never_encrypted.cfg", strDocument);
    const std::string strSealed = Sealed(strDocument);
    bOk &= Write(strFolder, "cut_short.cfg", strSealed.substr(0, strSealed.size() / 3));
    return bOk ? 0 : 1;
}
