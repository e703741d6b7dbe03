// Tests that the store's lookups by (group, name) select exactly what the
// literal walk selects - the first element in document order over every
// top-level "SysConfigManager" element, every group and every child of the
// names - also after long sequences of changes, with duplicate groups,
// duplicate names and two top-level configuration elements.
#include "sysconfig/SysConfigManager.h"

#include <atomic>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "OrvaResult.h"
#include "SysConfigTestSupport.h"

namespace {

using sysconfig_test::Utf8;
using sysconfig_test::WriteEncrypted;

// Two top-level configuration elements; "G" three times, "A" in each of
// them, "H" only in the second root.
const char kTwoRootDocument[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
    "<SysConfigManager>\n"
    "    <G><A>1</A><B>b1</B><A>1b</A></G>\n"
    "    <K><A>k</A></K>\n"
    "    <G><A>2</A><C>c2</C></G>\n"
    "</SysConfigManager>\n"
    "<SysConfigManager>\n"
    "    <G><A>3</A><D>d3</D><C>c3</C></G>\n"
    "    <H><Z>z</Z></H>\n"
    "</SysConfigManager>\n";

class SysConfigManagerIndexTest : public ::testing::Test {
protected:
    void Load(const char* pszDocument) {
        WriteEncrypted(m_wd / "system_config.cfg", pszDocument);
        ASSERT_TRUE(m_store.Initialize());
    }
    void TearDown() override { EXPECT_TRUE(m_store.Uninitialize()); }

    // The value, or "<missing>" when the store finds nothing.
    std::u16string Get(const std::u16string& wstrGroup, const std::u16string& wstrName) {
        std::u16string wstrValue = u"<untouched>";
        if (m_store.GetSysConfig(wstrGroup, wstrName, wstrValue) != ORVA_S_OK) {
            EXPECT_EQ(wstrValue, u"<untouched>");
            return u"<missing>";
        }
        return wstrValue;
    }

    TestWorkDir m_wd;
    LogCapture m_capture;
    SysConfigManager m_store{m_wd.WPath(), u"system_config.cfg"};
};

TEST_F(SysConfigManagerIndexTest, TwoTopLevelElementsAndDuplicateGroups) {
    Load(kTwoRootDocument);
    struct Case {
        const char16_t* pwszGroup;
        const char16_t* pwszName;
        const char16_t* pwszExpected;
    };
    const Case initial[] = {
        {u"G", u"A", u"1"},  {u"G", u"B", u"b1"}, {u"G", u"C", u"c2"},        {u"G", u"D", u"d3"},
        {u"K", u"A", u"k"},  {u"H", u"Z", u"z"},  {u"H", u"A", u"<missing>"}, {u"X", u"A", u"<missing>"},
    };
    for (const Case& c : initial) {
        SCOPED_TRACE(Utf8(c.pwszGroup) + "/" + Utf8(c.pwszName));
        EXPECT_EQ(Get(c.pwszGroup, c.pwszName), c.pwszExpected);
    }

    // A set changes the first element only, also one in the second root.
    ASSERT_EQ(m_store.SetSysConfig(u"G", u"D", u"d3new"), ORVA_S_OK);
    EXPECT_EQ(Get(u"G", u"D"), u"d3new");
    ASSERT_EQ(m_store.SetSysConfig(u"G", u"C", u"c2new"), ORVA_S_OK);
    EXPECT_EQ(Get(u"G", u"C"), u"c2new");

    // Removal takes every A of the first G (the answer is that of the last
    // A listed, one of a later G, which is refused); the first A left is in
    // the second G, then none of the first G is left to remove.
    EXPECT_EQ(m_store.RemoveSysConfig(u"G", u"A"), ORVA_E_FAIL);
    EXPECT_EQ(Get(u"G", u"A"), u"2");
    EXPECT_EQ(m_store.RemoveSysConfig(u"G", u"A"), ORVA_E_FAIL);
    EXPECT_EQ(Get(u"G", u"A"), u"2");
    // D is only in a later G: nothing of the first G matches.
    EXPECT_EQ(m_store.RemoveSysConfig(u"G", u"D"), ORVA_E_FAIL);
    EXPECT_EQ(Get(u"G", u"D"), u"d3new");
    ASSERT_EQ(m_store.RemoveSysConfig(u"G", u"B"), ORVA_S_OK);
    EXPECT_EQ(Get(u"G", u"B"), u"<missing>");
    // Removing a group itself never matches a child of the first group.
    EXPECT_EQ(m_store.RemoveSysConfig(u"G", u""), ORVA_E_FAIL);
    EXPECT_EQ(Get(u"G", u"C"), u"c2new");

    // An addition goes to the first group of the name (for H the one in the
    // second root); a new group to the end of the first root.
    ASSERT_EQ(m_store.AddSysConfig(u"H", u"New", u"n"), ORVA_S_OK);
    EXPECT_EQ(Get(u"H", u"New"), u"n");
    ASSERT_EQ(m_store.AddSysConfig(u"G", u"B", u"b again"), ORVA_S_OK);
    EXPECT_EQ(Get(u"G", u"B"), u"b again");
    EXPECT_EQ(m_store.AddSysConfig(u"G", u"D", u"refused"), ORVA_E_FAIL);
    ASSERT_EQ(m_store.AddSysConfig(u"Fresh", u"F", u"f"), ORVA_S_OK);
    EXPECT_EQ(Get(u"Fresh", u"F"), u"f");
    ASSERT_EQ(m_store.AddSysConfig(u"Fresh", u"F2", u"f2"), ORVA_S_OK);
    EXPECT_EQ(Get(u"Fresh", u"F2"), u"f2");

    // The list is the walk in document order; every lookup agrees with the
    // first record of its names.
    std::vector<SysConfigRecord> vecAll;
    ASSERT_EQ(m_store.GetAllSysConfigs(vecAll), ORVA_S_OK);
    std::vector<std::pair<std::string, std::string>> vecListed;
    for (const SysConfigRecord& r : vecAll)
        vecListed.emplace_back(Utf8(r.wstrGroupName) + "/" + Utf8(r.wstrConfigName), Utf8(r.wstrValue));
    const std::vector<std::pair<std::string, std::string>> vecExpected = {
        {"G/B", "b again"}, {"K/A", "k"},     {"G/A", "2"},     {"G/C", "c2new"},  {"Fresh/F", "f"},
        {"Fresh/F2", "f2"}, {"G/A", "3"},     {"G/D", "d3new"}, {"G/C", "c3"},     {"H/Z", "z"},
        {"H/New", "n"},
    };
    EXPECT_EQ(vecListed, vecExpected);
}

// The first get after a load walks the document instead of building the
// index; it must select the element the index would. Each case is asked
// first on a freshly loaded store and then again (through the index), on
// a document with duplicate groups and names, two top-level elements and
// nodes that are not elements between and inside the groups.
TEST_F(SysConfigManagerIndexTest, TheFirstGetAfterALoadFindsWhatTheIndexFinds) {
    const std::string strDocument = std::string(kTwoRootDocument) +
                                    "<!-- a comment --><?pi x?>\n"
                                    "<SysConfigManager><!--c--><Q>text<A>q1</A><?pi?><A>q2</A></Q>"
                                    "<G><E>e4</E></G></SysConfigManager>\n";
    struct Case {
        const char16_t* pwszGroup;
        const char16_t* pwszName;
        const char16_t* pwszExpected;
    };
    const Case cases[] = {
        {u"G", u"A", u"1"},         {u"G", u"B", u"b1"},        {u"G", u"C", u"c2"},        {u"G", u"D", u"d3"},
        {u"G", u"E", u"e4"},        {u"K", u"A", u"k"},         {u"H", u"Z", u"z"},         {u"Q", u"A", u"q1"},
        {u"H", u"A", u"<missing>"}, {u"X", u"A", u"<missing>"}, {u"G", u"", u"<missing>"},  {u"", u"A", u"<missing>"},
        {u"G", u"a b", u"<missing>"}, {u"G/A", u"A", u"<missing>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.pwszGroup) + "/" + Utf8(c.pwszName));
        Load(strDocument.c_str());
        EXPECT_EQ(Get(c.pwszGroup, c.pwszName), c.pwszExpected) << "first get (the walk)";
        EXPECT_EQ(Get(c.pwszGroup, c.pwszName), c.pwszExpected) << "second get (the index)";
    }
    // A change goes through the index; the first get after a reload walks
    // the document that change was saved into.
    Load(strDocument.c_str());
    ASSERT_EQ(m_store.SetSysConfig(u"G", u"C", u"c2new"), ORVA_S_OK);
    ASSERT_TRUE(m_store.saveFile(m_wd.WPath(), u"system_config.cfg", false));
    ASSERT_TRUE(m_store.Initialize());
    EXPECT_EQ(Get(u"G", u"C"), u"c2new");
    EXPECT_EQ(Get(u"G", u"D"), u"d3");
}

TEST_F(SysConfigManagerIndexTest, NothingIsFoundWithoutADocumentOrAfterAFailedLoad) {
    Load(kTwoRootDocument);
    ASSERT_EQ(Get(u"G", u"A"), u"1");
    EXPECT_TRUE(m_store.Uninitialize());
    EXPECT_EQ(Get(u"G", u"A"), u"<missing>");
    EXPECT_EQ(m_store.SetSysConfig(u"G", u"A", u"x"), ORVA_E_FAIL);
    EXPECT_EQ(m_store.AddSysConfig(u"G", u"New", u"x"), ORVA_E_FAIL);

    Load(kTwoRootDocument);
    ASSERT_EQ(m_store.AddSysConfig(u"G", u"New", u"x"), ORVA_S_OK);
    // Loading again discards the change and what was found before it.
    ASSERT_TRUE(m_store.Initialize());
    EXPECT_EQ(Get(u"G", u"New"), u"<missing>");
    EXPECT_EQ(Get(u"G", u"A"), u"1");

    WriteEncrypted(m_wd / "system_config.cfg", "<SysConfigManager><G><A>broken</A></G>");
    EXPECT_FALSE(m_store.Initialize());
    EXPECT_EQ(Get(u"G", u"A"), u"<missing>");
    EXPECT_EQ(m_store.SetSysConfig(u"G", u"A", u"x"), ORVA_E_FAIL);

    // A document whose root is another element: nothing to find or add to.
    WriteEncrypted(m_wd / "system_config.cfg", "<Other><G><A>1</A></G></Other>");
    EXPECT_FALSE(m_store.Initialize());
    EXPECT_EQ(Get(u"G", u"A"), u"<missing>");
    EXPECT_EQ(m_store.AddSysConfig(u"G", u"A", u"x"), ORVA_E_FAIL);

    Load(kTwoRootDocument);
    EXPECT_EQ(Get(u"G", u"D"), u"d3");
}

// A long seeded random sequence of additions, changes, removals and gets on
// a small document with duplicate groups and names. After every step each
// (group, name) must give what the first record of GetAllSysConfigs gives
// (a walk in document order over the whole document that does not use the
// store's lookup), or fail when there is none.
TEST_F(SysConfigManagerIndexTest, RandomChangesAgreeWithTheWalk) {
    Load(kTwoRootDocument);
    m_capture.SetDefaultLevel(0); // thousands of list records are not the point here
    const std::vector<std::u16string> vecGroups = {u"G", u"K", u"H", u"N"};
    const std::vector<std::u16string> vecNames = {u"A", u"B", u"C", u"D", u"Z"};
    std::mt19937 rng(20261222);
    size_t uiAdded = 0, uiRemoved = 0, uiMovedToLater = 0;

    for (int iStep = 0; iStep < 2000; ++iStep) {
        const std::u16string& wstrGroup = vecGroups[rng() % vecGroups.size()];
        const std::u16string& wstrName = vecNames[rng() % vecNames.size()];
        const std::u16string wstrValue = u"v" + std::u16string(1, static_cast<char16_t>(u'a' + iStep % 26));
        const std::u16string wstrBefore = Get(wstrGroup, wstrName);
        const std::string strStep = "step " + std::to_string(iStep) + " " + Utf8(wstrGroup) + "/" + Utf8(wstrName);
        switch (rng() % 4) {
        case 0:
            if (m_store.AddSysConfig(wstrGroup, wstrName, wstrValue) == ORVA_S_OK) {
                ++uiAdded;
                EXPECT_EQ(wstrBefore, u"<missing>") << strStep;
            }
            break;
        case 1:
            EXPECT_EQ(m_store.SetSysConfig(wstrGroup, wstrName, wstrValue) == ORVA_S_OK, wstrBefore != u"<missing>")
                << strStep;
            break;
        case 2: {
            // The answer is that of the last listed element's removal, so
            // it says nothing about whether earlier ones went.
            const int32_t iRet = m_store.RemoveSysConfig(wstrGroup, wstrName);
            const std::u16string wstrAfter = Get(wstrGroup, wstrName);
            if (iRet == ORVA_S_OK) ++uiRemoved;
            if (wstrAfter != wstrBefore && wstrAfter != u"<missing>") ++uiMovedToLater;
            break;
        }
        default:
            break; // a get only
        }

        std::vector<SysConfigRecord> vecAll;
        // Removals take values, never groups, so the groups of the loaded
        // document are always there to list.
        ASSERT_EQ(m_store.GetAllSysConfigs(vecAll), ORVA_S_OK) << strStep;
        std::map<std::pair<std::u16string, std::u16string>, std::u16string> mapFirst;
        for (const SysConfigRecord& r : vecAll)
            mapFirst.emplace(std::make_pair(r.wstrGroupName, r.wstrConfigName), r.wstrValue);
        for (const std::u16string& wstrG : vecGroups) {
            for (const std::u16string& wstrN : vecNames) {
                const auto it = mapFirst.find(std::make_pair(wstrG, wstrN));
                const std::u16string wstrExpected = it == mapFirst.end() ? u"<missing>" : it->second;
                ASSERT_EQ(Get(wstrG, wstrN), wstrExpected) << strStep << ", then " << Utf8(wstrG) << "/" << Utf8(wstrN);
            }
        }
    }
    // The sequence really exercised additions, removals and removals that
    // leave a later duplicate as the first.
    EXPECT_GT(uiAdded, 50u);
    EXPECT_GT(uiRemoved, 20u);
    EXPECT_GT(uiMovedToLater, 0u);
}

} // namespace

// The first lookups after a load build the index; readers holding only a
// shared lock may make them at the same moment. Every reader must see the
// whole index (the build runs once) - the ThreadSanitizer tree runs this.
TEST_F(SysConfigManagerIndexTest, ConcurrentFirstLookupsAfterALoadAgree) {
    for (int iRound = 0; iRound < 3; ++iRound) {
        SCOPED_TRACE(iRound);
        Load(kTwoRootDocument);
        std::vector<std::thread> vecThreads;
        std::atomic<int> iWrong{0};
        for (int t = 0; t < 8; ++t) {
            vecThreads.emplace_back([&] {
                std::u16string wstrA, wstrZ, wstrMissing;
                if (m_store.GetSysConfig(u"G", u"A", wstrA) != ORVA_S_OK || wstrA != u"1") ++iWrong;
                if (m_store.GetSysConfig(u"H", u"Z", wstrZ) != ORVA_S_OK || wstrZ != u"z") ++iWrong;
                if (m_store.GetSysConfig(u"K", u"Z", wstrMissing) == ORVA_S_OK) ++iWrong;
            });
        }
        for (std::thread& t : vecThreads) t.join();
        EXPECT_EQ(iWrong.load(), 0);
    }
}
