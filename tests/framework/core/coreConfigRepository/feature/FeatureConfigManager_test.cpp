// Tests of the feature store's product feature status: construction and load
// order, the "product_fs.cfg" reader (shapes, numbers, attributes, texts) and
// writer (exact text, round trip, a standard RC4 tool), the saves with their
// failures, the product class rule, and the edit, rename, remove and read
// operations with their replies and records.
#include "feature/FeatureConfigManager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FakePluginHost.h"
#include "LogCapture.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "OsFault.h"
#include "SysHandlersTestSupport.h"
#include "TestRecords.h"
#include "TestWorkDir.h"
#include "feature/ComponentInfoManager.h"
#include "feature/ProductStatusMessage.h"
#include "util_OrvaDataCrypto.h"
#include "util_TextConvert.h"

namespace {

using sysh_test::ReadDecrypted;
using sysh_test::WriteEncrypted;

// Results are compared as signed 32-bit numbers. The failure codes below have the top bit set, so
// as literals they are unsigned and need the cast, and they come out negative.
constexpr int32_t kOk = 0x20FF0000;
constexpr int32_t kFail = static_cast<int32_t>(0xE0FF0001);
constexpr int32_t kRefused = static_cast<int32_t>(0xE0FF0007);
constexpr int32_t kNotFound = static_cast<int32_t>(0xE0FF000F);
// Ends in a line break, so text put behind it starts on row 2. The truncated case in the load test
// relies on that for its expected error position.
constexpr char kDecl[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";
// Spelled exactly as the writer spells it, with a blank before each "/>", so that the same
// constant serves as reader input and as expected writer output.
constexpr char kExample[] =
    "<ProductFeatureStatus><Product id=\"c20t1\"><Feature id=\"3\" status=\"0\" /><Feature id=\"7\" status=\"2\" />"
    "</Product></ProductFeatureStatus>";

// Builds an expected record. The levels in use here are 2 for traces and information, 3 for parse
// errors and 5 for failures.
Rec R(uint32_t uiLevel, const std::u16string& wstrText) { return Rec{uiLevel, u"FeatureConfigManager", wstrText}; }
// The entry trace ends in a comma even with nothing after it: In(u"loadFile") gives "==>
// FeatureConfigManager::loadFile,".
Rec In(const std::u16string& wstrName) { return R(2, u"==> FeatureConfigManager::" + wstrName + u","); }
// Exit traces put their detail straight behind the comma, without a blank, as in "<==
// FeatureConfigManager::loadFile,". Some refusing paths leave without this record, and the tests
// below pin down which.
Rec Out(const std::u16string& wstrName, const std::u16string& wstrDetail = u"") {
    return R(2, u"<== FeatureConfigManager::" + wstrName + u"," + wstrDetail);
}

// A result code as the records render it.
std::u16string Hex(int32_t iCode) {
    // Takes the eight hex digits from the highest down, so leading zeros stay and the width is
    // fixed: 0x20FF0000 gives "0x20ff0000", in lower case.
    std::u16string wstr;
    for (int iShift = 28; iShift >= 0; iShift -= 4)
        wstr += u"0123456789abcdef"[(static_cast<uint32_t>(iCode) >> iShift) & 0xF];
    return u"0x" + wstr;
}

// A conversion failure is reported with EXPECT and not ASSERT, because ASSERT returns without a
// value and so does not compile in a function that returns one. The caller then goes on with
// whatever text came back.
std::u16string U16(const std::string& str) {
    std::u16string wstr;
    EXPECT_GE(NarrowToWide(str, wstr, CP_UTF8), 0);
    return wstr;
}
std::string Utf8(const std::u16string& wstr) {
    std::string str;
    EXPECT_GE(WideToUtf8(wstr, str), 0);
    return str;
}

// A wrapper holding a 0x100B7 of product.
void PutProduct(ORVA_DataHandleWrapper& wrapper, const ProductFS& product) {
    // The message must exist before the product can be put into it. A failing ASSERT below leaves
    // just this helper; the calling test runs on.
    CreateMessage(wrapper, 0x515);
    ASSERT_EQ(WriteProductStatusMessage(wrapper, product), kOk);
}

// The product the output holds, or the marker "<no reply>".
ProductFS Reply(const ORVA_DataHandleWrapper& output) {
    // The marker ID makes a missing reply differ from the products the tests expect, so it shows
    // up in the failure text and is not mistaken for an empty product.
    ProductFS product;
    if (!ReadProductStatusMessage(output, product)) return ProductFS{u"<no reply>", {}};
    return product;
}

// GoogleTest builds a new fixture for each test, so folders and captured records are not carried
// over from one to the next. A store normally lives on "own", while "other" is the target for
// loads and saves that must not touch the store's file.
class FeatureStatusTest : public ::testing::Test {
protected:
    FeatureStatusTest() {
        std::filesystem::create_directory(m_wd / "own");
        std::filesystem::create_directory(m_wd / "other");
        // 2 is the lowest level among the expected records, that of the entry and exit traces.
        m_capture.SetDefaultLevel(2);
    }
    // Joined with a backslash, as the store's own records show its paths. StatusFile() names the
    // same place as a native path for direct file access.
    std::u16string Own() const { return m_wd.WPath() + u"\\own"; }
    std::u16string Other() const { return m_wd.WPath() + u"\\other"; }
    std::filesystem::path StatusFile(const char* pszFolder = "own") const {
        return m_wd / pszFolder / "product_fs.cfg";
    }
    std::vector<Rec> Records() const { return CcrRecords(m_capture, u"FeatureConfigManager"); }
    // A store on the own folder holding products (through its own file).
    std::unique_ptr<FeatureConfigManager> StoreWith(const ProductFSList& vecProducts) {
        // This store serves just to turn the list into text; the file itself is written by the
        // next lines. The list must survive a round trip, so an empty list or an ID that a file
        // cannot hold does not fit here.
        FeatureConfigManager writer(Other());
        std::u16string wstrText;
        writer.SaveProductsFS2XmlStr(vecProducts, wstrText);
        WriteEncrypted(StatusFile(), kDecl + Utf8(wstrText));
        // The constructor loads the file, which also applies the product class rule to the IDs in
        // it. Tests that expect class 0 therefore use IDs without a class above 15.
        auto spStore = std::make_unique<FeatureConfigManager>(Own());
        EXPECT_EQ(spStore->ProductsCopy(), vecProducts);
        // Drops the records of both constructions, so a test can compare Records() with what its
        // own calls produce.
        m_capture.Clear();
        return spStore;
    }

    // Declared before the capture, so the folder is created first and is destroyed after the
    // capture is gone.
    TestWorkDir m_wd;
    LogCapture m_capture;
};

// A failed status load does not stop the constructor: it goes on to the component mapping, reports
// both failures and still leaves a usable object behind.
TEST_F(FeatureStatusTest, StoreOnAnEmptyFolderLoadsNothingAndSaysWhy) {
    FeatureConfigManager store(Own());
    EXPECT_EQ(Records(), (std::vector<Rec>{In(u"loadFile"), In(u"loadFeatureStatus"),
                                           Out(u"loadFeatureStatus", u"bRet = 0"),
                                           R(5, u"feature status loading failed."), In(u"loadFeatureComponent"),
                                           Out(u"loadFeatureComponent", u"bRet = 0"),
                                           R(5, u"feature component mapping loading failed."),
                                           R(5, u"component info loading failed."), Out(u"loadFile")}));
    // Not ready does not mean unusable. The component information object exists, and the product
    // operations work on the empty list, as the read below shows.
    EXPECT_FALSE(store.IsReady());
    EXPECT_NE(store.ComponentInfo(), nullptr);
    EXPECT_EQ(store.FolderPath(), Own());
    EXPECT_TRUE(store.ProductsCopy().empty());
    EXPECT_EQ(store.ProductClass(), 0);

    // A read creates the product it asks for, without features.
    ORVA_DataHandleWrapper output;
    EXPECT_EQ(store.GetProductStatus(u"P", output), kOk);
    EXPECT_EQ(Reply(output), (ProductFS{u"P", {}}));
    // The read has changed the list, so a later save writes this product too.
    EXPECT_EQ(store.ProductsCopy(), (ProductFSList{{u"P", {}}}));
}

// Loads each text through the constructor and compares the products and the records up to the end
// of the status load. A load counts as successful once it yields a product, even one without an ID
// or features.
TEST_F(FeatureStatusTest, LoadReadsTheFileByItsRules) {
    const std::u16string wstrSmile = u"\U0001F600";
    // The search goes down to the first Product at any depth, and from there on it takes siblings.
    // In the Group case that finds A and its sibling B, but not C, which stands outside the group.
    // Features are found the same way inside their product.
    struct Case {
        const char* pszWhat;
        // The text before encryption. The cases without the declaration show that the reader does
        // not require it.
        std::string strPlain;
        // Selects the result code and the bRet value in the expected traces, and whether the
        // "loading failed" record follows.
        bool bLoaded;
        // The number results match clamping to the signed 64-bit range and then keeping the low 32
        // bits: "4294967295" gives -1, "-2147483649" gives 2147483647, twenty nines give -1 and
        // minus twenty nines give 0. Leading blanks and a plus sign are skipped, and reading stops
        // at the first other character, so " \t+12abc" is 12 and "- 5" is 0.
        ProductFSList products;
        // The ID "c20t1" brings a class record, since 20 is 0x14. Missing feature attributes give
        // one record apiece, ID before status, so an empty Feature gives two. Error columns point
        // one past the last character read: "this is not xml" has 15 characters and fails at
        // column 0x10.
        std::vector<Rec> inner; // records between the parse's own traces
    } const cases[] = {
        {"the example as written", kDecl + std::string(kExample), true, {{u"c20t1", {{3, 0}, {7, 2}}}},
         {R(2, u"set m_iProductClass =0x14")}},
        {"blanks, no declaration, other attributes",
         "\n <ProductFeatureStatus v='1'>\n  <Product id='c20t1' x='y'>\n   <Feature status='0' id='3' z=''/>\n"
         "   <Feature id='7' status='2'></Feature>\n  </Product>\n </ProductFeatureStatus>\n",
         true,
         {{u"c20t1", {{3, 0}, {7, 2}}}},
         {R(2, u"set m_iProductClass =0x14")}},
        {"the only attribute is \"name\"",
         "<ProductFeatureStatus><Product name=\"N1\"><Feature id=\"1\" status=\"1\"/></Product></ProductFeatureStatus>",
         true,
         {{u"N1", {{1, 1}}}},
         {}},
        {"a product without attributes keeps its features",
         "<ProductFeatureStatus><Product><Feature id=\"1\" status=\"2\"/></Product><Product id=\"B\"/>"
         "</ProductFeatureStatus>",
         true,
         {{u"", {{1, 2}}}, {u"B", {}}},
         {}},
        {"missing attributes read 0 and say so",
         "<ProductFeatureStatus><Product id=\"P\"><Feature status=\"4\"/><Feature id=\"5\"/><Feature/>"
         "</Product></ProductFeatureStatus>",
         true,
         {{u"P", {{0, 4}, {5, 0}, {0, 0}}}},
         {R(5, u"pcszId is NULL"), R(5, u"pcszStatus is NULL"), R(5, u"pcszId is NULL"),
          R(5, u"pcszStatus is NULL")}},
        {"siblings of any name are products and features; comments and PIs are skipped",
         "<ProductFeatureStatus><!-- c --><Product id=\"A\"><?pi x?><Feature id=\"1\" status=\"0\"/><!-- c -->"
         "<Other id=\"2\" status=\"2\"/>text<Feature id=\"3\" status=\"3\"/></Product><?pi?><Item id=\"B\">"
         "<Feature id=\"9\" status=\"9\"/></Item></ProductFeatureStatus>",
         true,
         {{u"A", {{1, 0}, {2, 2}, {3, 3}}}, {u"B", {{9, 9}}}},
         {}},
        {"the first Product and Feature are looked for below, at any depth",
         "<ProductFeatureStatus><Group><Product id=\"A\"><Sub><Feature id=\"1\" status=\"0\"/></Sub></Product>"
         "<Product id=\"B\"/></Group><Product id=\"C\"><Feature id=\"7\" status=\"7\"/></Product>"
         "</ProductFeatureStatus>",
         true,
         {{u"A", {{1, 0}}}, {u"B", {}}},
         {}},
        {"numbers as a defined atoi",
         "<ProductFeatureStatus><Product id=\"P\"><Feature id=\"4294967295\" status=\" \t+12abc\"/>"
         "<Feature id=\"-2147483649\" status=\"99999999999999999999\"/><Feature id=\"-99999999999999999999\" "
         "status=\"abc\"/><Feature id=\"\" status=\"- 5\"/><Feature id=\"2147483648\" status=\"-1\"/>"
         "</Product></ProductFeatureStatus>",
         true,
         {{u"P", {{-1, 12}, {2147483647, -1}, {0, 0}, {0, 0}, {-2147483647 - 1, -1}}}},
         {}},
        {"entities and non-ASCII text",
         "<ProductFeatureStatus><Product id=\"a&amp;b&lt;c&gt;d&quot;e&apos;f \xC3\xA9\xF0\x9F\x98\x80\"/>"
         "</ProductFeatureStatus>",
         true,
         {{u"a&b<c>d\"e'f \u00e9" + wstrSmile, {}}},
         {}},
        {"white space in an attribute stays as it is",
         "<ProductFeatureStatus><Product id=\"a\tb\r\nc&#9;d&#10;e&#13;f\"/></ProductFeatureStatus>",
         true,
         {{u"a\tb\r\nc\td\ne\rf", {}}},
         {}},
        {"a character no XML 1.0 file holds becomes the text of its reference",
         "<ProductFeatureStatus><Product id=\"a&#1;b&#xFFFE;c&#xD800;d&#x110000;e\"><Feature id=\"1\" "
         "status=\"1\"/></Product></ProductFeatureStatus>",
         true,
         {{u"a&#1;b&#65534;c&#55296;d&#1114112;e", {{1, 1}}}},
         {}},
        {"root without Product", std::string(kDecl) + "<ProductFeatureStatus><Other/></ProductFeatureStatus>", false,
         {}, {}},
        {"another shape", "<Status><Product id=\"A\"/></Status>", false, {},
         {R(3, u"product_fs.cfg parse failed. There's no root element")}},
        {"truncated", std::string(kDecl) + "<ProductFeatureStatus><Product id=\"A\"><Feature id=\"1\" st", false,
         {},
         {R(3, u"product_fs.cfg parse failed."), R(3, u"description: Error parsing element attribute"),
          R(3, u"detailed: row = 0x2, col = 0x39")}},
        {"not XML", "this is not xml", false, {},
         {R(3, u"product_fs.cfg parse failed."), R(3, u"description: No document element found"),
          R(3, u"detailed: row = 0x1, col = 0x10")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        WriteEncrypted(StatusFile(), c.strPlain);
        // Cleared before the construction, because the constructor itself does the load under
        // test.
        m_capture.Clear();
        FeatureConfigManager store(Own());
        EXPECT_EQ(store.ProductsCopy(), c.products);
        std::vector<Rec> expected = {In(u"loadFile"), In(u"loadFeatureStatus"), In(u"ParseXmlStr2ProductsFS")};
        expected.insert(expected.end(), c.inner.begin(), c.inner.end());
        // Both codes are written out as the trace shows them; they are kOk and kFail.
        expected.push_back(Out(u"ParseXmlStr2ProductsFS", c.bLoaded ? u"0x20ff0000" : u"0xe0ff0001"));
        expected.push_back(Out(u"loadFeatureStatus", c.bLoaded ? u"bRet = 1" : u"bRet = 0"));
        if (!c.bLoaded) expected.push_back(R(5, u"feature status loading failed."));
        std::vector<Rec> records = Records();
        // The component mapping's records follow the status load and are not the subject here, so
        // the tail is cut off. Taking the smaller size keeps a list that is too short from being
        // padded with blank records, which would blur the difference.
        records.resize(std::min(records.size(), expected.size()));
        EXPECT_EQ(records, expected);
    }
}

// The tags are balanced, so the depth is the one thing wrong with the text: root and Product plus
// 70 inner elements make 72 levels.
TEST_F(FeatureStatusTest, DocumentsNestedTooDeeplyAreRefused) {
    std::string strDeep = "<ProductFeatureStatus><Product id=\"A\">";
    for (int i = 0; i < 70; ++i) strDeep += "<d>";
    for (int i = 0; i < 70; ++i) strDeep += "</d>";
    strDeep += "</Product></ProductFeatureStatus>";
    FeatureConfigManager store(Own());
    // The list starts out filled to show that a failed parse leaves the caller's list alone and
    // does not clear it.
    ProductFSList vecProducts{{u"kept", {}}};
    m_capture.Clear();
    EXPECT_EQ(store.ParseXmlStr2ProductsFS(U16(strDeep), vecProducts), kFail);
    EXPECT_EQ(vecProducts, (ProductFSList{{u"kept", {}}}));
    const std::vector<Rec> records = Records();
    // Entry trace, three error records and exit trace. The fourth holds the position and is not
    // compared. The ASSERT keeps the indexing below within bounds.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[1], R(3, u"product_fs.cfg parse failed."));
    EXPECT_EQ(records[2], R(3, u"description: Elements nested too deeply"));
}

// Covers failures at different stages, from a file that cannot be read to text that does not
// parse. The old products must survive each of them.
TEST_F(FeatureStatusTest, LoadsThatFailLeaveTheProductsAsTheyWere) {
    // What stands at the file's path in "other" before the load: no entry, an encrypted file
    // holding strPlain, or a directory of that name.
    enum class Put { Nothing, Encrypted, Folder };
    struct Case {
        const char* pszWhat;
        Put ePut;
        std::string strPlain;
    } const cases[] = {
        {"missing", Put::Nothing, ""},
        {"empty", Put::Encrypted, ""},
        {"not UTF-8", Put::Encrypted, "<ProductFeatureStatus><Product id=\"\xFF\"/></ProductFeatureStatus>"},
        {"a folder in the file's place", Put::Folder, ""},
        {"damaged", Put::Encrypted, "<ProductFeatureStatus><Product"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        auto spStore = StoreWith({{u"A", {{1, 2}}}});
        // Clears the place whether a file or a directory stands there; remove_all does not treat a
        // missing path as an error.
        std::filesystem::remove_all(StatusFile("other"));
        if (c.ePut == Put::Folder) std::filesystem::create_directory(StatusFile("other"));
        if (c.ePut == Put::Encrypted) WriteEncrypted(StatusFile("other"), c.strPlain);
        // The load takes its folder as an argument, so it can fail on "other" while the list
        // loaded from "own" is in memory.
        EXPECT_FALSE(spStore->loadFeatureStatus(Other()));
        EXPECT_EQ(spStore->ProductsCopy(), (ProductFSList{{u"A", {{1, 2}}}}));
        std::filesystem::remove_all(StatusFile("other"));
    }
    // The one exception: a well-formed file without any product empties the
    // list (and the load still fails).
    auto spStore = StoreWith({{u"A", {{1, 2}}}});
    // The text parses and its root has the right name, so the list is replaced, here by an empty
    // one. The false result comes from the absence of products, not from a parse error.
    WriteEncrypted(StatusFile("other"), "<ProductFeatureStatus/>");
    EXPECT_FALSE(spStore->loadFeatureStatus(Other()));
    EXPECT_TRUE(spStore->ProductsCopy().empty());
}

TEST_F(FeatureStatusTest, ParseOfAnEmptyTextIsRefusedWithoutRecord) {
    FeatureConfigManager store(Own());
    ProductFSList vecProducts{{u"kept", {{1, 1}}}};
    m_capture.Clear();
    // Empty text gets a code of its own, unlike text that does not parse, and is turned away
    // before the entry trace, which is why the capture stays empty.
    EXPECT_EQ(store.ParseXmlStr2ProductsFS(u"", vecProducts), kRefused);
    EXPECT_EQ(vecProducts, (ProductFSList{{u"kept", {{1, 1}}}}));
    EXPECT_TRUE(Records().empty());
}

// Fixes the text character by character and then reads it back. Features are self-closing, whereas
// a product has a separate end tag even when it is empty. Order and duplicates are kept.
TEST_F(FeatureStatusTest, WriterTextIsExactAndReadsBackEqual) {
    struct Case {
        const char* pszWhat;
        ProductFSList products;
        // Numbers are written as unsigned: -1 becomes 4294967295 and the smallest int becomes
        // 2147483648. The reader wraps both back, so the round trip still gives equal lists.
        std::string strText;
    } const cases[] = {
        {"the example", {{u"c20t1", {{3, 0}, {7, 2}}}}, kExample},
        {"two products",
         {{u"c16t1", {{1, 0}, {2, 5}}}, {u"B", {}}},
         "<ProductFeatureStatus><Product id=\"c16t1\"><Feature id=\"1\" status=\"0\" /><Feature id=\"2\" "
         "status=\"5\" /></Product><Product id=\"B\"></Product></ProductFeatureStatus>"},
        {"no product", {}, "<ProductFeatureStatus></ProductFeatureStatus>"},
        {"negative numbers as unsigned",
         {{u"N", {{-1, -2147483647 - 1}}}},
         "<ProductFeatureStatus><Product id=\"N\"><Feature id=\"4294967295\" status=\"2147483648\" />"
         "</Product></ProductFeatureStatus>"},
        {"markup characters as entities, other text unchanged",
         {{u"a&b<c>d\"e'f\t\u00e9\U0001F600", {}}},
         "<ProductFeatureStatus><Product id=\"a&amp;b&lt;c&gt;d&quot;e&apos;f\t\xC3\xA9\xF0\x9F\x98\x80\">"
         "</Product></ProductFeatureStatus>"},
        {"an empty ID and duplicate features",
         {{u"", {{1, 1}, {1, 2}}}},
         "<ProductFeatureStatus><Product id=\"\"><Feature id=\"1\" status=\"1\" /><Feature id=\"1\" status=\"2\" />"
         "</Product></ProductFeatureStatus>"},
    };
    FeatureConfigManager store(Own());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        std::u16string wstrText;
        m_capture.Clear();
        store.SaveProductsFS2XmlStr(c.products, wstrText);
        EXPECT_EQ(Utf8(wstrText), c.strText);
        EXPECT_EQ(Records(), (std::vector<Rec>{In(u"SaveProductsFS2XmlStr"), Out(u"SaveProductsFS2XmlStr")}));
        if (c.products.empty()) continue; // reads back as "no product": a failed load
        ProductFSList vecRead;
        // The writer's text has no declaration; saving puts it in front. Adding it here gives the
        // parser the same form as a saved file.
        EXPECT_EQ(store.ParseXmlStr2ProductsFS(U16(kDecl) + wstrText, vecRead), kOk);
        EXPECT_EQ(vecRead, c.products);
    }
}

TEST_F(FeatureStatusTest, WriterNeverWritesTextAParserRefuses) {
    // A list made by hand may hold what the store itself never holds.
    FeatureConfigManager store(Own());
    std::u16string wstrText;
    // The length 6 counts a, U+0001, b, NUL, c and U+FFFF; without it the string would end at the
    // NUL. The literals are split after \x01 and \xD800 because the letters b and d that follow
    // are hex digits and would be taken into the escapes.
    store.SaveProductsFS2XmlStr({{std::u16string(u"a\x01" u"b\0c\xFFFF", 6) + u"\xD800" + u"d", {{1, 1}}}},
                                wstrText);
    EXPECT_EQ(Utf8(wstrText), "<ProductFeatureStatus><Product id=\"a&amp;#1;b&amp;#0;c&amp;#65535;&amp;#55296;d\">"
                              "<Feature id=\"1\" status=\"1\" /></Product></ProductFeatureStatus>");
    ProductFSList vecRead;
    EXPECT_EQ(store.ParseXmlStr2ProductsFS(wstrText, vecRead), kOk);
    // Such an ID does not come back as it was. U+0001 is turned into the text "&#1;", whose
    // ampersand is then escaped as "&amp;#1;", and reading restores the text and not the
    // character. The file stays readable, at the price of a changed ID.
    EXPECT_EQ(vecRead, (ProductFSList{{u"a&#1;b&#0;c&#65535;&#55296;d", {{1, 1}}}}));
}

TEST_F(FeatureStatusTest, SaveWritesTheDeclarationAndTheTextEncrypted) {
    auto spStore = StoreWith({{u"c20t1", {{3, 0}, {7, 2}}}});
    // The target folder is an argument and need not be the store's own.
    EXPECT_TRUE(spStore->saveFeatureStatus(Other(), true));
    EXPECT_EQ(ReadDecrypted(StatusFile("other")), kDecl + std::string(kExample));
    const std::vector<Rec> records = Records();
    // front() and back() are undefined on an empty vector, so this has to stop the test.
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front(), In(u"saveFeatureStatus"));
    EXPECT_EQ(records.back(), Out(u"saveFeatureStatus", u"Return true"));

    // A second store reads the file back into an equal list.
    FeatureConfigManager again(Other());
    EXPECT_EQ(again.ProductsCopy(), spStore->ProductsCopy());
}

// Decrypts a saved file with the openssl program in place of the store's own reader, which shows
// that the format is plain RC4 under the derived key, with nothing before or after the text.
TEST_F(FeatureStatusTest, StandardRc4ToolDecryptsTheSavedFile) {
    if (::access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/openssl";
    auto spStore = StoreWith({{u"c20t1", {{3, 0}, {7, 2}}}});
    ASSERT_TRUE(spStore->saveFeatureStatus(Own(), false));
    std::string strPassword;
    // The key must come from the same environment variable and derivation as the one the save
    // used, otherwise the tool's output would not match.
    ASSERT_TRUE(OrvaCryptoDetail::BuildDefaultPassword(std::getenv("ORVA_CFG_PASSWORD"), strPassword));
    uint8_t key[OrvaCryptoDetail::kKeySize];
    OrvaCryptoDetail::DeriveKey(strPassword.c_str(), key);
    std::string strHex;
    // Two digits per byte, high half first, so 0x0A gives "0a". The leading zero must stay, or the
    // digits after it would shift and form another key.
    for (uint8_t b : key) {
        static const char kHex[] = "0123456789abcdef";
        strHex += kHex[b >> 4];
        strHex += kHex[b & 0xF];
    }
    // -K passes the finished key, so openssl derives nothing itself. RC4 lives in the legacy
    // provider, and naming a provider explicitly stops the default one from loading by itself, so
    // both are named. The relative paths need the work folder to be the current directory.
    const std::string strCommand = "/usr/bin/openssl enc -d -rc4 -K " + strHex +
                                   " -nosalt -provider legacy -provider default -in own/product_fs.cfg -out plain.txt "
                                   "2>/dev/null";
    ASSERT_EQ(std::system(strCommand.c_str()), 0);
    EXPECT_EQ(sysh_test::RawBytes(m_wd / "plain.txt"), kDecl + std::string(kExample));
}

TEST_F(FeatureStatusTest, FailedSaveKeepsTheOldFileAndSaysSo) {
    auto spStore = StoreWith({{u"A", {{1, 2}}}});
    const std::string strBefore = ReadDecrypted(StatusFile());
    // The rename changes the list in memory but not the file, so afterwards the old content (A)
    // can be told from the new (B).
    ORVA_DataHandleWrapper rename;
    CreateMessage(rename, 0x515);
    ORVA_Msg_PutWString(rename.m_hData, kFieldRenameOldProductID, u"A", 1);
    ORVA_Msg_PutWString(rename.m_hData, kFieldRenameNewProductID, u"B", 1);
    ASSERT_EQ(spStore->EditProductIDInProductStatus(rename), kOk);
    m_capture.Clear();
    {
        // Fails the rename operation with code 5 and lets the others through with 0. The fault
        // holds until the end of this block, so the save further down runs without it.
        ScopedOsFault fault([](OsOp eOp, const std::u16string&) -> uint32_t { return eOp == OsOp::Rename ? 5u : 0u; });
        EXPECT_FALSE(spStore->saveFeatureStatus(Own(), false));
        // The failing path returns without the exit trace, so the error record is the last one.
        EXPECT_EQ(Records(), (std::vector<Rec>{In(u"saveFeatureStatus"),
                                               R(5, u"saveHelper.Save(" + Own() +
                                                        u"\\product_fs.cfg, 0) fail. Return false.")}));
        m_capture.Clear();
        EXPECT_FALSE(spStore->saveFile(Own()));
        // saveFile goes on after the status save has failed. The component information has not
        // changed and so counts as saved, but the overall result is still false.
        EXPECT_EQ(Records(), (std::vector<Rec>{In(u"saveFile"), In(u"saveFeatureStatus"),
                                               R(5, u"saveHelper.Save(" + Own() +
                                                        u"\\product_fs.cfg, 0) fail. Return false."),
                                               R(5, u"feature status save failed."),
                                               Out(u"saveFile", u"bRetSaveFeatureStatus=0, bRetSaveComponentInfo=1")}));
    }
    EXPECT_EQ(ReadDecrypted(StatusFile()), strBefore);
    std::vector<std::string> vecLeft;
    for (const auto& entry : std::filesystem::directory_iterator(m_wd / "own")) {
        const std::string strName = entry.path().filename().string();
        // The size check comes first because size() - 5 would wrap around for a name shorter than
        // five characters.
        if (strName.size() < 5 || strName.compare(strName.size() - 5, 5, ".lock") != 0) vecLeft.push_back(strName);
    }
    EXPECT_EQ(vecLeft, std::vector<std::string>{"product_fs.cfg"}); // no temporary file left behind (lock files stay)
    // The failed save has not lost the edit: the same call now succeeds and writes the renamed
    // product.
    EXPECT_TRUE(spStore->saveFeatureStatus(Own(), false));
    EXPECT_EQ(ReadDecrypted(StatusFile()), std::string(kDecl) +
                                               "<ProductFeatureStatus><Product id=\"B\"><Feature id=\"1\" "
                                               "status=\"2\" /></Product></ProductFeatureStatus>");
}

// Goes through three saves to one folder: component information unchanged, then changed, then
// impossible to write. The status file must be right after each of them.
TEST_F(FeatureStatusTest, SaveFileWritesComponentInformationOnlyOnceChanged) {
    auto spStore = StoreWith({{u"A", {{1, 2}}}});
    const std::string strStatus = std::string(kDecl) +
                                  "<ProductFeatureStatus><Product id=\"A\"><Feature id=\"1\" status=\"2\" />"
                                  "</Product></ProductFeatureStatus>";

    EXPECT_TRUE(spStore->saveFile(Other()));
    EXPECT_EQ(ReadDecrypted(StatusFile("other")), strStatus);
    // No file is written, yet the record below reports bRetSaveComponentInfo=1: having nothing to
    // write counts as success.
    EXPECT_FALSE(std::filesystem::exists(m_wd / "other" / "component_info.cfg"));
    std::vector<Rec> records = Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back(), Out(u"saveFile", u"bRetSaveFeatureStatus=1, bRetSaveComponentInfo=1"));

    ComponentInfo info;
    info.auKlass = 3;
    info.current.version = u"1.0";
    // This change is what makes the next saveFile write component_info.cfg.
    ASSERT_EQ(spStore->ComponentInfo()->SetComponents(0, {info}), kOk);
    m_capture.Clear();
    EXPECT_TRUE(spStore->saveFile(Other()));
    const std::string strInfo = ReadDecrypted(m_wd / "other" / "component_info.cfg");
    // rfind with position 0 can match just at the start, so this is a prefix test that does not
    // search the rest of the text.
    EXPECT_EQ(strInfo.rfind(kDecl + std::string("<state><components id='0'><item>"), 0), 0u) << strInfo;
    // The same save also leaves an identical copy under backup/5.
    EXPECT_EQ(ReadDecrypted(m_wd / "other" / "backup" / "5" / "component_info.cfg"), strInfo);
    records = Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back(), Out(u"saveFile", u"bRetSaveFeatureStatus=1, bRetSaveComponentInfo=1"));

    // The component information cannot be written: only it fails.
    std::filesystem::remove_all(m_wd / "other");
    std::filesystem::create_directory(m_wd / "other");
    // A directory under the file's name makes the write fail, while product_fs.cfg beside it can
    // still be written. The write is attempted again although the save before this one succeeded.
    std::filesystem::create_directory(m_wd / "other" / "component_info.cfg");
    m_capture.Clear();
    EXPECT_FALSE(spStore->saveFile(Other()));
    EXPECT_EQ(ReadDecrypted(StatusFile("other")), strStatus);
    records = Records();
    // Keeps size() - 2 from wrapping around when there are fewer than two records.
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[records.size() - 2], R(5, u"component info save failed."));
    EXPECT_EQ(records.back(), Out(u"saveFile", u"bRetSaveFeatureStatus=1, bRetSaveComponentInfo=0"));
}

TEST_F(FeatureStatusTest, SaveFileRefusesAnEmptyFolder) {
    auto spStore = StoreWith({{u"A", {}}});
    EXPECT_FALSE(spStore->saveFile(u""));
    // The refusal comes before either part is saved and leaves without an exit trace.
    EXPECT_EQ(Records(), (std::vector<Rec>{In(u"saveFile"), R(5, u"Invalid parameter. Empty folder path!!")}));
    EXPECT_FALSE(std::filesystem::exists(m_wd / "product_fs.cfg"));
}

// The class is the number behind the "c" in the ID. The first one above 15 is stored and later IDs
// do not change it: with c16t1, c20t1 and c30t1 it stays 16.
TEST_F(FeatureStatusTest, FirstProductIdAboveClassFifteenDecidesTheClass) {
    struct Case {
        const char* pszWhat;
        std::vector<std::u16string> vecIDs;
        int32_t iClass;
        // The class is recorded in hex at the moment it is set, so 16 shows as 0x10 and 40 as
        // 0x28. IDs that do not set it leave no record.
        std::vector<Rec> records;
    } const cases[] = {
        {"c16t1 then c20t1 then c30t1", {u"c16t1", u"c20t1", u"c30t1"}, 16, {R(2, u"set m_iProductClass =0x10")}},
        {"class 15 and lower never set it", {u"c15t1", u"c3t2", u"t1", u""}, 0, {}},
        {"after lower ones the first above decides", {u"c15t1", u"x9c40", u"c17"}, 40,
         {R(2, u"set m_iProductClass =0x28")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        FeatureConfigManager store(Own());
        m_capture.Clear();
        // In the last case c15t1 is too low, x9c40 gives 40 because the number is taken behind the
        // "c" and not behind the "x", and c17 comes too late.
        for (const std::u16string& wstrID : c.vecIDs) store.UpdateProductClass(wstrID);
        EXPECT_EQ(store.ProductClass(), c.iClass);
        EXPECT_EQ(Records(), c.records);
    }
    // The file's products in file order, and an edit's context ID: the same
    // rule.
    WriteEncrypted(StatusFile(), "<ProductFeatureStatus><Product id=\"c15t1\"/><Product id=\"c16t1\"/>"
                                 "<Product id=\"c20t1\"/></ProductFeatureStatus>");
    // c15t1 is passed over, c16t1 sets the class and c20t1 no longer changes it.
    EXPECT_EQ(FeatureConfigManager(Own()).ProductClass(), 16);
    // The next store must start without a class, since one taken from this file would keep the
    // edit from setting it.
    std::filesystem::remove(StatusFile());
    FeatureConfigManager store(Own());
    ORVA_DataHandleWrapper input;
    PutProduct(input, ProductFS{u"c30t1", {}});
    ORVA_DataHandleWrapper output;
    EXPECT_EQ(store.EditProductStatus(u"c25t1", input, output), kOk);
    EXPECT_EQ(store.ProductClass(), 25); // the context's ID, not the message's
}

TEST_F(FeatureStatusTest, EditChangesAndAppendsFeaturesOfTheContextsProduct) {
    auto spStore = StoreWith({{u"A", {{7, 7}}}, {u"P", {{1, 0}, {4, 4}}}});
    ORVA_DataHandleWrapper input;
    // Feature 9 appears twice on purpose: the first entry appends it with status 0, and the second
    // then finds it and changes it to 5.
    PutProduct(input, ProductFS{u"ignored-id", {{1, 3}, {9, 0}, {9, 5}}});
    ORVA_DataHandleWrapper output;
    EXPECT_EQ(spStore->EditProductStatus(u"P", input, output), kOk);
    // The reply repeats the request's features, duplicates included, under the context's ID. It is
    // not the stored product, which also holds the untouched feature 4.
    EXPECT_EQ(Reply(output), (ProductFS{u"P", {{1, 3}, {9, 0}, {9, 5}}}));
    EXPECT_EQ(spStore->ProductsCopy(), (ProductFSList{{u"A", {{7, 7}}}, {u"P", {{1, 3}, {4, 4}, {9, 5}}}}));
    // A changed feature is recorded with its old and new status, an appended one with its status
    // alone. Zero is shown without the 0x prefix.
    EXPECT_EQ(Records(), (std::vector<Rec>{In(u"EditProductStatus"), R(2, u"product[ignored-id]"),
                                           R(2, u"feature[0x1] from 0 to 0x3"), R(2, u"feature[0x9] = 0"),
                                           R(2, u"feature[0x9] from 0 to 0x5"), Out(u"EditProductStatus")}));
}

// When the context's product is not in the list, the request is stored as it stands, under its own
// ID: the context says P, but B is appended and returned.
TEST_F(FeatureStatusTest, EditOfAMissingProductAppendsTheRequest) {
    auto spStore = StoreWith({{u"A", {{7, 7}}}});
    ORVA_DataHandleWrapper input;
    PutProduct(input, ProductFS{u"B", {{2, 0}, {3, 1}}});
    ORVA_DataHandleWrapper output;
    EXPECT_EQ(spStore->EditProductStatus(u"P", input, output), kOk);
    EXPECT_EQ(Reply(output), (ProductFS{u"B", {{2, 0}, {3, 1}}}));
    EXPECT_EQ(spStore->ProductsCopy(), (ProductFSList{{u"A", {{7, 7}}}, {u"B", {{2, 0}, {3, 1}}}}));
    EXPECT_EQ(Records(), (std::vector<Rec>{In(u"EditProductStatus"), R(2, u"product[B]"),
                                           R(2, u"product is not exited. create it."), R(2, u"feature[0x2] = 0"),
                                           R(2, u"feature[0x3] = 0x1"), Out(u"EditProductStatus")}));

    // Without a product message the request is empty: an existing product
    // is untouched, a missing one is appended with the request's empty ID.
    ORVA_DataHandleWrapper empty;
    CreateMessage(empty, 0x515);
    ORVA_DataHandleWrapper output2;
    EXPECT_EQ(spStore->EditProductStatus(u"A", empty, output2), kOk);
    // The product exists, so the reply carries the context's ID and the empty request's lack of
    // features.
    EXPECT_EQ(Reply(output2), (ProductFS{u"A", {}}));
    ORVA_DataHandleWrapper output3;
    EXPECT_EQ(spStore->EditProductStatus(u"Q", empty, output3), kOk);
    EXPECT_EQ(Reply(output3), (ProductFS{u"", {}}));
    EXPECT_EQ(spStore->ProductsCopy(), (ProductFSList{{u"A", {{7, 7}}}, {u"B", {{2, 0}, {3, 1}}}, {u"", {}}}));
}

// An edit checks both IDs, the context's and the message's, before it changes anything. A bad one
// in either place leaves the list, the class and the output untouched.
TEST_F(FeatureStatusTest, EditsRefuseProductIdsNoFileCanHold) {
    const std::u16string wstrLone(1, static_cast<char16_t>(0xDC00));
    struct Case {
        const char* pszWhat;
        std::u16string wstrContext;
        std::u16string wstrRequest;
    } const cases[] = {
        {"control character in the context", u"P\x01", u"P"},
        {"control character in the message", u"Q", u"Q\x1F"},
        {"NUL in the message", u"Q", std::u16string(u"Q\0", 2)},
        {"U+FFFF in the context", u"\xFFFF", u"Q"},
        {"unpaired surrogate in the message", u"Q", u"Q" + wstrLone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        auto spStore = StoreWith({{u"P", {{1, 1}}}});
        ORVA_DataHandleWrapper input;
        // The request would show in the list if it got through: on P it would change status 1 to
        // 5, and under another ID it would append a product.
        PutProduct(input, ProductFS{c.wstrRequest, {{1, 5}}});
        ORVA_DataHandleWrapper output;
        EXPECT_EQ(spStore->EditProductStatus(c.wstrContext, input, output), kRefused);
        // A reference of 0 means that no message was ever put into the output.
        EXPECT_EQ(output.m_hData.ullRef, 0u); // no reply
        EXPECT_EQ(spStore->ProductsCopy(), (ProductFSList{{u"P", {{1, 1}}}}));
        EXPECT_EQ(spStore->ProductClass(), 0);
        EXPECT_EQ(Records(), (std::vector<Rec>{In(u"EditProductStatus"),
                                               R(5, u"EditProductStatus refused: a product ID that product_fs.cfg "
                                                    u"cannot hold."),
                                               Out(u"EditProductStatus")}));
    }
}

// The list may hold an ID twice, so the store starts with two products A, and the rename must
// change the first and leave the second.
TEST_F(FeatureStatusTest, RenameChangesTheFirstProductOfTheOldId) {
    struct Case {
        const char* pszWhat;
        // Tells a field that is absent from one that is present but empty. With false, the field
        // is not put into the message at all.
        bool bOld;
        std::u16string wstrOld;
        bool bNew;
        std::u16string wstrNew;
        int32_t iResult;
        ProductFSList after;
    } const cases[] = {
        {"renamed", true, u"A", true, u"c20t1", kOk, {{u"c20t1", {{1, 1}}}, {u"A", {{2, 2}}}}},
        {"not in the list", true, u"Z", true, u"Y", kNotFound, {{u"A", {{1, 1}}}, {u"A", {{2, 2}}}}},
        {"no old ID", false, u"", true, u"Y", kRefused, {{u"A", {{1, 1}}}, {u"A", {{2, 2}}}}},
        {"empty new ID", true, u"A", true, u"", kRefused, {{u"A", {{1, 1}}}, {u"A", {{2, 2}}}}},
        {"new ID no file can hold", true, u"A", true, u"B\x02", kRefused, {{u"A", {{1, 1}}}, {u"A", {{2, 2}}}}},
        {"NUL in the new ID is not cut off", true, u"A", true, std::u16string(u"B\0C", 3), kRefused,
         {{u"A", {{1, 1}}}, {u"A", {{2, 2}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // A new store for each case, because a successful rename changes the list.
        auto spStore = StoreWith({{u"A", {{1, 1}}}, {u"A", {{2, 2}}}});
        ORVA_DataHandleWrapper input;
        CreateMessage(input, 0x515);
        if (c.bOld)
            ORVA_Msg_PutWString(input.m_hData, kFieldRenameOldProductID, c.wstrOld.data(),
                                static_cast<uint32_t>(c.wstrOld.size()));
        if (c.bNew)
            ORVA_Msg_PutWString(input.m_hData, kFieldRenameNewProductID, c.wstrNew.data(),
                                static_cast<uint32_t>(c.wstrNew.size()));
        EXPECT_EQ(spStore->EditProductIDInProductStatus(input), c.iResult);
        EXPECT_EQ(spStore->ProductsCopy(), c.after);
        // The first case renames to c20t1, which would set class 20 if the rename applied the
        // class rule.
        EXPECT_EQ(spStore->ProductClass(), 0); // a rename never sets the class
        // This entry trace repeats the method's name behind the comma, so In() does not fit.
        // Refusals leave through the same exit trace as successes, with their result code in it.
        EXPECT_EQ(Records(), (std::vector<Rec>{
                                 R(2, u"==> FeatureConfigManager::EditProductIDInProductStatus,"
                                      u"FeatureConfigManager::EditProductIDInProductStatus()"),
                                 Out(u"EditProductIDInProductStatus", u"asStatus=" + Hex(c.iResult))}));
    }
}

TEST_F(FeatureStatusTest, RemoveDropsTheFirstProductOfThatIdOnly) {
    auto spStore = StoreWith({{u"A", {{1, 1}}}, {u"B", {}}, {u"A", {{2, 2}}}});
    EXPECT_EQ(spStore->RemoveProductStatus(u"A"), kOk);
    EXPECT_EQ(spStore->ProductsCopy(), (ProductFSList{{u"B", {}}, {u"A", {{2, 2}}}}));
    // Removing an ID that is not there is also a success, so the result does not tell whether a
    // product was dropped.
    EXPECT_EQ(spStore->RemoveProductStatus(u"missing"), kOk);
    EXPECT_EQ(spStore->RemoveProductStatus(u"a"), kOk); // IDs are compared exactly
    EXPECT_EQ(spStore->ProductsCopy(), (ProductFSList{{u"B", {}}, {u"A", {{2, 2}}}}));
    // Unlike the edit and the rename, a removal writes no record, not even the entry and exit
    // traces.
    EXPECT_TRUE(Records().empty());
}

// The filter applies to the reply alone. Statuses 1, 3 and -1 are left out of it but stay in the
// list, as the file saved at the end shows.
TEST_F(FeatureStatusTest, ReadReturnsOnlyStatusesZeroAndTwo) {
    auto spStore = StoreWith({{u"P", {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, -1}, {6, 2}}}});
    ORVA_DataHandleWrapper output;
    EXPECT_EQ(spStore->GetProductStatus(u"P", output), kOk);
    EXPECT_EQ(Reply(output), (ProductFS{u"P", {{1, 0}, {3, 2}, {6, 2}}}));
    EXPECT_EQ(spStore->ProductsCopy().size(), 1u); // nothing created

    // An ID no file can hold gets an empty reply and no entry.
    ORVA_DataHandleWrapper output2;
    // Unlike an edit, a read with such an ID is not refused: it returns kOk with a reply under the
    // ID as given, but creates no product, so nothing unwritable enters the list.
    EXPECT_EQ(spStore->GetProductStatus(u"Q\x01", output2), kOk);
    EXPECT_EQ(Reply(output2), (ProductFS{u"Q\x01", {}}));
    EXPECT_EQ(spStore->ProductsCopy().size(), 1u);

    // A created product is written by the next save.
    ORVA_DataHandleWrapper output3;
    EXPECT_EQ(spStore->GetProductStatus(u"New", output3), kOk);
    // Writes the complete list: the six features of P, with -1 as 4294967295, and the product that
    // the read above has just created.
    ASSERT_TRUE(spStore->saveFeatureStatus(Own(), false));
    EXPECT_EQ(ReadDecrypted(StatusFile()), std::string(kDecl) +
                                               "<ProductFeatureStatus><Product id=\"P\"><Feature id=\"1\" "
                                               "status=\"0\" /><Feature id=\"2\" status=\"1\" /><Feature "
                                               "id=\"3\" status=\"2\" /><Feature id=\"4\" status=\"3\" />"
                                               "<Feature id=\"5\" status=\"4294967295\" /><Feature id=\"6\" "
                                               "status=\"2\" /></Product><Product id=\"New\"></Product>"
                                               "</ProductFeatureStatus>");
}

} // namespace
