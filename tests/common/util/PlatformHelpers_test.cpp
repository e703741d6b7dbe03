// Tests of the version class mapping and the existence test.
#include "PlatformHelpers.h"

#include "TestWorkDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Checks how Windows version numbers become a class number and whether a path exists.
// MapWindowsVersionClass takes its versions as arguments, so the table can cover systems other
// than the one running the test. GetWindowsVersionClass is asked about the real machine, and
// FileExists works on a file and a folder created in a TestWorkDir.
TEST(PlatformHelpersTest, VersionClassOfSystemAndRegistryAnswers) {
    struct Case {
        const char* pszName;
        uint32_t uiSysMajor, uiSysMinor, uiRegMajor, uiRegMinor;
        bool bAnswered;
        int32_t iClass;
    } cases[] = {
        // The system understates, the registry knows better.
        {"6.2 + registry 10.0", 6, 2, 10, 0, true, 100},
        {"6.2 + registry 10.1", 6, 2, 10, 1, true, 101},
        {"6.3 without registry", 6, 3, 0, 0, true, 81},
        {"registry older than system", 10, 0, 6, 1, true, 100},
        {"registry equal major, other minor", 6, 1, 6, 3, true, 70},
        {"no system answer", 10, 0, 10, 0, false, -99},
        {"5.0", 5, 0, 0, 0, true, 1},
        {"5.1", 5, 1, 0, 0, true, 1},
        {"5.2", 5, 2, 0, 0, true, 1},
        {"5.3", 5, 3, 0, 0, true, -99},
        {"6.0", 6, 0, 0, 0, true, 70},
        {"6.1", 6, 1, 0, 0, true, 70},
        {"6.2", 6, 2, 0, 0, true, 80},
        {"6.9", 6, 9, 0, 0, true, 81},
        {"7.0", 7, 0, 0, 0, true, -99},
        {"8.1", 8, 1, 0, 0, true, -99},
        {"9.0", 9, 0, 0, 0, true, -99},
        {"4.0", 4, 0, 0, 0, true, -99},
        {"0.0", 0, 0, 0, 0, true, -99},
        {"10.0", 10, 0, 0, 0, true, 100},
        {"10.5", 10, 5, 0, 0, true, 101},
        {"11.0", 11, 0, 0, 0, true, 101},
        {"registry 11.0 over 6.2", 6, 2, 11, 0, true, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The registry wins only with a higher major number: 6.2 with registry 10.1 gives 101, but
        // 6.1 with registry 6.3 stays 70. Without a system answer the result is -99, even when the
        // registry says 10.0.
        EXPECT_EQ(c.iClass, MapWindowsVersionClass(c.uiSysMajor, c.uiSysMinor, c.uiRegMajor, c.uiRegMinor, c.bAnswered));
    }
}

TEST(PlatformHelpersTest, CurrentSystemIsACurrentVersion) {
    // Depends on the machine: it passes only where the system is classed as version 10.0.
    EXPECT_EQ(100, GetWindowsVersionClass());
}

TEST(PlatformHelpersTest, FileExistsForFilesAndFolders) {
    TestWorkDir dir;
    TestWorkDir::WriteBytes(dir / "f.txt", "x");
    std::filesystem::create_directory(dir / "d");
    const std::u16string wstrFile = dir.WPath() + u"\\f.txt";
    const std::u16string wstrFolder = dir.WPath() + u"\\d";
    const std::u16string wstrMissing = dir.WPath() + u"\\none";
    EXPECT_TRUE(FileExists(wstrFile.c_str()));
    EXPECT_TRUE(FileExists(wstrFolder.c_str()));
    // A relative path is resolved against the current directory, so this needs the work folder to
    // be current.
    EXPECT_TRUE(FileExists(u".\\f.txt"));
    EXPECT_FALSE(FileExists(wstrMissing.c_str()));
    EXPECT_FALSE(FileExists(u""));
    EXPECT_FALSE(FileExists(nullptr));
}

} // namespace
