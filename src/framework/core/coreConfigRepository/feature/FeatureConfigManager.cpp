// FeatureConfigManager.cpp - construction, the load order, the product
// feature status file ("product_fs.cfg": reader, writer, saves) and the
// operations on product status records.
//
// Every operation that allocates catches std::bad_alloc and answers its
// failure result. Work that allocates for a change is done on copies that are
// swapped in at the end, so a failure half way leaves the products as they
// were.
#include "feature/FeatureConfigManager.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include <pugixml.hpp>

#include "LogRecord.h"
#include "MsgTextHelpers.h"
#include "ORVA_Msg.h"
#include "OrvaResult.h"
#include "feature/ComponentInfoManager.h"
#include "feature/ProductDescriptor.h"
#include "feature/ProductStatusMessage.h"
#include "store/StoreFile.h"
#include "store/XmlText.h"
#include "util_TextConvert.h"

namespace {

constexpr char16_t kSource[] = u"FeatureConfigManager";
constexpr char kRootName[] = "ProductFeatureStatus";
constexpr char kProductName[] = "Product";
constexpr char kFeatureName[] = "Feature";
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";

// The file's shape and the texts of its parse records.
const StoreFileFormat kStatusFormat = [] {
    StoreFileFormat format;
    format.pszRootName = kRootName;
    format.pwszModule = LOG_MODULE_CCR;
    format.pwszSource = kSource;
    format.pwszParseLabel = u"product_fs.cfg";
    return format;
}();

// The store options without the normalisation of white space in attribute
// values: the writer puts a product ID's tab, line feed or carriage return
// into the attribute as it is, and it must read back as itself.
constexpr unsigned int kReadOptions = kStoreParseOptions & ~pugi::parse_wconv_attribute;

// The product class a product ID must pass to become the store's.
constexpr int32_t kMinProductClass = 15;

bool IsRefusedControl(uint32_t uiCode) {
    return uiCode < 0x20 && uiCode != u'\t' && uiCode != u'\n' && uiCode != u'\r';
}

bool IsStorableCodePoint(uint32_t uiCode) {
    return !IsRefusedControl(uiCode) && uiCode != 0xFFFE && uiCode != 0xFFFF;
}

void AppendDecimal(std::u16string& wstrOut, uint64_t ullValue) {
    char16_t aDigits[20];
    size_t uiCount = 0;
    do {
        aDigits[uiCount++] = static_cast<char16_t>(u'0' + ullValue % 10);
        ullValue /= 10;
    } while (ullValue != 0);
    while (uiCount > 0) wstrOut.push_back(aDigits[--uiCount]);
}

// The text of a decimal character reference, "&#N;", as plain characters.
void AppendCharRefText(std::u16string& wstrOut, uint64_t ullCode) {
    wstrOut += u"&#";
    AppendDecimal(wstrOut, ullCode);
    wstrOut += u';';
}

void AppendCharRefText(std::string& strOut, uint32_t uiCode) {
    strOut += "&#";
    strOut += std::to_string(uiCode);
    strOut += ';';
}

void AppendUtf16(std::u16string& wstrOut, uint32_t uiCode) {
    if (uiCode < 0x10000) {
        wstrOut.push_back(static_cast<char16_t>(uiCode));
        return;
    }
    uiCode -= 0x10000;
    wstrOut.push_back(static_cast<char16_t>(0xD800 + (uiCode >> 10)));
    wstrOut.push_back(static_cast<char16_t>(0xDC00 + (uiCode & 0x3FF)));
}

void AppendUtf8(std::string& strOut, uint32_t uiCode) {
    if (uiCode < 0x80) {
        strOut.push_back(static_cast<char>(uiCode));
    } else if (uiCode < 0x800) {
        strOut.push_back(static_cast<char>(0xC0 | (uiCode >> 6)));
        strOut.push_back(static_cast<char>(0x80 | (uiCode & 0x3F)));
    } else if (uiCode < 0x10000) {
        strOut.push_back(static_cast<char>(0xE0 | (uiCode >> 12)));
        strOut.push_back(static_cast<char>(0x80 | ((uiCode >> 6) & 0x3F)));
        strOut.push_back(static_cast<char>(0x80 | (uiCode & 0x3F)));
    } else {
        strOut.push_back(static_cast<char>(0xF0 | (uiCode >> 18)));
        strOut.push_back(static_cast<char>(0x80 | ((uiCode >> 12) & 0x3F)));
        strOut.push_back(static_cast<char>(0x80 | ((uiCode >> 6) & 0x3F)));
        strOut.push_back(static_cast<char>(0x80 | (uiCode & 0x3F)));
    }
}

// The product ID of an attribute value. The parser hands back UTF-8, but a
// character reference can make it deliver what no XML 1.0 file may hold
// ("&#1;") or no UTF-16 text can ("&#xD800;", "&#x110000;"); such a
// character becomes the text of its decimal reference, so the product and
// its ID survive and the next save writes text every parser reads. A byte
// that starts no sequence at all becomes the reference of its own value.
// Throws std::bad_alloc.
std::u16string ProductIdFromUtf8(const char* pszValue) {
    const std::string strValue(pszValue);
    std::u16string wstrID;
    if (IsXmlStorableText(strValue) && NarrowToWide(strValue, wstrID, CP_UTF8) >= 0) return wstrID;
    wstrID.clear();
    static const uint32_t kMinForLength[5] = {0, 0, 0x80, 0x800, 0x10000};
    const size_t uiSize = strValue.size();
    size_t i = 0;
    while (i < uiSize) {
        const auto b0 = static_cast<unsigned char>(strValue[i]);
        size_t uiLength = b0 < 0x80 ? 1 : (b0 >= 0xC0 && b0 < 0xE0) ? 2 : (b0 >= 0xE0 && b0 < 0xF0) ? 3
                                                                        : (b0 >= 0xF0 && b0 < 0xF8) ? 4
                                                                                                    : 0;
        uint32_t uiCode = b0;
        bool bScalar = uiLength == 1;
        if (uiLength > 1 && i + uiLength <= uiSize) {
            uiCode = b0 & (0x7Fu >> uiLength);
            bool bContinued = true;
            for (size_t k = 1; k < uiLength; ++k) {
                const auto b = static_cast<unsigned char>(strValue[i + k]);
                if ((b & 0xC0) != 0x80) {
                    bContinued = false;
                    break;
                }
                uiCode = (uiCode << 6) | (b & 0x3F);
            }
            if (bContinued) {
                bScalar = uiCode >= kMinForLength[uiLength] && uiCode <= 0x10FFFF &&
                          !(uiCode >= 0xD800 && uiCode <= 0xDFFF);
            } else {
                uiCode = b0;
                uiLength = 1;
            }
        } else if (uiLength != 1) {
            uiLength = 1; // a stray or cut-off byte
        }
        if (bScalar && IsStorableCodePoint(uiCode))
            AppendUtf16(wstrID, uiCode);
        else
            AppendCharRefText(wstrID, uiCode);
        i += uiLength;
    }
    return wstrID;
}

// Appends the product ID as attribute text: UTF-8 with the five markup
// characters as entities. A unit that no XML 1.0 file can hold (a refused
// control, U+FFFE, U+FFFF, an unpaired surrogate) goes in as the text of its
// decimal reference, escaped ("&amp;#1;"), so the text always parses.
// Throws std::bad_alloc.
void AppendProductIdXml(std::string& strOut, const std::u16string& wstrID) {
    std::string strRaw;
    strRaw.reserve(wstrID.size());
    for (size_t i = 0; i < wstrID.size(); ++i) {
        const char16_t wch = wstrID[i];
        if (wch >= 0xD800 && wch <= 0xDBFF && i + 1 < wstrID.size() && wstrID[i + 1] >= 0xDC00 &&
            wstrID[i + 1] <= 0xDFFF) {
            AppendUtf8(strRaw, 0x10000 + ((static_cast<uint32_t>(wch) - 0xD800) << 10) +
                                   (static_cast<uint32_t>(wstrID[i + 1]) - 0xDC00));
            ++i;
        } else if ((wch >= 0xD800 && wch <= 0xDFFF) || !IsStorableCodePoint(wch)) {
            AppendCharRefText(strRaw, wch);
        } else {
            AppendUtf8(strRaw, wch);
        }
    }
    AppendXmlEscaped(strOut, strRaw);
}

// Whether the product ID can stand in the file as it is (invariant 1).
bool IsStorableProductID(const std::u16string& wstrID) {
    if (!IsXmlStorableText(wstrID)) return false;
    for (size_t i = 0; i < wstrID.size(); ++i) {
        const char16_t wch = wstrID[i];
        if (wch >= 0xDC00 && wch <= 0xDFFF) return false;
        if (wch >= 0xD800 && wch <= 0xDBFF) {
            if (i + 1 >= wstrID.size() || wstrID[i + 1] < 0xDC00 || wstrID[i + 1] > 0xDFFF) return false;
            ++i;
        }
    }
    return true;
}

// The C library's atoi, made defined: white space, sign, digits; past the
// 64-bit range the value saturates (as strtol on this platform does), then
// the low 32 bits are the result as two's complement.
int32_t AtoiDefined(const char* psz) {
    while (*psz == ' ' || (*psz >= '\t' && *psz <= '\r')) ++psz;
    bool bNegative = false;
    if (*psz == '+' || *psz == '-') bNegative = *psz++ == '-';
    const uint64_t ullLimit = bNegative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
    uint64_t ullMagnitude = 0;
    for (; *psz >= '0' && *psz <= '9'; ++psz) {
        const auto uiDigit = static_cast<uint64_t>(*psz - '0');
        ullMagnitude = ullMagnitude > (ullLimit - uiDigit) / 10 ? ullLimit : ullMagnitude * 10 + uiDigit;
    }
    const uint64_t ullBits = bNegative ? uint64_t{0} - ullMagnitude : ullMagnitude;
    return static_cast<int32_t>(static_cast<uint32_t>(ullBits));
}

bool IsElement(const pugi::xml_node& node) { return node.type() == pugi::node_element; }

// The first element named pszName below node (document order), found by
// walking the subtree: the nodes ".//Name" selects on node. Iterative; the
// parse bounded the depth.
pugi::xml_node FirstElementBelow(const pugi::xml_node& node, const char* pszName) {
    pugi::xml_node current = node.first_child();
    while (current) {
        if (IsElement(current) && std::strcmp(current.name(), pszName) == 0) return current;
        if (current.first_child()) {
            current = current.first_child();
            continue;
        }
        while (!current.next_sibling()) {
            current = current.parent();
            if (current == node) return pugi::xml_node();
        }
        current = current.next_sibling();
    }
    return pugi::xml_node();
}

// The next sibling that is an element (comments, processing instructions
// and text between elements are skipped).
pugi::xml_node NextElementSibling(const pugi::xml_node& node) {
    pugi::xml_node next = node.next_sibling();
    while (next && !IsElement(next)) next = next.next_sibling();
    return next;
}

// Reads the products of a parsed document (the reading rules of the header).
// Throws std::bad_alloc.
void ReadProducts(const pugi::xml_node& root, ProductFSList& vecProducts) {
    for (pugi::xml_node product = FirstElementBelow(root, kProductName); product;
         product = NextElementSibling(product)) {
        ProductFS entry;
        if (const pugi::xml_attribute first = product.first_attribute())
            entry.wstrProductID = ProductIdFromUtf8(first.value());
        for (pugi::xml_node feature = FirstElementBelow(product, kFeatureName); feature;
             feature = NextElementSibling(feature)) {
            FeatureStatus status;
            if (const pugi::xml_attribute id = feature.attribute("id"))
                status.iFeatureID = AtoiDefined(id.value());
            else
                ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"pcszId is NULL";
            if (const pugi::xml_attribute value = feature.attribute("status"))
                status.iStatus = AtoiDefined(value.value());
            else
                ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"pcszStatus is NULL";
            entry.vecFeatures.push_back(status);
        }
        vecProducts.push_back(std::move(entry));
    }
}

// The file text of the products (UTF-8, without the declaration) appended to
// strText. Throws std::bad_alloc.
void AppendStatusText(const ProductFSList& vecProducts, std::string& strText) {
    strText += "<ProductFeatureStatus>";
    for (const ProductFS& product : vecProducts) {
        strText += "<Product id=\"";
        AppendProductIdXml(strText, product.wstrProductID);
        strText += "\">";
        for (const FeatureStatus& feature : product.vecFeatures) {
            strText += "<Feature id=\"";
            strText += std::to_string(static_cast<uint32_t>(feature.iFeatureID));
            strText += "\" status=\"";
            strText += std::to_string(static_cast<uint32_t>(feature.iStatus));
            strText += "\" />";
        }
        strText += "</Product>";
    }
    strText += "</ProductFeatureStatus>";
}

ProductFSList::iterator FindProduct(ProductFSList& vecProducts, const std::u16string& wstrProductID) {
    return std::find_if(vecProducts.begin(), vecProducts.end(),
                        [&](const ProductFS& product) { return product.wstrProductID == wstrProductID; });
}

// The whole wide text at index 0 of the field, NUL characters included; ""
// when absent or not a text. Throws std::bad_alloc.
std::u16string WholeWideText(const ORVA_DataHandleWrapper& wrapper, uint32_t uiFieldID) {
    uint32_t uiLength = 0;
    if (ORVA_Msg_GetWStringAt(wrapper.m_hData, uiFieldID, 0, nullptr, 0, &uiLength) < 0 || uiLength == 0 ||
        uiLength == UINT32_MAX)
        return std::u16string();
    std::u16string wstrText(static_cast<size_t>(uiLength) + 1, u'\0');
    uint32_t uiFetched = 0;
    if (ORVA_Msg_GetWStringAt(wrapper.m_hData, uiFieldID, 0, &wstrText[0], uiLength + 1, &uiFetched) < 0)
        return std::u16string();
    wstrText.resize(std::min(uiFetched, uiLength));
    return wstrText;
}

} // namespace

FeatureConfigManager::FeatureConfigManager(const std::u16string& wstrFolder)
    : m_wstrFolderPath(wstrFolder),
      m_freshStatus(StoreFile::BuildPath(wstrFolder, kProductFsFileName)),
      m_freshMapping(StoreFile::BuildPath(wstrFolder, kFeatureComponentMappingFileName)),
      m_freshInfo(StoreFile::BuildPath(wstrFolder, kComponentInfoFileName)) {
    try {
        m_pComponentInfo.reset(new (std::nothrow) ComponentInfoManager(wstrFolder));
    } catch (const std::bad_alloc&) {
        m_pComponentInfo.reset(); // its folder text could not be copied
    }
    if (!m_pComponentInfo)
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"Memory allocate for ComponentInfoManager Init failed.";
    // The outcome stays in the loaded flags, which the readiness query
    // reports.
    (void)loadFile(wstrFolder);
}

FeatureConfigManager::~FeatureConfigManager() = default;

ComponentInfoManager* FeatureConfigManager::ComponentInfo() { return m_pComponentInfo.get(); }

bool FeatureConfigManager::loadComponentInfo(const std::u16string& wstrFolder) {
    if (!m_pComponentInfo) return false;
    try {
        if (IsOwnFolder(wstrFolder)) m_freshInfo.NoteLoading();
    } catch (const std::bad_alloc&) {
        // Unnoted, the next check sees a change and loads again.
    }
    return m_pComponentInfo->loadFile(wstrFolder);
}

std::vector<std::u16string> FeatureConfigManager::OwnLockPaths() const {
    return {StoreFile::LockPath(m_freshStatus.FilePath()), StoreFile::LockPath(m_freshMapping.FilePath()),
            StoreFile::LockPath(m_freshInfo.FilePath())};
}

size_t FeatureConfigManager::RefreshOwnFiles(bool bFull) {
    size_t uiReloaded = 0;
    // Full checks under the file locks: no cooperating writer comes in
    // between, and a writer that does not bump is seen by the identity.
    if (m_freshStatus.IsChanged(bFull)) {
        ORVA_LOG(3, LOG_MODULE_CCR, kSource) << u"product_fs.cfg was replaced by another writer, reloading.";
        (void)loadFeatureStatus(m_wstrFolderPath); // a file that no longer loads leaves the products held
        ++uiReloaded;
    }
    if (m_freshMapping.IsChanged(bFull)) {
        ORVA_LOG(3, LOG_MODULE_CCR, kSource)
            << u"feature_component_mapping.cfg was replaced by another writer, reloading.";
        std::unique_lock<std::shared_mutex> lock(m_lockMapping);
        (void)loadFeatureComponentLocked(m_wstrFolderPath, true); // likewise for the mapping
        ++uiReloaded;
    }
    if (m_pComponentInfo && m_freshInfo.IsChanged(bFull)) {
        ORVA_LOG(3, LOG_MODULE_CCR, kSource) << u"component_info.cfg was replaced by another writer, reloading.";
        (void)loadComponentInfo(m_wstrFolderPath); // and for the component lists
        ++uiReloaded;
    }
    return uiReloaded;
}

bool FeatureConfigManager::IsReady() {
    std::shared_lock<std::shared_mutex> lock(m_lockFeatureStatus);
    return m_bFeatureStatusLoaded && m_bFeatureComponentLoaded;
}

bool FeatureConfigManager::loadFile(const std::u16string& wstrFolder) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"FeatureConfigManager::loadFile");
    const bool bStatusLoaded = loadFeatureStatus(wstrFolder);
    if (!bStatusLoaded) ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"feature status loading failed.";
    const bool bMappingLoaded = loadFeatureComponent(wstrFolder);
    if (!bMappingLoaded) ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"feature component mapping loading failed.";
    if (!loadComponentInfo(wstrFolder)) ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"component info loading failed.";
    {
        std::unique_lock<std::shared_mutex> lock(m_lockFeatureStatus);
        m_bFeatureStatusLoaded = bStatusLoaded;
        m_bFeatureComponentLoaded = bMappingLoaded;
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"FeatureConfigManager::loadFile");
    return bStatusLoaded && bMappingLoaded;
}

bool FeatureConfigManager::loadFeatureStatus(const std::u16string& wstrFolder) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"FeatureConfigManager::loadFeatureStatus");
    bool bLoaded = false;
    try {
        // Before the read: a replacement while it runs shows as a change.
        if (IsOwnFolder(wstrFolder)) m_freshStatus.NoteLoading();
        std::string strPlain;
        std::u16string wstrText;
        if (StoreFile(kStatusFormat).Read(StoreFile::BuildPath(wstrFolder, kProductFsFileName), strPlain) ==
                CfgReadResult::Ok &&
            NarrowToWide(strPlain, wstrText, CP_UTF8) >= 0)
            bLoaded = ParseXmlStr2ProductsFS(wstrText, m_vecProducts) >= 0;
    } catch (const std::bad_alloc&) {
        bLoaded = false;
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"FeatureConfigManager::loadFeatureStatus") << u"bRet = " << bLoaded;
    return bLoaded;
}

int32_t FeatureConfigManager::ParseXmlStr2ProductsFS(const std::u16string& wstrText, ProductFSList& vecProducts) {
    if (wstrText.empty()) return ORVA_E_REFUSED;
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"FeatureConfigManager::ParseXmlStr2ProductsFS");
    int32_t iResult = ORVA_E_FAIL;
    try {
        std::string strText;
        if (WideToUtf8(wstrText, strText) >= 0) {
            // Parsed outside the lock into a list of its own; only the
            // replacement and the class updates run under it.
            const StoreFile file(kStatusFormat);
            pugi::xml_document doc;
            if (file.Parse(doc, strText, kReadOptions) == StoreParse::Ok) {
                ProductFSList vecRead;
                ReadProducts(file.Root(doc), vecRead);
                iResult = vecRead.empty() ? ORVA_E_FAIL : ORVA_S_OK;
                std::unique_lock<std::shared_mutex> lock(m_lockFeatureStatus);
                vecProducts = std::move(vecRead);
                for (const ProductFS& product : vecProducts) updateProductClassLocked(product.wstrProductID);
            }
        }
    } catch (const std::bad_alloc&) {
        iResult = ORVA_E_FAIL;
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"FeatureConfigManager::ParseXmlStr2ProductsFS") << iResult;
    return iResult;
}

void FeatureConfigManager::SaveProductsFS2XmlStr(const ProductFSList& vecProducts, std::u16string& wstrText) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"FeatureConfigManager::SaveProductsFS2XmlStr");
    wstrText.clear();
    try {
        std::string strText;
        AppendStatusText(vecProducts, strText);
        if (NarrowToWide(strText, wstrText, CP_UTF8) < 0) wstrText.clear();
    } catch (const std::bad_alloc&) {
        wstrText.clear();
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"FeatureConfigManager::SaveProductsFS2XmlStr");
}

bool FeatureConfigManager::saveFeatureStatus(const std::u16string& wstrFolder, bool bWriteThrough) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"FeatureConfigManager::saveFeatureStatus");
    const StoreFile file(kStatusFormat);
    bool bSaved = false;
    std::u16string wstrFilePath;
    try {
        wstrFilePath = StoreFile::BuildPath(wstrFolder, kProductFsFileName);
        std::string strText(kDeclaration);
        {
            // Only the text is built under the lock; encryption and the
            // write run after it is released.
            std::shared_lock<std::shared_mutex> lock(m_lockFeatureStatus);
            AppendStatusText(m_vecProducts, strText);
        }
        bSaved = file.Save(wstrFilePath, strText, bWriteThrough,
                           IsOwnFolder(wstrFolder) ? StoreFileTarget::OwnFile : StoreFileTarget::Named);
    } catch (const std::bad_alloc&) {
        // Nothing was written; the record StoreFile::Save gives a failed
        // write tells the same.
        ORVA_LOG(5, LOG_MODULE_CCR, kSource)
            << u"saveHelper.Save(" << wstrFilePath << u", " << bWriteThrough << u") fail. Return false.";
        return false;
    }
    if (!bSaved) return false;
    try {
        if (IsOwnFolder(wstrFolder)) m_freshStatus.NoteSaved();
    } catch (const std::bad_alloc&) {
        // The next check then sees the store's own save as a change and
        // reloads what it wrote: harmless.
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"FeatureConfigManager::saveFeatureStatus") << u"Return true";
    return true;
}

bool FeatureConfigManager::saveFile(const std::u16string& wstrFolder) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"FeatureConfigManager::saveFile");
    if (wstrFolder.empty()) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"Invalid parameter. Empty folder path!!";
        return false;
    }
    const bool bRetSaveFeatureStatus = saveFeatureStatus(wstrFolder, false);
    if (!bRetSaveFeatureStatus) ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"feature status save failed.";
    bool bRetSaveComponentInfo = true;
    if (m_pComponentInfo && m_pComponentInfo->IsChanged()) {
        bRetSaveComponentInfo = m_pComponentInfo->saveFile(wstrFolder, true, false);
        if (!bRetSaveComponentInfo) ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"component info save failed.";
        try {
            if (bRetSaveComponentInfo && IsOwnFolder(wstrFolder)) m_freshInfo.NoteSaved();
        } catch (const std::bad_alloc&) {
            // Seen as a change at the next check: a harmless reload.
        }
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"FeatureConfigManager::saveFile")
        << u"bRetSaveFeatureStatus=" << bRetSaveFeatureStatus << u", bRetSaveComponentInfo=" << bRetSaveComponentInfo;
    return bRetSaveFeatureStatus && bRetSaveComponentInfo;
}

void FeatureConfigManager::UpdateProductClass(const std::u16string& wstrProductID) {
    std::unique_lock<std::shared_mutex> lock(m_lockFeatureStatus);
    updateProductClassLocked(wstrProductID);
}

void FeatureConfigManager::updateProductClassLocked(const std::u16string& wstrProductID) {
    ORVA_AUIdentifier identifier;
    ConvertProductID(wstrProductID, identifier);
    if (identifier.iClass > kMinProductClass && m_iProductClass == 0) {
        m_iProductClass = identifier.iClass;
        ORVA_LOG(2, LOG_MODULE_CCR, kSource) << u"set m_iProductClass =" << m_iProductClass;
    }
}

int32_t FeatureConfigManager::EditProductStatus(const std::u16string& wstrProductID, ORVA_DataHandleWrapper& input,
                                                ORVA_DataHandleWrapper& output) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"FeatureConfigManager::EditProductStatus");
    int32_t iRetCode = ORVA_S_OK;
    try {
        ProductFS request;
        (void)ReadProductStatusMessage(input, request); // none: an empty request, as documented
        if (!IsStorableProductID(wstrProductID) || !IsStorableProductID(request.wstrProductID)) {
            ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"EditProductStatus refused: a product ID that "
                                                 << u"product_fs.cfg cannot hold.";
            iRetCode = ORVA_E_REFUSED;
        } else {
            ProductFS reply;
            {
                std::unique_lock<std::shared_mutex> lock(m_lockFeatureStatus);
                ORVA_LOG(2, LOG_MODULE_CCR, kSource) << u"product[" << request.wstrProductID << u"]";
                const auto itProduct = FindProduct(m_vecProducts, wstrProductID);
                if (itProduct != m_vecProducts.end()) {
                    reply.wstrProductID = wstrProductID;
                    std::vector<FeatureStatus> vecFeatures = itProduct->vecFeatures;
                    for (const FeatureStatus& wanted : request.vecFeatures) {
                        auto itFeature = std::find_if(vecFeatures.begin(), vecFeatures.end(),
                                                      [&](const FeatureStatus& feature) {
                                                          return feature.iFeatureID == wanted.iFeatureID;
                                                      });
                        if (itFeature != vecFeatures.end()) {
                            ORVA_LOG(2, LOG_MODULE_CCR, kSource)
                                << u"feature[" << wanted.iFeatureID << u"] from " << itFeature->iStatus << u" to "
                                << wanted.iStatus;
                            itFeature->iStatus = wanted.iStatus;
                            reply.vecFeatures.push_back(*itFeature);
                        } else {
                            ORVA_LOG(2, LOG_MODULE_CCR, kSource)
                                << u"feature[" << wanted.iFeatureID << u"] = " << wanted.iStatus;
                            vecFeatures.push_back(wanted);
                            reply.vecFeatures.push_back(wanted);
                        }
                    }
                    itProduct->vecFeatures.swap(vecFeatures);
                } else {
                    ORVA_LOG(2, LOG_MODULE_CCR, kSource) << u"product is not exited. create it.";
                    for (const FeatureStatus& wanted : request.vecFeatures)
                        ORVA_LOG(2, LOG_MODULE_CCR, kSource)
                            << u"feature[" << wanted.iFeatureID << u"] = " << wanted.iStatus;
                    reply = request;
                    m_vecProducts.push_back(std::move(request));
                }
                updateProductClassLocked(wstrProductID);
            }
            iRetCode = WriteProductStatusMessage(output, reply);
        }
    } catch (const std::bad_alloc&) {
        iRetCode = ORVA_E_OUT_OF_MEMORY;
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"FeatureConfigManager::EditProductStatus");
    return iRetCode;
}

int32_t FeatureConfigManager::EditProductIDInProductStatus(ORVA_DataHandleWrapper& input) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, u"FeatureConfigManager::EditProductIDInProductStatus")
        << u"FeatureConfigManager::EditProductIDInProductStatus()";
    int32_t iRetCode = ORVA_E_REFUSED;
    try {
        const std::u16string wstrOldID = WholeWideText(input, kFieldRenameOldProductID);
        const std::u16string wstrNewID = WholeWideText(input, kFieldRenameNewProductID);
        if (!wstrOldID.empty() && !wstrNewID.empty() && IsStorableProductID(wstrOldID) &&
            IsStorableProductID(wstrNewID)) {
            std::unique_lock<std::shared_mutex> lock(m_lockFeatureStatus);
            const auto itProduct = FindProduct(m_vecProducts, wstrOldID);
            if (itProduct != m_vecProducts.end()) {
                itProduct->wstrProductID = wstrNewID;
                iRetCode = ORVA_S_OK;
            } else {
                iRetCode = ORVA_E_PRODUCT_NOT_FOUND;
            }
        }
    } catch (const std::bad_alloc&) {
        iRetCode = ORVA_E_OUT_OF_MEMORY;
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, u"FeatureConfigManager::EditProductIDInProductStatus")
        << u"asStatus=" << iRetCode;
    return iRetCode;
}

int32_t FeatureConfigManager::RemoveProductStatus(const std::u16string& wstrProductID) {
    std::unique_lock<std::shared_mutex> lock(m_lockFeatureStatus);
    const auto itProduct = FindProduct(m_vecProducts, wstrProductID);
    if (itProduct != m_vecProducts.end()) m_vecProducts.erase(itProduct);
    return ORVA_S_OK;
}

int32_t FeatureConfigManager::GetProductStatus(const std::u16string& wstrProductID, ORVA_DataHandleWrapper& output) {
    try {
        ProductFS reply;
        reply.wstrProductID = wstrProductID;
        {
            std::unique_lock<std::shared_mutex> lock(m_lockFeatureStatus);
            const auto itProduct = FindProduct(m_vecProducts, wstrProductID);
            if (itProduct != m_vecProducts.end()) {
                for (const FeatureStatus& feature : itProduct->vecFeatures)
                    if (feature.iStatus == 0 || feature.iStatus == 2) reply.vecFeatures.push_back(feature);
            } else if (IsStorableProductID(wstrProductID)) {
                // A read creates the product it asks for; the next save
                // writes it.
                m_vecProducts.push_back(ProductFS{wstrProductID, {}});
            }
        }
        return WriteProductStatusMessage(output, reply);
    } catch (const std::bad_alloc&) {
        return ORVA_E_OUT_OF_MEMORY;
    }
}

ProductFSList FeatureConfigManager::ProductsCopy() const {
    std::shared_lock<std::shared_mutex> lock(m_lockFeatureStatus);
    return m_vecProducts;
}

int32_t FeatureConfigManager::ProductClass() const {
    std::shared_lock<std::shared_mutex> lock(m_lockFeatureStatus);
    return m_iProductClass;
}

bool FeatureConfigManager::LocksFreeForTest() const {
    std::unique_lock<std::shared_mutex> mapping(m_lockMapping, std::try_to_lock);
    if (!mapping.owns_lock()) return false;
    std::unique_lock<std::shared_mutex> status(m_lockFeatureStatus, std::try_to_lock);
    return status.owns_lock();
}
