// FeatureMapping.cpp - see FeatureMapping.h.
//
// ParseProductsF_C runs in two phases so that a failure changes nothing:
//  1. fallible: convert, parse, read every product into a list of its own,
//     plan the merge (which slot of the result takes which product) and
//     write the new mapping text;
//  2. infallible: capacity for the appended products was reserved in phase
//     1, so moving the products read into their slots and swapping the text
//     cannot fail (the static_assert on ProductF_C keeps it so).
// The merge looks products up in a hash index over the case-folded IDs,
// built once per call, so merging n products into m costs O(n + m).
//
// The document is parsed without pugixml's reference expansion: a
// reference to U+0000 would end the expanded value in the middle (pugixml
// values are C strings), silently reading "a&#0;b" as the product "a".
// Each attribute the reader uses is expanded here instead, with the same
// rules (the five predefined entities, decimal and hexadecimal character
// references; anything else is literal text), which can tell such a
// reference apart.
#include "feature/FeatureMapping.h"

#include <charconv>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "LogRecord.h"
#include "OrvaResult.h"
#include "store/StoreFile.h"
#include "store/XmlText.h"
#include "util_TextConvert.h"

static_assert(std::is_nothrow_move_assignable_v<ProductF_C> && std::is_nothrow_move_constructible_v<ProductF_C>,
              "the merge's second phase moves products and must not fail");

namespace {

const char16_t kSource[] = u"util_StrConvert";

// References stay unexpanded (see above); attribute white space is still
// normalised to blanks as XML requires.
constexpr unsigned int kParseOptions = pugi::parse_default & ~pugi::parse_escapes;

// What a feature read from a document starts with.
constexpr int32_t kStatusFromDocument = 3;

constexpr char kDeclarationLine[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

StoreFileFormat DocumentFormat() {
    StoreFileFormat format;
    format.bEncrypted = false;
    format.pszRootName = "meta";
    format.bDeclaration = false;
    format.pwszModule = LOG_MODULE_UTIL_COMMON;
    format.pwszSource = kSource;
    format.pwszParseLabel = u"ProductsF_C xml";
    format.pwszNoRootModule = LOG_MODULE_CCR;
    return format;
}

// ---- reading -------------------------------------------------------------

bool IsXmlChar(uint32_t uiCodePoint) {
    return uiCodePoint == 0x9 || uiCodePoint == 0xA || uiCodePoint == 0xD ||
           (uiCodePoint >= 0x20 && uiCodePoint <= 0xD7FF) || (uiCodePoint >= 0xE000 && uiCodePoint <= 0xFFFD) ||
           (uiCodePoint >= 0x10000 && uiCodePoint <= 0x10FFFF);
}

// REQUIRES: IsXmlChar(uiCodePoint).
void AppendUtf8(std::string& strOut, uint32_t uiCodePoint) {
    if (uiCodePoint < 0x80) {
        strOut.push_back(static_cast<char>(uiCodePoint));
    } else if (uiCodePoint < 0x800) {
        strOut.push_back(static_cast<char>(0xC0 | (uiCodePoint >> 6)));
        strOut.push_back(static_cast<char>(0x80 | (uiCodePoint & 0x3F)));
    } else if (uiCodePoint < 0x10000) {
        strOut.push_back(static_cast<char>(0xE0 | (uiCodePoint >> 12)));
        strOut.push_back(static_cast<char>(0x80 | ((uiCodePoint >> 6) & 0x3F)));
        strOut.push_back(static_cast<char>(0x80 | (uiCodePoint & 0x3F)));
    } else {
        strOut.push_back(static_cast<char>(0xF0 | (uiCodePoint >> 18)));
        strOut.push_back(static_cast<char>(0x80 | ((uiCodePoint >> 12) & 0x3F)));
        strOut.push_back(static_cast<char>(0x80 | ((uiCodePoint >> 6) & 0x3F)));
        strOut.push_back(static_cast<char>(0x80 | (uiCodePoint & 0x3F)));
    }
}

int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// A character reference at psz ("&#...;"): its code point, saturated above
// U+10FFFF, and its length; 0 when psz does not begin one.
size_t ParseCharReference(const char* psz, uint32_t& uiCodePoint) {
    constexpr uint32_t kSaturated = 0x110000;
    const bool bHex = psz[2] == 'x';
    size_t i = bHex ? 3 : 2;
    const size_t uiFirstDigit = i;
    uint32_t uiValue = 0;
    for (;; ++i) {
        const int iDigit = bHex ? HexDigit(psz[i]) : (psz[i] >= '0' && psz[i] <= '9' ? psz[i] - '0' : -1);
        if (iDigit < 0) break;
        uiValue = uiValue * (bHex ? 16u : 10u) + static_cast<uint32_t>(iDigit);
        if (uiValue > kSaturated) uiValue = kSaturated;
    }
    if (i == uiFirstDigit || psz[i] != ';') return 0;
    uiCodePoint = uiValue;
    return i + 1;
}

// Appends the attribute value pszValue to strOut with its references
// expanded. false when a reference names a character XML 1.0 cannot hold;
// strOut then ends just before it (where pugixml's own expansion of "&#0;"
// would end the value).
bool AppendExpanded(std::string& strOut, const char* pszValue) {
    static constexpr struct {
        const char* pszName;
        size_t uiLength;
        char ch;
    } kEntities[] = {{"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&amp;", 5, '&'}, {"&apos;", 6, '\''}, {"&quot;", 6, '"'}};
    const char* psz = pszValue;
    while (const char* pszAmp = std::strchr(psz, '&')) {
        strOut.append(psz, static_cast<size_t>(pszAmp - psz));
        psz = pszAmp;
        if (psz[1] == '#') {
            uint32_t uiCodePoint = 0;
            if (const size_t uiLength = ParseCharReference(psz, uiCodePoint)) {
                if (!IsXmlChar(uiCodePoint)) return false;
                AppendUtf8(strOut, uiCodePoint);
                psz += uiLength;
                continue;
            }
        } else {
            bool bEntity = false;
            for (const auto& entity : kEntities) {
                if (std::strncmp(psz, entity.pszName, entity.uiLength) == 0) {
                    strOut.push_back(entity.ch);
                    psz += entity.uiLength;
                    bEntity = true;
                    break;
                }
            }
            if (bEntity) continue;
        }
        // Not a reference: the ampersand is text.
        strOut.push_back('&');
        ++psz;
    }
    strOut.append(psz);
    return true;
}

// "true" in any mix of cases, and nothing else.
bool IsTrueText(const char* psz) {
    static const char kTrue[] = "true";
    for (size_t i = 0; i < 4; ++i) {
        const char ch = psz[i] >= 'A' && psz[i] <= 'Z' ? static_cast<char>(psz[i] + 32) : psz[i];
        if (ch != kTrue[i]) return false;
    }
    return psz[4] == '\0';
}

bool IsCSpace(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

// atoi as glibc computes it ((int)strtol), without its undefined overflow.
int32_t AtoiDefined(const char* psz) {
    while (IsCSpace(*psz)) ++psz;
    bool bNegative = false;
    if (*psz == '+' || *psz == '-') {
        bNegative = *psz == '-';
        ++psz;
    }
    // Past 2^63 only the direction of the overflow matters.
    constexpr uint64_t kLongMinMagnitude = uint64_t{1} << 63;
    uint64_t ullMagnitude = 0;
    for (; *psz >= '0' && *psz <= '9'; ++psz) {
        const unsigned int uiDigit = static_cast<unsigned int>(*psz - '0');
        ullMagnitude = ullMagnitude > (kLongMinMagnitude - uiDigit) / 10 ? kLongMinMagnitude + 1
                                                                          : ullMagnitude * 10 + uiDigit;
    }
    uint64_t ullLong; // strtol's result, as its two's complement bits
    if (bNegative) {
        ullLong = ullMagnitude >= kLongMinMagnitude ? kLongMinMagnitude : uint64_t{0} - ullMagnitude;
    } else {
        ullLong = ullMagnitude >= kLongMinMagnitude ? kLongMinMagnitude - 1 : ullMagnitude;
    }
    // The conversion to int keeps the low 32 bits.
    const uint32_t uiLow = static_cast<uint32_t>(ullLong);
    return static_cast<int32_t>(uiLow);
}

// The elements the reader works on, and a scratch text for the expansion.
class DocumentReader {
public:
    // false: a product ID cannot be stored (the document is refused).
    // Throws std::bad_alloc.
    bool ReadProducts(const pugi::xml_node& root, ProductF_CList& vecRead) {
        for (pugi::xml_node product = FirstDescendant(root, "product"); product; product = NextElement(product)) {
            vecRead.emplace_back();
            ProductF_C& record = vecRead.back();
            if (const pugi::xml_attribute id = product.first_attribute()) {
                if (!ReadProductID(id.value(), record.wstrProductID)) return false;
            }
            for (pugi::xml_node feature = FirstDescendant(product, "feature"); feature;
                 feature = NextElement(feature)) {
                record.vecFeatures.emplace_back();
                ReadFeature(feature, record.vecFeatures.back());
            }
        }
        return true;
    }

private:
    // The first element named pszName below top, in document order.
    // Iterative: the document's depth is bounded, but not by the stack.
    static pugi::xml_node FirstDescendant(const pugi::xml_node& top, const char* pszName) {
        pugi::xml_node node = top.first_child();
        while (node) {
            if (node.type() == pugi::node_element && std::strcmp(node.name(), pszName) == 0) return node;
            if (node.first_child()) {
                node = node.first_child();
                continue;
            }
            while (!node.next_sibling()) {
                node = node.parent();
                if (node == top) return pugi::xml_node();
            }
            node = node.next_sibling();
        }
        return pugi::xml_node();
    }

    static pugi::xml_node NextElement(const pugi::xml_node& node) {
        pugi::xml_node next = node.next_sibling();
        while (next && next.type() != pugi::node_element) next = next.next_sibling();
        return next;
    }

    // The attribute's value with references expanded (the value itself when
    // it holds none); null for a missing attribute.
    const char* Value(const pugi::xml_node& node, const char* pszName) {
        const pugi::xml_attribute attribute = node.attribute(pszName);
        if (!attribute) return nullptr;
        const char* pszValue = attribute.value();
        if (std::strchr(pszValue, '&') == nullptr) return pszValue;
        m_strScratch.clear();
        (void)AppendExpanded(m_strScratch, pszValue); // a number or flag ends where the value would
        return m_strScratch.c_str();
    }

    int32_t Number(const pugi::xml_node& node, const char* pszName) {
        const char* pszValue = Value(node, pszName);
        return pszValue == nullptr ? 0 : AtoiDefined(pszValue);
    }

    bool ReadProductID(const char* pszValue, std::u16string& wstrID) {
        m_strScratch.clear();
        if (!AppendExpanded(m_strScratch, pszValue) || !IsXmlStorableText(m_strScratch)) return false;
        const int32_t iRetCode = NarrowToWide(m_strScratch, wstrID, CP_UTF8);
        if (iRetCode == ORVA_E_OUT_OF_MEMORY) throw std::bad_alloc();
        return OrvaSucceeded(iRetCode);
    }

    void ReadFeature(const pugi::xml_node& feature, FeatureF_C& record) {
        record.iFeatureID = Number(feature, "id");
        record.iStatus = kStatusFromDocument;
        for (pugi::xml_node component = FirstDescendant(feature, "component"); component;
             component = NextElement(component)) {
            record.vecComponents.emplace_back();
            ComponentF_C& item = record.vecComponents.back();
            item.iClass = Number(component, "class");
            item.iType = Number(component, "type");
            item.iLanguage = Number(component, "lang");
            item.iPlatform = Number(component, "plat");
            item.iRegion = Number(component, "region");
            item.iOem = Number(component, "oem");
            const char* pszOptional = Value(component, "optional");
            item.bOptional = pszOptional != nullptr && IsTrueText(pszOptional);
        }
    }

    std::string m_strScratch;
};

// ---- merging -------------------------------------------------------------

char16_t FoldAscii(char16_t wch) { return wch >= u'A' && wch <= u'Z' ? static_cast<char16_t>(wch + 32) : wch; }

struct FoldedHash {
    size_t operator()(std::u16string_view wsv) const noexcept {
        uint64_t ullHash = 14695981039346656037ull; // FNV-1a
        for (char16_t wch : wsv) {
            ullHash ^= FoldAscii(wch);
            ullHash *= 1099511628211ull;
        }
        return static_cast<size_t>(ullHash);
    }
};

struct FoldedEqual {
    bool operator()(std::u16string_view wsvLeft, std::u16string_view wsvRight) const noexcept {
        if (wsvLeft.size() != wsvRight.size()) return false;
        for (size_t i = 0; i < wsvLeft.size(); ++i) {
            if (FoldAscii(wsvLeft[i]) != FoldAscii(wsvRight[i])) return false;
        }
        return true;
    }
};

constexpr size_t kKeep = std::numeric_limits<size_t>::max();

// Slot i of the merged mapping: the mapping's own product i (kKeep, only
// for i < the mapping's size) or product vecSource[i] of the document.
// Throws std::bad_alloc.
std::vector<size_t> PlanMerge(const ProductF_CList& vecMapping, const ProductF_CList& vecRead) {
    std::vector<size_t> vecSource(vecMapping.size(), kKeep);
    // The keys view IDs that stay in place until the plan is applied.
    std::unordered_map<std::u16string_view, size_t, FoldedHash, FoldedEqual> index;
    index.reserve(vecMapping.size() + vecRead.size());
    for (size_t i = 0; i < vecMapping.size(); ++i) index.emplace(vecMapping[i].wstrProductID, i); // first wins
    for (size_t r = 0; r < vecRead.size(); ++r) {
        const auto [it, bInserted] = index.emplace(vecRead[r].wstrProductID, vecSource.size());
        if (bInserted) {
            vecSource.push_back(r);
        } else {
            vecSource[it->second] = r;
        }
    }
    return vecSource;
}

// ---- writing -------------------------------------------------------------
//
// The text is built in UTF-16 directly: all of it is ASCII but the product
// IDs, and converting a whole text of megabytes at the end would cost more
// than building it.

void AppendAscii(std::u16string& wstrOut, const char* psz) {
    for (; *psz != '\0'; ++psz) wstrOut.push_back(static_cast<char16_t>(*psz));
}

void AppendNumber(std::u16string& wstrOut, int64_t llValue) {
    char szBuffer[24];
    const std::to_chars_result result = std::to_chars(szBuffer, szBuffer + sizeof(szBuffer), llValue);
    for (const char* psz = szBuffer; psz != result.ptr; ++psz) wstrOut.push_back(static_cast<char16_t>(*psz));
}

bool IsHighSurrogate(char16_t wch) { return wch >= 0xD800 && wch <= 0xDBFF; }
bool IsLowSurrogate(char16_t wch) { return wch >= 0xDC00 && wch <= 0xDFFF; }

// A unit no XML 1.0 file can hold.
bool IsUnstorableUnit(char16_t wch) {
    return wch == 0xFFFE || wch == 0xFFFF || (wch < 0x20 && wch != u'\t' && wch != u'\n' && wch != u'\r');
}

// An ID that stands in an attribute as it is: no markup character, no white
// space a parser would turn into a blank, nothing unstorable, every
// surrogate paired.
bool IsPlainAttributeText(const std::u16string& wstrID) {
    for (size_t i = 0; i < wstrID.size(); ++i) {
        const char16_t wch = wstrID[i];
        switch (wch) {
        case u'&':
        case u'<':
        case u'>':
        case u'"':
        case u'\'':
        case u'\t':
        case u'\n':
        case u'\r': return false;
        default: break;
        }
        if (IsUnstorableUnit(wch) || IsLowSurrogate(wch)) return false;
        if (IsHighSurrogate(wch)) {
            if (i + 1 == wstrID.size() || !IsLowSurrogate(wstrID[i + 1])) return false;
            ++i;
        }
    }
    return true;
}

// The product ID in UTF-8; what cannot be stored becomes U+FFFD. Throws
// std::bad_alloc.
std::string StorableUtf8(const std::u16string& wstrID) {
    std::string strID;
    if (IsXmlStorableText(wstrID)) {
        const int32_t iRetCode = WideToUtf8(wstrID, strID);
        if (OrvaSucceeded(iRetCode)) return strID;
        if (iRetCode == ORVA_E_OUT_OF_MEMORY) throw std::bad_alloc();
    }
    std::u16string wstrClean;
    wstrClean.reserve(wstrID.size());
    for (size_t i = 0; i < wstrID.size(); ++i) {
        const char16_t wch = wstrID[i];
        if (IsHighSurrogate(wch) && i + 1 < wstrID.size() && IsLowSurrogate(wstrID[i + 1])) {
            wstrClean.push_back(wch);
            wstrClean.push_back(wstrID[++i]);
        } else if (IsHighSurrogate(wch) || IsLowSurrogate(wch) || IsUnstorableUnit(wch)) {
            wstrClean.push_back(u'\uFFFD');
        } else {
            wstrClean.push_back(wch);
        }
    }
    if (OrvaFailed(WideToUtf8(wstrClean, strID))) throw std::bad_alloc(); // only memory is left to fail
    return strID;
}

// An attribute value that reads back as strUtf8: markup as the predefined
// entities, and the white space a parser would turn into blanks as
// character references.
void AppendAttributeText(std::string& strOut, const std::string& strUtf8) {
    size_t uiFrom = 0;
    for (;;) {
        const size_t uiSpace = strUtf8.find_first_of("\t\n\r", uiFrom);
        if (uiSpace == std::string::npos) break;
        AppendXmlEscaped(strOut, strUtf8.substr(uiFrom, uiSpace - uiFrom));
        strOut += strUtf8[uiSpace] == '\t' ? "&#9;" : strUtf8[uiSpace] == '\n' ? "&#10;" : "&#13;";
        uiFrom = uiSpace + 1;
    }
    AppendXmlEscaped(strOut, uiFrom == 0 ? strUtf8 : strUtf8.substr(uiFrom));
}

void AppendProductID(std::u16string& wstrText, const std::u16string& wstrID) {
    if (IsPlainAttributeText(wstrID)) {
        wstrText += wstrID;
        return;
    }
    std::string strEscaped;
    AppendAttributeText(strEscaped, StorableUtf8(wstrID));
    std::u16string wstrEscaped;
    // Valid UTF-8 by construction: only memory can fail.
    if (OrvaFailed(NarrowToWide(strEscaped, wstrEscaped, CP_UTF8))) throw std::bad_alloc();
    wstrText += wstrEscaped;
}

size_t EstimatedUnits(const ProductF_C& product) {
    size_t uiUnits = 24 + product.wstrProductID.size();
    for (const FeatureF_C& feature : product.vecFeatures) uiUnits += 48 + 112 * feature.vecComponents.size();
    return uiUnits;
}

void AppendProduct(std::u16string& wstrText, const ProductF_C& product) {
    wstrText += u"\t<product id=\"";
    AppendProductID(wstrText, product.wstrProductID);
    wstrText += u"\">\n";
    for (const FeatureF_C& feature : product.vecFeatures) {
        wstrText += u"\t\t<feature id=\"";
        AppendNumber(wstrText, static_cast<uint32_t>(feature.iFeatureID));
        wstrText += u"\" customized=\"true\">\n";
        for (const ComponentF_C& component : feature.vecComponents) {
            wstrText += u"\t\t\t<component class=\"";
            AppendNumber(wstrText, component.iClass);
            wstrText += u"\" type=\"";
            AppendNumber(wstrText, component.iType);
            wstrText += u"\" lang=\"";
            AppendNumber(wstrText, component.iLanguage);
            wstrText += u"\" plat=\"";
            AppendNumber(wstrText, component.iPlatform);
            wstrText += u"\" region=\"";
            AppendNumber(wstrText, component.iRegion);
            wstrText += u"\" oem=\"";
            AppendNumber(wstrText, component.iOem);
            wstrText += component.bOptional ? u"\" optional=\"true\" />\n" : u"\" optional=\"false\" />\n";
        }
        wstrText += u"\t\t</feature>\n";
    }
    wstrText += u"\t</product>\n";
}

// wstrText := the mapping text of the products in order. Throws
// std::bad_alloc (wstrText unchanged).
void WriteText(const std::vector<const ProductF_C*>& vecProducts, std::u16string& wstrText) {
    size_t uiUnits = sizeof(kDeclarationLine) + 16;
    for (const ProductF_C* pProduct : vecProducts) uiUnits += EstimatedUnits(*pProduct);
    std::u16string wstrNew;
    wstrNew.reserve(uiUnits);
    AppendAscii(wstrNew, kDeclarationLine);
    wstrNew += u"<meta>\n";
    for (const ProductF_C* pProduct : vecProducts) AppendProduct(wstrNew, *pProduct);
    wstrNew += u"</meta>\n";
    wstrText.swap(wstrNew);
}

} // namespace

void BuildMappingText(const ProductF_CList& vecMapping, std::u16string& wstrText) {
    std::vector<const ProductF_C*> vecProducts;
    vecProducts.reserve(vecMapping.size());
    for (const ProductF_C& product : vecMapping) vecProducts.push_back(&product);
    WriteText(vecProducts, wstrText);
}

int32_t ParseProductsF_C(const std::u16string& wstrDocument, ProductF_CList& vecMapping,
                         std::u16string& wstrMappingText) {
    if (wstrDocument.empty()) return ORVA_E_REFUSED;
    try {
        ProductF_CList vecRead;
        {
            std::string strDocument;
            if (OrvaFailed(WideToUtf8(wstrDocument, strDocument))) return ORVA_E_FAIL;
            const StoreFile file(DocumentFormat());
            pugi::xml_document doc;
            if (file.Parse(doc, strDocument, kParseOptions) != StoreParse::Ok) return ORVA_E_FAIL;
            std::string().swap(strDocument); // the document holds its own copy
            DocumentReader reader;
            if (!reader.ReadProducts(file.Root(doc), vecRead)) {
                ORVA_LOG(3, LOG_MODULE_UTIL_COMMON, kSource)
                    << u"ProductsF_C xml refused. A product id holds a character XML 1.0 cannot hold";
                return ORVA_E_REFUSED;
            }
        }

        const std::vector<size_t> vecSource = PlanMerge(vecMapping, vecRead);
        std::vector<const ProductF_C*> vecMerged;
        vecMerged.reserve(vecSource.size());
        for (size_t i = 0; i < vecSource.size(); ++i)
            vecMerged.push_back(vecSource[i] == kKeep ? &vecMapping[i] : &vecRead[vecSource[i]]);
        std::u16string wstrNewText;
        WriteText(vecMerged, wstrNewText);
        vecMapping.reserve(vecSource.size());

        // Nothing below can fail.
        const size_t uiOld = vecMapping.size();
        for (size_t i = 0; i < vecSource.size(); ++i) {
            if (i < uiOld) {
                if (vecSource[i] != kKeep) vecMapping[i] = std::move(vecRead[vecSource[i]]);
            } else {
                vecMapping.push_back(std::move(vecRead[vecSource[i]]));
            }
        }
        wstrMappingText.swap(wstrNewText);
    } catch (const std::bad_alloc&) {
        return ORVA_E_FAIL;
    }
    ORVA_LOG(3, LOG_MODULE_UTIL_COMMON, kSource) << u"New xml = " << wstrMappingText;
    return ORVA_S_OK;
}
