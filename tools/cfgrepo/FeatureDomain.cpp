// FeatureDomain.cpp - the product feature domain (see FeatureDomain.h).
#include "FeatureDomain.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <functional>
#include <map>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "BatchRun.h"
#include "CfgFileReader.h"
#include "LogCapture.h"
#include "OrvaResult.h"
#include "ToolText.h"
#include "feature/ComponentInfoManager.h"
#include "feature/ComponentInfoMessage.h"
#include "feature/FeatureConfigCmdHandler.h"
#include "feature/FeatureConfigHandler.h"
#include "feature/FeatureConfigManager.h"
#include "feature/FeatureMapping.h"
#include "feature/FeatureMappingMessage.h"
#include "feature/ProductDescriptor.h"
#include "feature/ProductStatusMessage.h"
#include "model/CConfigBatchCommands.h"
#include "model/CConfigValue.h"
#include "module/ConfigRepositoryIds.h"
#include "util_TextConvert.h"

namespace cfgrepo {

namespace {

// Reads the three product feature store files into typed lists, table rows, text and JSON, and
// exchanges component lists and the feature mapping with the feature manager over a plug-in
// session. A file passes through ReadPlain and a parser silenced by CQuietParse; ReadStore then
// flattens the result into rows of four cells, from which TreeText rebuilds the records.
// RecordFields serves both directions and keeps them in step. Commands go through
// SendFeatureCommand, which fills a FeatureReply with the batch's result, the command's result,
// the answer message and the events that followed.
constexpr const char* kUnreadableDetail = "cannot be read or decrypted";

// The decrypted text of folder/file: Read, Missing or Unreadable (the read
// or the decryption failed).
[[nodiscard]] EStoreState ReadPlain(const std::string& strFolder, const char* pszFile, std::string& strPlain,
                                    std::string& strDetail) {
    // With an error code passed in, a failed lookup returns false instead of throwing, and so ends
    // as Missing.
    std::error_code ec;
    // A folder of that name is no store file, as for the other domains.
    if (!std::filesystem::is_regular_file(std::filesystem::path(strFolder) / pszFile, ec)) return EStoreState::Missing;
    const CfgReadResult eRead = CfgFileReader::Read(WideOf(strFolder + "/" + pszFile), strPlain);
    // The file can disappear between the check above and the read; that is still Missing, not
    // Unreadable.
    if (eRead == CfgReadResult::NotFound) return EStoreState::Missing;
    if (eRead != CfgReadResult::Ok) {
        strDetail = kUnreadableDetail;
        return EStoreState::Unreadable;
    }
    return EStoreState::Read;
}

// Holds back the records of the plug-in's parsers while the tool reads a
// file with them: the tool's look at a file is not the plug-in at work, and
// its records ("... loading failed." of the parsing store below, the traces,
// the whole "New xml = " text) would read as the plug-in's in the log.
// The log library has one override of levels and handle per process (the
// capture); the tool reads on one thread and sets none of its own.
class CQuietParse {
public:
    CQuietParse() {
        m_Capture.SetDefaultLevel(0);
        m_Capture.SetHandleNull(true);  // also the records written without the level gate
    }
    CQuietParse(const CQuietParse&) = delete;
    CQuietParse& operator=(const CQuietParse&) = delete;

private:
    // Held as a member so that the quiet is tied to the scope of one CQuietParse. No function here
    // declares a second one while its own lives.
    LogCapture m_Capture;
};

// The store that parses "product_fs.cfg" texts for the tool. Its folder is a
// text no caller names (one NUL character, which the operating-system layer
// refuses as a path): it has no own file, so neither its construction - which
// tries to load its own files - nor a parse touches anything on disk. Made
// once per run; the tool reads on one thread. REQUIRES: a CQuietParse lives.
FeatureConfigManager& StatusParser() {
    // Built on the first call and not at program start, which is what lets the caller's
    // CQuietParse cover the constructor too.
    static FeatureConfigManager s_Parser(std::u16string(1, u'\0'));
    return s_Parser;
}

// ---- component records as rows: one row per member, in the file's order ----

struct RecordField {
    // Serves as the field cell of a row and as the key by which TreeText finds the text again, so
    // a name may occur only once in the table.
    std::string strName;
    // fnGet and fnSet must undo each other: ReadStore writes the text of the first into a cell,
    // and TreeText feeds that cell to the second.
    std::function<std::string(const ComponentInfo&)> fnGet;
    std::function<void(ComponentInfo&, const std::string&)> fnSet;
};

template <typename T>
void ParseNumber(const std::string& str, T& value) {
    // The texts are the tool's own decimal rows; one that does not read
    // leaves the member as it is.
    T parsed{};
    // The result goes to a local first. An empty text, or a number too large for T, sets ec, and
    // the member keeps the value it had.
    if (std::from_chars(str.data(), str.data() + str.size(), parsed).ec == std::errc()) value = parsed;
}

// T is deduced from the member pointer, so ParseNumber checks the range of the member's own type.
template <typename T>
RecordField NumberField(std::string strName, T ComponentInfo::*pMember) {
    return {std::move(strName), [pMember](const ComponentInfo& info) { return std::to_string(info.*pMember); },
            [pMember](ComponentInfo& info, const std::string& str) { ParseNumber(str, info.*pMember); }};
}

// Two member pointers are applied in turn: pCopy selects the current or the latest copy inside the
// record, then pMember the number inside that copy.
template <typename T>
RecordField CopyNumberField(std::string strName, ComponentProperty ComponentInfo::*pCopy,
                            T ComponentProperty::*pMember) {
    return {std::move(strName),
            [pCopy, pMember](const ComponentInfo& info) { return std::to_string(info.*pCopy.*pMember); },
            [pCopy, pMember](ComponentInfo& info, const std::string& str) { ParseNumber(str, info.*pCopy.*pMember); }};
}

// The record holds UTF-16 and the rows hold UTF-8, so the text is converted in both directions.
RecordField CopyTextField(std::string strName, ComponentProperty ComponentInfo::*pCopy,
                          std::u16string ComponentProperty::*pMember) {
    return {std::move(strName), [pCopy, pMember](const ComponentInfo& info) { return Utf8(info.*pCopy.*pMember); },
            [pCopy, pMember](ComponentInfo& info, const std::string& str) { info.*pCopy.*pMember = WideOf(str); }};
}

const std::vector<RecordField>& RecordFields() {
    // Ten members of the record itself, then seven for each of its two copies: one record makes 10
    // + 2 * 7 = 24 rows. The order here is the order of the rows. A member without an entry would
    // be absent from the rows and show its default in TreeText.
    static const std::vector<RecordField> s_Fields = [] {
        std::vector<RecordField> vec = {
            {"bInstalled", [](const ComponentInfo& info) { return std::string(info.bInstalled ? "1" : "0"); },
             [](ComponentInfo& info, const std::string& str) { info.bInstalled = str == "1"; }},
            NumberField("auKlass", &ComponentInfo::auKlass),
            NumberField("auType", &ComponentInfo::auType),
            NumberField("auLanguage", &ComponentInfo::auLanguage),
            NumberField("auPlatform", &ComponentInfo::auPlatform),
            NumberField("auRegion", &ComponentInfo::auRegion),
            NumberField("auOem", &ComponentInfo::auOem),
            NumberField("orvaModuleID", &ComponentInfo::orvaModuleID),
            NumberField("orvaType", &ComponentInfo::orvaType),
            NumberField("status", &ComponentInfo::status),
        };
        // The prefix keeps the names of the two copies apart, as in "current.method" and
        // "latest.method".
        for (const auto& copy : {std::make_pair(std::string("current."), &ComponentInfo::current),
                                 std::make_pair(std::string("latest."), &ComponentInfo::latest)}) {
            const std::string& p = copy.first;
            vec.push_back(CopyNumberField(p + "method", copy.second, &ComponentProperty::method));
            vec.push_back(CopyNumberField(p + "priority", copy.second, &ComponentProperty::priority));
            vec.push_back(CopyTextField(p + "wstrWorkingFolder", copy.second, &ComponentProperty::wstrWorkingFolder));
            vec.push_back(CopyTextField(p + "wstrFilePath", copy.second, &ComponentProperty::wstrFilePath));
            vec.push_back(CopyTextField(p + "wstrFileName", copy.second, &ComponentProperty::wstrFileName));
            vec.push_back(CopyTextField(p + "version", copy.second, &ComponentProperty::version));
            vec.push_back(CopyNumberField(p + "createTime", copy.second, &ComponentProperty::createTime));
        }
        return vec;
    }();
    return s_Fields;
}

// TreeText recognises list rows by the five characters "list ", so this prefix and that comparison
// must change together.
std::string ListRecord(int32_t iListID) { return "list " + std::to_string(iListID); }

// Never empty, which leaves the empty field cell free to mark a product without features.
std::string FeatureField(int32_t iFeatureID) { return "feature " + std::to_string(iFeatureID); }

// Joins the descriptors with commas, for example "c1t2l0p0r0o0, c3t4l0p0r0o0 (optional)". A
// feature without components gives an empty text, which TreeText turns into "no components".
std::string ComponentsText(const FeatureF_C& feature) {
    std::string str;
    for (const ComponentF_C& c : feature.vecComponents)
        str += (str.empty() ? "" : ", ") + ComponentDescriptor(c) + (c.bOptional ? " (optional)" : "");
    return str;
}

// pszName brings its own padding: "current  " and "latest   " are both nine characters long, so
// the two lines of a record stay aligned.
std::string CopyText(const char* pszName, const ComponentProperty& copy) {
    return std::string("    ") + pszName + "version " + Quoted(Utf8(copy.version)) + "  folder " +
           Quoted(Utf8(copy.wstrWorkingFolder)) + "  path " + Quoted(Utf8(copy.wstrFilePath)) + "  file " +
           Quoted(Utf8(copy.wstrFileName)) + "  method " + std::to_string(copy.method) + "  priority " +
           std::to_string(copy.priority) + "  created " + std::to_string(copy.createTime) + "\n";
}

nlohmann::json CopyJson(const ComponentProperty& copy) {
    return {{"method", copy.method},
            {"priority", copy.priority},
            {"wstrWorkingFolder", Utf8(copy.wstrWorkingFolder)},
            {"wstrFilePath", Utf8(copy.wstrFilePath)},
            {"wstrFileName", Utf8(copy.wstrFileName)},
            {"version", Utf8(copy.version)},
            {"createTime", copy.createTime}};
}

// Holds no data of its own: ReadStore builds a new snapshot on each call, and TreeText works from
// nothing but the snapshot it is given.
class CFeatureDomain final : public IConfigDomain {
public:
    std::string Name() const override { return "feature"; }
    std::string Title() const override { return "product features"; }
    uint32_t ManagerID() const override { return ORVA_MANAGER_FEATURE_CONFIG; }
    // The same number stands in the interface key of QueryProductClass; the two have to agree.
    uint32_t InterfaceID() const override { return 55; }
    uint32_t EventID() const override { return ORVA_EVENT_FEATURE_CONFIG_CHANGED; }
    std::vector<std::string> StoreFiles() const override {
        // ReadStore branches on these same three names. A file added here without a branch there
        // would yield a snapshot with no rows and an unset state.
        return {kProductFsFile, kFeatureMappingFile, kComponentInfoFile};
    }
    // The order is fixed by use: TreeText picks the record, id and field cells by their index 0, 1
    // and 2.
    std::vector<std::string> Columns() const override { return {"record", "id", "field", "value"}; }

    StoreSnapshot ReadStore(const std::string& strFolder, const std::string& strFile) const override {
        // For a missing or unreadable file the readers below hand back an empty list, so no row is
        // added and only the state and its detail tell what happened.
        StoreSnapshot snapshot;
        auto row = [&snapshot](std::string strRecord, std::string strID, std::string strField, std::string strValue) {
            StoreRow r;
            r.vecCells = {std::move(strRecord), std::move(strID), std::move(strField), std::move(strValue)};
            snapshot.vecRows.push_back(std::move(r));
        };
        if (strFile == kProductFsFile) {
            ProductFSList vecProducts;
            snapshot.eState = ReadProductStatusFile(strFolder, vecProducts, snapshot.strDetail);
            for (const ProductFS& product : vecProducts) {
                // Without this placeholder a product that has no features would produce no row and
                // disappear from the output. The empty field cell makes TreeText print "no
                // features".
                if (product.vecFeatures.empty()) row("product", Utf8(product.wstrProductID), "", "");
                for (const FeatureStatus& f : product.vecFeatures)
                    row("product", Utf8(product.wstrProductID), FeatureField(f.iFeatureID), std::to_string(f.iStatus));
            }
        } else if (strFile == kFeatureMappingFile) {
            ProductF_CList vecMapping;
            snapshot.eState = ReadMappingFile(strFolder, vecMapping, snapshot.strDetail);
            // Same shape as the status rows, but the value cell lists the components of the
            // feature instead of a status number.
            for (const ProductF_C& product : vecMapping) {
                if (product.vecFeatures.empty()) row("mapping", Utf8(product.wstrProductID), "", "");
                for (const FeatureF_C& f : product.vecFeatures)
                    row("mapping", Utf8(product.wstrProductID), FeatureField(f.iFeatureID), ComponentsText(f));
            }
        } else if (strFile == kComponentInfoFile) {
            ComponentInfoMap mapLists;
            snapshot.eState = ReadComponentInfoFile(strFolder, mapLists, snapshot.strDetail);
            // One row per field of each record, all rows of a record side by side, as TreeText
            // needs them. Positions count from 1: a list of two records gives 48 rows, 24 with the
            // id "#1" and 24 with "#2". An empty list gives none.
            for (const auto& list : mapLists)
                for (size_t i = 0; i < list.second.size(); ++i)
                    for (const RecordField& field : RecordFields())
                        row(ListRecord(list.first), "#" + std::to_string(i + 1), field.strName,
                            field.fnGet(list.second[i]));
        }
        return snapshot;
    }

    // Nothing of this domain is password-bearing.
    bool IsSecretPath(const std::u16string& wstrPath) const override {
        (void)wstrPath;
        return false;
    }

    // Walks the rows once. Product and mapping rows are printed as they come; the rows of a
    // component record are collected in mapRecord and printed by flushRecord when the record or
    // the group changes. This relies on the rows of one record being adjacent, as ReadStore writes
    // them.
    std::string TreeText(const StoreSnapshot& snapshot) const override {
        std::string str;
        std::string strLastGroup;
        // The records of a component list, gathered until the next one.
        std::map<std::string, std::string> mapRecord;
        std::string strRecordID;
        auto flushRecord = [&]() {
            // The lambda is called at every change of record or group, also when nothing was
            // gathered or the record has just been printed; an empty map makes such a call do
            // nothing.
            if (mapRecord.empty()) return;
            ComponentInfo info;
            // Turns the texts back into a typed record so that ComponentRecordText can format it.
            // A field with no row keeps the default of ComponentInfo.
            for (const RecordField& field : RecordFields()) {
                auto it = mapRecord.find(field.strName);
                if (it != mapRecord.end()) field.fnSet(info, it->second);
            }
            size_t uiPosition = 0;
            // Skips the "#", so "#12" gives 12. The map holds something only after a list row has
            // set strRecordID, so the id is not empty here.
            ParseNumber(strRecordID.substr(1), uiPosition);
            std::string strRecord = ComponentRecordText(uiPosition, info);
            // Indented below its list.
            for (size_t uiStart = 0; uiStart < strRecord.size();) {
                // Each line of the record gets four more spaces. After the final newline uiStart
                // equals the size and the loop ends, so no blank line is added.
                const size_t uiEnd = strRecord.find('\n', uiStart);
                str += "    " + strRecord.substr(uiStart, uiEnd - uiStart) + "\n";
                uiStart = uiEnd == std::string::npos ? strRecord.size() : uiEnd + 1;
            }
            // Marks the record as printed, and keeps its fields from leaking into the next one.
            mapRecord.clear();
        };
        for (const StoreRow& row : snapshot.vecRows) {
            const std::string& strRecord = row.vecCells[0];
            const std::string& strID = row.vecCells[1];
            const bool bList = strRecord.compare(0, 5, "list ") == 0;
            // Lists are grouped by the record cell, such as "list 0"; all other rows by the
            // product ID in the id cell.
            const std::string strGroup = bList ? strRecord : "product " + Quoted(strID);
            // Has to run before strRecordID takes the new id further down, because flushRecord
            // reads the old one from it.
            if (bList && strID != strRecordID) flushRecord();
            if (strGroup != strLastGroup) {
                // Needed besides the flush above: when list 0 holds only "#1" and the next list
                // starts with "#1" too, the id does not change but the group does. It must also
                // precede the new heading, or the record would be printed under the wrong list.
                flushRecord();
                str += "  " + strGroup +
                       (bList ? std::string() : " (class " + std::to_string(ProductClassOf(WideOf(strID))) + ")") +
                       (row.vecCells[2].empty() ? ": no features" : "") + "\n";
                strLastGroup = strGroup;
            }
            if (bList) {
                strRecordID = strID;
                mapRecord[row.vecCells[2]] = row.Value();
            } else if (!row.vecCells[2].empty()) {
                // The placeholder row of an empty product does not get here, as its heading
                // already says "no features". A "product" row shows a status number, a "mapping"
                // row its component text.
                str += "    " + row.vecCells[2] +
                       (strRecord == "product"
                            ? " = status " + row.Value()
                            : ": " + (row.Value().empty() ? std::string("no components") : row.Value())) +
                       "\n";
            }
        }
        // No later row follows the last record to trigger its printing.
        flushRecord();
        return str;
    }
};

} // namespace

CFGREPO_REGISTER_DOMAIN(CFeatureDomain)

EStoreState ReadProductStatusFile(const std::string& strFolder, ProductFSList& vecProducts, std::string& strDetail) {
    // Emptied before anything can fail, so the caller finds no products after any result other
    // than Read.
    vecProducts.clear();
    std::string strPlain;
    const EStoreState eState = ReadPlain(strFolder, kProductFsFile, strPlain, strDetail);
    if (eState != EStoreState::Read) return eState;
    std::u16string wstrText;
    // The parser leaves the list as it was when the text is no document of
    // this file, and replaces it (with no product, for a root without any)
    // when it is one; a product ID the reader can never produce (U+FFFF: it
    // maps such a character to the text of its reference) tells the two
    // apart.
    ProductFSList vecRead(1);
    vecRead.front().wstrProductID = std::u16string(1, u'\xFFFF');
    // Must come before the first StatusParser call, whose constructor tries to load files and
    // writes records about it.
    const CQuietParse quiet;
    // The parser's own result is not needed: a failed conversion or a refused text both leave the
    // marker product in place, and the test below sees that.
    if (NarrowToWide(strPlain, wstrText, CP_UTF8) >= 0) (void)StatusParser().ParseXmlStr2ProductsFS(wstrText, vecRead);
    // The size is compared first because a valid document may leave the list empty, and front() on
    // an empty vector is undefined. Such a document counts as Read with no products.
    if (vecRead.size() == 1 && vecRead.front().wstrProductID == std::u16string(1, u'\xFFFF')) {
        strDetail = "wrong password or damaged file (not a product feature status document)";
        return EStoreState::Unreadable;
    }
    vecProducts = std::move(vecRead);
    return EStoreState::Read;
}

EStoreState ReadMappingFile(const std::string& strFolder, ProductF_CList& vecMapping, std::string& strDetail) {
    vecMapping.clear();
    std::string strPlain;
    const EStoreState eState = ReadPlain(strFolder, kFeatureMappingFile, strPlain, strDetail);
    if (eState != EStoreState::Read) return eState;
    std::u16string wstrText, wstrMerged;
    const CQuietParse quiet;
    // The conversion runs first, and a failure skips the parse. wstrMerged is only there to
    // satisfy the parser's signature; its content is not used.
    if (NarrowToWide(strPlain, wstrText, CP_UTF8) < 0 ||
        OrvaFailed(ParseProductsF_C(wstrText, vecMapping, wstrMerged))) {
        // The parser writes straight into the caller's list, so anything it added before failing
        // is dropped here.
        vecMapping.clear();
        strDetail = "wrong password or damaged file (not a ProductsF_C document)";
        return EStoreState::Unreadable;
    }
    return EStoreState::Read;
}

EStoreState ReadComponentInfoFile(const std::string& strFolder, ComponentInfoMap& mapLists, std::string& strDetail) {
    mapLists.clear();
    std::string strPlain;
    const EStoreState eState = ReadPlain(strFolder, kComponentInfoFile, strPlain, strDetail);
    if (eState != EStoreState::Read) return eState;
    const CQuietParse quiet;
    // Unlike the other two parsers this one takes the decrypted bytes as they are, so no
    // conversion to UTF-16 comes first.
    if (!ComponentInfoManager::ParseXmlStr2InfoState(strPlain, mapLists)) {
        mapLists.clear();
        strDetail = "wrong password or damaged file (not a component information document)";
        return EStoreState::Unreadable;
    }
    return EStoreState::Read;
}

// Each number follows the letter of its part, in a fixed order: class 1, type 2, language 3,
// platform 4, region 5 and OEM 6 give "c1t2l3p4r5o6".
std::string ComponentDescriptor(int32_t iClass, int32_t iType, int32_t iLanguage, int32_t iPlatform, int32_t iRegion,
                                int32_t iOem) {
    return "c" + std::to_string(iClass) + "t" + std::to_string(iType) + "l" + std::to_string(iLanguage) + "p" +
           std::to_string(iPlatform) + "r" + std::to_string(iRegion) + "o" + std::to_string(iOem);
}

std::string ComponentDescriptor(const ComponentF_C& c) {
    return ComponentDescriptor(c.iClass, c.iType, c.iLanguage, c.iPlatform, c.iRegion, c.iOem);
}

// Uses the plug-in's own ConvertProductID rather than a second parser for the ID. TreeText calls
// this for each product heading, outside any other CQuietParse, so the quiet is set up here.
int32_t ProductClassOf(const std::u16string& wstrProductID) {
    const CQuietParse quiet;
    ORVA_AUIdentifier identifier;
    ConvertProductID(wstrProductID, identifier);
    return identifier.iClass;
}

// Built from the typed record and not from the text rows, so numbers stay JSON numbers. The two
// copies become nested objects instead of prefixed names.
nlohmann::json ComponentRecordJson(const ComponentInfo& info) {
    return {{"bInstalled", info.bInstalled}, {"auKlass", info.auKlass},           {"auType", info.auType},
            {"auLanguage", info.auLanguage}, {"auPlatform", info.auPlatform},     {"auRegion", info.auRegion},
            {"auOem", info.auOem},           {"orvaModuleID", info.orvaModuleID}, {"orvaType", info.orvaType},
            {"status", info.status},         {"current", CopyJson(info.current)}, {"latest", CopyJson(info.latest)}};
}

// uiPosition counts from 1 and is only printed. The result is four lines, each ended by a newline;
// TreeText splits it at those newlines to indent it.
std::string ComponentRecordText(size_t uiPosition, const ComponentInfo& info) {
    std::string str = "#" + std::to_string(uiPosition) + "  class " + std::to_string(info.auKlass) + "  type " +
                      std::to_string(info.auType) + "  module " + std::to_string(info.orvaModuleID) + " (module type " +
                      std::to_string(info.orvaType) + ")  status " + std::to_string(info.status) + "  " +
                      (info.bInstalled ? "installed" : "not installed") + "\n";
    str += "    language " + std::to_string(info.auLanguage) + "  platform " + std::to_string(info.auPlatform) +
           "  region " + std::to_string(info.auRegion) + "  OEM " + std::to_string(info.auOem) + "\n";
    str += CopyText("current  ", info.current);
    str += CopyText("latest   ", info.latest);
    return str;
}

namespace {

// A component's optional flag, taken from the mapping of the file when its
// products, features and components stand in the same places (the mapping
// message does not carry the flag; the file's own mapping passes itself).
bool OptionalOf(const ProductF_CList& vecFile, size_t p, size_t f, size_t c, const ComponentF_C& component) {
    // The three tests run from the outside in, so each index is used only after its own level has
    // been checked. A place the file's mapping does not have counts as not optional.
    if (p >= vecFile.size() || f >= vecFile[p].vecFeatures.size() ||
        c >= vecFile[p].vecFeatures[f].vecComponents.size())
        return false;
    const ComponentF_C& held = vecFile[p].vecFeatures[f].vecComponents[c];
    // The same place can hold another component when the two mappings differ; comparing class and
    // type keeps its flag from being taken over.
    return held.iClass == component.iClass && held.iType == component.iType && held.bOptional;
}

// Returns a position counted from 1, with 0 for no match. With records of class and type (1,1),
// (2,3), (2,3), a component (2,3) gives 2, not 3. Language, platform, region and OEM play no part.
int InstalledPosition(const ComponentInfoList& list, const ComponentF_C& component) {
    // The matching takes the first record of the same class and type.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].auKlass == component.iClass && list[i].auType == component.iType) return static_cast<int>(i + 1);
    return 0;
}

} // namespace

// pInstalled selects between two forms. Null gives the bare mapping; a list adds the installed
// position, version, time and paths of each component and the status of each feature. vecFile is
// consulted for the optional flag only.
nlohmann::json MappingJson(const ProductF_CList& vecMapping, const ProductF_CList& vecFile,
                           const ComponentInfoList* pInstalled) {
    nlohmann::json jProducts = nlohmann::json::array();
    for (size_t p = 0; p < vecMapping.size(); ++p) {
        const ProductF_C& product = vecMapping[p];
        nlohmann::json jFeatures = nlohmann::json::array();
        for (size_t f = 0; f < product.vecFeatures.size(); ++f) {
            const FeatureF_C& feature = product.vecFeatures[f];
            nlohmann::json jComponents = nlohmann::json::array();
            for (size_t c = 0; c < feature.vecComponents.size(); ++c) {
                const ComponentF_C& comp = feature.vecComponents[c];
                nlohmann::json jc = {{"descriptor", ComponentDescriptor(comp)},
                                     {"class", comp.iClass},
                                     {"type", comp.iType},
                                     {"language", comp.iLanguage},
                                     {"platform", comp.iPlatform},
                                     {"region", comp.iRegion},
                                     {"oem", comp.iOem},
                                     {"optional", OptionalOf(vecFile, p, f, c, comp)}};
                if (pInstalled != nullptr) {
                    const int iAt = InstalledPosition(*pInstalled, comp);
                    // The key is present in either case: a number for the matching record, JSON
                    // null when there is none. A reader need not treat 0 as a special position.
                    jc["installed"] = iAt != 0 ? nlohmann::json(iAt) : nlohmann::json();
                    jc["version"] = Utf8(comp.wstrVersion);
                    jc["time"] = comp.llTime;
                    jc["path"] = Utf8(comp.wstrPath);
                    jc["update_path"] = Utf8(comp.wstrUpdatePath);
                }
                jComponents.push_back(jc);
            }
            nlohmann::json jf = {{"feature", feature.iFeatureID}, {"components", jComponents}};
            if (pInstalled != nullptr) jf["status"] = feature.iStatus;
            jFeatures.push_back(jf);
        }
        jProducts.push_back({{"product", Utf8(product.wstrProductID)}, {"features", jFeatures}});
    }
    return jProducts;
}

// The text counterpart of MappingJson, with the same arguments and the same walk. The indices p, f
// and c are kept, instead of iterating over the elements, because OptionalOf needs the place of
// each component.
std::string MappingText(const ProductF_CList& vecMapping, const ProductF_CList& vecFile,
                        const ComponentInfoList* pInstalled) {
    std::string str;
    for (size_t p = 0; p < vecMapping.size(); ++p) {
        const ProductF_C& product = vecMapping[p];
        str += "product " + Quoted(Utf8(product.wstrProductID)) + (product.vecFeatures.empty() ? ": no features" : "") +
               "\n";
        for (size_t f = 0; f < product.vecFeatures.size(); ++f) {
            const FeatureF_C& feature = product.vecFeatures[f];
            str += "  feature " + std::to_string(feature.iFeatureID) +
                   (pInstalled != nullptr ? "  status " + std::to_string(feature.iStatus) : std::string()) +
                   (feature.vecComponents.empty() ? ": no components" : "") + "\n";
            for (size_t c = 0; c < feature.vecComponents.size(); ++c) {
                const ComponentF_C& comp = feature.vecComponents[c];
                str += "    " + ComponentDescriptor(comp) + (OptionalOf(vecFile, p, f, c, comp) ? " (optional)" : "");
                // Without a component list nothing can be said about installation, so the line
                // ends after the descriptor.
                if (pInstalled == nullptr) {
                    str += "\n";
                    continue;
                }
                const int iAt = InstalledPosition(*pInstalled, comp);
                str += iAt != 0 ? "  installed (list 0 #" + std::to_string(iAt) + ")" : std::string("  not installed");
                str += "  version " + Quoted(Utf8(comp.wstrVersion)) + "  time " + std::to_string(comp.llTime) + "\n";
                // Paths get a line of their own only when set, which keeps components without them
                // to one line.
                if (!comp.wstrPath.empty()) str += "      path         " + Quoted(Utf8(comp.wstrPath)) + "\n";
                if (!comp.wstrUpdatePath.empty())
                    str += "      update path  " + Quoted(Utf8(comp.wstrUpdatePath)) + "\n";
            }
        }
    }
    return str;
}

// An unknown ID falls back to its hexadecimal form, so event output has a name for whatever
// command a batch carries.
std::string FeatureItemName(uint32_t uiConfigID) {
    switch (uiConfigID) {
        case ORVA_CFG_ID_PRODUCT_FS: return "product feature status";
        case ORVA_CFG_ID_COMPONENT_INFO: return "component lists";
        case ORVA_CFG_ID_FEATURE_MAPPING: return "feature-component mapping";
        default: return "item " + HexId(uiConfigID);
    }
}

namespace {

// Supplies the three result keys; ToJson starts each change from this object and adds its own keys
// to it.
nlohmann::json ResultJson(int32_t iCode) {
    return {{"result", HexCode(iCode)}, {"meaning", OrvaResultMeaning(iCode)}, {"ok", OrvaSucceeded(iCode)}};
}

// A record's product ID: up to its terminator or the end of its field.
std::u16string ProductOfRecord(const ORVA_Context& context) {
    std::u16string wstr;
    // Iterating over the array itself bounds the loop by the field's length, so an ID that fills
    // the field without a terminator is not read past its end.
    for (char16_t c : context.wszProductID) {
        if (c == 0) break;
        wstr.push_back(c);
    }
    return wstr;
}

FeatureEvent DecodeFeatureEvent(CHostEvent& event) {
    FeatureEvent decoded;
    decoded.uiEventID = event.EventID();
    CDecodedBatch batch(event.ReleaseData());
    // The product ID belongs to the context of the whole batch, not to a command, so each change
    // of one event gets the same wstrProduct.
    const std::u16string wstrProduct = ProductOfRecord(batch.Batch().GetContext());
    for (const auto& item : batch.Batch().GetCommands()) {
        IConfigCommand& command = *item.second;
        FeatureChange change;
        change.iCommandType = command.GetCommandType();
        change.uiConfigID = item.first;
        change.iResult = command.GetResult();
        change.wstrProduct = wstrProduct;
        ORVA_DataHandleWrapper message;
        // A reply counts only when the value is complex, the fetch succeeded and the handle is not
        // zero. Otherwise the change is still recorded, with its result but without content.
        if (command.GetValueType() == CFG_VALUE_COMPLEX && OrvaSucceeded(command.GetComplex(message)) &&
            message.m_hData.ullRef != 0) {
            // Only these two items are decoded. A complex reply for another ID, the mapping
            // included, leaves both flags unset, and ChangeText then says "no reply message".
            if (item.first == ORVA_CFG_ID_PRODUCT_FS)
                change.bHasProduct = ReadProductStatusMessage(message, change.product);
            else if (item.first == ORVA_CFG_ID_COMPONENT_INFO)
                change.bHasList = ReadComponentInfoList(message, change.list);
        }
        decoded.vecChanges.push_back(std::move(change));
    }
    return decoded;
}

// What the reply of one change says, for the event's line.
std::string ChangeText(const FeatureChange& c) {
    // Tested first because a removal is described by the product in the batch's context, whatever
    // the reply may hold.
    if (c.uiConfigID == ORVA_CFG_ID_PRODUCT_FS && c.iCommandType == CFG_CMD_REMOVE)
        return "removal of product " + Quoted(Utf8(c.wstrProduct));
    if (c.bHasProduct) return "product " + Quoted(Utf8(c.product.wstrProductID)) + ": " + FeaturesText(c.product);
    if (c.bHasList) return "a list of " + std::to_string(c.list.size()) + " component(s)";
    return "no reply message";
}

} // namespace

// Two features give a text like "feature 3 = 1, feature 7 = 0". The result is never empty, so
// ChangeText can put it after a colon as it is.
std::string FeaturesText(const ProductFS& product) {
    std::string str;
    for (const FeatureStatus& f : product.vecFeatures)
        str += (str.empty() ? "" : ", ") + std::string("feature ") + std::to_string(f.iFeatureID) + " = " +
               std::to_string(f.iStatus);
    return str.empty() ? std::string("no features") : str;
}

nlohmann::json FeaturesJson(const ProductFS& product) {
    // Created as an array explicitly: a default json value is null, and a product without features
    // should give [] instead.
    nlohmann::json j = nlohmann::json::array();
    for (const FeatureStatus& f : product.vecFeatures) j.push_back({{"feature", f.iFeatureID}, {"status", f.iStatus}});
    return j;
}

// Sends a batch of exactly one command. The return value is the result of the batch; the command's
// own outcome is in reply.iCommandResult, and that is what the list and mapping functions below
// return.
int32_t SendFeatureCommand(CPluginSession& session, int32_t iCommandType, uint32_t uiConfigID,
                           const ORVA_DataHandleWrapper& value, const std::u16string& wstrProduct,
                           FeatureReply& reply) {
    CConfigBatchCommands batch(ORVA_MANAGER_FEATURE_CONFIG);
    // A command the batch did not take is missing from the reply: its
    // result is then the batch's failure or ORVA_E_FAIL, below.
    (void)batch.AddComplexCommand(iCommandType, uiConfigID, value);
    // The braces zero the whole context, so the product ID copied in below is already followed by
    // its terminator.
    ORVA_Context context{};
    // Leaves the last unit for the terminator: a field of 8 units would take at most 7, and a
    // longer ID is cut.
    const size_t uiUnits = std::min(wstrProduct.size(), sizeof(context.wszProductID) / sizeof(char16_t) - 1);
    std::copy(wstrProduct.begin(), wstrProduct.begin() + static_cast<std::ptrdiff_t>(uiUnits), context.wszProductID);
    session.TakeEvents();  // only the events of this batch are reported
    // Only a get uses the get function; sets and removals both go through ORVA_FUNC_BATCH_SET.
    reply.nFuncID = iCommandType == CFG_CMD_GET ? ORVA_FUNC_BATCH_GET : ORVA_FUNC_BATCH_SET;
    std::unique_ptr<CDecodedBatch> upReply;
    reply.iBatchResult = session.SendBatch(reply.nFuncID, batch, upReply, &context);
    reply.bHasMessage = false;
    const ConfigCommandPtr spAnswer = upReply->Batch().FindCommand(uiConfigID);
    if (!spAnswer) {
        // A command missing from the reply must not pass for a success, so a batch that reports
        // success is turned into ORVA_E_FAIL here.
        reply.iCommandResult = OrvaFailed(reply.iBatchResult) ? reply.iBatchResult : ORVA_E_FAIL;
    } else {
        reply.iCommandResult = spAnswer->GetResult();
        // The tests run left to right: the message is fetched only from a complex value, and its
        // handle is looked at only after the fetch succeeded.
        reply.bHasMessage = spAnswer->GetValueType() == CFG_VALUE_COMPLEX &&
                            OrvaSucceeded(spAnswer->GetComplex(reply.message)) && reply.message.m_hData.ullRef != 0;
    }
    // Collected after the send, so together with the emptying of the queue above, the reply holds
    // what arrived since then.
    reply.vecEvents = TakeFeatureEvents(session);
    return reply.iBatchResult;
}

namespace {

// The input of a component list command: the components ID, then (for a
// set) the list.
[[nodiscard]] int32_t ComponentListValue(int32_t iListID, const ComponentInfoList* pList,
                                         ORVA_DataHandleWrapper& value) {
    int32_t iRetCode = ORVA_Msg_CreateDataHandle(0, &value.m_hData);
    if (iRetCode != ORVA_MSG_OK) return ORVA_E_OUT_OF_MEMORY;
    if ((iRetCode = ORVA_Msg_PutInt32(value.m_hData, kFieldComponentsID, iListID)) != ORVA_MSG_OK) return iRetCode;
    // A null pList leaves the message with the components ID alone, which is the form a get sends.
    // A set passes a list, which may be empty.
    return pList != nullptr ? WriteComponentInfoList(value, *pList) : ORVA_S_OK;
}

} // namespace

int32_t GetComponentList(CPluginSession& session, int32_t iListID, ComponentInfoList& list, FeatureReply& reply) {
    // Cleared at the start so that an early return for a message that could not be built leaves no
    // old records with the caller.
    list.clear();
    ORVA_DataHandleWrapper value;
    // When the value cannot be built nothing is sent, and reply keeps whatever it held before the
    // call.
    if (const int32_t iBuild = ComponentListValue(iListID, nullptr, value); OrvaFailed(iBuild)) return iBuild;
    (void)SendFeatureCommand(session, CFG_CMD_GET, ORVA_CFG_ID_COMPONENT_INFO, value, std::u16string(), reply);
    // A reply without a list leaves it empty; the result says why.
    if (reply.bHasMessage && !ReadComponentInfoList(reply.message, list)) list.clear();
    return reply.iCommandResult;
}

int32_t SetComponentList(CPluginSession& session, int32_t iListID, const ComponentInfoList& list, FeatureReply& reply) {
    ORVA_DataHandleWrapper value;
    // Passing the list is the difference from GetComponentList; the ID goes in the same way. A
    // failure to build the message returns before the session is used.
    if (const int32_t iBuild = ComponentListValue(iListID, &list, value); OrvaFailed(iBuild)) return iBuild;
    (void)SendFeatureCommand(session, CFG_CMD_SET, ORVA_CFG_ID_COMPONENT_INFO, value, std::u16string(), reply);
    return reply.iCommandResult;
}

int32_t QueryProductClass(CPluginSession& session, int32_t& iClass) {
    // Set up front so that the caller gets 0 when the interface cannot be obtained.
    iClass = 0;
    CPluginHost& host = session.Host();
    ICommonPluginInterface* pInterface = host.GetInterface(MakeInterfaceKey(5, 55));
    // Stays the result when GetInterface returns null, because no function is called then.
    int32_t iResult = ORVA_E_INTERFACE_NOT_OBTAINABLE;
    if (pInterface != nullptr)
        iResult = host.CallFunc(pInterface, ID_MSG_PRODUCT_COMMAND_QUERY_PRODUCT_CLASS, nullptr, &iClass);
    host.ReleaseInterface(pInterface);
    return iResult;
}

namespace {

// The common end of DeliverMapping and MatchMapping. Both are sent as a get of the mapping item
// and differ only in the message they pass along: a document in one, a component list in the
// other.
[[nodiscard]] int32_t MappingGet(CPluginSession& session, const ORVA_DataHandleWrapper& value,
                                 ProductF_CList& vecMapping, FeatureReply& reply) {
    (void)SendFeatureCommand(session, CFG_CMD_GET, ORVA_CFG_ID_FEATURE_MAPPING, value, std::u16string(), reply);
    // ReadMappingMessage is tried only when there is a message. If it fails, whatever it had
    // filled in is dropped, and the command's result is returned all the same.
    if (!reply.bHasMessage || !ReadMappingMessage(reply.message, vecMapping)) vecMapping.clear();
    return reply.iCommandResult;
}

} // namespace

int32_t DeliverMapping(CPluginSession& session, const std::u16string& wstrDocument, ProductF_CList& vecMapping,
                       FeatureReply& reply) {
    vecMapping.clear();
    ORVA_DataHandleWrapper value;
    if (ORVA_Msg_CreateDataHandle(0, &value.m_hData) != ORVA_MSG_OK) return ORVA_E_OUT_OF_MEMORY;
    // The length goes along in UTF-16 units, taken from the string's own size and not from a
    // terminator.
    const int32_t iPut = ORVA_Msg_PutWString(value.m_hData, kFieldFeatureMappingDocument, wstrDocument.data(),
                                             static_cast<uint32_t>(wstrDocument.size()));
    if (iPut != ORVA_MSG_OK) return iPut;
    return MappingGet(session, value, vecMapping, reply);
}

int32_t MatchMapping(CPluginSession& session, const ComponentInfoList& list, ProductF_CList& vecMapping,
                     FeatureReply& reply) {
    vecMapping.clear();
    ORVA_DataHandleWrapper value;
    // Writes the component list alone; the components ID that ComponentListValue puts before it is
    // not part of this message.
    const int32_t iBuild = WriteComponentInfoList(value, list);
    if (OrvaFailed(iBuild)) return iBuild;
    return MappingGet(session, value, vecMapping, reply);
}

std::vector<FeatureEvent> TakeFeatureEvents(CPluginSession& session) {
    std::vector<FeatureEvent> vecEvents;
    // The range expression keeps the taken events alive until the loop ends, so each can be
    // decoded by reference.
    for (auto& upEvent : session.TakeEvents()) vecEvents.push_back(DecodeFeatureEvent(*upEvent));
    return vecEvents;
}

nlohmann::json ToJson(const FeatureEvent& event) {
    nlohmann::json j;
    j["event_id"] = HexId(event.uiEventID);
    const IConfigDomain* pDomain = FindDomainByEvent(event.uiEventID);
    // An event that belongs to no registered domain gets null here and is still reported with its
    // changes.
    j["domain"] = pDomain != nullptr ? nlohmann::json(pDomain->Name()) : nlohmann::json();
    j["changes"] = nlohmann::json::array();
    for (const FeatureChange& c : event.vecChanges) {
        nlohmann::json jc = ResultJson(c.iResult);
        jc["op"] = CommandTypeName(c.iCommandType);
        jc["id"] = c.uiConfigID;
        jc["id_hex"] = HexId(c.uiConfigID);
        jc["item"] = FeatureItemName(c.uiConfigID);
        // An empty ID becomes null, which sets a command without a product apart from one with a
        // name.
        jc["product"] = c.wstrProduct.empty() ? nlohmann::json() : nlohmann::json(Utf8(c.wstrProduct));
        if (c.bHasProduct)
            jc["reply"] = {{"product", Utf8(c.product.wstrProductID)}, {"features", FeaturesJson(c.product)}};
        // Shares the key "reply" with the product form above. The two cannot collide, since
        // DecodeFeatureEvent sets at most one of the flags, chosen by the item's ID. Only the
        // number of components is given, not the records.
        if (c.bHasList) jc["reply"] = {{"components", c.list.size()}};
        j["changes"].push_back(jc);
    }
    return j;
}

// strIndent goes before the heading and before each change, which gets two more spaces, so the
// block can be nested under other output.
std::string ToText(const FeatureEvent& event, const std::string& strIndent) {
    const IConfigDomain* pDomain = FindDomainByEvent(event.uiEventID);
    std::string str = strIndent + "event " + HexId(event.uiEventID) + " (" +
                      (pDomain != nullptr ? pDomain->Title() : std::string("unknown domain")) + " changed), " +
                      std::to_string(event.vecChanges.size()) + " command(s):\n";
    for (const FeatureChange& c : event.vecChanges) {
        str += strIndent + "  " + CommandTypeName(c.iCommandType) + " " + FeatureItemName(c.uiConfigID) + " [" +
               HexId(c.uiConfigID) + "]: ";
        // A failed command shows its result in place of the reply, so reply content is printed
        // only for changes that did not fail.
        str += OrvaFailed(c.iResult) ? "did not apply (" + ResultText(c.iResult) + ")" : ChangeText(c);
        str += "\n";
    }
    return str;
}

} // namespace cfgrepo
