// GroupedConfigFolder.h - the working folder the system configuration
// benchmarks share: N values in groups of 100 ("G<i/100>\ORVA_CFG_V<i>",
// value i, configuration ID i + 1), as a plain mapping and an encrypted
// "system_config.cfg" in the form the store writes.
#ifndef ORVA_BENCH_GROUPED_CONFIG_FOLDER_H
#define ORVA_BENCH_GROUPED_CONFIG_FOLDER_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "TestWorkDir.h"
#include "util_OrvaDataCrypto.h"

namespace bench_folder {

constexpr int kGroupSize = 100;

inline std::string GroupName(int i) { return "G" + std::to_string(i / kGroupSize); }
inline std::string ValueName(int i) { return "ORVA_CFG_V" + std::to_string(i); }
inline uint32_t ConfigID(int i) { return static_cast<uint32_t>(i + 1); }

// Writes "id_mapping.xml" and "system_config.cfg" of iSize values into dir.
// False when the configuration could not be encrypted.
inline bool WriteGroupedConfig(const std::filesystem::path& dir, int iSize) {
    std::string strMap = "<map>";
    std::string strDoc = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<SysConfigManager>\n";
    for (int i = 0; i < iSize; ++i) {
        strMap += "<item id=\"" + std::to_string(ConfigID(i)) + "\">" + GroupName(i) + "\\" + ValueName(i) + "</item>";
        if (i % kGroupSize == 0) strDoc += "    <" + GroupName(i) + ">\n";
        strDoc += "        <" + ValueName(i) + ">" + std::to_string(i) + "</" + ValueName(i) + ">\n";
        if (i % kGroupSize == kGroupSize - 1 || i == iSize - 1) strDoc += "    </" + GroupName(i) + ">\n";
    }
    strDoc += "</SysConfigManager>\n";
    TestWorkDir::WriteBytes(dir / "id_mapping.xml", strMap + "</map>");
    std::shared_ptr<uint8_t> spOut;
    uint32_t uiSize = 0;
    if (!EncryptData(nullptr, strDoc.data(), static_cast<uint32_t>(strDoc.size()), spOut, uiSize)) return false;
    TestWorkDir::WriteBytes(dir / "system_config.cfg", std::string(reinterpret_cast<const char*>(spOut.get()), uiSize));
    return true;
}

} // namespace bench_folder

#endif // ORVA_BENCH_GROUPED_CONFIG_FOLDER_H
