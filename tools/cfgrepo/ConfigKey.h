// ConfigKey.h - what a KEY on the command line names: a configuration ID
// (decimal, or hex with 0x), else a configuration path "Group\Name" of the
// folder's mapping, else a bare configuration name of it.
//
// The mapping is the plug-in's own loader (OrvaConfigIdMap) reading the
// folder's "id_mapping.data" / "id_mapping.xml".
#ifndef CFGREPO_CONFIG_KEY_H
#define CFGREPO_CONFIG_KEY_H

#include <cstdint>
#include <string>

class OrvaConfigIdMap;

namespace cfgrepo {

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
    // The mapping; null when it could not be allocated.
    const OrvaConfigIdMap* Map() const { return m_pMap; }

private:
    const OrvaConfigIdMap* m_pMap;
};

} // namespace cfgrepo

#endif // CFGREPO_CONFIG_KEY_H
