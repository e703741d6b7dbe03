// The print cache against the printer itself: after every change, noted as
// the stores note it, the cache's print is StoreFile::PrintDocument of the
// document byte for byte, and it is an incremental print wherever the change
// lies inside a unit the cache tracks.
#include "store/PrintCache.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/StoreFile.h"

namespace {

const StoreFileFormat kFormat = [] {
    StoreFileFormat format;
    format.pszRootName = "SysConfigManager";
    return format;
}();

// Small, so that groups of more than three values are containers.
constexpr size_t kLimit = 3;

std::string FullPrint(const pugi::xml_document& doc) {
    std::string strText;
    EXPECT_TRUE(StoreFile(kFormat).PrintDocument(doc, strText));
    return strText;
}

void Load(pugi::xml_document& doc, const char* pszText) {
    ASSERT_TRUE(doc.load_string(pszText, kStoreParseOptions)) << pszText;
}

// Every element two levels below a top-level "SysConfigManager" (the values),
// and the groups, in document order.
void Collect(const pugi::xml_document& doc, std::vector<pugi::xml_node>& vecGroups,
             std::vector<pugi::xml_node>& vecValues) {
    vecGroups.clear();
    vecValues.clear();
    for (pugi::xml_node root = doc.first_child(); root; root = root.next_sibling()) {
        if (root.type() != pugi::node_element || std::string(root.name()) != "SysConfigManager") continue;
        for (pugi::xml_node group = root.first_child(); group; group = group.next_sibling()) {
            if (group.type() != pugi::node_element) continue;
            vecGroups.push_back(group);
            for (pugi::xml_node value = group.first_child(); value; value = value.next_sibling())
                if (value.type() == pugi::node_element) vecValues.push_back(value);
        }
    }
}

const char* const kTexts[] = {"plain", "", "a<b&c>\"'", "line\r\nbreak\ttab", "   ",
                              "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80",
                              "a much longer value than any of the others, so that the span grows"};

// One random change of the kinds the stores make, noted as they note it.
void RandomChange(pugi::xml_document& doc, PrintCache& cache, std::mt19937& rng, int& iNames) {
    std::vector<pugi::xml_node> vecGroups, vecValues;
    Collect(doc, vecGroups, vecValues);
    auto pick = [&rng](size_t uiCount) { return std::uniform_int_distribution<size_t>(0, uiCount - 1)(rng); };
    const char* pszText = kTexts[pick(std::size(kTexts))];
    switch (pick(6)) {
    case 0: // set: the first text child, or a new one
    case 1: {
        if (vecValues.empty()) return;
        pugi::xml_node value = vecValues[pick(vecValues.size())];
        cache.NoteChanged(value);
        pugi::xml_node text = value.first_child();
        while (text && text.type() != pugi::node_pcdata) text = text.next_sibling();
        if (!text) text = value.append_child(pugi::node_pcdata);
        ASSERT_TRUE(text.set_value(pszText));
        return;
    }
    case 2: { // a change deep inside a value
        if (vecValues.empty()) return;
        pugi::xml_node value = vecValues[pick(vecValues.size())];
        pugi::xml_node inner = value.append_child("Inner");
        inner.append_child(pugi::node_comment).set_value("note");
        cache.NoteChanged(inner); // noted after the append, from inside: the same leaf
        return;
    }
    case 3: { // add to an existing group
        if (vecGroups.empty()) return;
        pugi::xml_node group = vecGroups[pick(vecGroups.size())];
        pugi::xml_node value = group.append_child(("N" + std::to_string(++iNames)).c_str());
        value.append_child(pugi::node_pcdata).set_value(pszText);
        cache.NoteAppended(group, value);
        return;
    }
    case 4: { // add a new group to the first root
        pugi::xml_node root = StoreFile(kFormat).Root(doc);
        pugi::xml_node group = root.append_child(("G" + std::to_string(++iNames)).c_str());
        group.append_child("V").append_child(pugi::node_pcdata).set_value(pszText);
        cache.NoteAppended(root, group);
        return;
    }
    case 5: { // remove a value
        if (vecValues.empty()) return;
        pugi::xml_node value = vecValues[pick(vecValues.size())];
        cache.NoteRemoving(value);
        ASSERT_TRUE(value.parent().remove_child(value));
        return;
    }
    }
}

struct Shape {
    const char* pszName;
    const char* pszDocument;
    bool bTracked; // changes inside the roots are printed incrementally
};

const Shape kShapes[] = {
    {"small groups", "<SysConfigManager><A><a>1</a><b>2</b></A><B><c>3</c></B><C/></SysConfigManager>", true},
    {"containers",
     "<SysConfigManager><Big><v1>1</v1><v2>2</v2><!--between--><v3>3</v3><v4>4</v4><v5>5</v5></Big>"
     "<Small><s>s</s></Small><Big2><w1/><w2>x</w2><w3><n>deep</n>t</w3><w4>y</w4></Big2></SysConfigManager>",
     true},
    {"markup everywhere",
     "<?pi top?><!--first--><SysConfigManager><!--c0--><G><N>a<!--c-->b</N><M><?p?>x</M><O><!--only--></O>"
     "<P>a<?pi x?>b<Q>q</Q>tail</P></G><?between?><H><K>  </K><L/></H></SysConfigManager><Other a=\"1\">o</Other>"
     "<SysConfigManager><G><Z>second root</Z><Y>y</Y><X>x</X><W>w</W></G></SysConfigManager><!--last-->",
     true},
    {"root with an attribute (fixed text)", "<SysConfigManager v=\"1\"><G><A>1</A></G></SysConfigManager>", false},
    {"mixed group", "<SysConfigManager><G>text<a>1</a><b>2</b><c>3</c><d>4</d>more</G></SysConfigManager>", true},
};

TEST(PrintCacheTest, EveryPrintIsTheFullPrintAfterRandomChanges) {
    for (const Shape& shape : kShapes) {
        for (unsigned int uiSeed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(shape.pszName) + ", seed " + std::to_string(uiSeed));
            pugi::xml_document doc;
            Load(doc, shape.pszDocument);
            PrintCache cache(kFormat, kLimit);
            ASSERT_TRUE(cache.Print(doc));
            ASSERT_EQ(cache.Text(), FullPrint(doc));
            std::mt19937 rng(uiSeed);
            int iNames = 0;
            int iIncremental = 0;
            for (int iStep = 0; iStep < 300; ++iStep) {
                const std::string strBefore = cache.Text();
                // Several changes between some prints: the general splice.
                const int iChanges = iStep % 5 == 0 ? 4 : 1;
                for (int i = 0; i < iChanges; ++i) RandomChange(doc, cache, rng, iNames);
                ASSERT_TRUE(cache.Print(doc));
                ASSERT_EQ(cache.Text(), FullPrint(doc)) << "step " << iStep;
                if (!cache.LastPrintWasIncremental()) continue;
                ++iIncremental;
                // Outside the tracked units a change is never spliced in.
                if (!shape.bTracked) {
                    EXPECT_EQ(cache.Text(), strBefore) << "step " << iStep;
                }
            }
            // A container's last value going drops the cache now and then.
            if (shape.bTracked) {
                EXPECT_GT(iIncremental, 250);
            }
        }
    }
}

// The changes the cache cannot place drop it: the next print is a full one
// and right.
TEST(PrintCacheTest, ChangesOutsideTheUnitsDropTheCache) {
    struct Case {
        const char* pszName;
        const char* pszDocument;
        void (*change)(pugi::xml_document&, PrintCache&);
    } const cases[] = {
        {"the last value of a container goes", "<SysConfigManager><G><a/><b/><c/><d/></G><H/></SysConfigManager>",
         [](pugi::xml_document& doc, PrintCache& cache) {
             pugi::xml_node root = doc.first_child();
             for (pugi::xml_node value = root.first_child().first_child(); value;) {
                 pugi::xml_node next = value.next_sibling();
                 cache.NoteRemoving(value);
                 root.first_child().remove_child(value);
                 value = next;
             }
         }},
        {"a comment appended to a root", "<SysConfigManager><G><a/></G></SysConfigManager>",
         [](pugi::xml_document& doc, PrintCache& cache) {
             pugi::xml_node comment = doc.first_child().append_child(pugi::node_comment);
             comment.set_value("new");
             cache.NoteAppended(doc.first_child(), comment);
         }},
        {"an element of an empty root", "<SysConfigManager/>",
         [](pugi::xml_document& doc, PrintCache& cache) {
             pugi::xml_node group = doc.first_child().append_child("G");
             cache.NoteAppended(doc.first_child(), group);
         }},
        {"a change of another top-level element", "<SysConfigManager><G/></SysConfigManager><Other>x</Other>",
         [](pugi::xml_document& doc, PrintCache& cache) {
             pugi::xml_node other = doc.last_child();
             cache.NoteChanged(other);
             other.first_child().set_value("y");
         }},
        {"a root's attribute", "<SysConfigManager><G/></SysConfigManager>",
         [](pugi::xml_document& doc, PrintCache& cache) {
             cache.NoteChanged(doc.first_child());
             doc.first_child().append_attribute("a") = "1";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        pugi::xml_document doc;
        Load(doc, c.pszDocument);
        PrintCache cache(kFormat, kLimit);
        ASSERT_TRUE(cache.Print(doc));
        c.change(doc, cache);
        EXPECT_FALSE(cache.IsValid());
        ASSERT_TRUE(cache.Print(doc));
        EXPECT_FALSE(cache.LastPrintWasIncremental());
        EXPECT_EQ(cache.Text(), FullPrint(doc));
    }
}

TEST(PrintCacheTest, DisabledPrintsWholeUntilTheDocumentIsReplaced) {
    pugi::xml_document doc;
    Load(doc, "<SysConfigManager><G><a>1</a></G></SysConfigManager>");
    PrintCache cache(kFormat, kLimit);
    cache.DisableUntilReplaced();
    ASSERT_TRUE(cache.Print(doc));
    EXPECT_FALSE(cache.IsValid());
    // An unnoted change (made through nodes handed out) is printed all the same.
    doc.first_child().first_child().first_child().first_child().set_value("changed behind its back");
    ASSERT_TRUE(cache.Print(doc));
    EXPECT_EQ(cache.Text(), FullPrint(doc));

    cache.NoteReplaced();
    ASSERT_TRUE(cache.Print(doc));
    EXPECT_TRUE(cache.IsValid());
    cache.NoteChanged(doc.first_child().first_child().first_child());
    doc.first_child().first_child().first_child().first_child().set_value("noted");
    ASSERT_TRUE(cache.Print(doc));
    EXPECT_TRUE(cache.LastPrintWasIncremental());
    EXPECT_EQ(cache.Text(), FullPrint(doc));
}

TEST(PrintCacheTest, ADocumentWithoutItsRootPrintsNothing) {
    pugi::xml_document doc;
    Load(doc, "<Other><G/></Other>");
    PrintCache cache(kFormat, kLimit);
    EXPECT_FALSE(cache.Print(doc));
    EXPECT_EQ(cache.Text(), "");
    // Another document object is printed whole, never from the kept text.
    pugi::xml_document good;
    Load(good, "<SysConfigManager><G><a>1</a></G></SysConfigManager>");
    ASSERT_TRUE(cache.Print(good));
    pugi::xml_document other;
    Load(other, "<SysConfigManager><G><a>2</a></G></SysConfigManager>");
    ASSERT_TRUE(cache.Print(other));
    EXPECT_FALSE(cache.LastPrintWasIncremental());
    EXPECT_EQ(cache.Text(), FullPrint(other));
}

} // namespace
