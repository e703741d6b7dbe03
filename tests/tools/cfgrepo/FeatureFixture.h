// FeatureFixture.h - a working folder with the product feature files next to
// the system configuration of ToolRunner.h: two products with their feature
// statuses, a mapping for one of them, the installed components (list 0)
// whose files lie in an installation folder "install" below the working
// folder, and the mapping item of the product class.
#ifndef CFGREPO_TEST_FEATURE_FIXTURE_H
#define CFGREPO_TEST_FEATURE_FIXTURE_H

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace featurefixture {

constexpr char kStoreDecl[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";
constexpr char kMappingDecl[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

struct Feature {
    int iID;
    int iStatus;
};
struct Product {
    std::string strID;
    std::vector<Feature> vecFeatures;
};

// "product_fs.cfg" as the store writes it.
inline std::string ProductFs(const std::vector<Product>& vecProducts) {
    std::string str = std::string(kStoreDecl) + "<ProductFeatureStatus>";
    for (const Product& p : vecProducts) {
        str += "<Product id=\"" + p.strID + "\">";
        for (const Feature& f : p.vecFeatures)
            str += "<Feature id=\"" + std::to_string(static_cast<uint32_t>(f.iID)) + "\" status=\"" +
                   std::to_string(static_cast<uint32_t>(f.iStatus)) + "\" />";
        str += "</Product>";
    }
    return str + "</ProductFeatureStatus>";
}

// The products of the fixture.
inline std::vector<Product> Products() { return {{"c20t1", {{1, 0}, {2, 2}, {5, 1}}}, {"c12t2", {{7, 0}}}}; }

// A component line of the mapping text: class, type, language, platform,
// region, OEM, optional.
struct Component {
    int iClass, iType, iLanguage, iPlatform, iRegion, iOem;
    bool bOptional;
};
struct MappedFeature {
    int iID;
    std::vector<Component> vecComponents;
};
struct MappedProduct {
    std::string strID;
    std::vector<MappedFeature> vecFeatures;
};

// The mapping text as the store writes it.
inline std::string MappingText(const std::vector<MappedProduct>& vecProducts) {
    std::string str = std::string(kMappingDecl) + "<meta>\n";
    for (const MappedProduct& p : vecProducts) {
        str += "\t<product id=\"" + p.strID + "\">\n";
        for (const MappedFeature& f : p.vecFeatures) {
            str += "\t\t<feature id=\"" + std::to_string(f.iID) + "\" customized=\"true\">\n";
            for (const Component& c : f.vecComponents)
                str += "\t\t\t<component class=\"" + std::to_string(c.iClass) + "\" type=\"" + std::to_string(c.iType) +
                       "\" lang=\"" + std::to_string(c.iLanguage) + "\" plat=\"" + std::to_string(c.iPlatform) +
                       "\" region=\"" + std::to_string(c.iRegion) + "\" oem=\"" + std::to_string(c.iOem) +
                       "\" optional=\"" + (c.bOptional ? "true" : "false") + "\" />\n";
            str += "\t\t</feature>\n";
        }
        str += "\t</product>\n";
    }
    return str + "</meta>\n";
}

// c20t1: feature 1 is the pattern, feature 2 the (optional) engine; its
// feature 5 is in no mapping.
inline std::vector<MappedProduct> Mapping() {
    return {{"c20t1", {{1, {{3, 1, 9, 2, 0, 0, false}}}, {2, {{2, 1, 9, 2, 0, 0, true}}}}}};
}

// One copy of a component's files.
struct Copy {
    std::string strFolder, strPath, strFile, strVersion;
    long long llTime;
};
struct Record {
    int iClass, iType, iModuleID, iModuleType, iStatus;
    Copy current, latest;
};

inline std::string Element(const std::string& strName, const std::string& strText) {
    return "<" + strName + ">" + strText + "</" + strName + ">";
}
inline std::string CopyText(const char* pszTag, const Copy& c) {
    return std::string("<") + pszTag + ">" + Element("component_property.method", "0") +
           Element("component_property.priority", "0") + Element("component_property.wstrWorkingFolder", c.strFolder) +
           Element("component_property.wstrFilePath", c.strPath) +
           Element("component_property.wstrFileName", c.strFile) + Element("component_property.version", c.strVersion) +
           Element("component_property.createTime", std::to_string(c.llTime)) + "</" + pszTag + ">";
}
// "component_info.cfg" as the store writes it: lists of installed records
// (language 9, platform 2, region 0, OEM 0).
inline std::string ComponentInfo(const std::vector<std::pair<int, std::vector<Record>>>& vecLists) {
    std::string str = std::string(kStoreDecl) + "<state>";
    for (const auto& list : vecLists) {
        str += "<components id='" + std::to_string(list.first) + "'>";
        for (const Record& r : list.second)
            str += "<item>" + Element("component_info.bInstalled", "1") +
                   Element("component_info.auKlass", std::to_string(r.iClass)) +
                   Element("component_info.auType", std::to_string(r.iType)) +
                   Element("component_info.auLanguage", "9") + Element("component_info.auPlatform", "2") +
                   Element("component_info.auRegion", "0") + Element("component_info.auOem", "0") +
                   Element("component_info.orvaModuleID", std::to_string(r.iModuleID)) +
                   Element("component_info.orvaType", std::to_string(r.iModuleType)) +
                   Element("component_info.status", std::to_string(r.iStatus)) +
                   CopyText("component_info.current", r.current) + CopyText("component_info.latest", r.latest) +
                   "</item>";
        str += "</components>";
    }
    return str + "</state>";
}

// The installed components: the pattern (status 1, its current file exists)
// and the engine (status 3: its latest copy wins, its file exists; the
// current file is missing). strInstall: the installation folder.
inline std::vector<Record> Installed(const std::string& strInstall) {
    return {{3, 1, 9, 1, 1, {"pattern", strInstall + "/pattern/pattern.dat", "pattern.dat", "1.2.3", 1700000000}, {}},
            {2,
             1,
             4,
             1,
             3,
             {"engine", strInstall + "/engine/old.dll", "old.dll", "9.0", 5},
             {"engine-new", strInstall + "/engine/new.dll", "new.dll", "9.1", 77}}};
}

// The mapping of the fixture with the product class item.
inline std::string IdMapping() {
    std::string str = fixture::Mapping();
    str.insert(str.rfind("</map>"), "  <item id=\"31916034\">General\\ORVA_CFG_PRODUCT_CLASS</item>\n");
    return str;
}

// The system configuration, the mapping above, the three feature files and
// the installed files below dir/install.
inline void Write(const std::filesystem::path& dir) {
    fixture::Write(dir);
    FILE* f = std::fopen((dir / "id_mapping.xml").c_str(), "wb");
    const std::string strMapping = IdMapping();
    std::fwrite(strMapping.data(), 1, strMapping.size(), f);
    std::fclose(f);
    const std::string strInstall = (dir / "install").string();
    std::filesystem::create_directories(dir / "install" / "pattern");
    std::filesystem::create_directories(dir / "install" / "engine");
    for (const char* pszFile : {"pattern/pattern.dat", "engine/new.dll"}) {
        FILE* pFile = std::fopen((dir / "install" / pszFile).c_str(), "wb");
        std::fputs("installed\n", pFile);
        std::fclose(pFile);
    }
    fixture::Seal(dir / "product_fs.cfg", ProductFs(Products()));
    fixture::Seal(dir / "feature_component_mapping.cfg", MappingText(Mapping()));
    fixture::Seal(dir / "component_info.cfg", ComponentInfo({{0, Installed(strInstall)}}));
}

} // namespace featurefixture

#endif // CFGREPO_TEST_FEATURE_FIXTURE_H
