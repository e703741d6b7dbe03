// GetFloorProcess.cpp - the floor of one "cfgrepo get" process: a program
// that does only the work any process answering such a get must do, in a
// fresh process as the tool runs, so that it pays the same start-up and the
// same first touch of every page it fills.
//
//   get_floor_process FOLDER KEYHEX [plain]
//
// FOLDER/id_mapping.xml is read whole with one read and parsed once in
// place (pugixml, the mapping loader's options; with "plain", read by the
// loader's plain pass instead, store/MappingPlainItems.cpp, which builds no
// document: the floor of the same work done with the loader's own cheaper
// reader); FOLDER/system_config.cfg is
// read whole with one read, deciphered in place (Nettle's ARCFOUR with the
// 16-byte key KEYHEX, 32 hex digits: the bench passes the MD5 of the store's
// password) and parsed once in place with the store's options. The
// mapping's document and bytes are freed before the store is read, and
// freed memory stays with the process (as the tool keeps it), so the
// store's parse reuses those pages: the cheapest order of the work. Nothing
// is looked up and nothing is printed: finding one item is a small
// fraction of either parse, and a floor must not be padded. The process
// ends without freeing the store (std::_Exit), as a program that is done
// may. Exit 0, or 1 when a file did not read or parse.
#include <fcntl.h>
#include <malloc.h>
#include <nettle/arcfour.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "store/ConfigIdMapping.h"
#include "store/MappingItems.h"
#include "store/StoreFile.h"

namespace {

// The whole file in strText, sized from fstat, one read(2) per call (a
// regular file answers in one); false when it cannot be read.
bool ReadWhole(const std::string& strPath, std::string& strText) {
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) return false;
    strText.resize(static_cast<size_t>(st.st_size));
    size_t uiDone = 0;
    while (uiDone < strText.size()) {
        const ssize_t iRead = ::read(fd, &strText[uiDone], strText.size() - uiDone);
        if (iRead <= 0) return false;
        uiDone += static_cast<size_t>(iRead);
    }
    return true;
}

bool ParseInPlace(char* pBuffer, size_t uiSize, unsigned int uiOptions, bool bKeep) {
    auto* pDoc = new pugi::xml_document;
    const bool bParsed = static_cast<bool>(pDoc->load_buffer_inplace(pBuffer, uiSize, uiOptions));
    if (!bKeep) delete pDoc;
    return bParsed;
}

bool ParseKey(const char* pszHex, uint8_t (&key)[16]) {
    if (std::strlen(pszHex) != 32) return false;
    for (size_t i = 0; i < 16; ++i) {
        char szByte[3] = {pszHex[2 * i], pszHex[2 * i + 1], '\0'};
        char* pEnd = nullptr;
        key[i] = static_cast<uint8_t>(std::strtoul(szByte, &pEnd, 16));
        if (pEnd != szByte + 2) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    uint8_t key[16];
    if ((argc != 3 && argc != 4) || !ParseKey(argv[2], key)) return 2;
    const bool bPlain = argc == 4 && std::strcmp(argv[3], "plain") == 0;
    if (argc == 4 && !bPlain) return 2;
    const std::string strFolder = argv[1];
    (void)::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    (void)::mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    {
        // The mapping's document and bytes go before the store is read.
        std::string strMapping;
        if (!ReadWhole(strFolder + "/id_mapping.xml", strMapping)) std::_Exit(1);
        std::vector<MappingItemText> vecItems;
        if (!(bPlain ? ReadPlainMappingItems(strMapping, vecItems)
                     : ParseInPlace(&strMapping[0], strMapping.size(), kConfigMappingParseOptions, false)))
            std::_Exit(1);
    }
    std::string strStore;
    if (!ReadWhole(strFolder + "/system_config.cfg", strStore)) std::_Exit(1);
    uint8_t* pStore = reinterpret_cast<uint8_t*>(&strStore[0]);
    arcfour_ctx rc4;
    arcfour_set_key(&rc4, sizeof(key), key);
    arcfour_crypt(&rc4, strStore.size(), pStore, pStore);
    std::_Exit(ParseInPlace(&strStore[0], strStore.size(), kStoreParseOptions, true) ? 0 : 1);
}
