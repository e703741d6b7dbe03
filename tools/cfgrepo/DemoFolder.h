// DemoFolder.h - the content of the demo's working folder: an ID mapping and
// an encrypted system configuration of the platform's shape, and a delivered
// update.
#ifndef CFGREPO_DEMO_FOLDER_H
#define CFGREPO_DEMO_FOLDER_H

#include <cstdint>
#include <string>

namespace cfgrepo {

// Configuration IDs of the demo mapping. Bits 16 to 19 equal to 8 mark a
// complex value (stored as the base64 text of a message).
namespace demo {
constexpr uint32_t kImportMode = 0x01010001;      // General\ORVA_CFG_IMPORT_MODE
constexpr uint32_t kLanguage = 0x01010002;        // General\ORVA_CFG_PRODUCT_LANGUAGE
constexpr uint32_t kTelemetry = 0x01010003;       // General\ORVA_CFG_TELEMETRY_ENABLED
constexpr uint32_t kScanArchives = 0x01010004;    // General\ORVA_CFG_SCAN_ARCHIVES (mapped, not stored)
constexpr uint32_t kUpdateInterval = 0x01020001;  // Update\ORVA_CFG_UPDATE_INTERVAL
constexpr uint32_t kUpdateServer = 0x01020002;    // Update\ORVA_CFG_UPDATE_SERVER
constexpr uint32_t kUpdateRetries = 0x01020003;   // Update\ORVA_CFG_UPDATE_RETRY_COUNT
constexpr uint32_t kProxyServer = 0x01030001;     // Proxy\ORVA_CFG_NURAX_FR_PROXY_SERVER
constexpr uint32_t kProxyPort = 0x01030002;       // Proxy\ORVA_CFG_NURAX_FR_PROXY_PORT
constexpr uint32_t kProxyUser = 0x01030003;       // Proxy\ORVA_CFG_NURAX_FR_PROXY_AUTHUSER
constexpr uint32_t kProxyPassword = 0x01030004;   // Proxy\ORVA_CFG_NURAX_FR_PROXY_AUTHPWD
constexpr uint32_t kQdxPassword = 0x01040001;     // Quarantine\ORVA_CFG_QDX_HANDLER_PROXY_PASSWORD
constexpr uint32_t kScanSchedule = 0x01080001;    // Schedule\ORVA_CFG_SCAN_SCHEDULE (complex)
constexpr uint32_t kUnmapped = 0x0101FFFF;        // no item of the mapping
constexpr uint32_t kScanDepth = 0x00080001;       // ORVA_CFG_SCAN_DEPTH (a scan option, at three levels)
} // namespace demo

// Writes "id_mapping.xml" and the encrypted "system_config.cfg" (with the
// product class item 0x01E70002), "scan_options.cfg", "product_fs.cfg",
// "feature_component_mapping.cfg" and "component_info.cfg" into the folder
// (absolute path), the installed pattern file "pattern/pattern.dat" that
// component list 0 names, and the delivered update as
// "<folder>/delivery/system_config_AU.cfg". false with strError.
[[nodiscard]] bool WriteDemoFolder(const std::string& strFolder, std::string& strError);

// The delivered update file inside the demo folder.
std::string DemoDeliveryFile(const std::string& strFolder);

} // namespace cfgrepo

#endif // CFGREPO_DEMO_FOLDER_H
