// SysConfigRecord.h - one value of the system configuration as listed by
// SysConfigManager::GetAllSysConfigs.
#ifndef ORVA_SYS_CONFIG_RECORD_H
#define ORVA_SYS_CONFIG_RECORD_H

#include <string>

struct SysConfigRecord {
    std::u16string wstrGroupName;  // element name of the group (level 2)
    std::u16string wstrConfigName; // element name of the value (level 3)
    std::u16string wstrValue;      // its text; empty when it has none
};

#endif // ORVA_SYS_CONFIG_RECORD_H
