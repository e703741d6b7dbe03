// ComponentInfoManager.cpp - the component information store.
//
// The reader walks the tree once per item (each child is matched against
// the field table, the expected position first, since the writer writes the
// fields in table order), and the writer appends to one narrow string with
// std::to_chars; both matter for installations with thousands of components,
// whose file the feature store loads at every start.
//
// Every operation that allocates catches std::bad_alloc and answers its
// failure result; a load or a set that runs out of memory changes nothing.
#include "feature/ComponentInfoManager.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "LogRecord.h"
#include "OrvaInstall.h"
#include "OrvaResult.h"
#include "OsError.h"
#include "OsFile.h"
#include "OsUtf.h"
#include "PlatformHelpers.h"
#include "SaveCfgHelper.h"
#include "feature/ComponentInfoLock.h"
#include "store/StoreFile.h"
#include "store/XmlText.h"

namespace {

constexpr char16_t kSource[] = u"ComponentInfoManager";

const StoreFileFormat kFileFormat = [] {
    StoreFileFormat format;
    format.bEncrypted = true;
    format.pszRootName = "state";
    format.bDeclaration = true;
    format.pwszModule = LOG_MODULE_CCR;
    format.pwszSource = kSource;
    format.pwszParseLabel = u"component_info.cfg";
    return format;
}();

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";

// ---- element names, in the order the writer writes them ----

enum InfoField : unsigned {
    kInstalled,
    kKlass,
    kType,
    kLanguage,
    kPlatform,
    kRegion,
    kOem,
    kModuleID,
    kOrvaType,
    kStatus,
    kCurrent,
    kLatest,
    kInfoFieldCount
};
constexpr const char* kInfoNames[kInfoFieldCount] = {
    "component_info.bInstalled", "component_info.auKlass",      "component_info.auType",
    "component_info.auLanguage", "component_info.auPlatform",   "component_info.auRegion",
    "component_info.auOem",      "component_info.orvaModuleID", "component_info.orvaType",
    "component_info.status",     "component_info.current",      "component_info.latest",
};

enum PropertyField : unsigned {
    kMethod,
    kPriority,
    kWorkingFolder,
    kFilePath,
    kFileName,
    kVersion,
    kCreateTime,
    kPropertyFieldCount
};
constexpr const char* kPropertyNames[kPropertyFieldCount] = {
    "component_property.method",       "component_property.priority", "component_property.wstrWorkingFolder",
    "component_property.wstrFilePath", "component_property.wstrFileName", "component_property.version",
    "component_property.createTime",
};

// ---- number rules ----

// The checked conversion: an optional sign, then one or more decimal digits
// and nothing else, within the 32-bit signed range.
bool ParseInt32(const char* psz, int32_t& iOut) {
    bool bNegative = false;
    if (*psz == '+' || *psz == '-') bNegative = *psz++ == '-';
    if (*psz == '\0') return false;
    // Accumulated as a negative number, whose range is the larger one.
    int64_t iValue = 0;
    for (; *psz != '\0'; ++psz) {
        if (*psz < '0' || *psz > '9') return false;
        iValue = iValue * 10 - (*psz - '0');
        if (iValue < static_cast<int64_t>(std::numeric_limits<int32_t>::min())) return false;
    }
    if (!bNegative) {
        if (-iValue > static_cast<int64_t>(std::numeric_limits<int32_t>::max())) return false;
        iValue = -iValue;
    }
    iOut = static_cast<int32_t>(iValue);
    return true;
}

bool IsCBlank(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

// The C library's 64-bit atoi: leading blanks, an optional sign, the digits
// up to the first other character; 0 without digits. Out-of-range values
// saturate as strtoll's do, so no text can overflow.
int64_t Atoi64(const char* psz) {
    while (IsCBlank(*psz)) ++psz;
    bool bNegative = false;
    if (*psz == '+' || *psz == '-') bNegative = *psz++ == '-';
    // Accumulated as a negative number, so INT64_MIN is reachable.
    int64_t iValue = 0;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    for (; *psz >= '0' && *psz <= '9'; ++psz) {
        const int iDigit = *psz - '0';
        if (iValue < (kMin + iDigit) / 10) {
            iValue = kMin;
            // The rest of the digits change nothing once saturated.
            while (psz[1] >= '0' && psz[1] <= '9') ++psz;
            continue;
        }
        iValue = iValue * 10 - iDigit;
    }
    if (bNegative) return iValue;
    return iValue == kMin ? std::numeric_limits<int64_t>::max() : -iValue;
}

// ---- reading ----

bool IsTextNode(const pugi::xml_node& node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// An element's value: its first child that is not a comment or processing
// instruction, when that is text; else empty (as every store reads values).
const char* ValueOf(const pugi::xml_node& element) {
    pugi::xml_node child = element.first_child();
    while (child && (child.type() == pugi::node_comment || child.type() == pugi::node_pi)) child = child.next_sibling();
    return IsTextNode(child) ? child.value() : "";
}

// Where in the document an element lies, for the record of a value that
// could not be read.
struct ItemPlace {
    int32_t iComponentsID;
    uint32_t uiItem;
};

void LogInvalidValue(const ItemPlace& place, const char* pszName) {
    ORVA_LOG(3, LOG_MODULE_CCR, kSource)
        << u"component_info.cfg: " << pszName << u" of item " << place.uiItem << u" in components "
        << place.iComponentsID << u" is not valid, the default is kept.";
}

void ReadInt32(const pugi::xml_node& element, const ItemPlace& place, int32_t& iField) {
    int32_t iValue = 0;
    if (ParseInt32(ValueOf(element), iValue))
        iField = iValue;
    else
        LogInvalidValue(place, element.name());
}

// Texts come back from the parser with entities and character references
// resolved; a reference to a character XML 1.0 cannot hold ("&#1;") is
// refused here, so that the next save cannot write an unparsable file.
void ReadText(const pugi::xml_node& element, const ItemPlace& place, std::u16string& wstrField) {
    const char* pszValue = ValueOf(element);
    // Most texts are printable ASCII (folders, file names, versions): each
    // byte is its character, and nothing in it needs checking.
    size_t uiLength = 0;
    for (;; ++uiLength) {
        const unsigned char uch = static_cast<unsigned char>(pszValue[uiLength]);
        if (uch == 0) {
            wstrField.assign(pszValue, pszValue + uiLength);
            return;
        }
        if (uch >= 0x80 || (uch < 0x20 && uch != '\t' && uch != '\n' && uch != '\r')) break;
    }
    std::u16string wstrValue;
    if (OsUtf8ToUtf16(pszValue, wstrValue, OsUtfMode::Strict) && IsXmlStorableText(wstrValue))
        wstrField.swap(wstrValue);
    else
        LogInvalidValue(place, element.name());
}

// The index of name in the table, trying the expected position first;
// uiCount when it is not there.
unsigned FindField(const char* pszName, const char* const* ppNames, unsigned uiCount, unsigned uiExpected) {
    if (uiExpected < uiCount && std::strcmp(pszName, ppNames[uiExpected]) == 0) return uiExpected;
    for (unsigned i = 0; i < uiCount; ++i)
        if (std::strcmp(pszName, ppNames[i]) == 0) return i;
    return uiCount;
}

// Each field is taken from the first child element of its name; others and
// later duplicates are ignored.
void ReadProperty(const pugi::xml_node& element, const ItemPlace& place, ComponentProperty& property) {
    bool abSeen[kPropertyFieldCount] = {};
    unsigned uiPosition = 0;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        const unsigned uiField = FindField(child.name(), kPropertyNames, kPropertyFieldCount, uiPosition++);
        if (uiField == kPropertyFieldCount || abSeen[uiField]) continue;
        abSeen[uiField] = true;
        switch (uiField) {
        case kMethod: ReadInt32(child, place, property.method); break;
        case kPriority: ReadInt32(child, place, property.priority); break;
        case kWorkingFolder: ReadText(child, place, property.wstrWorkingFolder); break;
        case kFilePath: ReadText(child, place, property.wstrFilePath); break;
        case kFileName: ReadText(child, place, property.wstrFileName); break;
        case kVersion: ReadText(child, place, property.version); break;
        case kCreateTime: property.createTime = Atoi64(ValueOf(child)); break;
        default: break;
        }
    }
}

void ReadItem(const pugi::xml_node& item, const ItemPlace& place, ComponentInfo& info) {
    bool abSeen[kInfoFieldCount] = {};
    unsigned uiPosition = 0;
    for (pugi::xml_node child = item.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        const unsigned uiField = FindField(child.name(), kInfoNames, kInfoFieldCount, uiPosition++);
        if (uiField == kInfoFieldCount || abSeen[uiField]) continue;
        abSeen[uiField] = true;
        switch (uiField) {
        case kInstalled: {
            int32_t iValue = 0;
            if (ParseInt32(ValueOf(child), iValue) && (iValue == 0 || iValue == 1))
                info.bInstalled = iValue == 1;
            else
                LogInvalidValue(place, child.name());
            break;
        }
        case kKlass: ReadInt32(child, place, info.auKlass); break;
        case kType: ReadInt32(child, place, info.auType); break;
        case kLanguage: ReadInt32(child, place, info.auLanguage); break;
        case kPlatform: ReadInt32(child, place, info.auPlatform); break;
        case kRegion: ReadInt32(child, place, info.auRegion); break;
        case kOem: ReadInt32(child, place, info.auOem); break;
        case kModuleID: {
            // Written as a signed decimal: module ID 0xFFFFFFFF is "-1".
            int32_t iValue = static_cast<int32_t>(info.orvaModuleID);
            ReadInt32(child, place, iValue);
            info.orvaModuleID = static_cast<uint32_t>(iValue);
            break;
        }
        case kOrvaType: ReadInt32(child, place, info.orvaType); break;
        case kStatus: ReadInt32(child, place, info.status); break;
        case kCurrent: ReadProperty(child, place, info.current); break;
        case kLatest: ReadProperty(child, place, info.latest); break;
        default: break;
        }
    }
}

// Whether an element's first attribute names the list ID: "id", or a prefix
// of it ("i"), as the name is compared over its own length.
bool HasIdFirst(const pugi::xml_node& element, pugi::xml_attribute& attrID) {
    attrID = element.first_attribute();
    if (!attrID) return false;
    const char* pszName = attrID.name();
    const size_t uiLength = std::strlen(pszName);
    return uiLength > 0 && std::strncmp(pszName, "id", uiLength) == 0;
}

// The list's items: its first "item" child element, then every element
// after it.
void ReadList(const pugi::xml_node& list, int32_t iComponentsID, ComponentInfoList& vecItems) {
    const pugi::xml_node first = list.child("item");
    // Counted first: a record is large, and growing the vector would move
    // every record read so far.
    size_t uiItems = 0;
    for (pugi::xml_node node = first; node; node = node.next_sibling())
        if (node.type() == pugi::node_element) ++uiItems;
    vecItems.reserve(uiItems);
    ItemPlace place{iComponentsID, 0};
    for (pugi::xml_node node = first; node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element) continue;
        vecItems.emplace_back();
        ReadItem(node, place, vecItems.back());
        ++place.uiItem;
    }
}

// The first "components" element below a top-level "state" element.
pugi::xml_node FirstList(const pugi::xml_document& doc) {
    for (pugi::xml_node top = doc.first_child(); top; top = top.next_sibling()) {
        if (top.type() != pugi::node_element || std::strcmp(top.name(), "state") != 0) continue;
        if (pugi::xml_node list = top.child("components")) return list;
    }
    return pugi::xml_node();
}

// ---- writing ----

template <typename T>
void AppendNumber(std::string& strOut, T value) {
    char acBuffer[24];
    const std::to_chars_result result = std::to_chars(acBuffer, acBuffer + sizeof(acBuffer), value);
    strOut.append(acBuffer, result.ptr);
}

template <typename T>
void AppendNumberElement(std::string& strOut, const char* pszName, T value) {
    strOut += '<';
    strOut += pszName;
    strOut += '>';
    AppendNumber(strOut, value);
    strOut += "</";
    strOut += pszName;
    strOut += '>';
}

bool AppendTextElement(std::string& strOut, const char* pszName, const std::u16string& wstrValue,
                       std::string& strScratch) {
    if (!OsUtf16ToUtf8(wstrValue, strScratch, OsUtfMode::Strict)) return false;
    strOut += '<';
    strOut += pszName;
    strOut += '>';
    AppendXmlEscaped(strOut, strScratch);
    strOut += "</";
    strOut += pszName;
    strOut += '>';
    return true;
}

bool AppendProperty(std::string& strOut, const char* pszName, const ComponentProperty& property,
                    std::string& strScratch) {
    strOut += '<';
    strOut += pszName;
    strOut += '>';
    AppendNumberElement(strOut, kPropertyNames[kMethod], property.method);
    AppendNumberElement(strOut, kPropertyNames[kPriority], property.priority);
    if (!AppendTextElement(strOut, kPropertyNames[kWorkingFolder], property.wstrWorkingFolder, strScratch) ||
        !AppendTextElement(strOut, kPropertyNames[kFilePath], property.wstrFilePath, strScratch) ||
        !AppendTextElement(strOut, kPropertyNames[kFileName], property.wstrFileName, strScratch) ||
        !AppendTextElement(strOut, kPropertyNames[kVersion], property.version, strScratch))
        return false;
    AppendNumberElement(strOut, kPropertyNames[kCreateTime], property.createTime);
    strOut += "</";
    strOut += pszName;
    strOut += '>';
    return true;
}

bool AppendItem(std::string& strOut, const ComponentInfo& info, std::string& strScratch) {
    strOut += "<item>";
    AppendNumberElement(strOut, kInfoNames[kInstalled], info.bInstalled ? 1 : 0);
    AppendNumberElement(strOut, kInfoNames[kKlass], info.auKlass);
    AppendNumberElement(strOut, kInfoNames[kType], info.auType);
    AppendNumberElement(strOut, kInfoNames[kLanguage], info.auLanguage);
    AppendNumberElement(strOut, kInfoNames[kPlatform], info.auPlatform);
    AppendNumberElement(strOut, kInfoNames[kRegion], info.auRegion);
    AppendNumberElement(strOut, kInfoNames[kOem], info.auOem);
    AppendNumberElement(strOut, kInfoNames[kModuleID], static_cast<int32_t>(info.orvaModuleID));
    AppendNumberElement(strOut, kInfoNames[kOrvaType], info.orvaType);
    AppendNumberElement(strOut, kInfoNames[kStatus], info.status);
    if (!AppendProperty(strOut, kInfoNames[kCurrent], info.current, strScratch) ||
        !AppendProperty(strOut, kInfoNames[kLatest], info.latest, strScratch))
        return false;
    strOut += "</item>";
    return true;
}

// Text that converts to UTF-8 (no unpaired surrogate) and that XML 1.0 can
// hold.
bool IsStorableText(const std::u16string& wstrText) {
    if (!IsXmlStorableText(wstrText)) return false;
    for (size_t i = 0; i < wstrText.size(); ++i) {
        const char16_t wch = wstrText[i];
        if (wch < 0xD800 || wch > 0xDFFF) continue;
        if (wch > 0xDBFF || i + 1 == wstrText.size() || wstrText[i + 1] < 0xDC00 || wstrText[i + 1] > 0xDFFF)
            return false;
        ++i;
    }
    return true;
}

bool IsStorableProperty(const ComponentProperty& property) {
    return IsStorableText(property.wstrWorkingFolder) && IsStorableText(property.wstrFilePath) &&
           IsStorableText(property.wstrFileName) && IsStorableText(property.version);
}

// The backup folder's base: the store's folder without trailing separators
// ("." for an empty folder), below which no link is followed.
std::u16string BackupBase(const std::u16string& wstrFolder) {
    size_t uiEnd = wstrFolder.size();
    while (uiEnd > 1 && (wstrFolder[uiEnd - 1] == u'\\' || wstrFolder[uiEnd - 1] == u'/')) --uiEnd;
    if (uiEnd == 0) return u".";
    return wstrFolder.substr(0, uiEnd);
}

} // namespace

ComponentInfoManager::ComponentInfoManager(const std::u16string& wstrFolder) : m_wstrFolder(wstrFolder) {}

ComponentInfoManager::~ComponentInfoManager() = default;

bool ComponentInfoManager::IsStorable(const ComponentInfo& info) {
    return IsStorableProperty(info.current) && IsStorableProperty(info.latest);
}

bool ComponentInfoManager::ParseLists(const std::string& strText, ComponentInfoMap& mapNew) {
    pugi::xml_document doc;
    if (StoreFile(kFileFormat).Parse(doc, strText, kStoreParseOptions) != StoreParse::Ok) return false;
    ReadLists(doc, mapNew);
    return true;
}

void ComponentInfoManager::ReadLists(const pugi::xml_document& doc, ComponentInfoMap& mapNew) {
    for (pugi::xml_node list = FirstList(doc); list; list = list.next_sibling()) {
        if (list.type() != pugi::node_element) continue;
        pugi::xml_attribute attrID;
        if (!HasIdFirst(list, attrID)) continue;
        int32_t iComponentsID = 0;
        if (!ParseInt32(attrID.value(), iComponentsID)) {
            ORVA_LOG(3, LOG_MODULE_CCR, kSource)
                << u"component_info.cfg: components id '" << attrID.value() << u"' is not valid, the list is skipped.";
            continue;
        }
        // The first list of an ID wins.
        auto inserted = mapNew.emplace(iComponentsID, ComponentInfoList());
        if (!inserted.second) continue;
        ReadList(list, iComponentsID, inserted.first->second);
    }
}

namespace {

// How a parse ended for the map it was meant for.
enum class ParseOutcome { Failed, Keep, Replace };

ParseOutcome ParseOutcomeOf(bool bParsed, const ComponentInfoMap& mapNew) {
    if (!bParsed) return ParseOutcome::Failed;
    auto it = mapNew.find(0);
    return it != mapNew.end() && !it->second.empty() ? ParseOutcome::Replace : ParseOutcome::Keep;
}

} // namespace

bool ComponentInfoManager::ParseXmlStr2InfoState(const std::string& strText, ComponentInfoMap& mapComponents) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"ComponentInfoManager::ParseXmlStr2InfoState");
    if (strText.empty()) {
        ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"ComponentInfoManager::ParseXmlStr2InfoState");
        return false;
    }
    try {
        ComponentInfoMap mapNew;
        const ParseOutcome eOutcome = ParseOutcomeOf(ParseLists(strText, mapNew), mapNew);
        if (eOutcome == ParseOutcome::Failed) return false;
        if (eOutcome == ParseOutcome::Replace) mapComponents.swap(mapNew);
    } catch (const std::bad_alloc&) {
        return false;
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"ComponentInfoManager::ParseXmlStr2InfoState");
    return true;
}

bool ComponentInfoManager::loadFile(const std::u16string& wstrFolder) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"ComponentInfoManager::loadFile");
    bool bResult = false;
    try {
        const std::u16string wstrFilePath = StoreFile::BuildPath(wstrFolder, kComponentInfoFileName);
        ORVA_LOG(2, LOG_MODULE_CCR, kSource) << u"wstrFilePath = " << wstrFilePath;
        // A missing file is the ordinary first start: no record of its own.
        if (OsAccess(wstrFilePath, 0) != 0) {
            ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"ComponentInfoManager::loadFile") << u"Return " << false;
            return false;
        }
        // Reading and decrypting are one step of the shared store path.
        ORVA_LOG(2, LOG_MODULE_CCR, kSource) << u"Start to read component info file..";
        ORVA_LOG(2, LOG_MODULE_CCR, kSource) << u"Start to decrypt component info file..";
        std::string strText;
        const CfgReadResult eRead = StoreFile(kFileFormat).Read(wstrFilePath, strText);
        if (eRead == CfgReadResult::NotFound) {
            // Removed between the two looks.
            ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"ComponentInfoManager::loadFile") << u"Return " << false;
            return false;
        }
        if (eRead != CfgReadResult::Ok || strText.empty()) {
            ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"Fail to decrypt component info file";
            ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"ComponentInfoManager::loadFile") << u"Return " << false;
            return false;
        }
        // Parsed outside the lock; only the swap of the new map is inside.
        ComponentInfoMap mapNew;
        bool bReplace = false;
        {
            ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"ComponentInfoManager::ParseXmlStr2InfoState");
            // A file that parses (the usual case) is parsed where it was
            // decrypted; one that does not is read again and parsed from a
            // fresh copy, which writes the records of what is wrong with it.
            bool bParsed = false;
            {
                pugi::xml_document doc;
                if (StoreFile(kFileFormat).ParseInPlaceQuiet(doc, strText, kStoreParseOptions)) {
                    ReadLists(doc, mapNew);
                    bParsed = true;
                }
            }
            if (!bParsed) {
                mapNew.clear();
                bParsed = StoreFile(kFileFormat).Read(wstrFilePath, strText) == CfgReadResult::Ok &&
                          ParseLists(strText, mapNew);
            }
            const ParseOutcome eOutcome = ParseOutcomeOf(bParsed, mapNew);
            bResult = eOutcome != ParseOutcome::Failed;
            bReplace = eOutcome == ParseOutcome::Replace;
            if (bResult) ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"ComponentInfoManager::ParseXmlStr2InfoState");
        }
        if (bReplace) {
            ComponentInfoExclusiveLock lock(ComponentInfoLock());
            m_mapComponents.swap(mapNew);
        }
        // The old map (now in mapNew) is freed here, outside the lock.
    } catch (const std::bad_alloc&) {
        bResult = false;
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"ComponentInfoManager::loadFile") << u"Return " << bResult;
    return bResult;
}

bool ComponentInfoManager::AppendStateText(const ComponentInfoMap& mapComponents, std::string& strText) {
    // Roughly what one record takes, so that the text grows once or twice.
    size_t uiRecords = 0;
    for (const auto& entry : mapComponents) uiRecords += entry.second.size();
    strText.reserve(strText.size() + 64 + uiRecords * 1100);
    std::string strScratch;
    strText += "<state>";
    for (const auto& entry : mapComponents) {
        strText += "<components id='";
        AppendNumber(strText, entry.first);
        strText += "'>";
        for (const ComponentInfo& info : entry.second)
            if (!AppendItem(strText, info, strScratch)) return false;
        strText += "</components>";
    }
    strText += "</state>";
    return true;
}

bool ComponentInfoManager::InfoState2XmlStr(const ComponentInfoMap& mapComponents, std::u16string& wstrText) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"ComponentInfoManager::InfoState2XmlStr");
    wstrText.clear();
    bool bBuilt = false;
    try {
        std::string strText;
        {
            ComponentInfoSharedLock lock(ComponentInfoLock());
            bBuilt = AppendStateText(mapComponents, strText);
        }
        std::u16string wstrNew;
        bBuilt = bBuilt && OsUtf8ToUtf16(strText, wstrNew, OsUtfMode::Strict);
        if (bBuilt) wstrText.swap(wstrNew);
    } catch (const std::bad_alloc&) {
        wstrText.clear();
        bBuilt = false;
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"ComponentInfoManager::InfoState2XmlStr");
    return bBuilt;
}

bool ComponentInfoManager::saveFile(const std::u16string& wstrFolder, bool bBackup, bool bWriteThrough) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"ComponentInfoManager::saveFile");
    try {
        std::string strText = kDeclaration;
        bool bBuilt = false;
        {
            ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"ComponentInfoManager::InfoState2XmlStr");
            {
                ComponentInfoSharedLock lock(ComponentInfoLock());
                bBuilt = AppendStateText(m_mapComponents, strText);
            }
            ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"ComponentInfoManager::InfoState2XmlStr");
        }
        const std::u16string wstrFilePath =
            (wstrFolder.empty() ? std::u16string(u".\\") : wstrFolder + u"\\") + kComponentInfoFileName;
        // The map holds storable text only (SetComponents and the reader see
        // to it), so a text that does not convert is a broken invariant; the
        // file is then left as it is.
        if (!bBuilt) {
            ORVA_LOG(5, LOG_MODULE_CCR, kSource)
                << u"saveHelper.Save(" << wstrFilePath << u", " << bWriteThrough << u") fail. Return false.";
            return false;
        }
        const StoreFileTarget eTarget =
            wstrFolder == m_wstrFolder ? StoreFileTarget::OwnFile : StoreFileTarget::Named;
        if (!StoreFile(kFileFormat).Save(wstrFilePath, strText, bWriteThrough, eTarget)) return false;
        if (!bBackup) {
            ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"ComponentInfoManager::saveFile") << u"Return 1";
            return true;
        }

        // The backup tree is made and written without following any link
        // below the store's folder: a link planted at "backup" or "5" by
        // whoever can write the folder would otherwise send the file
        // wherever it points. Such a link, or a level of another user, fails
        // like a folder that cannot be made.
        const std::u16string wstrBase = BackupBase(wstrFolder);
        const std::u16string wstrBackupFolder = wstrBase + u"\\" + kComponentInfoBackupFolder + u"\\";
        if (!OsCreateDirectoryBelow(wstrBase, kComponentInfoBackupFolder)) {
            const uint32_t uiError = OsGetLastError();
            ORVA_LOG(5, LOG_MODULE_CCR, kSource)
                << u"SHCreateDirectoryExW() fail when backup component info" << u". wstrExportFilePath: "
                << wstrBackupFolder << u". mkdirRet: " << uiError << u". Return:" << u"0";
            return false;
        }
        const std::u16string wstrBackupPath = wstrBackupFolder + kComponentInfoFileName;
        SaveCfgOptions options;
        options.eLinkRule = OsLinkRule::NoFollowBelow;
        options.wstrBase = wstrBase;
        // The same plain text encrypts to the same bytes as the main file.
        bool bSaved = false;
        try {
            const SaveCfgHelper saveHelper(strText);
            bSaved = saveHelper.Save(wstrBackupPath, true, options);
        } catch (const std::bad_alloc&) {
            bSaved = false;
        }
        if (!bSaved) {
            ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"ComponentInfoManager::saveFile" << u"AppendBackupPath "
                                                 << wstrBackupPath << u" fail. Return false";
            return false;
        }
    } catch (const std::bad_alloc&) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"ComponentInfoManager::saveFile fail. Return false.";
        return false;
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"ComponentInfoManager::saveFile") << u"Return 1";
    return true;
}

int32_t ComponentInfoManager::GetComponents(int32_t iComponentsID, ComponentInfoList& list) const {
    try {
        ComponentInfoList vecCopy;
        {
            ComponentInfoSharedLock lock(ComponentInfoLock());
            auto it = m_mapComponents.find(iComponentsID);
            if (it == m_mapComponents.end()) return ORVA_E_COMPONENTS_NOT_FOUND;
            vecCopy = it->second;
        }
        list.swap(vecCopy);
        return ORVA_S_OK;
    } catch (const std::bad_alloc&) {
        return ORVA_E_OUT_OF_MEMORY;
    }
}

int32_t ComponentInfoManager::SetComponents(int32_t iComponentsID, const ComponentInfoList& list) {
    for (const ComponentInfo& info : list)
        if (!IsStorable(info)) return ORVA_E_REFUSED;
    try {
        // Copied before the lock is taken; the old list is freed after it
        // is released.
        ComponentInfoList vecCopy(list);
        {
            ComponentInfoExclusiveLock lock(ComponentInfoLock());
            m_mapComponents[iComponentsID].swap(vecCopy);
            m_bChanged.store(true, std::memory_order_release);
        }
        return ORVA_S_OK;
    } catch (const std::bad_alloc&) {
        return ORVA_E_OUT_OF_MEMORY;
    }
}

ComponentInfoMap ComponentInfoManager::Snapshot() const {
    ComponentInfoSharedLock lock(ComponentInfoLock());
    return m_mapComponents;
}

int32_t ComponentInfoManager::CopyInfoFile(const std::u16string& wstrSourceFolder,
                                           const std::u16string& wstrTargetFolder) {
    if (wstrSourceFolder.empty()) return ORVA_E_REFUSED;
    try {
        const std::u16string wstrSourcePath = CoordinateBackSlash(wstrSourceFolder) + kComponentInfoFileName;
        const std::u16string wstrTargetPath =
            (wstrTargetFolder.empty() ? std::u16string(u".\\") : CoordinateBackSlash(wstrTargetFolder)) +
            kComponentInfoFileName;
        // Both copy calls of older systems end in the same crash-safe copy
        // here; the version only decides how the records name it.
        const bool bCopyEx = GetWindowsVersionClass() > 1;
        // The copy writes a temporary file beside the target and renames it
        // over the target, so a failure at any step leaves the old target.
        if (OsCopyFile(wstrSourcePath, wstrTargetPath, false)) {
            ORVA_LOG(2, LOG_MODULE_CCR, kSource) << u"Successfully " << (bCopyEx ? u"CopyFileEx()" : u"CopyFile()")
                                                 << wstrSourcePath << u" to " << wstrTargetPath;
            return ORVA_S_OK;
        }
        const uint32_t uiError = OsGetLastError();
        const char16_t* pwszCall = bCopyEx ? u"CopyFileEx" : u"CopyFile";
        ORVA_LOG_UNGATED(4, LOG_MODULE_CCR, kSource) << pwszCall << u" from " << wstrSourcePath << u"  to "
                                                     << wstrTargetPath << u" failed. dwErr=" << uiError;
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << pwszCall << u" from " << wstrSourcePath << u"  to " << wstrTargetPath
                                             << u" failed. dwErr=" << uiError;
        return ORVA_E_COPY_FAILED;
    } catch (const std::bad_alloc&) {
        return ORVA_E_COPY_FAILED;
    }
}
