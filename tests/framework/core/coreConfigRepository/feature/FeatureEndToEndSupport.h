// FeatureEndToEndSupport.h - the fixture of the feature domain's end-to-end
// tests: the built plug-in loaded and started by the host framework in a
// working folder of its own, batches for manager 7 sent as host commands to
// interface 52, the exact plain text of the three feature files, and the
// message values of feature commands.
//
// The system configuration domain is the real one (the product class item
// 0x01E70002 is mapped to General\ORVA_CFG_PRODUCT_CLASS); the scan option
// domain is stood in for by an answering interface under (5, 53), so the
// registration result of RegisterManagers is decided by managers 2 and 7.
// ORVA_INSTALL_DIR names the folder "install" below the working folder for
// the test's lifetime.
#ifndef ORVA_FEATURE_END_TO_END_SUPPORT_H
#define ORVA_FEATURE_END_TO_END_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "FunctionInterface.h"
#include "ICommonPluginInterface.h"
#include "LogCapture.h"
#include "LogRecord.h"
#include "ORVA_Context.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "PluginHost.h"
#include "SysHandlersTestSupport.h"
#include "TestRecords.h"
#include "TestWorkDir.h"
#include "feature/ComponentInfo.h"
#include "feature/ComponentInfoMessage.h"
#include "feature/FeatureConfigCmdHandler.h"
#include "feature/FeatureConfigManager.h"
#include "feature/FeatureMappingMessage.h"
#include "feature/FeatureMappingRecords.h"
#include "feature/ProductFeatureStatus.h"
#include "feature/ProductStatusMessage.h"
#include "model/CConfigBatchCommands.h"
#include "model/CConfigCommand.h"
#include "model/ConfigModelIDs.h"
#include "model/OrvaContextMsg.h"

// Readable failure output of the feature records.
inline void PrintTo(const FeatureStatus& f, std::ostream* os) { *os << "(" << f.iFeatureID << ", " << f.iStatus << ")"; }
inline void PrintTo(const ProductFS& p, std::ostream* os) {
    *os << "{" << Printable(p.wstrProductID) << ":";
    for (const FeatureStatus& f : p.vecFeatures) *os << " (" << f.iFeatureID << ", " << f.iStatus << ")";
    *os << "}";
}
inline void PrintTo(const ComponentF_C& c, std::ostream* os) {
    *os << "c" << c.iClass << "t" << c.iType << "l" << c.iLanguage << "p" << c.iPlatform << "r" << c.iRegion << "o"
        << c.iOem << (c.bOptional ? " optional" : "") << " v=" << Printable(c.wstrVersion) << " time=" << c.llTime
        << " path=" << Printable(c.wstrPath) << " update=" << Printable(c.wstrUpdatePath);
}
inline void PrintTo(const FeatureF_C& f, std::ostream* os) {
    *os << "feature " << f.iFeatureID << " status " << f.iStatus << " [";
    for (const ComponentF_C& c : f.vecComponents) {
        PrintTo(c, os);
        *os << "; ";
    }
    *os << "]";
}
inline void PrintTo(const ProductF_C& p, std::ostream* os) {
    *os << "{" << Printable(p.wstrProductID) << ": ";
    for (const FeatureF_C& f : p.vecFeatures) {
        PrintTo(f, os);
        *os << " ";
    }
    *os << "}";
}
inline void PrintTo(const ComponentInfo& i, std::ostream* os) {
    *os << "{c" << i.auKlass << "t" << i.auType << " installed=" << i.bInstalled << " module=" << i.orvaModuleID
        << "/" << i.orvaType << " status=" << i.status << " current=" << Printable(i.current.version) << "@"
        << Printable(i.current.wstrFilePath) << " latest=" << Printable(i.latest.version) << "@"
        << Printable(i.latest.wstrFilePath) << "}";
}

namespace feature_e2e {

using namespace sysh_test;

constexpr uint32_t kFeatureManager = 7;
constexpr uint32_t kFeatureEvent = 0x40016003;
constexpr uint32_t kProductClassItem = 0x01E70002;
constexpr int32_t kFeatureNotReady = static_cast<int32_t>(0xE0160002);
constexpr int32_t kExportFailed = static_cast<int32_t>(0xE0160004);
constexpr int32_t kImportFailed = static_cast<int32_t>(0xE0160006);
constexpr int32_t kNotABatch = static_cast<int32_t>(0xE0160008);
constexpr int32_t kTypeNotHandled = static_cast<int32_t>(0xE0160009);
constexpr int32_t kNoSuchList = static_cast<int32_t>(0xE01E0001);
constexpr int32_t kRegisterFeaturesFailed = static_cast<int32_t>(0xE01F0001);

constexpr char kStoreDecl[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";
constexpr char kMappingDecl[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

inline std::string Narrow(const std::u16string& wstr) { return std::string(wstr.begin(), wstr.end()); }
inline std::string Unsigned(int32_t iValue) { return std::to_string(static_cast<uint32_t>(iValue)); }

// ---- the exact plain text of the files ----

// "product_fs.cfg" as the store writes it (ASCII product IDs).
inline std::string ProductFsText(const ProductFSList& vecProducts) {
    std::string str = std::string(kStoreDecl) + "<ProductFeatureStatus>";
    for (const ProductFS& product : vecProducts) {
        str += "<Product id=\"" + Narrow(product.wstrProductID) + "\">";
        for (const FeatureStatus& feature : product.vecFeatures)
            str += "<Feature id=\"" + Unsigned(feature.iFeatureID) + "\" status=\"" + Unsigned(feature.iStatus) +
                   "\" />";
        str += "</Product>";
    }
    return str + "</ProductFeatureStatus>";
}

// The same products in a form the store never writes, so any save shows.
inline std::string ForeignProductFs(const ProductFSList& vecProducts) {
    std::string str = "<ProductFeatureStatus>\n";
    for (const ProductFS& product : vecProducts) {
        str += "  <Product id=\"" + Narrow(product.wstrProductID) + "\">\n";
        for (const FeatureStatus& feature : product.vecFeatures)
            str += "    <Feature id=\"" + std::to_string(feature.iFeatureID) + "\" status=\"" +
                   std::to_string(feature.iStatus) + "\"/>\n";
        str += "  </Product>\n";
    }
    return str + "</ProductFeatureStatus>\n";
}

// The ProductsF_C document of a mapping as the store writes it.
inline std::string MappingText(const ProductF_CList& vecMapping) {
    std::string str = std::string(kMappingDecl) + "<meta>\n";
    for (const ProductF_C& product : vecMapping) {
        str += "\t<product id=\"" + Narrow(product.wstrProductID) + "\">\n";
        for (const FeatureF_C& feature : product.vecFeatures) {
            str += "\t\t<feature id=\"" + Unsigned(feature.iFeatureID) + "\" customized=\"true\">\n";
            for (const ComponentF_C& c : feature.vecComponents)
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

// The same mapping in a form the store never writes (no declaration, one
// line, other attribute order).
inline std::string ForeignMapping(const ProductF_CList& vecMapping) {
    std::string str = "<meta>";
    for (const ProductF_C& product : vecMapping) {
        str += "<product id=\"" + Narrow(product.wstrProductID) + "\">";
        for (const FeatureF_C& feature : product.vecFeatures) {
            str += "<feature id=\"" + std::to_string(feature.iFeatureID) + "\">";
            for (const ComponentF_C& c : feature.vecComponents)
                str += "<component type=\"" + std::to_string(c.iType) + "\" class=\"" + std::to_string(c.iClass) +
                       "\" lang=\"" + std::to_string(c.iLanguage) + "\" plat=\"" + std::to_string(c.iPlatform) +
                       "\" region=\"" + std::to_string(c.iRegion) + "\" oem=\"" + std::to_string(c.iOem) + "\"" +
                       (c.bOptional ? " optional=\"TRUE\"" : "") + "/>";
            str += "</feature>";
        }
        str += "</product>";
    }
    return str + "</meta>";
}

inline std::string Element(const std::string& strName, const std::string& strText) {
    return "<" + strName + ">" + strText + "</" + strName + ">";
}
inline std::string CopyText(const char* pszTag, const ComponentProperty& copy) {
    return std::string("<") + pszTag + ">" + Element("component_property.method", std::to_string(copy.method)) +
           Element("component_property.priority", std::to_string(copy.priority)) +
           Element("component_property.wstrWorkingFolder", Narrow(copy.wstrWorkingFolder)) +
           Element("component_property.wstrFilePath", Narrow(copy.wstrFilePath)) +
           Element("component_property.wstrFileName", Narrow(copy.wstrFileName)) +
           Element("component_property.version", Narrow(copy.version)) +
           Element("component_property.createTime", std::to_string(copy.createTime)) + "</" + pszTag + ">";
}
// "component_info.cfg" as the store writes it (ASCII texts without markup).
inline std::string ComponentInfoText(const ComponentInfoMap& mapLists) {
    std::string str = std::string(kStoreDecl) + "<state>";
    for (const auto& entry : mapLists) {
        str += "<components id='" + std::to_string(entry.first) + "'>";
        for (const ComponentInfo& info : entry.second)
            str += "<item>" + Element("component_info.bInstalled", info.bInstalled ? "1" : "0") +
                   Element("component_info.auKlass", std::to_string(info.auKlass)) +
                   Element("component_info.auType", std::to_string(info.auType)) +
                   Element("component_info.auLanguage", std::to_string(info.auLanguage)) +
                   Element("component_info.auPlatform", std::to_string(info.auPlatform)) +
                   Element("component_info.auRegion", std::to_string(info.auRegion)) +
                   Element("component_info.auOem", std::to_string(info.auOem)) +
                   Element("component_info.orvaModuleID", std::to_string(info.orvaModuleID)) +
                   Element("component_info.orvaType", std::to_string(info.orvaType)) +
                   Element("component_info.status", std::to_string(info.status)) +
                   CopyText("component_info.current", info.current) + CopyText("component_info.latest", info.latest) +
                   "</item>";
        str += "</components>";
    }
    return str + "</state>";
}

// ---- records ----

inline ComponentF_C Mapped(int32_t iClass, int32_t iType, int32_t iLanguage = 0, int32_t iPlatform = 0) {
    ComponentF_C component;
    component.iClass = iClass;
    component.iType = iType;
    component.iLanguage = iLanguage;
    component.iPlatform = iPlatform;
    return component;
}
inline FeatureF_C MappedFeature(int32_t iFeatureID, std::vector<ComponentF_C> vecComponents, int32_t iStatus = 3) {
    return FeatureF_C{iFeatureID, iStatus, std::move(vecComponents)};
}

// An installed component record with a current copy (and status 1).
inline ComponentInfo Installed(int32_t iClass, int32_t iType, const std::u16string& wstrVersion, int64_t llTime,
                               const std::u16string& wstrFilePath, const std::u16string& wstrWorkingFolder = u"") {
    ComponentInfo info;
    info.bInstalled = true;
    info.auKlass = iClass;
    info.auType = iType;
    info.orvaModuleID = 9;
    info.current.wstrWorkingFolder = wstrWorkingFolder;
    info.current.wstrFilePath = wstrFilePath;
    info.current.wstrFileName = u"file.bin";
    info.current.version = wstrVersion;
    info.current.createTime = llTime;
    return info;
}

// ---- message values of feature commands ----

inline void ProductValue(ORVA_DataHandleWrapper& value, const ProductFS& product) {
    CreateMsg(value, 0);
    ASSERT_EQ(WriteProductStatusMessage(value, product), kOk);
}
inline void ComponentValue(ORVA_DataHandleWrapper& value, int32_t iComponentsID, const ComponentInfoList& list) {
    CreateMsg(value, 0);
    ASSERT_GE(ORVA_Msg_PutInt32(value.m_hData, kFieldComponentsID, iComponentsID), 0);
    ASSERT_EQ(WriteComponentInfoList(value, list), kOk);
}
inline void PutText(ORVA_DataHandleWrapper& value, uint32_t uiFieldID, const std::string& str) {
    const std::u16string wstr(str.begin(), str.end());
    ASSERT_GE(ORVA_Msg_PutWString(value.m_hData, uiFieldID, wstr.data(), static_cast<uint32_t>(wstr.size())), 0);
}

// A caller context record naming the product.
inline ORVA_Context ContextOf(const std::u16string& wstrProductID) {
    ORVA_Context context{};
    std::memcpy(context.szContextID, "CTX-F", 5);
    std::memcpy(context.wszProductID, wstrProductID.data(), wstrProductID.size() * sizeof(char16_t));
    return context;
}

// A batch for manager 7 with a caller context, built command by command.
class FeatureBatch {
public:
    explicit FeatureBatch(const std::u16string& wstrProductID = u"")
        : m_Batch(kFeatureManager), m_Context(ContextOf(wstrProductID)) {}

    FeatureBatch& Complex(int32_t iType, uint32_t uiID, const ORVA_DataHandleWrapper& value) {
        EXPECT_EQ(m_Batch.AddComplexCommand(iType, uiID, value), kOk);
        return *this;
    }
    FeatureBatch& Empty(int32_t iType, uint32_t uiID) {
        ORVA_DataHandleWrapper value;
        CreateMsg(value, 0);
        return Complex(iType, uiID, value);
    }
    FeatureBatch& Text(int32_t iType, uint32_t uiID, const std::u16string& wstrValue) {
        EXPECT_EQ(m_Batch.AddTextCommand(iType, uiID, wstrValue), kOk);
        return *this;
    }
    // The batch message (manager 7, the context, the commands) in wrapper.
    void Encode(ORVA_DataHandleWrapper& wrapper, uint32_t uiManagerID = kFeatureManager) const {
        ORVA_DataHandleWrapper batch;
        ASSERT_EQ(ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_BATCH, &batch.m_hData), 0);
        ASSERT_GE(ORVA_Msg_PutUInt32(batch.m_hData, ID_DATA_CONFIG_MANAGER_ID, uiManagerID), 0);
        ASSERT_GE(PutOrvaContextGroup(batch.m_hData, ID_GROUP_BATCH_CONTEXT, m_Context), 0);
        for (const auto& entry : m_Batch.GetCommands()) {
            ORVA_DataHandleWrapper group;
            ASSERT_EQ(ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_COMMAND, &group.m_hData), 0);
            ASSERT_GE(entry.second->WriteTo(group), 0);
            ASSERT_GE(ORVA_Msg_PutData(batch.m_hData, group.m_hData), 0);
        }
        if (wrapper.m_hData.ullRef != 0) ORVA_Msg_DestroyDataHandle(&wrapper.m_hData);
        wrapper.m_hData = batch.m_hData;
        batch.m_hData = MsgDataHandle{};
    }

private:
    CConfigBatchCommands m_Batch;
    ORVA_Context m_Context;
};

// The message a reply's command carries as its complex value, read from the
// reply batch itself (into out): the command group of that configuration ID,
// its value message, and the nested message the value names. Read this way
// because the model hands out no value of a failed command. false when the
// reply has no such command or no message value.
inline bool ReplyValue(const ORVA_DataHandleWrapper& reply, uint32_t uiConfigID, ORVA_DataHandleWrapper& out) {
    uint32_t uiGroups = 0;
    if (ORVA_Msg_GetSizeOf(reply.m_hData, ID_GROUP_CONFIG_COMMAND, &uiGroups) < 0) return false;
    for (uint32_t i = 0; i < uiGroups; ++i) {
        ORVA_DataHandleWrapper group;
        CreateMsg(group, 0);
        if (ORVA_Msg_ReadDataAt(reply.m_hData, ID_GROUP_CONFIG_COMMAND, i, &group.m_hData) < 0) return false;
        uint32_t uiID = 0;
        if (ORVA_Msg_GetUInt32At(group.m_hData, ID_DATA_CONFIG_ID, 0, &uiID) < 0 || uiID != uiConfigID) continue;
        ORVA_DataHandleWrapper value;
        CreateMsg(value, 0);
        uint32_t uiNested = 0;
        if (ORVA_Msg_ReadDataAt(group.m_hData, ID_DATA_CONFIG_VALUE, 0, &value.m_hData) < 0 ||
            ORVA_Msg_GetUInt32At(value.m_hData, ID_DATA_CONFIG_VALUE, 0, &uiNested) < 0)
            return false;
        CreateMsg(out, 0);
        return ORVA_Msg_ReadDataAt(value.m_hData, uiNested, 0, &out.m_hData) >= 0;
    }
    return false;
}
inline ProductFS ReplyProduct(const ORVA_DataHandleWrapper& reply) {
    ORVA_DataHandleWrapper value;
    ProductFS product{u"<no reply>", {}};
    if (ReplyValue(reply, ORVA_CFG_ID_PRODUCT_FS, value) && !ReadProductStatusMessage(value, product))
        product.wstrProductID = u"<no product>";
    return product;
}
inline ComponentInfoList ReplyComponents(const ORVA_DataHandleWrapper& reply) {
    ORVA_DataHandleWrapper value;
    ComponentInfoList list;
    if (!ReplyValue(reply, ORVA_CFG_ID_COMPONENT_INFO, value) || !ReadComponentInfoList(value, list))
        ADD_FAILURE() << "no component list in the reply";
    return list;
}
inline ProductF_CList ReplyMapping(const ORVA_DataHandleWrapper& reply) {
    ORVA_DataHandleWrapper value;
    ProductF_CList mapping;
    if (!ReplyValue(reply, ORVA_CFG_ID_FEATURE_MAPPING, value) || !ReadMappingMessage(value, mapping))
        ADD_FAILURE() << "no mapping in the reply";
    return mapping;
}
// The number of fields of a reply command's message (0: an empty message;
// 0xFFFFFFFF: no such command or no message).
inline uint32_t ReplyFieldCount(const ORVA_DataHandleWrapper& reply, uint32_t uiConfigID) {
    ORVA_DataHandleWrapper value;
    uint32_t uiCount = 0xFFFFFFFF;
    if (!ReplyValue(reply, uiConfigID, value) || ORVA_Msg_GetFieldCount(value.m_hData, &uiCount) < 0)
        return 0xFFFFFFFF;
    return uiCount;
}

// An import (0x70010) or export (0x70011) request for manager 7 with a
// folder and, unless bNoScope, the feature scope.
inline void FolderRequest(ORVA_DataHandleWrapper& request, uint32_t uiNameID, const std::filesystem::path& folder,
                          bool bScope = false, int32_t iScope = 0) {
    CreateMsg(request, uiNameID);
    const std::u16string wstrFolder = TestWorkDir::ToU16(folder.string());
    ASSERT_GE(ORVA_Msg_PutWString(request.m_hData, 0x7000D, wstrFolder.data(), static_cast<uint32_t>(wstrFolder.size())),
              0);
    ASSERT_GE(ORVA_Msg_PutUInt32(request.m_hData, 0x70003, kFeatureManager), 0);
    if (bScope) {
        ASSERT_GE(ORVA_Msg_PutInt32(request.m_hData, kFieldFeatureScope, iScope), 0);
    }
}

// The files of a folder (not its sub-folders, not the hidden lock files),
// sorted.
inline std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> vec;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string strName = entry.path().filename().string();
        if (entry.is_regular_file() && strName[0] != '.') vec.push_back(strName);
    }
    std::sort(vec.begin(), vec.end());
    return vec;
}

// The file still holds exactly strBytes; on failure says what it holds now
// (decrypted), not the cipher bytes.
inline ::testing::AssertionResult SameBytes(const std::filesystem::path& path, const std::string& strBytes) {
    if (!std::filesystem::exists(path)) return ::testing::AssertionFailure() << path.filename().string() << " is gone";
    const std::string strNow = RawBytes(path);
    if (strNow == strBytes) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path.filename().string() << " changed (" << strBytes.size() << " -> "
                                         << strNow.size() << " bytes), now: " << ReadDecrypted(path);
}

// The scan option domain's stand-in: ready, and every import and export
// succeeds.
inline int32_t ScanDomain(uint32_t nFuncID, void*, void*) {
    switch (nFuncID) {
    case 0x21600001:
        return kReady;
    case 0x2014:
        return kImported;
    case 0x2015:
        return kExported;
    default:
        return kNotThisDomain;
    }
}

class FeatureEndToEndTest : public ::testing::Test {
protected:
    FeatureEndToEndTest() : m_spScan(std::make_shared<CFunctionInterface>(5, 53, ScanDomain)) {
        m_Capture.SetLevel(LOG_MODULE_CCR, 5);
        EXPECT_EQ(m_Host.RegisterInterface(5, 53, m_spScan), kOk);
        WriteMapping(m_Dir.Path(), {{kProductClassItem, "General\\ORVA_CFG_PRODUCT_CLASS"}});
        WriteSystemClass("7");
        std::filesystem::create_directory(InstallDir());
        const char* pszOld = std::getenv("ORVA_INSTALL_DIR");
        m_bHadInstallDir = pszOld != nullptr;
        if (m_bHadInstallDir) m_strOldInstallDir = pszOld;
        ::setenv("ORVA_INSTALL_DIR", InstallDir().string().c_str(), 1);
    }
    ~FeatureEndToEndTest() override {
        m_Host.UnloadPlugin();
        EXPECT_EQ(m_Host.OutstandingTotal(), 0u);
        if (m_bHadInstallDir)
            ::setenv("ORVA_INSTALL_DIR", m_strOldInstallDir.c_str(), 1);
        else
            ::unsetenv("ORVA_INSTALL_DIR");
    }

    std::filesystem::path Live(const char* pszName) const { return m_Dir / pszName; }
    std::filesystem::path Backup(const char* pszName) const { return m_Dir / "backup" / "5" / pszName; }
    std::filesystem::path InstallDir() const { return m_Dir / "install"; }
    std::u16string WInstallDir() const { return TestWorkDir::ToU16(InstallDir().string()); }

    // The system configuration: the product class item with strValue, or
    // (null) a document without it.
    void WriteSystemClass(const char* pszValue) {
        if (pszValue == nullptr)
            WriteEncrypted(Live("system_config.cfg"), StoreText({{"General", {{"ORVA_CFG_NAME", "alpha"}}}}));
        else
            WriteEncrypted(Live("system_config.cfg"), StoreText({{"General", {{"ORVA_CFG_PRODUCT_CLASS", pszValue}}}}));
    }
    // The live feature files, in forms the store never writes.
    void WriteLive(const ProductFSList& vecProducts, const ProductF_CList* pMapping) {
        WriteEncrypted(Live("product_fs.cfg"), ForeignProductFs(vecProducts));
        if (pMapping != nullptr) WriteEncrypted(Live("feature_component_mapping.cfg"), ForeignMapping(*pMapping));
    }

    // Loads and starts the plug-in; the events of the start are dropped.
    void Start(int32_t iExpectedRegistration = kOk) {
        ASSERT_EQ(m_Host.LoadPlugin(CCR_PLUGIN_PATH), kOk) << m_Host.LoadError();
        PluginLifecycleReport report;
        const int32_t iStart = m_Host.Start(&report, true);
        ASSERT_EQ(report.ResultOf(EPluginStep::Initialize), kReady);
        EXPECT_EQ(report.ResultOf(EPluginStep::RegisterManagers), iExpectedRegistration);
        EXPECT_EQ(iStart, iExpectedRegistration < 0 ? iExpectedRegistration : kOk);
        m_Host.Events().Clear();
    }
    void Restart(int32_t iExpectedRegistration = kOk) {
        m_Host.UnloadPlugin();
        Start(iExpectedRegistration);
    }

    int32_t Send(uint32_t nFuncID, const FeatureBatch& batch, ORVA_DataHandleWrapper& reply) {
        ORVA_DataHandleWrapper request;
        batch.Encode(request);
        return SendMessage(nFuncID, request, reply);
    }
    int32_t SendMessage(uint32_t nFuncID, const ORVA_DataHandleWrapper& request, ORVA_DataHandleWrapper& reply,
                        const ORVA_Context& context = ORVA_Context{}) {
        return m_Host.Commands().SendCommand(nFuncID, context, request.m_hData, &reply.m_hData);
    }
    // Calls the plug-in's interface (5, uiInterfaceID) the way a module of
    // the platform does: obtained from the host, called through it,
    // released.
    int32_t CallInterface(uint32_t uiInterfaceID, uint32_t nFuncID, void* pInput, void* pOutput) {
        ICommonPluginInterface* pInterface = m_Host.GetInterface(MakeInterfaceKey(5, uiInterfaceID));
        if (pInterface == nullptr) return static_cast<int32_t>(0xE0FF0010);
        const int32_t iRetCode = m_Host.CallFunc(pInterface, nFuncID, pInput, pOutput);
        m_Host.ReleaseInterface(pInterface);
        return iRetCode;
    }
    int32_t Readiness() { return CallInterface(55, 0x21600001, nullptr, nullptr); }

    // The product's features of status 0 or 2, as a get through the host
    // answers them.
    ProductFS GetProduct(const std::u16string& wstrProductID) {
        ORVA_DataHandleWrapper reply;
        EXPECT_EQ(Send(0x2011, FeatureBatch(wstrProductID).Empty(CFG_CMD_GET, ORVA_CFG_ID_PRODUCT_FS), reply), kOk);
        return ReplyProduct(reply);
    }
    // The component list iComponentsID through the host; *piResult the
    // command's result.
    ComponentInfoList GetComponents(int32_t iComponentsID, int32_t* piResult = nullptr) {
        ORVA_DataHandleWrapper query, reply;
        ComponentValue(query, iComponentsID, {});
        EXPECT_EQ(Send(0x2011, FeatureBatch().Complex(CFG_CMD_GET, ORVA_CFG_ID_COMPONENT_INFO, query), reply), kOk);
        const int32_t iResult = Reply(reply).Result(ORVA_CFG_ID_COMPONENT_INFO);
        if (piResult != nullptr) *piResult = iResult;
        if (iResult < 0) return {};
        return ReplyComponents(reply);
    }

    TestWorkDir m_Dir;
    LogCapture m_Capture;
    std::shared_ptr<CFunctionInterface> m_spScan;
    CPluginHost m_Host;
    bool m_bHadInstallDir = false;
    std::string m_strOldInstallDir;
};

} // namespace feature_e2e

#endif // ORVA_FEATURE_END_TO_END_SUPPORT_H
