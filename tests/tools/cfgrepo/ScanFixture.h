// ScanFixture.h - a working folder with scan options next to the system
// configuration of ToolRunner.h: a mapping that also names three scan
// option IDs, and a sealed "scan_options.cfg" with an option at each level.
#ifndef CFGREPO_TEST_SCAN_FIXTURE_H
#define CFGREPO_TEST_SCAN_FIXTURE_H

#include <cstdio>
#include <filesystem>
#include <string>

#include "ToolRunner.h"

namespace scanfixture {

constexpr uint32_t kDepth = 0x00080001;  // ORVA_CFG_SCAN_DEPTH: at every level
constexpr uint32_t kLevel = 0x00080002;  // ORVA_CFG_SCAN_LEVEL: global only
constexpr uint32_t kNew = 0x00080003;    // ORVA_CFG_SCAN_NEW: nowhere

inline std::string Mapping() {
    std::string str = fixture::Mapping();
    str.insert(str.rfind("</map>"), "  <item id=\"524289\">ORVA_CFG_SCAN_DEPTH</item>\n"
                                    "  <item id=\"524290\">ORVA_CFG_SCAN_LEVEL</item>\n"
                                    "  <item id=\"524291\">ORVA_CFG_SCAN_NEW</item>\n");
    return str;
}

inline std::string Options() {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
           "<ScanOptionManager>\n"
           "    <DefaultOptions>\n"
           "        <ORVA_CFG_SCAN_DEPTH>3</ORVA_CFG_SCAN_DEPTH>\n"
           "        <ORVA_CFG_SCAN_LEVEL>low</ORVA_CFG_SCAN_LEVEL>\n"
           "    </DefaultOptions>\n"
           "    <ProductOptions value=\"P1\">\n"
           "        <DefaultOptions>\n"
           "            <ORVA_CFG_SCAN_DEPTH>5</ORVA_CFG_SCAN_DEPTH>\n"
           "        </DefaultOptions>\n"
           "        <ContextOptions value=\"CTX-A\">\n"
           "            <ORVA_CFG_SCAN_DEPTH>7</ORVA_CFG_SCAN_DEPTH>\n"
           "        </ContextOptions>\n"
           "        <ContextOptions value=\"CTX-B\">\n"
           "            <ORVA_CFG_SCAN_LEVEL>b</ORVA_CFG_SCAN_LEVEL>\n"
           "        </ContextOptions>\n"
           "    </ProductOptions>\n"
           "    <ProductOptions value=\"P2\">\n"
           "        <ContextOptions value=\"CTX-A\">\n"
           "            <ORVA_CFG_SCAN_DEPTH>p2</ORVA_CFG_SCAN_DEPTH>\n"
           "        </ContextOptions>\n"
           "    </ProductOptions>\n"
           "</ScanOptionManager>\n";
}

// The system configuration fixture, the larger mapping and the options.
inline void Write(const std::filesystem::path& dir) {
    fixture::Write(dir);
    FILE* f = std::fopen((dir / "id_mapping.xml").c_str(), "wb");
    const std::string strMapping = Mapping();
    std::fwrite(strMapping.data(), 1, strMapping.size(), f);
    std::fclose(f);
    fixture::Seal(dir / "scan_options.cfg", Options());
}

} // namespace scanfixture

#endif // CFGREPO_TEST_SCAN_FIXTURE_H
