// Tests of the scan option store's option operations on a loaded document:
// the lookup with its fallback, additions, changes and removals at the three
// levels, and IDs and names that are data whatever characters they hold.
#include "scanoption/ScanOptionManager.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "OrvaResult.h"
#include "ScanOptionTestSupport.h"

namespace {

using namespace scanoption_test;

// In the printer's own form, so that a save of the unchanged document
// writes these bytes back.
const char kBaseDocument[] =
    "<ScanOptionManager>\n"
    "    <DefaultOptions>\n"
    "        <Heur>g</Heur>\n"
    "        <Only>global</Only>\n"
    "    </DefaultOptions>\n"
    "    <ProductOptions value=\"P1\">\n"
    "        <DefaultOptions>\n"
    "            <Heur>p1</Heur>\n"
    "        </DefaultOptions>\n"
    "        <ContextOptions value=\"C1\">\n"
    "            <Heur>p1c1</Heur>\n"
    "            <Dup>first</Dup>\n"
    "            <Dup>second</Dup>\n"
    "        </ContextOptions>\n"
    "        <ContextOptions value=\"C2\">\n"
    "            <Empty />\n"
    "        </ContextOptions>\n"
    "    </ProductOptions>\n"
    "    <ProductOptions value=\"P2\">\n"
    "        <ContextOptions value=\"C1\">\n"
    "            <Heur>p2c1</Heur>\n"
    "        </ContextOptions>\n"
    "    </ProductOptions>\n"
    "</ScanOptionManager>\n";

// Gives each test a store that has already loaded kBaseDocument from an encrypted file in its own
// work directory, plus a capture of the records the store writes. gtest builds a new fixture for
// each test, so changes made by one test never reach the next.
class ScanOptionManagerTest : public ::testing::Test {
protected:
    // If the ASSERT in Load fails here, gtest skips the test body. When a test calls Load itself,
    // the same ASSERT only leaves Load and the test runs on.
    void SetUp() override { Load(kBaseDocument); }

    // Replaces the store's document by going through the real load path: encrypt to disk, empty
    // the store, load. Tests call it again to start from another document, or once per table row
    // so that rows cannot influence each other.
    void Load(const std::string& strDocument) {
        WriteEncrypted(m_wd / "scan_options.cfg", kDecl + strDocument);
        // Empties the store first, so that IsLoaded below speaks for this load and not for an
        // earlier one.
        m_store.Uninitialize();
        m_store.loadFile(m_wd.WPath());
        ASSERT_TRUE(m_store.IsLoaded());
        // The not-found records the tests expect carry level 2. Clearing after the load keeps the
        // records of loading itself out of the later comparisons.
        m_capture.SetDefaultLevel(2);
        m_capture.Clear();
    }
    // Returns the store's current document as text, the means by which tests prove that an
    // operation changed exactly what it should. It also empties the capture, so a test interested
    // in records has to look at them before calling Doc.
    std::string Doc() {
        const std::string str = DocText(m_store, m_wd);
        m_capture.Clear();
        return str;
    }
    // Folds the result code and the values of a lookup with fallback into one string, so a table
    // row needs one expected text. When several elements match, the first one is compared: Dup in
    // P1/C1 gives "first".
    std::string Get(const std::u16string& wstrProduct, const std::string& strContext, const std::u16string& wstrName) {
        std::vector<std::u16string> vecValues;
        const int32_t iResult = m_store.GetScanOption(wstrProduct, strContext, wstrName, vecValues);
        return Answer(iResult, vecValues);
    }

    // The order of these members matters. The store's initializer uses the path of m_wd, and since
    // destruction runs backwards, the store goes away while the directory and the capture still
    // exist.
    TestWorkDir m_wd;
    LogCapture m_capture;
    ScanOptionManager m_store{m_wd.WPath()};
};

// The fallback is decided per option name, not per container. P1/C2 exists but holds only Empty,
// so Heur moves on to P1's defaults and answers "p1"; Only is in neither place and comes from the
// global level. An element that is present but empty, like Empty, counts as found and stops the
// search.
TEST_F(ScanOptionManagerTest, GetScanOptionFallsBackFromContextToProductToGlobal) {
    struct Case {
        const char16_t* pwszProduct;
        const char* pszContext;
        const char16_t* pwszName;
        const char* pszAnswer;
    } const cases[] = {
        {u"P1", "C1", u"Heur", "p1c1"},   // the context has it
        {u"P1", "C2", u"Heur", "p1"},     // the product's defaults
        {u"P1", "C9", u"Heur", "p1"},     // unknown context of a known product
        {u"P2", "C1", u"Heur", "p2c1"},
        {u"P2", "C2", u"Heur", "g"},      // P2 has no defaults: global
        {u"P9", "C1", u"Heur", "g"},      // unknown product: global
        {u"P1", "C1", u"Only", "global"},
        {u"P1", "C2", u"Empty", ""},      // an element without text
        {u"P1", "C1", u"Dup", "first"},
        {u"", "", u"Heur", "g"},
    };
    // The trace names the row as product/context/name, because all rows fail on the same line.
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.pwszProduct) + "/" + c.pszContext + "/" + Utf8(c.pwszName));
        EXPECT_EQ(Get(c.pwszProduct, c.pszContext, c.pwszName), c.pszAnswer);
    }
    // A lookup that succeeds leaves no record, even when it had to fall back one or two levels.
    EXPECT_TRUE(StoreRecords(m_capture).empty());

    // Every element of the level answers, in document order.
    std::vector<std::u16string> vecValues;
    EXPECT_EQ(m_store.GetScanOption(u"P1", "C1", u"Dup", vecValues), ORVA_S_OK);
    EXPECT_EQ(vecValues, (std::vector<std::u16string>{u"first", u"second"}));
}

// Several of these names would find something if they were pasted into an XPath expression: "*"
// matches any child of C1, and "Heur | //Only" matches two existing options. Not-found therefore
// shows that a name is checked as an element name before it selects anything.
TEST_F(ScanOptionManagerTest, GetScanOptionFailuresAnswerNotFound) {
    struct Case {
        std::u16string wstrProduct;
        std::string strContext;
        std::u16string wstrName;
        const char16_t* pwszRecord; // nullptr: no record
    } const cases[] = {
        {u"P1", "C1", u"Missing", u"GetScanOption failed, product id=P1, context key=C1, config id=Missing"},
        {u"P1", "C1", u"", nullptr},
        // Not element names: nothing is selected, whatever XPath would read.
        {u"P1", "C1", u"*", u"GetScanOption failed, product id=P1, context key=C1, config id=*"},
        {u"P1", "C1", u"Heur | //Only", u"GetScanOption failed, product id=P1, context key=C1, config id=Heur | //Only"},
        {u"P1", "C1", u"..", u"GetScanOption failed, product id=P1, context key=C1, config id=.."},
        {u"P1", "C1", u"a b", u"GetScanOption failed, product id=P1, context key=C1, config id=a b"},
        {u"P1", "C1", u"1abc", u"GetScanOption failed, product id=P1, context key=C1, config id=1abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.wstrName));
        // Each row is compared with the complete list of records, so those of the row before have
        // to go.
        m_capture.Clear();
        // The vector starts out filled to show that a failed lookup empties it, so a caller never
        // takes old values for an answer.
        std::vector<std::u16string> vecValues = {u"stale"};
        EXPECT_EQ(m_store.GetScanOption(c.wstrProduct, c.strContext, c.wstrName, vecValues),
                  ORVA_E_SCAN_OPTION_NOT_FOUND);
        EXPECT_TRUE(vecValues.empty());
        // Exactly one record is expected, with the IDs and the name written as they were passed
        // in. The empty name is the exception: it fails with the same code but silently, so the
        // list stays empty.
        std::vector<Rec> expected;
        if (c.pwszRecord != nullptr) expected.push_back(Rec{2, u"ScanOptionManager", c.pwszRecord});
        EXPECT_EQ(StoreRecords(m_capture), expected);
    }
}

// Adds the same name at one level after another and checks three observers each time: P/C, its
// sibling context P/D and the other product Q. An addition may only change the answers at or below
// the place where it was made.
TEST_F(ScanOptionManagerTest, EachLevelOverridesOnlyWhereItWasAdded) {
    Load("<ScanOptionManager>\n    <DefaultOptions>\n        <N>global</N>\n    </DefaultOptions>\n"
         "</ScanOptionManager>\n");
    EXPECT_EQ(Get(u"P", "C", u"N"), "global");
    EXPECT_EQ(Get(u"Q", "C", u"N"), "global");
    // An ASSERT, since the lookups that follow make no sense without the addition. The product P
    // does not exist yet and is created by this call.
    ASSERT_EQ(m_store.AddProductDefaultOption(u"P", u"N", u"product"), ORVA_S_OK);
    EXPECT_EQ(Get(u"P", "C", u"N"), "product");
    EXPECT_EQ(Get(u"P", "D", u"N"), "product");
    EXPECT_EQ(Get(u"Q", "C", u"N"), "global");
    // Only P/C moves to "context". P/D has no container of its own and stays with the product's
    // value.
    ASSERT_EQ(m_store.AddScanOption(u"P", "C", u"N", u"context"), ORVA_S_OK);
    EXPECT_EQ(Get(u"P", "C", u"N"), "context");
    EXPECT_EQ(Get(u"P", "D", u"N"), "product");
    EXPECT_EQ(Get(u"Q", "C", u"N"), "global");
    // The document shows why the answers differ: all three values exist side by side, and the
    // lookup picks the nearest. An addition at a lower level does not replace or copy the one
    // above.
    EXPECT_EQ(Doc(),
              "<ScanOptionManager>\n"
              "    <DefaultOptions>\n"
              "        <N>global</N>\n"
              "    </DefaultOptions>\n"
              "    <ProductOptions value=\"P\">\n"
              "        <DefaultOptions>\n"
              "            <N>product</N>\n"
              "        </DefaultOptions>\n"
              "        <ContextOptions value=\"C\">\n"
              "            <N>context</N>\n"
              "        </ContextOptions>\n"
              "    </ProductOptions>\n"
              "</ScanOptionManager>\n");
}

// Containers are created on demand and appended behind what is already there, so their order in
// the document follows the order of the calls and not the level.
TEST_F(ScanOptionManagerTest, AdditionsIntoARootOnlyDocumentCreateTheContainers) {
    Load("<ScanOptionManager />\n");
    // One call creates the product, the context and the option, because the root has no children
    // yet.
    EXPECT_EQ(m_store.AddScanOption(u"P", "C", u"N", u"v"), ORVA_S_OK);
    const std::string strAfterContext =
        "<ScanOptionManager>\n"
        "    <ProductOptions value=\"P\">\n"
        "        <ContextOptions value=\"C\">\n"
        "            <N>v</N>\n"
        "        </ContextOptions>\n"
        "    </ProductOptions>\n"
        "</ScanOptionManager>\n";
    EXPECT_EQ(Doc(), strAfterContext);
    // An addition never overwrites. The name exists in P/C, so the call fails although the value
    // differs, and the answer is the same not-found code that unusable names get. Changing a value
    // is the job of the set operations.
    EXPECT_EQ(m_store.AddScanOption(u"P", "C", u"N", u"other"), ORVA_E_SCAN_OPTION_NOT_FOUND);
    EXPECT_EQ(Doc(), strAfterContext);

    // Four additions that mix new and existing containers: the global defaults land behind product
    // P, the defaults of P land behind its context C, product Q is created last, and M joins N in
    // the existing context.
    EXPECT_EQ(m_store.AddDefaultOption(u"G", u"g"), ORVA_S_OK);
    EXPECT_EQ(m_store.AddProductDefaultOption(u"P", u"D", u"d"), ORVA_S_OK);
    EXPECT_EQ(m_store.AddProductDefaultOption(u"Q", u"D", u"q"), ORVA_S_OK);
    EXPECT_EQ(m_store.AddScanOption(u"P", "C", u"M", u"m"), ORVA_S_OK);
    EXPECT_EQ(Doc(),
              "<ScanOptionManager>\n"
              "    <ProductOptions value=\"P\">\n"
              "        <ContextOptions value=\"C\">\n"
              "            <N>v</N>\n"
              "            <M>m</M>\n"
              "        </ContextOptions>\n"
              "        <DefaultOptions>\n"
              "            <D>d</D>\n"
              "        </DefaultOptions>\n"
              "    </ProductOptions>\n"
              "    <DefaultOptions>\n"
              "        <G>g</G>\n"
              "    </DefaultOptions>\n"
              "    <ProductOptions value=\"Q\">\n"
              "        <DefaultOptions>\n"
              "            <D>q</D>\n"
              "        </DefaultOptions>\n"
              "    </ProductOptions>\n"
              "</ScanOptionManager>\n");
    EXPECT_TRUE(StoreRecords(m_capture).empty());
}

// An addition either happens completely or leaves no trace. The row "empty name" uses P9 and C9,
// which do not exist, so a container created before the name was checked would show up in the
// document.
TEST_F(ScanOptionManagerTest, RefusedAdditionsLeaveTheDocument) {
    const std::string strBefore = Doc();
    // The length is passed explicitly because a string built from the literal alone would end at
    // the NUL and hold just "a". The rows with a NUL in an ID do the same with length 4.
    const std::u16string wstrNul(u"a\0b", 3);
    struct Case {
        const char* pszWhat;
        int iLevel; // 0 global, 1 product defaults, 2 context
        std::u16string wstrProduct;
        std::string strContext;
        std::u16string wstrName;
        std::u16string wstrValue;
        // Two codes separate the causes. Not-found covers an option that exists, a name that is no
        // element name, and an ID with an apostrophe, a NUL or broken encoding. Refused covers
        // characters XML cannot hold, in a value or an ID. A lone surrogate is thus not-found in a
        // product ID but refused in a value.
        int32_t iExpected;
    } const cases[] = {
        {"existing global", 0, u"", "", u"Heur", u"x", ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"existing product default", 1, u"P1", "", u"Heur", u"x", ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"existing context option", 2, u"P1", "C1", u"Heur", u"x", ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"empty name", 2, u"P9", "C9", u"", u"x", ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"empty global name", 0, u"", "", u"", u"x", ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"name with a blank", 0, u"", "", u"a b", u"x", ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"name with a digit first", 1, u"P1", "", u"1x", u"x", ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"name *", 2, u"P1", "C1", u"*", u"x", ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"name a/b", 2, u"P1", "C1", u"a/b", u"x", ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"name x]", 2, u"P1", "C1", u"x]", u"x", ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"name <x>", 0, u"", "", u"<x>", u"x", ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"product with an apostrophe", 1, u"P1' or '1'='1", "", u"New", u"x", ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"context with an apostrophe", 2, u"P1", "C'1", u"New", u"x", ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"product with a NUL", 2, std::u16string(u"P1\0x", 4), "C1", u"New", u"x", ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"context with a NUL", 2, u"P1", std::string("C1\0x", 4), u"New", u"x", ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"context not UTF-8", 2, u"P1", "C\xFF", u"New", u"x", ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"product not UTF-16", 1, std::u16string(1, char16_t(0xD800)), "", u"New", u"x", ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"value with a NUL", 0, u"", "", u"New", wstrNul, ORVA_E_REFUSED},
        {"value with a C0 control", 2, u"P1", "C1", u"New", u"a\x01", ORVA_E_REFUSED},
        {"value U+FFFE", 1, u"P1", "", u"New", u"\xFFFE", ORVA_E_REFUSED},
        {"value not UTF-16", 1, u"P1", "", u"New", std::u16string(1, char16_t(0xDC00)), ORVA_E_REFUSED},
        {"product with a control", 1, u"P\x02", "", u"New", u"x", ORVA_E_REFUSED},
        {"context with a control", 2, u"P1", "C\x1F", u"New", u"x", ORVA_E_REFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        int32_t iResult = 0;
        // Picks the operation by level. IDs that a level does not use are empty in the table and
        // are not passed on.
        switch (c.iLevel) {
        case 0: iResult = m_store.AddDefaultOption(c.wstrName, c.wstrValue); break;
        case 1: iResult = m_store.AddProductDefaultOption(c.wstrProduct, c.wstrName, c.wstrValue); break;
        default: iResult = m_store.AddScanOption(c.wstrProduct, c.strContext, c.wstrName, c.wstrValue); break;
        }
        EXPECT_EQ(iResult, c.iExpected);
        // The text is taken once before the loop and compared after each row. No reload is needed
        // as long as every row is refused; a row that does change the document makes the rows
        // after it fail too.
        EXPECT_EQ(Doc(), strBefore);
    }
    EXPECT_TRUE(StoreRecords(m_capture).empty());
}

// Covers two states in which additions must fail: no document at all, and a document with a
// different root element. In neither case does the store create the missing root itself.
TEST_F(ScanOptionManagerTest, AdditionsNeedTheRoot) {
    m_store.Uninitialize();
    EXPECT_EQ(m_store.AddDefaultOption(u"N", u"v"), ORVA_E_SCAN_OPTION_NOT_FOUND); // no document
    // The failed addition has not started an empty document either.
    EXPECT_FALSE(m_store.HasDocument());
    // Valid XML of another shape: not loaded, and nothing is added to it.
    WriteEncrypted(m_wd / "scan_options.cfg", "<Other><DefaultOptions /></Other>");
    m_store.loadFile(m_wd.WPath());
    // The two queries differ here: the file was parsed, so a document exists, but it does not
    // count as loaded because its root is not ScanOptionManager.
    EXPECT_FALSE(m_store.IsLoaded());
    EXPECT_TRUE(m_store.HasDocument());
    // Fails although this document has a DefaultOptions element: containers are looked for below
    // the expected root only.
    EXPECT_EQ(m_store.AddDefaultOption(u"N", u"v"), ORVA_E_SCAN_OPTION_NOT_FOUND);
    EXPECT_EQ(m_store.AddProductDefaultOption(u"P", u"N", u"v"), ORVA_E_SCAN_OPTION_NOT_FOUND);
    EXPECT_EQ(m_store.AddScanOption(u"P", "C", u"N", u"v"), ORVA_E_SCAN_OPTION_NOT_FOUND);
    EXPECT_EQ(Doc(), ""); // a document without the root is never saved
}

// IDs are compared as data: characters that would end or change an XPath
// string literal or step select exactly their own product and context.
TEST_F(ScanOptionManagerTest, IdsWithAnyCharacterAddressOnlyThemselves) {
    // The row "predicate text" would be true for every product if it ended up inside a quoted
    // XPath predicate. Its lookup must answer "g" from the global level, not "p1c1".
    struct Case {
        const char* pszWhat;
        std::u16string wstrProduct;
        std::string strContext;
        // nullptr marks an ID that cannot be placed. Otherwise this is the escaped attribute text:
        // the double quote, "<" and "&" are escaped while ">" is not. Tab, line feed and carriage
        // return become character references, because an XML parser turns the raw characters in an
        // attribute into spaces and the ID would not match after a reload.
        const char* pszProductAttr; // as printed
        const char* pszContextAttr;
    } const cases[] = {
        {"brackets", u"P1]", "C1]", "P1]", "C1]"},
        {"predicate text", u"P1' or '1'='1", "C1", nullptr, nullptr}, // apostrophe: cannot be placed
        {"double quote and markup", u"P\"<&>", "C\"<&>", "P&quot;&lt;&amp;>", "C&quot;&lt;&amp;>"},
        {"slashes", u"/ScanOptionManager/ProductOptions", "a/b//c", "/ScanOptionManager/ProductOptions",
         "a/b//c"},
        {"non-ASCII", u"\x8A2D\x5B9A\xD83D\xDE00", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE8\xA8\xAD\xE5\xAE\x9A\xF0\x9F\x98\x80",
         "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"empty", u"", "", "", ""},
        {"tab and line feed", u"P\t1\n", "C\r1", "P&#09;1&#10;", "C&#13;1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Starts each row from the base document, so that the comparison at the end of the row is
        // exact even if an earlier row failed halfway.
        Load(kBaseDocument);
        const std::string strBefore = Doc();
        const bool bPlaceable = c.pszProductAttr != nullptr;
        const int32_t iAdded = bPlaceable ? ORVA_S_OK : ORVA_E_SCAN_OPTION_NOT_FOUND;
        // The context option goes in before the product default. The text expected further down
        // relies on this order, with ContextOptions ahead of DefaultOptions.
        EXPECT_EQ(m_store.AddScanOption(c.wstrProduct, c.strContext, u"Heur", u"own"), iAdded);
        EXPECT_EQ(m_store.AddProductDefaultOption(c.wstrProduct, u"Heur", u"ownDefault"), iAdded);
        // With an ID that cannot be placed, operations on single options answer not-found, while
        // removing whole containers answers OK, since afterwards there is nothing under that ID.
        // Neither may change the document.
        if (!bPlaceable) {
            EXPECT_EQ(Doc(), strBefore);
            EXPECT_EQ(m_store.SetScanOption(c.wstrProduct, c.strContext, u"Heur", u"x"), ORVA_E_SCAN_OPTION_NOT_FOUND);
            EXPECT_EQ(m_store.RemoveScanOption(c.wstrProduct, c.strContext, u"Heur"), ORVA_E_SCAN_OPTION_NOT_FOUND);
            EXPECT_EQ(m_store.RemoveProductDefaultOption(c.wstrProduct, u"Heur"), ORVA_E_SCAN_OPTION_NOT_FOUND);
            EXPECT_EQ(m_store.RemoveProductOptions(c.wstrProduct), ORVA_S_OK);
            EXPECT_EQ(m_store.RemoveContextOptions(c.wstrProduct, c.strContext), ORVA_S_OK);
            EXPECT_EQ(Get(c.wstrProduct, c.strContext, u"Heur"), "g"); // only the global level answers
            EXPECT_EQ(Doc(), strBefore);
            continue;
        }
        const std::string strAdded = Doc();
        // Searches for the whole block including its indentation, which proves the escaped
        // attributes and also that both options ended up in one new product element, not in two
        // with the same ID.
        EXPECT_NE(strAdded.find(std::string("    <ProductOptions value=\"") + c.pszProductAttr + "\">\n" +
                                "        <ContextOptions value=\"" + c.pszContextAttr + "\">\n" +
                                "            <Heur>own</Heur>\n" + "        </ContextOptions>\n" +
                                "        <DefaultOptions>\n" + "            <Heur>ownDefault</Heur>\n"),
                  std::string::npos)
            << strAdded;
        // The first lookup finds the context's own value. The second uses a context that does not
        // exist, so it must fall back to the defaults of this same product. In the row "empty",
        // the empty product and context are ordinary IDs with their own elements.
        EXPECT_EQ(Get(c.wstrProduct, c.strContext, u"Heur"), "own");
        EXPECT_EQ(Get(c.wstrProduct, "other", u"Heur"), "ownDefault");
        // The neighbours are not touched.
        EXPECT_EQ(Get(u"P1", "C1", u"Heur"), "p1c1");
        EXPECT_EQ(Get(u"P1", "C2", u"Heur"), "p1");
        // An ASSERT because the value read back from disk below has to be "changed".
        ASSERT_EQ(m_store.SetScanOption(c.wstrProduct, c.strContext, u"Heur", u"changed"), ORVA_S_OK);
        EXPECT_EQ(Get(c.wstrProduct, c.strContext, u"Heur"), "changed");
        EXPECT_EQ(Get(u"P1", "C1", u"Heur"), "p1c1");

        // What was saved reads back the same.
        ASSERT_TRUE(m_store.saveFile(m_wd.WPath(), false));
        // A second store reads the file from disk, so the answer cannot come from memory. It shows
        // that the escaped IDs decode to exactly the characters that were passed in.
        ScanOptionManager reloaded(m_wd.WPath());
        reloaded.loadFile(m_wd.WPath());
        ASSERT_TRUE(reloaded.IsLoaded());
        std::vector<std::u16string> vecValues;
        EXPECT_EQ(reloaded.GetScanOption(c.wstrProduct, c.strContext, u"Heur", vecValues), ORVA_S_OK);
        EXPECT_EQ(vecValues, std::vector<std::u16string>{u"changed"});

        // Works from the inside out: the option, its context, then the product, which takes the
        // "ownDefault" option along. Container removals also answer OK when there is nothing to
        // remove, so the comparison with the document before the row is the actual proof.
        EXPECT_EQ(m_store.RemoveScanOption(c.wstrProduct, c.strContext, u"Heur"), ORVA_S_OK);
        EXPECT_EQ(m_store.RemoveContextOptions(c.wstrProduct, c.strContext), ORVA_S_OK);
        EXPECT_EQ(m_store.RemoveProductOptions(c.wstrProduct), ORVA_S_OK);
        EXPECT_EQ(Doc(), strBefore);
    }
}

// A set replaces the text a lookup would read and leaves the element's other content alone. With a
// duplicated name the first element changes and the second keeps its value.
TEST_F(ScanOptionManagerTest, SetChangesTheFirstOptionOfItsLevelOnly) {
    Load("<ScanOptionManager>\n"
         "    <DefaultOptions>\n"
         "        <A>a</A>\n"
         "        <Empty />\n"
         "        <Nested>\n"
         "            <X>y</X>\n"
         "        </Nested>\n"
         "        <Commented><!--c-->old</Commented>\n"
         "        <Cdata><![CDATA[c<d]]></Cdata>\n"
         "        <Dup>1</Dup>\n"
         "        <Dup>2</Dup>\n"
         "    </DefaultOptions>\n"
         "</ScanOptionManager>\n");
    // The rows share one document and run in order: A is set to "new", emptied, and finally given
    // markup characters. A CDATA section stays one, with its content exchanged. Nested begins with
    // a child element, so the new text is added behind it and a lookup, which does not read past
    // that child, still answers an empty value.
    struct Case {
        const char16_t* pwszName;
        const char16_t* pwszValue;
        const char* pszPrinted; // the element afterwards
        const char* pszRead;    // what a lookup answers afterwards
    } const cases[] = {
        {u"A", u"new", "<A>new</A>", "new"},
        {u"A", u"", "<A></A>", ""},
        {u"Empty", u"filled", "<Empty>filled</Empty>", "filled"},
        {u"Nested", u"tail", "<Nested>\n            <X>y</X>tail</Nested>", ""},
        // The text after a leading comment is the value: it is replaced, not
        // followed by a second text that no lookup would ever read.
        {u"Commented", u"new", "<Commented>\n            <!--c-->new</Commented>", "new"},
        {u"Cdata", u"plain", "<Cdata><![CDATA[plain]]></Cdata>", "plain"},
        {u"Dup", u"changed", "<Dup>changed</Dup>\n        <Dup>2</Dup>", "changed"},
        {u"A", u"<&>\"' \r\n", "<A>&lt;&amp;&gt;\"' \r\n</A>", "<&>\"' \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.pwszName) + "=" + Utf8(c.pwszValue));
        // Addresses the global level directly through a path. The check below reads with the same
        // path and without fallback, so both sides speak of the same element.
        EXPECT_EQ(m_store.setOptionValue(ScanOptionPath::GlobalDefault(c.pwszName), c.pwszValue), ORVA_S_OK);
        const std::string strDoc = Doc();
        EXPECT_NE(strDoc.find(c.pszPrinted), std::string::npos) << strDoc;
        std::vector<std::u16string> vecValues;
        EXPECT_EQ(m_store.getOptionValues(ScanOptionPath::GlobalDefault(c.pwszName), vecValues), ORVA_S_OK);
        // Guards the access to front(), which is undefined on an empty vector.
        ASSERT_FALSE(vecValues.empty());
        EXPECT_EQ(Utf8(vecValues.front()), c.pszRead);
    }
    EXPECT_TRUE(StoreRecords(m_capture).empty());
}

// A set never creates an option and never falls back to another level. If it did, setting Only for
// P1/C1 would change the value for every product.
TEST_F(ScanOptionManagerTest, SetOfSomethingAbsentChangesNothing) {
    const std::string strBefore = Doc();
    struct Case {
        const char* pszWhat;
        ScanOptionPath path;
        std::u16string wstrValue;
        // The rows expecting a refusal address Heur, which exists globally, so the value alone is
        // what stops them. Paths without an option name lead to a container, which cannot be given
        // a value.
        int32_t iExpected;
    } const cases[] = {
        // Exists only as a global default: a set at the context adds nothing.
        {"global only", ScanOptionPath::ContextOption(u"P1", "C1", u"Only"), u"x", ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"unknown context", ScanOptionPath::ContextOption(u"P1", "C9", u"Heur"), u"x", ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"product without defaults", ScanOptionPath::ProductDefault(u"P2", u"Heur"), u"x",
         ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"container path", ScanOptionPath::ContextOption(u"P1", "C1"), u"x", ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"global container", ScanOptionPath::GlobalDefault(), u"x", ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"not a name", ScanOptionPath::GlobalDefault(u"*"), u"x", ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"apostrophe", ScanOptionPath::ProductDefault(u"P1'", u"Heur"), u"x", ORVA_E_SCAN_OPTION_NOT_FOUND},
        {"unstorable value", ScanOptionPath::GlobalDefault(u"Heur"), std::u16string(u"\0", 1), ORVA_E_REFUSED},
        {"value U+FFFF", ScanOptionPath::GlobalDefault(u"Heur"), u"\xFFFF", ORVA_E_REFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(m_store.setOptionValue(c.path, c.wstrValue), c.iExpected);
        EXPECT_EQ(Doc(), strBefore);
    }
    // The public call follows the same rule as the path form: Only is visible from P1/C1 through
    // fallback but cannot be set there, while Heur, which the context holds itself, can.
    EXPECT_EQ(m_store.SetScanOption(u"P1", "C1", u"Only", u"x"), ORVA_E_SCAN_OPTION_NOT_FOUND);
    EXPECT_EQ(m_store.SetScanOption(u"P1", "C1", u"Heur", u"x"), ORVA_S_OK);
    EXPECT_EQ(Get(u"P1", "C1", u"Heur"), "x");
}

// A removal works on exactly one level and takes every element of that name: one call for Dup in
// P1/C1 removes both. Unlike the removal of whole containers, it answers not-found when there was
// nothing to remove.
TEST_F(ScanOptionManagerTest, RemovalsAtEachLevel) {
    struct Case {
        const char* pszWhat;
        int iLevel; // 0 global, 1 product defaults, 2 context
        std::u16string wstrProduct;
        std::string strContext;
        std::u16string wstrName;
        int32_t iExpected;
        // nullptr stands for a removal that has to fail and leave the document as it was.
        const char* pszGone; // the text no longer in the document
    } const cases[] = {
        {"global", 0, u"", "", u"Only", ORVA_S_OK, "<Only>global</Only>"},
        {"product default", 1, u"P1", "", u"Heur", ORVA_S_OK, "<Heur>p1</Heur>"},
        {"context option", 2, u"P2", "C1", u"Heur", ORVA_S_OK, "<Heur>p2c1</Heur>"},
        {"every duplicate", 2, u"P1", "C1", u"Dup", ORVA_S_OK, "<Dup>"},
        {"absent option", 2, u"P1", "C1", u"Missing", ORVA_E_SCAN_OPTION_NOT_FOUND, nullptr},
        {"absent container", 1, u"P2", "", u"Heur", ORVA_E_SCAN_OPTION_NOT_FOUND, nullptr},
        {"empty name", 2, u"P1", "C1", u"", ORVA_E_SCAN_OPTION_NOT_FOUND, nullptr},
        {"not a name", 0, u"", "", u"*", ORVA_E_SCAN_OPTION_NOT_FOUND, nullptr},
        {"apostrophe", 2, u"P1", "C1'", u"Heur", ORVA_E_SCAN_OPTION_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        Load(kBaseDocument);
        const std::string strBefore = Doc();
        int32_t iResult = 0;
        switch (c.iLevel) {
        case 0: iResult = m_store.RemoveDefaultOption(c.wstrName); break;
        case 1: iResult = m_store.RemoveProductDefaultOption(c.wstrProduct, c.wstrName); break;
        default: iResult = m_store.RemoveScanOption(c.wstrProduct, c.strContext, c.wstrName); break;
        }
        EXPECT_EQ(iResult, c.iExpected);
        const std::string strAfter = Doc();
        if (c.pszGone == nullptr) {
            EXPECT_EQ(strAfter, strBefore);
        } else {
            // Two checks belong together: the text is gone afterwards, and it was there before.
            // Without the second, a misspelt text in the table would pass unnoticed.
            EXPECT_EQ(strAfter.find(c.pszGone), std::string::npos) << strAfter;
            EXPECT_NE(strBefore.find(c.pszGone), std::string::npos);
        }
    }
}

// Selecting options and removing them differ in reach. The first call selects N=1 and N=2, removes
// 1 from the first container and then fails on 2, whose parent is the other one. The failure comes
// last and is the result, although one option is already gone.
TEST_F(ScanOptionManagerTest, RemovalFromADuplicateContainerReportsTheLastRemoval) {
    // Two ProductOptions "P": the options of the second are selected too,
    // but only the first container's children can be removed from it.
    Load("<ScanOptionManager>\n"
         "    <ProductOptions value=\"P\">\n"
         "        <DefaultOptions>\n"
         "            <N>1</N>\n"
         "        </DefaultOptions>\n"
         "    </ProductOptions>\n"
         "    <ProductOptions value=\"P\">\n"
         "        <DefaultOptions>\n"
         "            <N>2</N>\n"
         "        </DefaultOptions>\n"
         "    </ProductOptions>\n"
         "</ScanOptionManager>\n");
    std::vector<std::u16string> vecValues;
    EXPECT_EQ(m_store.getOptionValues(ScanOptionPath::ProductDefault(u"P", u"N"), vecValues), ORVA_S_OK);
    EXPECT_EQ(vecValues, (std::vector<std::u16string>{u"1", u"2"}));
    EXPECT_EQ(m_store.RemoveProductDefaultOption(u"P", u"N"), ORVA_E_SCAN_OPTION_REMOVE);
    // The lookup still works across both containers: with 1 removed, the first match is now 2.
    EXPECT_EQ(Get(u"P", "C", u"N"), "2");
    // Repeating the call does not help. N=2 is still selected and still not a child of the first
    // container, so the same error comes back. A name that neither container holds, such as M
    // below, selects nothing and gives not-found instead.
    EXPECT_EQ(m_store.RemoveProductDefaultOption(u"P", u"N"), ORVA_E_SCAN_OPTION_REMOVE);
    // Nothing left in the first container: the option is "absent" there, but
    // the second still has it.
    EXPECT_EQ(m_store.removeOption(ScanOptionPath::ProductDefault(u"P"), ScanOptionPath::ProductDefault(u"P", u"M")),
              ORVA_E_SCAN_OPTION_NOT_FOUND);
}

// Removing a container answers OK whether or not it existed, so a caller can use it to make sure
// nothing is left. The result code cannot tell the two cases apart; the document text does.
TEST_F(ScanOptionManagerTest, RemoveProductAndContextOptions) {
    struct Case {
        const char* pszWhat;
        std::u16string wstrProduct;
        const char* pszContext; // nullptr: the whole product
        // For P1/C1 the text includes the first child as well, because P2 also has a context C1
        // whose opening tag remains in the document. nullptr means that nothing may change.
        const char* pszGone;
    } const cases[] = {
        {"product", u"P1", nullptr, "<ProductOptions value=\"P1\">"},
        {"context", u"P1", "C1", "<ContextOptions value=\"C1\">\n            <Heur>p1c1</Heur>"},
        {"context of the second product", u"P2", "C1", "<Heur>p2c1</Heur>"},
        {"unknown product", u"P9", nullptr, nullptr},
        {"unknown context", u"P1", "C9", nullptr},
        {"context of an unknown product", u"P9", "C1", nullptr},
        {"apostrophe", u"P1'", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        Load(kBaseDocument);
        const std::string strBefore = Doc();
        EXPECT_EQ(c.pszContext == nullptr ? m_store.RemoveProductOptions(c.wstrProduct)
                                          : m_store.RemoveContextOptions(c.wstrProduct, c.pszContext),
                  ORVA_S_OK);
        const std::string strAfter = Doc();
        if (c.pszGone == nullptr) {
            EXPECT_EQ(strAfter, strBefore);
        } else {
            EXPECT_EQ(strAfter.find(c.pszGone), std::string::npos) << strAfter;
        }
    }
    // After P1 is removed, its context and its defaults are both gone, so Heur falls through to
    // the global "g". P2 uses the same context key C1 and keeps its own value.
    Load(kBaseDocument);
    ASSERT_EQ(m_store.RemoveProductOptions(u"P1"), ORVA_S_OK);
    EXPECT_EQ(Get(u"P1", "C1", u"Heur"), "g");
    EXPECT_EQ(Get(u"P2", "C1", u"Heur"), "p2c1");
}

TEST_F(ScanOptionManagerTest, GetOptionValuesOfContainersAndRoot) {
    std::vector<std::u16string> vecValues;
    // A container's text is its own (none here).
    EXPECT_EQ(m_store.getOptionValues(ScanOptionPath::ContextOption(u"P1", "C1"), vecValues), ORVA_S_OK);
    // An existing element without text gives one empty value, not an empty list. That is how a
    // caller can tell a present element from an absent one.
    EXPECT_EQ(vecValues, std::vector<std::u16string>{u""});
    EXPECT_EQ(m_store.getOptionValues(ScanOptionPath::RootPath(), vecValues), ORVA_S_OK);
    EXPECT_EQ(m_store.getOptionValues(ScanOptionPath::ProductPath(u"P2"), vecValues), ORVA_S_OK);
    // The vector still holds the values of the call before, so the check for emptiness after this
    // one shows that a failure clears it.
    EXPECT_EQ(m_store.getOptionValues(ScanOptionPath::ProductPath(u"P9"), vecValues), ORVA_E_SCAN_OPTION_NOT_FOUND);
    EXPECT_TRUE(vecValues.empty());
    // A name below the root or a product names nothing.
    ScanOptionPath named = ScanOptionPath::ProductPath(u"P1");
    // P1 does have a child element called DefaultOptions, yet the path finds nothing: option names
    // are resolved below the default and context containers, not directly below a product.
    named.wstrName = u"DefaultOptions";
    EXPECT_EQ(m_store.getOptionValues(named, vecValues), ORVA_E_SCAN_OPTION_NOT_FOUND);
}

// Readers and writers of one store from several threads: every operation
// takes the store's lock, so nothing tears (ThreadSanitizer runs this too).
TEST_F(ScanOptionManagerTest, ConcurrentReadersAndWriters) {
    // Four threads with 200 names each add 800 options in total.
    constexpr int kPerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads are running. The
        // captured fixture stays valid because the threads are joined before the test ends.
        threads.emplace_back([this, t] {
            // Each thread writes to its own product, T0 to T3. A shared one would make the results
            // depend on timing, since adding an existing name fails.
            const std::u16string wstrProduct = u"T" + std::u16string(1, char16_t(u'0' + t));
            for (int i = 0; i < kPerThread; ++i) {
                // The letter in front is required: an element name cannot begin with a digit, so a
                // bare number would be refused.
                const std::u16string wstrName = u"N" + Wide(std::to_string(i));
                EXPECT_EQ(m_store.AddScanOption(wstrProduct, "C", wstrName, u"v"), ORVA_S_OK);
                std::vector<std::u16string> vecValues;
                EXPECT_EQ(m_store.GetScanOption(wstrProduct, "C", wstrName, vecValues), ORVA_S_OK);
                // All threads also read one option that none of them changes, so this lookup must
                // succeed at any moment, even while others insert elements into the same document.
                EXPECT_EQ(m_store.GetScanOption(u"P1", "C1", u"Heur", vecValues), ORVA_S_OK);
                // Saves at i = 0, 50, 100 and 150, which makes 16 saves into the same directory,
                // mixed with the additions of the other threads.
                if (i % 50 == 0) {
                    EXPECT_TRUE(m_store.saveFile(m_wd.WPath(), false));
                }
            }
        });
    }
    // Joining comes before the final lookups, so these see the finished document. A std::thread
    // destroyed while still joinable would end the program.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) {
        std::vector<std::u16string> vecValues;
        const std::u16string wstrProduct = u"T" + std::u16string(1, char16_t(u'0' + t));
        // N199 is the last name each thread adds, so finding it in every product shows that no
        // thread's final addition was lost.
        EXPECT_EQ(m_store.GetScanOption(wstrProduct, "C", u"N199", vecValues), ORVA_S_OK);
    }
}

} // namespace
