// FeatureMapping.h - the ProductsF_C document: read into the
// feature-component mapping, and the mapping text written from it.
//
// Free functions on the records, without shared state: the caller holds the
// mapping lock (exclusively for ParseProductsF_C, which changes the mapping).
//
// Reading a document (any XML whose top-level "meta" element holds it):
//  - products: the first "product" element below "meta" (document order, at
//    any depth), then every element that follows it as a sibling, whatever
//    its name; features: the first "feature" element below a product, then
//    its following sibling elements; components likewise with "component".
//    Other nodes among the siblings (comments, text) are skipped.
//  - product ID: the value of the element's first attribute, whatever its
//    name; a product without attributes is kept, with an empty ID.
//  - feature "id" and the component attributes "class", "type", "lang",
//    "plat", "region", "oem" as the C library's atoi reads them, made
//    defined: optional white space, sign, decimal digits, the value taken
//    with strtol's saturation at the 64-bit range and then truncated to 32
//    bits two's complement ("4294967295" reads as -1, which the writer's
//    unsigned feature ID writes back as it was). A missing attribute reads
//    as 0 - never as the value of the element before it.
//  - "optional" is true exactly when it equals "true" without regard to
//    case; every feature read has status 3, every component empty texts and
//    time 0.
//
// The mapping text (what "feature_component_mapping.cfg" holds) is written
// character for character: the declaration line, "<meta>", per product one
// tab and <product id="P">, per feature two tabs and
// <feature id="F" customized="true"> (F unsigned decimal), per component
// three tabs and <component class=".." type=".." lang=".." plat=".."
// region=".." oem=".." optional="true|false" /> (signed decimal), the end
// tags, "</meta>"; every line ends in a line feed. In a product ID the five
// markup characters are written as the predefined entities, and tab, line
// feed and carriage return as character references (a parser turns a raw
// one into a blank inside an attribute), so every text read back gives the
// same mapping.
#ifndef ORVA_FEATURE_MAPPING_H
#define ORVA_FEATURE_MAPPING_H

#include <cstdint>
#include <string>

#include "feature/FeatureMappingRecords.h"

// Reads wstrDocument and merges its products into vecMapping: each product
// read, in document order, replaces the ID and the features of the first
// mapping product whose ID equals its ID without regard to case (ASCII
// letters; a later product of the same document replaces an earlier one),
// or is appended. Products the document does not name stay. Then
// wstrMappingText := the mapping text of the whole merged mapping, and the
// level 3 record "New xml = " + that text under "Util COMMON".
// Returns 0x20FF0000 on success. On failure vecMapping and wstrMappingText
// are unchanged:
//   0xE0FF0007 (ORVA_E_REFUSED)  empty document; or a product ID holding a
//                                character no XML 1.0 file can hold (a
//                                reference such as "&#1;" or "&#0;"), which
//                                would make the saved mapping text unreadable
//                                (level 3 record "ProductsF_C xml refused.
//                                A product id holds a character XML 1.0
//                                cannot hold")
//   0xE0FF0001 (ORVA_E_FAIL)     not well-formed (the three level 3 parse
//                                records under "Util COMMON", label
//                                "ProductsF_C xml"); no top-level "meta"
//                                (level 3 "ProductsF_C xml parse failed.
//                                There's no root element" under "Core Config
//                                Repository"); a document that does not
//                                convert to UTF-8 (unpaired surrogates); out
//                                of memory
// Never throws. Linear in the sizes of document and mapping.
[[nodiscard]] int32_t ParseProductsF_C(const std::u16string& wstrDocument, ProductF_CList& vecMapping,
                                       std::u16string& wstrMappingText);

// wstrText := the mapping text of vecMapping. A product ID that could not
// be stored (an unpaired surrogate or a character XML 1.0 cannot hold; the
// reader never produces one) is written with U+FFFD in that place, so the
// text always reads back. Throws only std::bad_alloc (wstrText then
// unchanged).
void BuildMappingText(const ProductF_CList& vecMapping, std::u16string& wstrText);

#endif // ORVA_FEATURE_MAPPING_H
