// DemoFolder.cpp - the demo's working folder.
#include "DemoFolder.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "CfgFileReader.h"
#include "MsgTextHelpers.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "ToolText.h"

namespace fs = std::filesystem;

namespace cfgrepo {

namespace {

// The IDs are decimal here, while HexId shows them in hex: 16842753 is 0x01010001 and 16908289 is
// 0x01020001. Two items have no value in the system_config.cfg written below:
// ORVA_CFG_SCAN_ARCHIVES, which is mapped but unset, and ORVA_CFG_SCAN_DEPTH, whose values are in
// kScanOptions. The latter is also the one path without a group. A name changed here must change
// in the configuration documents too, since they are tied together by these texts alone.
const char kMapping[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
    "<ConfigIdMapping>\n"
    "    <item id=\"16842753\">General\\ORVA_CFG_IMPORT_MODE</item>\n"
    "    <item id=\"16842754\">General\\ORVA_CFG_PRODUCT_LANGUAGE</item>\n"
    "    <item id=\"16842755\">General\\ORVA_CFG_TELEMETRY_ENABLED</item>\n"
    "    <item id=\"16842756\">General\\ORVA_CFG_SCAN_ARCHIVES</item>\n"
    "    <item id=\"31916034\">General\\ORVA_CFG_PRODUCT_CLASS</item>\n"
    "    <item id=\"16908289\">Update\\ORVA_CFG_UPDATE_INTERVAL</item>\n"
    "    <item id=\"16908290\">Update\\ORVA_CFG_UPDATE_SERVER</item>\n"
    "    <item id=\"16908291\">Update\\ORVA_CFG_UPDATE_RETRY_COUNT</item>\n"
    "    <item id=\"16973825\">Proxy\\ORVA_CFG_NURAX_FR_PROXY_SERVER</item>\n"
    "    <item id=\"16973826\">Proxy\\ORVA_CFG_NURAX_FR_PROXY_PORT</item>\n"
    "    <item id=\"16973827\">Proxy\\ORVA_CFG_NURAX_FR_PROXY_AUTHUSER</item>\n"
    "    <item id=\"16973828\">Proxy\\ORVA_CFG_NURAX_FR_PROXY_AUTHPWD</item>\n"
    "    <item id=\"17039361\">Quarantine\\ORVA_CFG_QDX_HANDLER_PROXY_PASSWORD</item>\n"
    "    <item id=\"17301505\">Schedule\\ORVA_CFG_SCAN_SCHEDULE</item>\n"
    "    <item id=\"524289\">ORVA_CFG_SCAN_DEPTH</item>\n"
    "</ConfigIdMapping>\n";

// The scan options: a depth at every level for the product c20t1 and its
// nightly context, the global default for everything else.
const char kScanOptions[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
    "<ScanOptionManager>\n"
    "    <DefaultOptions>\n"
    "        <ORVA_CFG_SCAN_DEPTH>3</ORVA_CFG_SCAN_DEPTH>\n"
    "    </DefaultOptions>\n"
    "    <ProductOptions value=\"c20t1\">\n"
    "        <DefaultOptions>\n"
    "            <ORVA_CFG_SCAN_DEPTH>5</ORVA_CFG_SCAN_DEPTH>\n"
    "        </DefaultOptions>\n"
    "        <ContextOptions value=\"ctx-nightly\">\n"
    "            <ORVA_CFG_SCAN_DEPTH>7</ORVA_CFG_SCAN_DEPTH>\n"
    "        </ContextOptions>\n"
    "    </ProductOptions>\n"
    "</ScanOptionManager>\n";

// The product features of c20t1: three features with their statuses, the
// components each feature is made of, and the installed components.
const char kProductFs[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
    "<ProductFeatureStatus><Product id=\"c20t1\"><Feature id=\"1\" status=\"0\" />"
    "<Feature id=\"2\" status=\"2\" /><Feature id=\"5\" status=\"1\" /></Product></ProductFeatureStatus>";
// Feature 1 asks for class 3, type 1, lang 9, plat 2, region 0, oem 0, which are the same six
// numbers as the one item in kComponentInfo. Feature 2 asks for class 2, for which no item exists,
// and marks it optional. Feature 5 of kProductFs has no entry here. Editing a number on one side
// only would break the pairing of feature 1 with its component.
const char kFeatureMapping[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<meta>\n"
    "\t<product id=\"c20t1\">\n"
    "\t\t<feature id=\"1\" customized=\"true\">\n"
    "\t\t\t<component class=\"3\" type=\"1\" lang=\"9\" plat=\"2\" region=\"0\" oem=\"0\" optional=\"false\" />\n"
    "\t\t</feature>\n"
    "\t\t<feature id=\"2\" customized=\"true\">\n"
    "\t\t\t<component class=\"2\" type=\"1\" lang=\"9\" plat=\"2\" region=\"0\" oem=\"0\" optional=\"true\" />\n"
    "\t\t</feature>\n"
    "\t</product>\n"
    "</meta>\n";
// Describes one installed component. Its wstrFilePath, "pattern\pattern.dat", has to name the file
// that WriteDemoFolder creates, so folder, file name and this text change together. The "latest"
// part has empty texts and zero numbers, so only "current" describes a real file.
const char kComponentInfo[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
    "<state><components id='0'><item><component_info.bInstalled>1</component_info.bInstalled>"
    "<component_info.auKlass>3</component_info.auKlass><component_info.auType>1</component_info.auType>"
    "<component_info.auLanguage>9</component_info.auLanguage><component_info.auPlatform>2</component_info.auPlatform>"
    "<component_info.auRegion>0</component_info.auRegion><component_info.auOem>0</component_info.auOem>"
    "<component_info.orvaModuleID>9</component_info.orvaModuleID><component_info.orvaType>1</component_info.orvaType>"
    "<component_info.status>1</component_info.status><component_info.current>"
    "<component_property.method>0</component_property.method><component_property.priority>0</component_property.priority>"
    "<component_property.wstrWorkingFolder>pattern</component_property.wstrWorkingFolder>"
    "<component_property.wstrFilePath>pattern\\pattern.dat</component_property.wstrFilePath>"
    "<component_property.wstrFileName>pattern.dat</component_property.wstrFileName>"
    "<component_property.version>1.2.3</component_property.version>"
    "<component_property.createTime>1766448000</component_property.createTime></component_info.current>"
    "<component_info.latest><component_property.method>0</component_property.method>"
    "<component_property.priority>0</component_property.priority>"
    "<component_property.wstrWorkingFolder></component_property.wstrWorkingFolder>"
    "<component_property.wstrFilePath></component_property.wstrFilePath>"
    "<component_property.wstrFileName></component_property.wstrFileName>"
    "<component_property.version></component_property.version>"
    "<component_property.createTime>0</component_property.createTime></component_info.latest></item>"
    "</components></state>";

// The weekly scan schedule: a small message (days, hour, title) stored as
// its base64 text, as every complex value is.
[[nodiscard]] bool ScheduleText(std::string& strText) {
    // The wrapper's own handle member is filled in place, and the calls below then use it through
    // m_hData. strText is assigned only at the end, so a failure at any step leaves the caller's
    // text as it was.
    ORVA_DataHandleWrapper schedule;
    if (ORVA_Msg_CreateDataHandle(0x70100, &schedule.m_hData) != ORVA_MSG_OK) return false;
    const std::u16string wstrTitle = u"weekly full scan";
    // The chain stops at the first call that fails. 0x41 has bits 0 and 6 set, one for each of the
    // two days. The title's length is given in UTF-16 units without a terminator, 16 for this
    // text.
    if (ORVA_Msg_PutInt32(schedule.m_hData, 1, 0x41) != ORVA_MSG_OK ||  // Sunday and Saturday
        ORVA_Msg_PutInt32(schedule.m_hData, 2, 3) != ORVA_MSG_OK ||     // at 03:00
        ORVA_Msg_PutWString(schedule.m_hData, 3, wstrTitle.data(), static_cast<uint32_t>(wstrTitle.size())) !=
            ORVA_MSG_OK)
        return false;
    // Base64 text is plain ASCII without '<' or '&', so converting it to UTF-8 loses nothing and
    // it can be placed inside an XML element without escaping.
    std::u16string wstrBase64;
    if (!EncodeDataHandle(schedule, wstrBase64)) return false;
    strText = Utf8(wstrBase64);
    return true;
}

// The body goes in as it is, so callers must pass complete, already escaped group elements that
// end in a newline. Both the live configuration and the delivered update are wrapped here, which
// gives them the same declaration and root element.
std::string Document(const std::string& strBody) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<SysConfigManager>\n" + strBody + "</SysConfigManager>\n";
}

} // namespace

// Only composes the path and does not create or check anything. WriteDemoFolder writes the
// delivered update under this same path, so a caller that asks here finds the file wherever the
// layout puts it. The subfolder keeps it apart from the live system_config.cfg.
std::string DemoDeliveryFile(const std::string& strFolder) {
    return (fs::path(strFolder) / "delivery" / "system_config_AU.cfg").string();
}

// Fills the folder in order: subfolders, plain files, then the files written through
// CfgFileReader. Each false return sets strError. Files written before a failure stay in place, so
// the folder may then be only partly filled.
bool WriteDemoFolder(const std::string& strFolder, std::string& strError) {
    // The one value that can fail to build is made before the disk is touched, so this failure
    // leaves the folder unchanged.
    std::string strSchedule;
    if (!ScheduleText(strSchedule)) {
        strError = "cannot build the demo's complex value";
        return false;
    }
    // Each group and element here pairs with a "Group\Name" path in kMapping; for example, Update
    // and ORVA_CFG_UPDATE_RETRY_COUNT belong to 16908291. The adjacent literals up to the schedule
    // join into one text at compile time, and only then is strSchedule added at run time.
    const std::string strConfig = Document(
        "    <General>\n"
        "        <ORVA_CFG_IMPORT_MODE>0</ORVA_CFG_IMPORT_MODE>\n"
        "        <ORVA_CFG_PRODUCT_LANGUAGE>en-US</ORVA_CFG_PRODUCT_LANGUAGE>\n"
        "        <ORVA_CFG_TELEMETRY_ENABLED>1</ORVA_CFG_TELEMETRY_ENABLED>\n"
        "        <ORVA_CFG_PRODUCT_CLASS>20</ORVA_CFG_PRODUCT_CLASS>\n"
        "    </General>\n"
        "    <Update>\n"
        "        <ORVA_CFG_UPDATE_INTERVAL>240</ORVA_CFG_UPDATE_INTERVAL>\n"
        "        <ORVA_CFG_UPDATE_SERVER>https://update.example.invalid/</ORVA_CFG_UPDATE_SERVER>\n"
        "        <ORVA_CFG_UPDATE_RETRY_COUNT>3</ORVA_CFG_UPDATE_RETRY_COUNT>\n"
        "    </Update>\n"
        "    <Proxy>\n"
        "        <ORVA_CFG_NURAX_FR_PROXY_SERVER>proxy.example.invalid</ORVA_CFG_NURAX_FR_PROXY_SERVER>\n"
        "        <ORVA_CFG_NURAX_FR_PROXY_PORT>8080</ORVA_CFG_NURAX_FR_PROXY_PORT>\n"
        "        <ORVA_CFG_NURAX_FR_PROXY_AUTHUSER>svc-update</ORVA_CFG_NURAX_FR_PROXY_AUTHUSER>\n"
        "        <ORVA_CFG_NURAX_FR_PROXY_AUTHPWD>demo-Proxy-Secret-1</ORVA_CFG_NURAX_FR_PROXY_AUTHPWD>\n"
        "    </Proxy>\n"
        "    <Quarantine>\n"
        "        <ORVA_CFG_QDX_HANDLER_PROXY_PASSWORD>demo-Qdx-Secret-2</ORVA_CFG_QDX_HANDLER_PROXY_PASSWORD>\n"
        "    </Quarantine>\n"
        "    <Schedule>\n"
        "        <ORVA_CFG_SCAN_SCHEDULE>" + strSchedule + "</ORVA_CFG_SCAN_SCHEDULE>\n"
        "    </Schedule>\n");
    // The delivered update: its groups need not match the live ones (values
    // are found by name); one name is not in the mapping at all.
    const std::string strDelivered = Document(
        "    <AUable>\n"
        "        <ORVA_CFG_UPDATE_SERVER>https://update2.example.invalid/</ORVA_CFG_UPDATE_SERVER>\n"
        "        <ORVA_CFG_UPDATE_RETRY_COUNT>5</ORVA_CFG_UPDATE_RETRY_COUNT>\n"
        "        <ORVA_CFG_FUTURE_OPTION>on</ORVA_CFG_FUTURE_OPTION>\n"
        "    </AUable>\n");

    // Also creates strFolder itself when it is absent, and folders that already exist are no
    // error. The error_code overload reports through ec instead of throwing; if "pattern" cannot
    // be made, opening pattern.dat below fails and returns the error.
    std::error_code ec;
    fs::create_directories(fs::path(strFolder) / "delivery", ec);
    fs::create_directories(fs::path(strFolder) / "pattern", ec);
    // Plain files: the mapping, and the installed pattern file that
    // component_info.cfg names (relative to the working folder), whose
    // existence the matching of the feature scene checks.
    struct Plain {
        // The path is owned by the entry, while the text is only pointed to, which is enough
        // because both texts are constants that outlive the loop.
        fs::path path;
        const char* pszText;
    };
    for (const Plain& plain : {Plain{fs::path(strFolder) / "id_mapping.xml", kMapping},
                               Plain{fs::path(strFolder) / "pattern" / "pattern.dat", "pattern 1.2.3\n"}}) {
        // Binary mode writes the line ends exactly as they stand in the constants on every
        // platform, and trunc replaces the content left by an earlier run.
        std::ofstream out(plain.path, std::ios::binary | std::ios::trunc);
        out << plain.pszText;
        // A stream that failed to open ignores the insertion and stays failed, so this one test
        // covers a failed open as well as a failed insertion.
        if (!out) {
            strError = "cannot write " + plain.path.string();
            return false;
        }
    }
    // These six go through CfgFileReader because it is the counterpart of the Read that gets
    // scan_options.cfg back as plain text for completion. The first failed write skips the
    // remaining ones, and the error text is the same for all six.
    if (!CfgFileReader::Write(WideOf(strFolder + "/system_config.cfg"), strConfig, false) ||
        !CfgFileReader::Write(WideOf(DemoDeliveryFile(strFolder)), strDelivered, false) ||
        !CfgFileReader::Write(WideOf(strFolder + "/scan_options.cfg"), kScanOptions, false) ||
        !CfgFileReader::Write(WideOf(strFolder + "/product_fs.cfg"), kProductFs, false) ||
        !CfgFileReader::Write(WideOf(strFolder + "/feature_component_mapping.cfg"), kFeatureMapping, false) ||
        !CfgFileReader::Write(WideOf(strFolder + "/component_info.cfg"), kComponentInfo, false)) {
        strError = "cannot write the demo's configuration files";
        return false;
    }
    return true;
}

} // namespace cfgrepo
