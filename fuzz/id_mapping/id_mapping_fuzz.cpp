// id_mapping_fuzz.cpp - the mapping loader on arbitrary file content.
//
// The bytes become "id_mapping.xml" in a private folder; a fresh mapping
// object loads it and every entry is looked up again by ID and by name. The
// loader must never crash, leak or read out of bounds, and what it stored
// must answer consistently: the tables, the single-path search and the
// split index alike.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "store/ConfigIdMapping.h"

namespace {
const std::string& Folder() {
    static const std::string strFolder = [] {
        char szTemplate[] = "/tmp/orva-fuzz-mapping-XXXXXX";
        const char* psz = ::mkdtemp(szTemplate);
        if (psz == nullptr) std::abort();
        return std::string(psz);
    }();
    return strFolder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize) {
    const std::string strFile = Folder() + "/id_mapping.xml";
    FILE* pFile = std::fopen(strFile.c_str(), "wb");
    if (pFile == nullptr) return 0;
    if (uiSize != 0) std::fwrite(pData, 1, uiSize, pFile);
    std::fclose(pFile);

    OrvaConfigIdMap map;
    std::u16string wstrFolder(Folder().begin(), Folder().end());
    (void)map.LoadFromFolder(wstrFolder); // what loaded is checked below
    for (const auto& entry : map.PathTable()) {
        std::u16string wstrGroup, wstrName;
        if (SplitConfigPath(entry.second.text, wstrGroup, wstrName) &&
            wstrGroup + u"\\" + wstrName != entry.second.text)
            std::abort();
        if (entry.first != entry.second.id) std::abort();
        // The single-path search (the sorted items) and the split index
        // answer what the table holds.
        if (map.FindPath(entry.first) != entry.second.text) std::abort();
        const OrvaConfigItem* pItem = map.FindItem(entry.first);
        if ((pItem != nullptr) != !entry.second.text.empty()) std::abort();
        if (pItem != nullptr && pItem->path != entry.second.text) std::abort();
    }
    for (const auto& entry : map.NameTable())
        if (entry.first != entry.second.id) std::abort();
    return 0;
}
