// ProductsF_C documents merged into the feature-component mapping, and the
// mapping text written from it: the text byte for byte, the reader's rules,
// the case-insensitive merge, failures that change nothing, product IDs that
// are data whatever characters they hold, and a large document.
#include "feature/FeatureMapping.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "LogCapture.h"
#include "LogRecord.h"
#include "OrvaResult.h"
#include "TestRecords.h"
#include "util_TextConvert.h"

// Found by argument-dependent lookup, so in the records' (global) namespace.
void PrintTo(const ProductF_C& product, std::ostream* os) {
    *os << "{\"" << Printable(product.wstrProductID) << "\"";
    // Prints only the ID, the statuses and the component numbers with the optional flag. Versions,
    // paths and times are left out, so two unequal products can look alike in a failure message.
    for (const FeatureF_C& feature : product.vecFeatures) {
        *os << " f" << feature.iFeatureID << "/s" << feature.iStatus << "[";
        // The numbers appear in the order of Comp's parameters, so a printed component can be
        // compared with the call that built it.
        for (const ComponentF_C& c : feature.vecComponents)
            *os << " (" << c.iClass << "," << c.iType << "," << c.iLanguage << "," << c.iPlatform << "," << c.iRegion
                << "," << c.iOem << (c.bOptional ? ",opt)" : ")");
        *os << " ]";
    }
    *os << "}";
}

namespace {

constexpr char16_t kSource[] = u"util_StrConvert";
constexpr char16_t kDecl[] = u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// The parameters follow the attribute order of the mapping text, platform before region and OEM.
// As all six are int32_t, a swapped pair would compile unnoticed.
ComponentF_C Comp(int32_t iClass, int32_t iType, int32_t iLanguage, int32_t iPlatform, int32_t iRegion, int32_t iOem,
                  bool bOptional = false) {
    ComponentF_C c;
    c.iClass = iClass;
    c.iType = iType;
    c.iLanguage = iLanguage;
    c.iPlatform = iPlatform;
    c.iRegion = iRegion;
    c.iOem = iOem;
    c.bOptional = bOptional;
    return c;
}

// Leaves iStatus at its default. Tests that need another status set it afterwards.
FeatureF_C Feat(int32_t iID, std::vector<ComponentF_C> vecComponents = {}) {
    FeatureF_C f;
    f.iFeatureID = iID;
    f.vecComponents = std::move(vecComponents);
    return f;
}

// Taken by value and moved, so temporaries in the nested initialisers are not copied again here.
// Without a second argument the product has no features.
ProductF_C Prod(std::u16string wstrID, std::vector<FeatureF_C> vecFeatures = {}) {
    ProductF_C p;
    p.wstrProductID = std::move(wstrID);
    p.vecFeatures = std::move(vecFeatures);
    return p;
}

// Adds the root element only; the documents built with it have no XML declaration, which the
// parser accepts.
std::u16string Meta(const std::u16string& wstrBody) { return u"<meta>" + wstrBody + u"</meta>"; }

// The text the writer gives for a mapping, used both as an expected value and as input for a
// second read.
std::u16string TextOf(const ProductF_CList& vecMapping) {
    std::u16string wstr;
    BuildMappingText(vecMapping, wstr);
    return wstr;
}

// Keeps the order of the capture, so comparing with a whole vector checks the number and the order
// of the records as well as their text.
std::vector<Rec> UtilRecords(const LogCapture& capture) {
    std::vector<Rec> vec;
    for (const CapturedLogRecord& record : capture.Records(LOG_MODULE_UTIL_COMMON))
        vec.push_back(Rec{record.uiLevel, record.wstrSource, record.wstrText});
    return vec;
}

// The record a successful parse leaves: level 3, with the complete new text after the prefix.
Rec NewXml(const std::u16string& wstrText) { return Rec{3, kSource, u"New xml = " + wstrText}; }

// The one record for a refused product ID. It names neither the ID nor the character, so it is the
// same for each refused case.
const Rec kRefused{3, kSource, u"ProductsF_C xml refused. A product id holds a character XML 1.0 cannot hold"};

class FeatureMappingTest : public ::testing::Test {
protected:
    // Level 2 lets the level 3 records through that the tests expect; LargeDocumentParses raises
    // the level to keep them out.
    void SetUp() override { m_capture.SetDefaultLevel(2); }

    // Parses wstrDocument into an empty mapping; the products read.
    ProductF_CList Read(const std::u16string& wstrDocument) {
        ProductF_CList vecMapping;
        std::u16string wstrText;
        // EXPECT, because the function returns a value and ASSERT needs a void one. After a
        // failure the caller still gets the list, so tests check its size before indexing.
        EXPECT_EQ(ORVA_S_OK, ParseProductsF_C(wstrDocument, vecMapping, wstrText)) << Printable(wstrDocument);
        return vecMapping;
    }

    // gtest makes a new fixture object for each test, so records never carry over from one test to
    // another. Tests that loop over cases clear it themselves.
    LogCapture m_capture;
};

TEST_F(FeatureMappingTest, MappingTextIsExactAndReadsBackTheSameMapping) {
    const ProductF_CList vecMapping = {Prod(u"X", {Feat(7, {Comp(3, 1, 9, 2, 0, 0, true)})})};
    // One tab per level, LF line ends and a blank before "/>". The attributes come in a fixed
    // order, and optional is written even when it is false.
    const std::u16string wstrExpected = std::u16string(kDecl) +
                                        u"<meta>\n"
                                        u"\t<product id=\"X\">\n"
                                        u"\t\t<feature id=\"7\" customized=\"true\">\n"
                                        u"\t\t\t<component class=\"3\" type=\"1\" lang=\"9\" plat=\"2\" region=\"0\" "
                                        u"oem=\"0\" optional=\"true\" />\n"
                                        u"\t\t</feature>\n"
                                        u"\t</product>\n"
                                        u"</meta>\n";
    EXPECT_EQ(wstrExpected, TextOf(vecMapping));

    ProductF_CList vecRead;
    std::u16string wstrText;
    ASSERT_EQ(ORVA_S_OK, ParseProductsF_C(wstrExpected, vecRead, wstrText));
    // The mapping started empty, so it holds only what the text gave. The text handed back is
    // written anew from that mapping and must equal the input.
    EXPECT_EQ(vecMapping, vecRead);
    EXPECT_EQ(wstrExpected, wstrText);
    EXPECT_EQ((std::vector<Rec>{NewXml(wstrExpected)}), UtilRecords(m_capture));
    EXPECT_TRUE(CcrRecords(m_capture).empty());

    // Signed component numbers, the feature ID unsigned, several of each,
    // and a product without features; the statuses are not written.
    ProductF_CList vecMore = {
        Prod(u"A", {Feat(-1, {Comp(-5, 0, kMin, kMax, 1, 2), Comp(1, 1, 1, 1, 1, 1)}), Feat(0)}), Prod(u"B")};
    // Differs from the default, yet the text expected below has no place for it.
    vecMore[0].vecFeatures[0].iStatus = 0;
    // Feature ID -1 appears as 4294967295, the same 32 bits read as unsigned, while the
    // component's -5 keeps its sign. A feature without components still gets an opening and a
    // closing tag on lines of their own.
    EXPECT_EQ(std::u16string(kDecl) +
                  u"<meta>\n"
                  u"\t<product id=\"A\">\n"
                  u"\t\t<feature id=\"4294967295\" customized=\"true\">\n"
                  u"\t\t\t<component class=\"-5\" type=\"0\" lang=\"-2147483648\" plat=\"2147483647\" region=\"1\" "
                  u"oem=\"2\" optional=\"false\" />\n"
                  u"\t\t\t<component class=\"1\" type=\"1\" lang=\"1\" plat=\"1\" region=\"1\" oem=\"1\" "
                  u"optional=\"false\" />\n"
                  u"\t\t</feature>\n"
                  u"\t\t<feature id=\"0\" customized=\"true\">\n"
                  u"\t\t</feature>\n"
                  u"\t</product>\n"
                  u"\t<product id=\"B\">\n"
                  u"\t</product>\n"
                  u"</meta>\n",
              TextOf(vecMore));
    // An empty mapping still gives a root with separate opening and closing tags, so the text can
    // be parsed again.
    EXPECT_EQ(std::u16string(kDecl) + u"<meta>\n</meta>\n", TextOf({}));
}

TEST_F(FeatureMappingTest, MergeReplacesWithoutRegardToCaseAndAppends) {
    ProductF_CList vecMapping = {Prod(u"Alpha", {Feat(1, {Comp(1, 1, 1, 1, 1, 1)})}), Prod(u"Beta", {Feat(2)})};
    std::u16string wstrText = u"old";
    // ALPHA meets Alpha at index 0 and takes its place there; Gamma meets nothing and goes to the
    // end.
    const std::u16string wstrDoc =
        Meta(u"<product id=\"ALPHA\"><feature id=\"9\"/></product><product id=\"Gamma\"><feature id=\"3\"/></product>");
    ASSERT_EQ(ORVA_S_OK, ParseProductsF_C(wstrDoc, vecMapping, wstrText));
    // The document's spelling and features replace the first; Beta stays.
    const ProductF_CList vecExpected = {Prod(u"ALPHA", {Feat(9)}), Prod(u"Beta", {Feat(2)}), Prod(u"Gamma", {Feat(3)})};
    EXPECT_EQ(vecExpected, vecMapping);
    // The text covers the whole merged mapping, Beta included, and not just the products of the
    // document.
    EXPECT_EQ(TextOf(vecExpected), wstrText);
    EXPECT_EQ((std::vector<Rec>{NewXml(wstrText)}), UtilRecords(m_capture));

    // Status and matched fields of a product the document does not name
    // stay as they were.
    vecMapping[1].vecFeatures[0].iStatus = 0;
    // Beta's feature had no components, so this one is at index 0 and gets the version set next.
    vecMapping[1].vecFeatures[0].vecComponents.push_back(Comp(2, 2, 2, 2, 2, 2));
    vecMapping[1].vecFeatures[0].vecComponents[0].wstrVersion = u"1.2";
    const ProductF_C beta = vecMapping[1];
    // Only gamma is named. It replaces Gamma at index 2, and as it has no features, feature 3 is
    // gone: products are replaced whole, not merged feature by feature.
    ASSERT_EQ(ORVA_S_OK, ParseProductsF_C(Meta(u"<product id=\"gamma\"/>"), vecMapping, wstrText));
    EXPECT_EQ(beta, vecMapping[1]);
    EXPECT_EQ(Prod(u"gamma"), vecMapping[2]);
}

TEST_F(FeatureMappingTest, EveryProductReadIsMergedInDocumentOrder) {
    // Two products of one document that differ only in case: the second
    // replaces the first, also when the mapping did not hold it before.
    const std::u16string wstrDoc =
        Meta(u"<product id=\"Pro\"><feature id=\"1\"/></product><product id=\"pRO\"><feature id=\"2\"/></product>");
    // Pro is appended to the empty mapping, then pRO finds it and replaces it, leaving one product
    // with the later spelling and feature 2.
    EXPECT_EQ((ProductF_CList{Prod(u"pRO", {Feat(2)})}), Read(wstrDoc));

    ProductF_CList vecMapping = {Prod(u"PRO", {Feat(5)}), Prod(u"Q")};
    std::u16string wstrText;
    // PRO at index 0 is replaced twice, first by Pro and then by pRO. Q keeps its place behind it.
    ASSERT_EQ(ORVA_S_OK, ParseProductsF_C(wstrDoc, vecMapping, wstrText));
    EXPECT_EQ((ProductF_CList{Prod(u"pRO", {Feat(2)}), Prod(u"Q")}), vecMapping);

    // Of two mapping products equal without regard to case, the first is
    // the one replaced.
    vecMapping = {Prod(u"A", {Feat(1)}), Prod(u"a", {Feat(2)})};
    ASSERT_EQ(ORVA_S_OK, ParseProductsF_C(Meta(u"<product id=\"A\"><feature id=\"3\"/></product>"), vecMapping,
                                          wstrText));
    // The search stops at the first match, so the second product stays even though its ID is equal
    // without regard to case.
    EXPECT_EQ((ProductF_CList{Prod(u"A", {Feat(3)}), Prod(u"a", {Feat(2)})}), vecMapping);

    // Only ASCII letters are folded.
    vecMapping = {Prod(u"\u00e9")};
    ASSERT_EQ(ORVA_S_OK, ParseProductsF_C(Meta(u"<product id=\"\u00c9\"/>"), vecMapping, wstrText));
    // U+00E9 and U+00C9 differ only in case but lie outside ASCII, so they do not match and the
    // second is appended.
    EXPECT_EQ((ProductF_CList{Prod(u"\u00e9"), Prod(u"\u00c9")}), vecMapping);
}

TEST_F(FeatureMappingTest, ReaderFindsProductsFeaturesAndComponents) {
    struct Case {
        const char* pszName;
        std::u16string wstrBody; // inside <meta>
        ProductF_CList expected;
    };
    // Each body is put inside meta and read into an empty mapping. Products, features and
    // components follow one rule: find the first element of that name at any depth, then take its
    // sibling elements under whatever name. References are expanded before values are compared, so
    // "&#116;rue" counts as true, while "true " with its trailing blank does not.
    const Case kCases[] = {
        // The first product below meta at any depth, then its following
        // sibling elements whatever their names; D is not one of them.
        {"first product and its siblings",
         u"<x><product id=\"A\"/><other id=\"B\"/><!-- c -->text<?pi x?><product id=\"C\"/></x><product id=\"D\"/>",
         {Prod(u"A"), Prod(u"B"), Prod(u"C")}},
        {"first attribute whatever its name", u"<product name=\"N\" id=\"I\"/>", {Prod(u"N")}},
        {"product without attributes keeps its features", u"<product><feature id=\"4\"/></product>",
         {Prod(u"", {Feat(4)})}},
        {"first feature below the product, then its siblings",
         u"<product id=\"P\"><g><feature id=\"1\"/><x id=\"2\"/><!--c--></g><feature id=\"3\"/></product>",
         {Prod(u"P", {Feat(1), Feat(2)})}},
        {"components likewise",
         u"<product id=\"P\"><feature id=\"1\"><list><component class=\"1\"/><c class=\"2\"/>t</list>"
         u"<component class=\"3\"/></feature></product>",
         {Prod(u"P", {Feat(1, {Comp(1, 0, 0, 0, 0, 0), Comp(2, 0, 0, 0, 0, 0)})})}},
        // A missing number reads 0, never the previous element's value.
        {"missing numbers read 0",
         u"<product id=\"P\"><feature id=\"5\"><component class=\"1\" type=\"2\" lang=\"3\" plat=\"4\" region=\"5\" "
         u"oem=\"6\"/><component/></feature><feature/></product>",
         {Prod(u"P", {Feat(5, {Comp(1, 2, 3, 4, 5, 6), Comp(0, 0, 0, 0, 0, 0)}), Feat(0)})}},
        {"attribute names are case-sensitive",
         u"<product id=\"P\"><feature ID=\"5\"><component Class=\"1\" TYPE=\"2\" optional=\"true\"/></feature>"
         u"</product>",
         {Prod(u"P", {Feat(0, {Comp(0, 0, 0, 0, 0, 0, true)})})}},
        {"element names are case-sensitive", u"<Product id=\"A\"/>", {}},
        {"no feature element", u"<product id=\"A\"><Feature id=\"1\"/></product>", {Prod(u"A")}},
        {"optional exactly true in any case",
         u"<product id=\"P\"><feature id=\"1\"><component/><component optional=\"TRUE\"/>"
         u"<component optional=\"True\"/><component optional=\"true \"/><component optional=\"1\"/>"
         u"<component optional=\"yes\"/><component optional=\"&#116;rue\"/></feature></product>",
         {Prod(u"P", {Feat(1, {Comp(0, 0, 0, 0, 0, 0), Comp(0, 0, 0, 0, 0, 0, true), Comp(0, 0, 0, 0, 0, 0, true),
                               Comp(0, 0, 0, 0, 0, 0), Comp(0, 0, 0, 0, 0, 0), Comp(0, 0, 0, 0, 0, 0),
                               Comp(0, 0, 0, 0, 0, 0, true)})})}},
        {"no product at all", u"<!-- nothing -->", {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        const ProductF_CList vecRead = Read(Meta(c.wstrBody));
        EXPECT_EQ(c.expected, vecRead);
        // No document here gives a status, so each feature read must have 3.
        for (const ProductF_C& product : vecRead)
            for (const FeatureF_C& feature : product.vecFeatures) EXPECT_EQ(3, feature.iStatus);
    }
}

TEST_F(FeatureMappingTest, NumbersReadAsAtoi) {
    // A value is read as a 64-bit number, clamped to that range, and then cut to its low 32 bits.
    // So 2147483648 becomes the minimum, -2147483649 leaves 0x7FFFFFFF, the maximum, and the
    // 64-bit minimum leaves 0.
    struct Case {
        std::u16string wstrValue;
        int32_t iExpected;
    } const kCases[] = {
        {u"12", 12},
        {u"  +7", 7},
        {u"\t\n-3", -3}, // white space the parser turned into blanks
        {u"-0", 0},
        {u"7abc", 7},
        {u"abc", 0},
        {u"", 0},
        {u"- 1", 0},
        {u"0x10", 0},
        {u"&#32;&#x35;", 5},    // references expanded first
        {u"5&#0;7", 5},         // a number ends where a NUL would end it
        {u"4294967295", -1},    // truncated to 32 bits
        {u"4294967296", 0},
        {u"2147483648", kMin},
        {u"-2147483649", kMax},
        {u"9223372036854775807", -1},
        {u"99999999999999999999", -1}, // saturates at the 64-bit maximum
        {u"-9223372036854775808", 0},
        {u"-99999999999999999999", 0}, // at the 64-bit minimum
        {u"00000000000000000000000000042", 42},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(Printable(c.wstrValue));
        // The same text goes into a feature ID and a component number, as both must follow the
        // same rules. A reference to U+0000 is accepted here, though a product ID holding one is
        // refused.
        const ProductF_CList vecRead = Read(Meta(u"<product id=\"P\"><feature id=\"" + c.wstrValue +
                                                 u"\"><component oem=\"" + c.wstrValue + u"\"/></feature></product>"));
        // The sizes are asserted before indexing, since a failed read gives an empty list.
        ASSERT_EQ(1u, vecRead.size());
        ASSERT_EQ(1u, vecRead[0].vecFeatures.size());
        // A negative ID survives the second read because of the cut to 32 bits: -3 is written as
        // 4294967293 and becomes -3 again.
        EXPECT_EQ(c.iExpected, vecRead[0].vecFeatures[0].iFeatureID);
        ASSERT_EQ(1u, vecRead[0].vecFeatures[0].vecComponents.size());
        EXPECT_EQ(c.iExpected, vecRead[0].vecFeatures[0].vecComponents[0].iOem);
        // The feature ID is written unsigned and reads back the same.
        EXPECT_EQ(vecRead, Read(TextOf(vecRead)));
    }
}

TEST_F(FeatureMappingTest, FailuresChangeNeitherMappingNorText) {
    const ProductF_CList vecBefore = {Prod(u"Keep", {Feat(1, {Comp(1, 2, 3, 4, 5, 6)})})};
    std::u16string wstrTooDeep;
    // Wraps the string in one more pair per round, giving 70 nested elements below meta.
    for (int i = 0; i < 70; ++i) wstrTooDeep = u"<d>" + wstrTooDeep + u"</d>";
    // Expected among the records CcrRecords returns, whereas the parser's own errors are expected
    // among the util ones.
    const Rec kNoRoot{3, kSource, u"ProductsF_C xml parse failed. There's no root element"};
    struct Case {
        const char* pszName;
        std::u16string wstrDoc;
        int32_t iExpected;
        std::vector<Rec> vecUtil;
        std::vector<Rec> vecCcr;
    };
    // The positions count from 1. In the unclosed document column 0x10 is the last character of
    // its second line, and "not xml" has 7 characters, so column 8 lies just past its end. In the
    // nested one, column 0xc5 is 197: 6 characters of meta and 63 times 3 of d put the 64th d's
    // name there, which is the 65th level. The empty document and the unpaired surrogate leave no
    // record at all.
    const Case kCases[] = {
        {"empty document", u"", ORVA_E_REFUSED, {}, {}},
        {"unclosed element",
         u"<meta>\n<product id=\"A\">",
         ORVA_E_FAIL,
         {{3, kSource, u"ProductsF_C xml parse failed."},
          {3, kSource, u"description: Start-end tags mismatch"},
          {3, kSource, u"detailed: row = 0x2, col = 0x10"}},
         {}},
        {"text without markup",
         u"not xml",
         ORVA_E_FAIL,
         {{3, kSource, u"ProductsF_C xml parse failed."},
          {3, kSource, u"description: No document element found"},
          {3, kSource, u"detailed: row = 0x1, col = 0x8"}},
         {}},
        {"nested too deeply",
         Meta(wstrTooDeep),
         ORVA_E_FAIL,
         {{3, kSource, u"ProductsF_C xml parse failed."},
          {3, kSource, u"description: Elements nested too deeply"},
          {3, kSource, u"detailed: row = 0x1, col = 0xc5"}},
         {}},
        {"another root", u"<other><product id=\"A\"/></other>", ORVA_E_FAIL, {}, {kNoRoot}},
        {"meta below the root", u"<other><meta><product id=\"A\"/></meta></other>", ORVA_E_FAIL, {}, {kNoRoot}},
        {"blanks and a comment", u"  <!-- c -->\n", ORVA_E_FAIL, {}, {kNoRoot}},
        {"unpaired surrogate", u"<meta>\xD800</meta>", ORVA_E_FAIL, {}, {}},
        {"control character reference", Meta(u"<product id=\"a&#1;b\"/>"), ORVA_E_REFUSED, {kRefused}, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // Without this, the records of earlier cases would be compared too.
        m_capture.Clear();
        // A new copy for each case, so a change made by one case cannot hide in the next.
        ProductF_CList vecMapping = vecBefore;
        std::u16string wstrText = u"the old text";
        EXPECT_EQ(c.iExpected, ParseProductsF_C(c.wstrDoc, vecMapping, wstrText));
        // Both outputs must be untouched, whichever step the parse failed at.
        EXPECT_EQ(vecBefore, vecMapping);
        EXPECT_EQ(u"the old text", wstrText);
        EXPECT_EQ(c.vecUtil, UtilRecords(m_capture));
        EXPECT_EQ(c.vecCcr, CcrRecords(m_capture));
    }
}

TEST_F(FeatureMappingTest, ProductIDsAreDataWhateverTheyHold) {
    // Entities, character references, non-ASCII text, references the
    // parser leaves as text, and white space.
    const std::u16string wstrAttribute =
        u"a&amp;b&lt;c&gt;d&quot;e&apos;f &#233;&#x4E2D;\u00e9\U0001F600&#x1F600; |&unknown;&#;&#x;&#X41;& "
        u"&#9;&#10;&#13;\tz";
    // The raw tab reads as a blank, while the referenced tab, line feed and carriage return stay
    // as they are. "&#;" and "&#x;" have no digits and "&#X41;" has a capital X, so none of them
    // is a reference and their text is kept.
    const std::u16string wstrID =
        u"a&b<c>d\"e'f \u00e9\u4e2d\u00e9\U0001F600\U0001F600 |&unknown;&#;&#x;&#X41;& \t\n\r z";
    const std::u16string wstrDoc = Meta(u"<product id=\"" + wstrAttribute + u"\"/>");
    const ProductF_CList vecRead = Read(wstrDoc);
    ASSERT_EQ(1u, vecRead.size());
    // Compared in printable form, so a failure shows the control characters and surrogates
    // legibly.
    EXPECT_EQ(Printable(wstrID), Printable(vecRead[0].wstrProductID));

    // The same value pugixml's own expansion gives.
    std::string strDoc;
    // pugixml gets the document as UTF-8 and its value is converted back below, so both sides are
    // compared as UTF-16.
    ASSERT_GE(WideToUtf8(wstrDoc, strDoc), 0);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(strDoc.c_str()));
    std::u16string wstrPugi;
    ASSERT_GE(NarrowToWide(doc.child("meta").child("product").attribute("id").value(), wstrPugi, CP_UTF8), 0);
    EXPECT_EQ(Printable(wstrPugi), Printable(vecRead[0].wstrProductID));

    // Written with entities and character references, and read back the
    // same.
    const std::u16string wstrText = TextOf(vecRead);
    // Each ampersand left as text becomes "&amp;", or "&#x;" and its like would change their
    // meaning. Tab, line feed and carriage return are written as references, because raw ones
    // would read back as blanks. Other non-ASCII characters are written as they are.
    EXPECT_NE(std::u16string::npos,
              wstrText.find(u"<product id=\"a&amp;b&lt;c&gt;d&quot;e&apos;f \u00e9\u4e2d\u00e9\U0001F600\U0001F600 "
                            u"|&amp;unknown;&amp;#;&amp;#x;&amp;#X41;&amp; &#9;&#10;&#13; z\">\n"))
        << Printable(wstrText);
    EXPECT_EQ(vecRead, Read(wstrText));

    // An ID that could not be stored is written with U+FFFD there (the
    // reader never makes one, other code might).
    const ProductF_CList vecOdd = {Prod(std::u16string(u"a\xD800" u"b\x0001" u"c") + u'\0' + u"d\xDC00\uFFFE")};
    // Five units are replaced, one for one: the unpaired D800, U+0001, the NUL, the unpaired DC00
    // and U+FFFE. The d after the NUL shows that the writer goes by the string's length and does
    // not stop there.
    EXPECT_EQ((ProductF_CList{Prod(u"a\uFFFDb\uFFFDc\uFFFDd\uFFFD\uFFFD")}), Read(TextOf(vecOdd)));
}

TEST_F(FeatureMappingTest, ProductIDsNoXmlFileCanHoldAreRefused) {
    // Each attribute is the ID of a second product, after a valid one. The 32-bit case is
    // 4294967338 - 4294967296 = 42, the code of the asterisk, so the range has to be checked
    // before the number is narrowed.
    struct Case {
        const char* pszName;
        std::u16string wstrAttribute;
    } const kCases[] = {
        {"U+0001 by reference", u"a&#1;b"},
        {"U+0000 by reference", u"a&#0;b"},
        {"U+0000 in hexadecimal", u"a&#x0000;"},
        {"U+001F", u"&#x1f;"},
        {"a surrogate", u"&#xD800;"},
        {"U+FFFE", u"&#65534;"},
        {"past U+10FFFF", u"&#x110000;"},
        {"would wrap to an asterisk in 32 bits", u"&#4294967338;"},
        {"raw U+0001", u"a\u0001b"},
        {"raw U+FFFF", u"a\uFFFF"},
    };
    const ProductF_CList vecBefore = {Prod(u"Keep")};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        m_capture.Clear();
        ProductF_CList vecMapping = vecBefore;
        std::u16string wstrText = u"old";
        // Also when a good product comes first.
        EXPECT_EQ(ORVA_E_REFUSED,
                  ParseProductsF_C(Meta(u"<product id=\"ok\"/><product id=\"" + c.wstrAttribute + u"\"/>"), vecMapping,
                                   wstrText));
        // The valid product "ok" was read first, yet it must not show up: nothing is merged unless
        // the whole document is accepted.
        EXPECT_EQ(vecBefore, vecMapping);
        EXPECT_EQ(u"old", wstrText);
        // Exactly one record, so the refusal is not followed by a "New xml" one.
        EXPECT_EQ((std::vector<Rec>{kRefused}), UtilRecords(m_capture));
    }
}

// About 10 MB of document, in the writer's own form so the text written
// back must equal it.
TEST_F(FeatureMappingTest, LargeDocumentParses) {
    // The level applies to this module alone. The "New xml" record has level 3 and is dropped,
    // which the last check confirms.
    m_capture.SetLevel(LOG_MODULE_UTIL_COMMON, 5); // no 10 MB "New xml" record
    ProductF_CList vecExpected;
    vecExpected.reserve(10000);
    // 10,000 products with 3 features of 3 components each make 90,000 component lines of about 93
    // characters, some 8.4 million characters before the other tags are counted.
    for (int32_t i = 0; i < 10000; ++i) {
        std::vector<FeatureF_C> vecFeatures;
        for (int32_t f = 0; f < 3; ++f) {
            std::vector<ComponentF_C> vecComponents;
            for (int32_t c = 0; c < 3; ++c) vecComponents.push_back(Comp(i, f, c, 2, 0, 0, c == 1));
            vecFeatures.push_back(Feat(1000 + f, std::move(vecComponents)));
        }
        // The running number makes each ID unique, so no product replaces another. The ID is pure
        // ASCII, so widening it char by char below is exact.
        const std::string strID = "c" + std::to_string(i) + "t1l9p2r0o0";
        vecExpected.push_back(Prod(std::u16string(strID.begin(), strID.end()), std::move(vecFeatures)));
    }
    const std::u16string wstrDoc = TextOf(vecExpected);
    // Keeps the test meaningful: if the writer's text became much shorter, this would no longer be
    // a large document.
    ASSERT_GT(wstrDoc.size(), 9'000'000u);

    ProductF_CList vecMapping;
    std::u16string wstrText;
    // The steady clock does not jump when the system time is set, and only the parse lies between
    // the two readings.
    const auto tStart = std::chrono::steady_clock::now();
    ASSERT_EQ(ORVA_S_OK, ParseProductsF_C(wstrDoc, vecMapping, wstrText));
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    // Goes into the test report as a property. No limit is asserted, so a slow machine does not
    // fail the test.
    RecordProperty("parse_ms", static_cast<int>(dSeconds * 1000));
    // EXPECT_TRUE on purpose, here and for the text: EXPECT_EQ would print both sides in full when
    // they differ.
    EXPECT_TRUE(vecMapping == vecExpected);
    EXPECT_TRUE(wstrText == wstrDoc);
    EXPECT_TRUE(UtilRecords(m_capture).empty());
}

} // namespace
