// ConfigKey.h - what a KEY on the command line names: a configuration ID
// (decimal, or hex with 0x), else a configuration path "Group\Name" of the
// folder's mapping, else a bare configuration name of it.
//
// The mapping is the plug-in's own loader (OrvaConfigIdMap) reading the
// folder's "id_mapping.data" / "id_mapping.xml", or the tool's one read of
// that file (CMappingIndex), which answers by the same rules.
#ifndef CFGREPO_CONFIG_KEY_H
#define CFGREPO_CONFIG_KEY_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class OrvaConfigIdMap;

namespace cfgrepo {

class CMappingIndex;

struct ResolvedKey {
    uint32_t uiConfigID = 0;
    std::u16string wstrPath;  // empty for an ID the mapping does not hold
};

// Parses "123" or "0x7B" (no sign, no blanks, at most 0xFFFFFFFF).
[[nodiscard]] bool ParseConfigId(const std::string& strText, uint32_t& uiID);

class CConfigKeyResolver {
public:
    // REQUIRES: called once per process, with the working folder (the
    // mapping object is created once and never reloaded).
    explicit CConfigKeyResolver(const std::string& strFolderAbs);
    // Resolves through spIndex, the mapping the tool already read from the
    // folder (not read again); the loader's tables are made only when Map()
    // is first asked for them (the process's one OrvaConfigIdMap, loaded
    // from this folder unless an earlier resolver loaded it).
    // REQUIRES: spIndex loaded (CMappingIndex::Load returned true).
    CConfigKeyResolver(const std::string& strFolderAbs, std::shared_ptr<const CMappingIndex> spIndex);
    ~CConfigKeyResolver();
    CConfigKeyResolver(const CConfigKeyResolver&) = delete;
    CConfigKeyResolver& operator=(const CConfigKeyResolver&) = delete;

    // Whether the folder held a mapping file the loader read.
    bool Loaded() const;
    // Resolves strKey. false with strError for a path or name the mapping
    // does not hold, and for a name that several paths end in (the error
    // lists them). An ID resolves whether mapped or not: the plug-in answers
    // for unmapped IDs itself.
    [[nodiscard]] bool Resolve(const std::string& strKey, ResolvedKey& key, std::string& strError) const;
    // The mapped path of an ID, empty when unmapped.
    std::u16string PathOf(uint32_t uiConfigID) const;
    // The IDs, ascending, whose configuration name (the path's part after
    // its last backslash) is strName (UTF-8).
    std::vector<uint32_t> IdsNamed(const std::string& strName) const;
    // The mapping; null when it could not be allocated.
    const OrvaConfigIdMap* Map() const;

private:
    const std::string m_strFolder;
    const std::shared_ptr<const CMappingIndex> m_spIndex;  // null: the loader's tables answer
    // The loader's tables: made at construction without an index, else at
    // the first Map().
    mutable bool m_bMapAsked = false;
    mutable const OrvaConfigIdMap* m_pMap = nullptr;
};

} // namespace cfgrepo

#endif // CFGREPO_CONFIG_KEY_H
