// XmlPathLookup.cpp - XPath evaluation for the stores.
#include "store/XmlPathLookup.h"

#include <new>

#include "OrvaResult.h"
#include "OsUtf.h"
#include "util_TextConvert.h"

namespace {

// The node set of wstrXPath on pDoc's root element, into set. false when
// nothing can be selected (no document or root, bad expression, no memory).
bool Evaluate(const pugi::xml_document* pDoc, const std::u16string& wstrXPath, pugi::xpath_node_set& set) {
    if (pDoc == nullptr) return false;
    pugi::xml_node root = pDoc->document_element();
    if (!root) return false;
    try {
        // The conversion stops at the first NUL; an expression with one
        // inside would be evaluated as a different, shorter one.
        if (wstrXPath.find(u'\0') != std::u16string::npos) return false;
        std::string strXPath;
        if (OrvaFailed(WideToUtf8(wstrXPath, strXPath))) return false;
        const pugi::xpath_query query(strXPath.c_str()); // throws xpath_exception when malformed
        if (query.return_type() != pugi::xpath_type_node_set) return false;
        set = query.evaluate_node_set(root);
        return true;
    } catch (const pugi::xpath_exception&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

void getXmlNodesByPath(const pugi::xml_document* pDoc, const std::u16string& wstrXPath,
                       std::vector<pugi::xml_node>& vecNodes) {
    vecNodes.clear();
    pugi::xpath_node_set set;
    if (!Evaluate(pDoc, wstrXPath, set)) return;
    try {
        vecNodes.reserve(set.size());
        for (const pugi::xpath_node& xnode : set) {
            if (xnode.node()) vecNodes.push_back(xnode.node());
        }
    } catch (const std::bad_alloc&) {
        vecNodes.clear();
    }
}

pugi::xml_node getXmlNodeByPath(const pugi::xml_document* pDoc, const std::u16string& wstrXPath) {
    pugi::xpath_node_set set;
    if (!Evaluate(pDoc, wstrXPath, set)) return pugi::xml_node();
    for (const pugi::xpath_node& xnode : set) {
        if (xnode.node()) return xnode.node();
    }
    return pugi::xml_node();
}

namespace {

// Characters that may start an XML element name.
bool IsNameStartChar(char32_t c) {
    return c == U':' || (c >= U'A' && c <= U'Z') || c == U'_' || (c >= U'a' && c <= U'z') || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) {
    return IsNameStartChar(c) || c == U'-' || c == U'.' || (c >= U'0' && c <= U'9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

} // namespace

bool IsXmlElementName(const std::u16string& wstrName) {
    if (wstrName.empty()) return false;
    size_t i = 0;
    bool bFirst = true;
    while (i < wstrName.size()) {
        char32_t c;
        if (!OsUtf16DecodeOne(wstrName.data(), wstrName.size(), i, c)) return false; // unpaired surrogate
        if (bFirst ? !IsNameStartChar(c) : !IsNameChar(c)) return false;
        bFirst = false;
    }
    return true;
}
