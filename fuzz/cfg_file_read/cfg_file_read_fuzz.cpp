// cfg_file_read_fuzz.cpp - the encrypted file reader on arbitrary file
// content.
//
// The bytes become a configuration file in a private folder and are read
// with CfgFileReader::Read (both overloads), which decrypts them with the
// default password. Every byte string is a cipher text, so each read must
// succeed and:
//  - give exactly as many plain bytes as the file holds (NULs included);
//  - agree with an independent RC4 (Nettle's ARCFOUR keyed with the MD5
//    digest of the password, as any reader of these files would do it);
//  - give the file bytes back when the plain text is encrypted again;
//  - agree with DecryptData on the bytes themselves.
#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "CfgFileReader.h"
#include "util_OrvaDataCrypto.h"

namespace {

// A private folder, removed at exit: under TMPDIR when set, else in memory
// (/dev/shm) when there is one, since a file write per execution on a disk
// costs twenty times the decoding. Kept behind a pointer so that the exit
// handler never sees a destroyed string.
const std::string& Folder() {
    static const std::string* s_pFolder = [] {
        const char* pszTmp = std::getenv("TMPDIR");
        std::string strBase = pszTmp != nullptr && *pszTmp != '\0' ? pszTmp
                              : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                                : "/tmp";
        std::string strTemplate = strBase + "/orva-fuzz-cfgread-XXXXXX";
        if (::mkdtemp(&strTemplate[0]) == nullptr) std::abort();
        return new std::string(strTemplate);
    }();
    static const bool s_bCleanup = std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(*s_pFolder, ec);
    }) == 0;
    (void)s_bCleanup;
    return *s_pFolder;
}

std::u16string Wide(const std::string& str) { return std::u16string(str.begin(), str.end()); }

// The password a reader of the files is told: ORVA_CFG_PASSWORD when set and
// not empty, otherwise the built-in one.
const std::string& Password() {
    static const std::string s_strPassword = [] {
        std::string str;
        if (!OrvaCryptoDetail::BuildDefaultPassword(std::getenv("ORVA_CFG_PASSWORD"), str)) std::abort();
        return str;
    }();
    return s_strPassword;
}

std::string ReferenceRc4(const uint8_t* pData, size_t uiSize) {
    uint8_t key[MD5_DIGEST_SIZE];
    md5_ctx md5;
    md5_init(&md5);
    md5_update(&md5, Password().size(), reinterpret_cast<const uint8_t*>(Password().data()));
    md5_digest(&md5, sizeof(key), key);
    arcfour_ctx rc4;
    arcfour_set_key(&rc4, sizeof(key), key);
    std::string strOut(uiSize, '\0');
    if (uiSize != 0) arcfour_crypt(&rc4, uiSize, reinterpret_cast<uint8_t*>(&strOut[0]), pData);
    return strOut;
}

void WriteFile(const std::string& strPath, const uint8_t* pData, size_t uiSize) {
    FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (pFile == nullptr) std::abort();
    if (uiSize != 0 && std::fwrite(pData, 1, uiSize, pFile) != uiSize) std::abort();
    if (std::fclose(pFile) != 0) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize) {
    if (uiSize > (1u << 20)) return -1;
    WriteFile(Folder() + "/system_config.cfg", pData, uiSize);

    std::string strPlain;
    if (CfgFileReader::Read(Wide(Folder()), u"system_config.cfg", strPlain) != CfgReadResult::Ok) std::abort();
    if (strPlain.size() != uiSize) std::abort();
    if (strPlain != ReferenceRc4(pData, uiSize)) std::abort();

    // The path form the stores compose ("folder\name") reads the same.
    std::string strAgain = "stale";
    if (CfgFileReader::Read(CfgFileReader::BuildPath(Wide(Folder()), u"system_config.cfg"), strAgain) !=
            CfgReadResult::Ok ||
        strAgain != strPlain)
        std::abort();

    std::shared_ptr<uint8_t> spCipher;
    uint32_t uiCipherSize = 0;
    if (!EncryptData(nullptr, strPlain.data(), static_cast<uint32_t>(strPlain.size()), spCipher, uiCipherSize))
        std::abort();
    if (uiCipherSize != uiSize || (uiSize != 0 && std::memcmp(spCipher.get(), pData, uiSize) != 0)) std::abort();

    std::shared_ptr<uint8_t> spDirect;
    uint32_t uiDirectSize = 0;
    static const uint8_t kNone = 0;
    if (!DecryptData(nullptr, uiSize != 0 ? pData : &kNone, static_cast<uint32_t>(uiSize), spDirect, uiDirectSize))
        std::abort();
    if (uiDirectSize != uiSize || (uiSize != 0 && std::memcmp(spDirect.get(), strPlain.data(), uiSize) != 0))
        std::abort();
    return 0;
}
