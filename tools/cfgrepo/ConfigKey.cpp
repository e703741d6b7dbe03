// ConfigKey.cpp - configuration keys of the command line.
#include "ConfigKey.h"

#include <vector>

#include "MappingIndex.h"
#include "ToolText.h"
#include "store/ConfigIdMapping.h"

namespace cfgrepo {

// Leaves uiID untouched on failure. Signs, blanks and trailing characters end the parse with
// false, so a configuration name falls through to the table lookup in Resolve.
bool ParseConfigId(const std::string& strText, uint32_t& uiID) {
    if (strText.empty()) return false;
    uint64_t ullValue = 0;
    size_t i = 0;
    int iBase = 10;
    // The length must exceed 2 so that a bare "0x" stays decimal and fails at its 'x' instead of
    // parsing as zero.
    if (strText.size() > 2 && strText[0] == '0' && (strText[1] == 'x' || strText[1] == 'X')) {
        iBase = 16;
        i = 2;
    }
    for (; i < strText.size(); ++i) {
        char c = strText[i];
        int iDigit;
        if (c >= '0' && c <= '9')
            iDigit = c - '0';
        else if (iBase == 16 && c >= 'a' && c <= 'f')
            iDigit = c - 'a' + 10;
        else if (iBase == 16 && c >= 'A' && c <= 'F')
            iDigit = c - 'A' + 10;
        else
            return false;
        ullValue = ullValue * static_cast<uint64_t>(iBase) + static_cast<uint64_t>(iDigit);
        // Checking after each digit keeps the value within 32 bits before the next multiplication,
        // so the 64-bit sum cannot wrap however long the text is. "4294967295" passes;
        // "4294967296" is refused at its last digit.
        if (ullValue > 0xFFFFFFFFull) return false;
    }
    uiID = static_cast<uint32_t>(ullValue);
    return true;
}

// Loaded, PathOf, IdsNamed and Resolve read m_pMap directly instead of calling Map(), so without
// an index the pointer has to be filled here.
CConfigKeyResolver::CConfigKeyResolver(const std::string& strFolderAbs) : m_strFolder(strFolderAbs) {
    (void)Map();  // the loader reads the file now, as it always did for this form
}

CConfigKeyResolver::CConfigKeyResolver(const std::string& strFolderAbs, std::shared_ptr<const CMappingIndex> spIndex)
    : m_strFolder(strFolderAbs), m_spIndex(std::move(spIndex)) {}

CConfigKeyResolver::~CConfigKeyResolver() = default;

const OrvaConfigIdMap* CConfigKeyResolver::Map() const {
    // A separate flag remembers that the loader was asked, so a null answer is kept as well and
    // not requested again.
    if (!m_bMapAsked) {
        m_bMapAsked = true;
        m_pMap = OrvaConfigIdMap::Instance(WideOf(m_strFolder));
    }
    return m_pMap;
}

bool CConfigKeyResolver::Loaded() const {
    if (m_spIndex) return true;
    return m_pMap != nullptr && m_pMap->loaded;
}

std::u16string CConfigKeyResolver::PathOf(uint32_t uiConfigID) const {
    if (m_spIndex) return m_spIndex->PathOf(uiConfigID);
    if (m_pMap == nullptr) return std::u16string();
    return m_pMap->FindPath(uiConfigID);
}

// Both branches compare the whole name as UTF-8 bytes, case included. No match gives an empty
// list, not an error.
std::vector<uint32_t> CConfigKeyResolver::IdsNamed(const std::string& strName) const {
    if (m_spIndex) return m_spIndex->IdsWith(strName, false);
    std::vector<uint32_t> vecIDs;
    if (m_pMap != nullptr)
        for (const auto& item : m_pMap->NameTable())
            if (Utf8(item.second.text) == strName) vecIDs.push_back(item.first);
    return vecIDs;
}

bool CConfigKeyResolver::Resolve(const std::string& strKey, ResolvedKey& key, std::string& strError) const {
    uint32_t uiID = 0;
    // Numbers win over names: a configuration name made only of digits would be taken as an ID. An
    // unmapped ID still succeeds, with an empty path.
    if (ParseConfigId(strKey, uiID)) {
        key.uiConfigID = uiID;
        key.wstrPath = PathOf(uiID);
        return true;
    }
    std::u16string wstrKey;
    if (!Wide(strKey, wstrKey)) {
        strError = "the key is not valid UTF-8";
        return false;
    }
    if (!m_spIndex && m_pMap == nullptr) {
        strError = "no mapping";
        return false;
    }
    std::vector<uint32_t> vecHits;
    // One backslash anywhere selects the path table. A mapped path without a group, such as
    // "ORVA_CFG_SCAN_DEPTH", is therefore found through the name table.
    const bool bPath = wstrKey.find(u'\\') != std::u16string::npos;
    if (m_spIndex) {
        // The key is valid UTF-8, so byte equality is equality of the texts.
        vecHits = m_spIndex->IdsWith(strKey, bPath);
    } else {
        for (const auto& item : bPath ? m_pMap->PathTable() : m_pMap->NameTable())
            if (item.second.text == wstrKey) vecHits.push_back(item.first);
    }
    // Only a single hit is accepted; picking the first of several could read or change the wrong
    // configuration.
    if (vecHits.size() == 1) {
        key.uiConfigID = vecHits.front();
        key.wstrPath = PathOf(vecHits.front());
        return true;
    }
    if (vecHits.empty()) {
        strError = std::string("no configuration ") + (bPath ? "path" : "name") + " '" + strKey +
                   "' in the folder's mapping (see: cfgrepo ids)";
        return false;
    }
    strError = "'" + strKey + "' is ambiguous in the mapping:";
    for (uint32_t uiHit : vecHits) strError += " " + Utf8(PathOf(uiHit)) + " (" + HexId(uiHit) + ")";
    strError += "; name it by path or ID";
    return false;
}

} // namespace cfgrepo
