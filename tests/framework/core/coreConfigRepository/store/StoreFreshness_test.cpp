// The freshness of a long-lived store's own file: a save of another store
// (another process in real use) is seen at once through the shared
// generation, a replacement by a writer that does not bump it through the
// file's identity, and the store's own save is never taken for a change.
#include "store/StoreFreshness.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TestWorkDir.h"
#include "store/StoreFile.h"

namespace {

class StoreFreshnessTest : public ::testing::Test {
protected:
    std::u16string FilePath() const { return StoreFile::BuildPath(m_Dir.WPath(), u"store.cfg"); }
    // A new version put in place by rename, as every writer does.
    void Replace(const std::string& strText) {
        TestWorkDir::WriteBytes(m_Dir / "new.tmp", strText);
        std::filesystem::rename(m_Dir / "new.tmp", m_Dir / "store.cfg");
    }

    TestWorkDir m_Dir;
};

TEST_F(StoreFreshnessTest, AnotherStoresSaveIsSeenAtOnceAndOwnSavesAreNot) {
    Replace("v1");
    StoreFreshness mine(FilePath());
    StoreFreshness theirs(FilePath());
    mine.NoteLoading();
    theirs.NoteLoading();
    EXPECT_FALSE(mine.IsChanged());
    EXPECT_FALSE(mine.IsChanged(true));

    Replace("version 2");
    theirs.NoteSaved();
    EXPECT_TRUE(mine.IsChanged()) << "the generation says so without a look at the file";
    EXPECT_FALSE(theirs.IsChanged(true)) << "a store's own save is the version it holds";
    mine.NoteLoading();
    EXPECT_FALSE(mine.IsChanged(true));
}

TEST_F(StoreFreshnessTest, AWriterThatDoesNotBumpIsSeenByTheIdentity) {
    Replace("v1");
    StoreFreshness mine(FilePath());
    mine.NoteLoading();
    Replace("v2, same generation");
    // Within the interval only a full check looks at the file.
    EXPECT_TRUE(mine.IsChanged(true));
    mine.NoteLoading();
    EXPECT_FALSE(mine.IsChanged(true));
    // A file that went away is a change too, and so is one that appears.
    std::filesystem::remove(m_Dir / "store.cfg");
    EXPECT_TRUE(mine.IsChanged(true));
    mine.NoteLoading();
    EXPECT_FALSE(mine.IsChanged(true));
    Replace("v3");
    EXPECT_TRUE(mine.IsChanged(true));
}

} // namespace
