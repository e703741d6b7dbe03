// Tests of the installation library: the installation folder (setting,
// working folder, failures) and the folder-text rule.
#include "OrvaInstall.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "OsError.h"
#include "OsFault.h"
#include "OsFile.h"
#include "TestWorkDir.h"

namespace {

// Sets or clears ORVA_INSTALL_DIR for one test and puts back what was there.
class ScopedInstallDir {
public:
    // A null pointer clears the variable, while an empty string sets it to empty; the tests need
    // both.
    explicit ScopedInstallDir(const char* pszValue) {
        // Copied into a string at once, because setenv or unsetenv may invalidate the pointer that
        // getenv returned.
        if (const char* pszOld = std::getenv("ORVA_INSTALL_DIR")) m_strOld = pszOld;
        if (pszValue != nullptr)
            ::setenv("ORVA_INSTALL_DIR", pszValue, 1);
        else
            ::unsetenv("ORVA_INSTALL_DIR");
    }
    ~ScopedInstallDir() {
        if (m_strOld)
            ::setenv("ORVA_INSTALL_DIR", m_strOld->c_str(), 1);
        else
            ::unsetenv("ORVA_INSTALL_DIR");
    }
    // A copy would put the old value back a second time, possibly over a setting made in between.
    ScopedInstallDir(const ScopedInstallDir&) = delete;
    ScopedInstallDir& operator=(const ScopedInstallDir&) = delete;

private:
    // Holds no value if the variable was not set, which keeps that state apart from one set to an
    // empty string.
    std::optional<std::string> m_strOld;
};

TEST(GetInstalledFolderTest, SettingWinsWhenSetAndNotEmpty) {
    TestWorkDir dir;
    std::u16string wstrWorkDir;
    // The expected answer of the last two cases, where the setting is empty or missing.
    ASSERT_TRUE(OsGetCurrentDirectory(wstrWorkDir));
    // The setting is read as UTF-8 and returned as UTF-16. In the accented case \xC3\xA9 is the
    // two-byte form of U+00E9, so ten bytes become eight code units. Slashes and backslashes are
    // neither added nor converted.
    struct Case {
        const char* pszSetting; // nullptr: not set
        std::u16string wstrExpected;
    } cases[] = {
        {"/opt/orva", u"/opt/orva"},
        {"/opt/orva/", u"/opt/orva/"}, // taken as it stands
        {"C:\\Program Files\\Orva", u"C:\\Program Files\\Orva"},
        {"/opt/\xC3\xA9t\xC3\xA9", u"/opt/\u00E9t\u00E9"},
        {"", wstrWorkDir},
        {nullptr, wstrWorkDir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszSetting != nullptr ? c.pszSetting : "(not set)");
        ScopedInstallDir setting(c.pszSetting);
        // Filled beforehand to show that the folder is replaced, not appended to.
        std::u16string wstrFolder = u"old";
        ASSERT_TRUE(GetInstalledFolder(wstrFolder));
        EXPECT_EQ(c.wstrExpected, wstrFolder);
    }
}

// Each block has its own scope, so its hook and setting are gone before the next block starts.
TEST(GetInstalledFolderTest, FailuresSetTheLastErrorAndEmptyTheFolder) {
    TestWorkDir dir;
    {
        SCOPED_TRACE("the hook fails the call, whatever the setting");
        ScopedInstallDir setting("/opt/orva");
        // The hook answers 0 to let an operation proceed, or the error code with which it should
        // fail.
        ScopedInstallFault fault([](InstallOp eOp) -> uint32_t {
            return eOp == InstallOp::GetInstalledFolder ? EACCES : 0;
        });
        std::u16string wstrFolder = u"old";
        // Cleared so that EACCES cannot be left over from an earlier call.
        OsSetLastError(0);
        EXPECT_FALSE(GetInstalledFolder(wstrFolder));
        EXPECT_EQ(u"", wstrFolder);
        EXPECT_EQ(static_cast<uint32_t>(EACCES), OsGetLastError());
    }
    {
        SCOPED_TRACE("a throwing hook fails with EIO");
        // The exception must not leave GetInstalledFolder; the caller sees an ordinary failure.
        ScopedInstallFault fault([](InstallOp) -> uint32_t { throw 1; });
        std::u16string wstrFolder;
        EXPECT_FALSE(GetInstalledFolder(wstrFolder));
        EXPECT_EQ(OS_ERROR_INJECTED_DEFAULT, OsGetLastError());
    }
    {
        SCOPED_TRACE("no setting and an unreadable working folder");
        // With no setting the call has to ask for the working folder, which is where the hook
        // below strikes. Its ENOENT is passed on unchanged.
        ScopedInstallDir setting(nullptr);
        ScopedOsFault fault([](OsOp eOp, const std::u16string&) -> uint32_t {
            return eOp == OsOp::GetCurrentDirectory ? ENOENT : 0;
        });
        std::u16string wstrFolder = u"old";
        EXPECT_FALSE(GetInstalledFolder(wstrFolder));
        EXPECT_EQ(u"", wstrFolder);
        EXPECT_EQ(static_cast<uint32_t>(ENOENT), OsGetLastError());
    }
    {
        SCOPED_TRACE("a setting that is not UTF-8");
        // The byte 0xFF cannot occur in UTF-8. A setting that cannot be converted fails the call
        // and does not fall back to the working folder.
        ScopedInstallDir setting("/opt/\xFF");
        std::u16string wstrFolder = u"old";
        EXPECT_FALSE(GetInstalledFolder(wstrFolder));
        EXPECT_EQ(u"", wstrFolder);
        EXPECT_EQ(OS_ERROR_NO_UNICODE_TRANSLATION, OsGetLastError());
    }
    {
        SCOPED_TRACE("the hook removed: the call works again");
        ScopedInstallDir setting("/opt/orva");
        std::u16string wstrFolder;
        EXPECT_TRUE(GetInstalledFolder(wstrFolder));
        EXPECT_EQ(u"/opt/orva", wstrFolder);
    }
}

TEST(CoordinateBackSlashTest, EndsInExactlyOneBackslash) {
    struct Case {
        std::u16string wstrIn;
        std::u16string wstrOut;
    } cases[] = {
        {u"a", u"a\\"},
        {u"a\\", u"a\\"},
        {u"a\\\\\\", u"a\\"},
        {u"a/", u"a\\"},
        {u"a\\/\\", u"a\\"},
        {u"C:\\data", u"C:\\data\\"},
        {u"/var/lib/orva", u"/var/lib/orva\\"},
        {u"\\\\server\\share", u"\\\\server\\share\\"}, // only the end is touched
        {u"d\u00E9j\u00E0", u"d\u00E9j\u00E0\\"},
        {u"", u".\\"},   // an empty folder is the working folder
        {u"\\", u"\\"},  // the root stays the root
        {u"\\\\", u"\\"},
        {u"/", u"\\"},
    };
    for (const Case& c : cases) {
        // Narrows each code unit to one char, which is good enough for a label in a failure
        // message.
        SCOPED_TRACE(std::string(c.wstrIn.begin(), c.wstrIn.end()));
        EXPECT_EQ(c.wstrOut, CoordinateBackSlash(c.wstrIn));
        // Applying the rule twice changes nothing more.
        EXPECT_EQ(c.wstrOut, CoordinateBackSlash(c.wstrOut));
    }
}

} // namespace
