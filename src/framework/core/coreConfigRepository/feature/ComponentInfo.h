// ComponentInfo.h - one installed component's record as "component_info.cfg"
// and the component information message carry it.
//
// Plain values: copied freely, compared field by field. The defaults are the
// values a record read from a file has where an element is missing.
#ifndef ORVA_COMPONENT_INFO_H
#define ORVA_COMPONENT_INFO_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One copy of a component's files (the current one or the latest one).
struct ComponentProperty {
    int32_t method = 0;
    int32_t priority = 0;
    std::u16string wstrWorkingFolder;
    std::u16string wstrFilePath;
    std::u16string wstrFileName;
    std::u16string version;
    int64_t createTime = 0;

    bool operator==(const ComponentProperty& other) const {
        return method == other.method && priority == other.priority &&
               wstrWorkingFolder == other.wstrWorkingFolder && wstrFilePath == other.wstrFilePath &&
               wstrFileName == other.wstrFileName && version == other.version && createTime == other.createTime;
    }
    bool operator!=(const ComponentProperty& other) const { return !(*this == other); }
};

// One component. number17 travels in messages only (field 17) and is never
// written to the file; a record read from the file has 0 there.
struct ComponentInfo {
    bool bInstalled = false;
    int32_t number17 = 0;
    int32_t auKlass = 0;
    int32_t auType = 0;
    int32_t auLanguage = 0;
    int32_t auPlatform = 0;
    int32_t auRegion = 0;
    int32_t auOem = 0;
    uint32_t orvaModuleID = 0;
    int32_t orvaType = 1;
    int32_t status = 1;
    ComponentProperty current;
    ComponentProperty latest;

    bool operator==(const ComponentInfo& other) const {
        return bInstalled == other.bInstalled && number17 == other.number17 && auKlass == other.auKlass &&
               auType == other.auType && auLanguage == other.auLanguage && auPlatform == other.auPlatform &&
               auRegion == other.auRegion && auOem == other.auOem && orvaModuleID == other.orvaModuleID &&
               orvaType == other.orvaType && status == other.status && current == other.current &&
               latest == other.latest;
    }
    bool operator!=(const ComponentInfo& other) const { return !(*this == other); }
};

using ComponentInfoList = std::vector<ComponentInfo>;

// Components ID -> list, iterated in ascending ID (list 0 is the one in use).
using ComponentInfoMap = std::map<int32_t, ComponentInfoList>;

#endif // ORVA_COMPONENT_INFO_H
