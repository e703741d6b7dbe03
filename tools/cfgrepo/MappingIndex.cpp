// MappingIndex.cpp - the folder's ID mapping, read once (see MappingIndex.h).
#include "MappingIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <pugixml.hpp>

#include "FileBytes.h"
#include "OsCodePage.h"
#include "store/ConfigIdMapping.h"
#include "store/MappingItems.h"
#include "store/StoreFile.h"

namespace cfgrepo {

namespace fs = std::filesystem;

namespace {

// Why strBytes is no mapping document for the tool: the parser's text and
// the 1-based row and column (in bytes) of its offset; empty when it is one.
std::string WhyNotADocument(const std::string& strBytes) {
    pugi::xml_document doc;
    const pugi::xml_parse_result result =
        doc.load_buffer(strBytes.data(), strBytes.size(), kConfigMappingParseOptions, pugi::encoding_auto);
    if (result && doc.document_element()) return std::string();
    const size_t uiOffset = std::min(static_cast<size_t>(result.offset < 0 ? 0 : result.offset), strBytes.size());
    size_t uiRow = 1, uiLineStart = 0;
    for (size_t i = 0; i < uiOffset; ++i)
        if (strBytes[i] == '\n') ++uiRow, uiLineStart = i + 1;
    const std::string strWhat = result ? std::string("no root element") : std::string(result.description());
    return strWhat + " at row " + std::to_string(uiRow) + ", col " + std::to_string(uiOffset - uiLineStart + 1);
}

} // namespace

CMappingIndex::CMappingIndex() = default;
CMappingIndex::~CMappingIndex() = default;

bool CMappingIndex::Load(const std::string& strFolder, std::string& strError) {
    std::error_code ec;
    for (const char* pszName : {"id_mapping.data", "id_mapping.xml"})
        if (fs::exists(fs::path(strFolder) / pszName, ec)) {
            m_strFileName = pszName;
            break;
        }
    if (m_strFileName.empty()) {
        strError = "no id_mapping.data or id_mapping.xml in " + strFolder;
        return false;
    }
    const std::string strPath = strFolder + "/" + m_strFileName;
    std::string strReason;
    if (!ReadFileBytes(strPath, m_strText, strReason)) {
        strError = "cannot read " + m_strFileName + " in " + strFolder + ": " + strReason;
        return false;
    }
    // The loader's own reading and checks, in place on the one copy read.
    auto upDoc = std::make_unique<pugi::xml_document>();
    switch (ReadMappingItems(m_strText, *upDoc, m_vecTexts)) {
    case MappingRead::Items:
        m_upDoc = std::move(upDoc);
        return true;
    case MappingRead::OutOfMemory:
        throw std::bad_alloc();
    case MappingRead::NoDocument:
        break;
    }
    // Not a document the loader takes, and the in-place parse changed the
    // text: only here is the file read a second time, to say where it is
    // damaged.
    std::string strBytes;
    if (!ReadFileBytes(strPath, strBytes, strReason)) {
        strError = "cannot read " + m_strFileName + " in " + strFolder + ": " + strReason;
        return false;
    }
    m_strText.clear();
    const std::string strWhy = WhyNotADocument(strBytes);
    if (strWhy.empty()) return true;  // well-formed, but nested too deeply: the loader keeps no item
    strError = m_strFileName + " is not an XML document (damaged): " + strWhy;
    return false;
}

// Calls fn(uiID, pszPath, uiLength) for every item the loader keeps
// (rule 2), in file order.
template <typename Fn>
void CMappingIndex::ForEachItem(Fn fn) const {
    for (const MappingItemText& item : m_vecTexts) {
        uint32_t uiID = 0;
        if (!ParseConfigMappingId(item.pszID, uiID)) continue;
        const size_t uiLength = std::strlen(item.pszPath);
        if (!ConfigMappingPathIsUtf8(item.pszPath, uiLength)) continue;
        fn(uiID, item.pszPath, uiLength);
    }
}

void CMappingIndex::Index() const {
    if (m_bIndexed) return;
    m_bIndexed = true;
    m_vecItems.reserve(m_vecTexts.size());
    ForEachItem([this](uint32_t uiID, const char* pszPath, size_t uiLength) {
        m_vecItems.push_back(Item{uiID, static_cast<uint32_t>(uiLength), pszPath});
    });
    // Files are usually written in ascending ID; otherwise order them, the
    // later item of an ID last, and keep that one.
    const auto notAscending = [](const Item& a, const Item& b) { return a.uiID >= b.uiID; };
    if (std::adjacent_find(m_vecItems.begin(), m_vecItems.end(), notAscending) == m_vecItems.end()) return;
    std::stable_sort(m_vecItems.begin(), m_vecItems.end(),
                     [](const Item& a, const Item& b) { return a.uiID < b.uiID; });
    size_t uiKept = 0;
    for (size_t i = 0; i < m_vecItems.size(); ++i)
        if (i + 1 == m_vecItems.size() || m_vecItems[i + 1].uiID != m_vecItems[i].uiID)
            m_vecItems[uiKept++] = m_vecItems[i];
    m_vecItems.resize(uiKept);
}

bool CMappingIndex::Find(uint32_t uiConfigID, Item& found) const {
    if (!m_bIndexed && !m_bLookedUp) {
        // The first lookup (a get asks one) scans the document for the
        // ID's last item instead of listing every item; a second lookup
        // makes the list.
        m_bLookedUp = true;
        // From the end: the last item of the ID that the loader keeps.
        for (auto it = m_vecTexts.rbegin(); it != m_vecTexts.rend(); ++it) {
            uint32_t uiID = 0;
            if (!ParseConfigMappingId(it->pszID, uiID) || uiID != uiConfigID) continue;
            const size_t uiLength = std::strlen(it->pszPath);
            if (!ConfigMappingPathIsUtf8(it->pszPath, uiLength)) continue;
            found = Item{uiID, static_cast<uint32_t>(uiLength), it->pszPath};
            return true;
        }
        return false;
    }
    Index();
    const auto it = std::lower_bound(m_vecItems.begin(), m_vecItems.end(), uiConfigID,
                                     [](const Item& item, uint32_t uiID) { return item.uiID < uiID; });
    if (it == m_vecItems.end() || it->uiID != uiConfigID) return false;
    found = *it;
    return true;
}

size_t CMappingIndex::Size() const {
    Index();
    return m_vecItems.size();
}

uint32_t CMappingIndex::IdAt(size_t uiIndex) const {
    Index();
    return m_vecItems.at(uiIndex).uiID;
}

std::string CMappingIndex::PathTextAt(size_t uiIndex) const {
    Index();
    const Item& item = m_vecItems.at(uiIndex);
    return std::string(item.pszPath, item.uiLength);
}

bool CMappingIndex::Has(uint32_t uiConfigID) const {
    Item found{};
    return Find(uiConfigID, found);
}

std::u16string CMappingIndex::PathOf(uint32_t uiConfigID) const {
    Item found{};
    return Find(uiConfigID, found) ? ConfigMappingWidePath(found.pszPath, found.uiLength) : std::u16string();
}

std::vector<uint32_t> CMappingIndex::IdsWith(const std::string& strText, bool bWholePath) const {
    Index();
    std::vector<uint32_t> vecIDs;
    for (const Item& item : m_vecItems) {
        const char* pszStart = item.pszPath;
        size_t uiLength = item.uiLength;
        if (!bWholePath) {
            // A backslash is one byte in UTF-8 and never part of another
            // character's bytes.
            const void* pLast = uiLength == 0 ? nullptr : ::memrchr(pszStart, '\\', uiLength);
            if (pLast != nullptr) {
                const size_t uiSkip = static_cast<size_t>(static_cast<const char*>(pLast) - pszStart) + 1;
                pszStart += uiSkip;
                uiLength -= uiSkip;
            }
        }
        if (uiLength == strText.size() && std::memcmp(pszStart, strText.data(), uiLength) == 0)
            vecIDs.push_back(item.uiID);
    }
    return vecIDs;
}

} // namespace cfgrepo
