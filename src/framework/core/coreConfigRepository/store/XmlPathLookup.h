// XmlPathLookup.h - the XML path lookup every configuration store uses.
//
// An expression is wide text, converted to UTF-8 and evaluated as XPath 1.0
// with the document's root element (its first top-level element) as the
// context node: absolute paths ("/SysConfigManager/Group/Name") start at the
// document, relative ones (".//Feature") below the root element.
//
// Guarantees:
//  - No exception leaves these functions. An expression that is not valid
//    XPath, that is not a node-set expression ("1+1", "count(/a)"), that is
//    not valid UTF-16, that holds a NUL character, or whose evaluation runs
//    out of memory selects nothing.
//  - Entries that are attributes ("@x") are left out; every other node
//    (elements, text nodes selected by "text()", the document for "/") is
//    returned in the order of the node set.
//  - No document, or a document without a root element, selects nothing.
//
// The lookup evaluates whatever it is given: a store must not paste names
// into an expression unchecked. Even a valid element name can change what a
// step means ("child::b" is an axis step, "p:q" a prefixed name test, ":a"
// no step at all), so the system configuration store matches names by
// walking the tree and uses IsXmlElementName only to refuse what no element
// can be called.
//
// Every call compiles its expression afresh. Measured on this platform's
// pugixml: compiling "/SysConfigManager/<group>/<name>" costs about a fifth of
// evaluating it on a 1,000-value document and far less on larger ones, so a
// cache of compiled queries (with the lock and the shared state it needs)
// does not pay.
//
// Thread safety: no shared state; safe from several threads as long as no
// thread changes the document being searched (the stores' locks see to
// that).
#ifndef ORVA_XML_PATH_LOOKUP_H
#define ORVA_XML_PATH_LOOKUP_H

#include <cstddef>
#include <string>
#include <vector>

#include <pugixml.hpp>

// Clears vecNodes, then fills it with the nodes wstrXPath selects in pDoc, in
// node-set order. Leaves it empty when nothing is selected or pDoc is null.
void getXmlNodesByPath(const pugi::xml_document* pDoc, const std::u16string& wstrXPath,
                       std::vector<pugi::xml_node>& vecNodes);

// The first node of the same node set, or an empty node (false in a boolean
// context) when nothing is selected.
pugi::xml_node getXmlNodeByPath(const pugi::xml_document* pDoc, const std::u16string& wstrXPath);

// true when wstrName is an XML element name: the XML 1.0 (fifth edition)
// Name production, ':' included anywhere ("p:q", ":a", "a::b"). "", "*",
// "..", "a b", "x]", "1abc", "-a", ".a", "a/b", "@a", "f(", quotes, NUL,
// characters outside the Name ranges and unpaired surrogates do not pass.
// Names without ':' (NCNames) can also be placed into a path step unescaped
// and select only elements of exactly that name; names with ':' cannot.
[[nodiscard]] bool IsXmlElementName(const std::u16string& wstrName);

#endif // ORVA_XML_PATH_LOOKUP_H
