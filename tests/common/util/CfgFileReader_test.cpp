// Tests of the stores' shared read and write sequences.
#include "CfgFileReader.h"

#include "OsError.h"
#include "OsFault.h"
#include "util_OrvaDataCrypto.h"

#include "TestWorkDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Runs path building, reading and writing of the encrypted cfg files against real files in a work
// directory. The fixture's m_Dir serves as the current folder, so names such as ".\x.cfg" and
// plain "x.cfg" land in it. Content goes through Write and back through Read, or is encrypted with
// the crypto helpers first so that Read is checked apart from Write. Failures are provoked through
// real conditions or through an injected OS error, and are judged by result, output string and
// last error together.
TEST(CfgFileReaderTest, BuildPathAddsOneBackslashOnlyAfterAFolder) {
    struct Case {
        std::u16string wstrFolder, wstrName, wstrPath;
    } cases[] = {
        {u"/var/lib/app", u"system_config.cfg", u"/var/lib/app\\system_config.cfg"},
        {u".", u"scan_options.cfg", u".\\scan_options.cfg"},
        {u"", u"product_fs.cfg", u"product_fs.cfg"},
        {u"backup\\5", u"component_info.cfg", u"backup\\5\\component_info.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.wstrPath.begin(), c.wstrPath.end()));
        EXPECT_EQ(c.wstrPath, CfgFileReader::BuildPath(c.wstrFolder, c.wstrName));
    }
}

class CfgFileReaderFileTest : public ::testing::Test {
protected:
    TestWorkDir m_Dir;
};

TEST_F(CfgFileReaderFileTest, WriteThenReadGivesTheDocumentBack) {
    // The length is passed because construction from a plain C string would stop at the NUL after
    // <a>, keeping only 44 bytes.
    const std::string strDocument("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<a>\0b</a>", 51);
    for (bool bWriteThrough : {false, true}) {
        SCOPED_TRACE(bWriteThrough);
        // The second pass writes over the file of the first, so the size check below also shows
        // that Write replaces the old content instead of appending to it.
        ASSERT_TRUE(CfgFileReader::Write(u".\\x.cfg", strDocument, bWriteThrough));
        std::vector<uint8_t> vecStored = TestWorkDir::ReadBytes(m_Dir / "x.cfg"); // encrypted, same length
        EXPECT_EQ(strDocument.size(), vecStored.size());
        EXPECT_NE(strDocument, std::string(vecStored.begin(), vecStored.end()));
        std::string strRead = "stale";
        EXPECT_EQ(CfgReadResult::Ok, CfgFileReader::Read(u".", u"x.cfg", strRead));
        EXPECT_EQ(strDocument, strRead);
        EXPECT_EQ(CfgReadResult::Ok, CfgFileReader::Read(u"", u"x.cfg", strRead));
        EXPECT_EQ(strDocument, strRead);
    }
}

// A file made by any standard RC4 with the MD5 digest of the default
// password as key reads back as its plain text.
TEST_F(CfgFileReaderFileTest, ReadsAFileOfAStandardRc4) {
    std::string strPassword;
    ASSERT_TRUE(OrvaCryptoDetail::BuildDefaultPassword(std::getenv("ORVA_CFG_PASSWORD"), strPassword));
    uint8_t key[OrvaCryptoDetail::kKeySize];
    OrvaCryptoDetail::DeriveKey(strPassword.c_str(), key);
    const std::string strPlain(3333, 'p');
    // RC4 is a stream cipher, so the output is as long as the input; the string gets its full size
    // first because Rc4Pass writes through a raw pointer.
    std::string strCipher(strPlain.size(), '\0');
    OrvaCryptoDetail::Rc4Pass(key, sizeof(key), reinterpret_cast<const uint8_t*>(strPlain.data()),
                              reinterpret_cast<uint8_t*>(&strCipher[0]), strPlain.size());
    TestWorkDir::WriteBytes(m_Dir / "s.cfg", strCipher);
    std::string strRead;
    EXPECT_EQ(CfgReadResult::Ok, CfgFileReader::Read(m_Dir.WPath(), u"s.cfg", strRead));
    EXPECT_EQ(strPlain, strRead);
}

TEST_F(CfgFileReaderFileTest, EmptyFileIsAnEmptyDocument) {
    TestWorkDir::WriteBytes(m_Dir / "e.cfg", "");
    std::string strRead = "stale";
    EXPECT_EQ(CfgReadResult::Ok, CfgFileReader::Read(u"e.cfg", strRead));
    EXPECT_TRUE(strRead.empty());
}

TEST_F(CfgFileReaderFileTest, EachFailedStepHasItsResult) {
    // The content does not matter: the rows that use f.cfg all fail before a document could come
    // out of it.
    TestWorkDir::WriteBytes(m_Dir / "f.cfg", "cipher");
    fs::create_directory(m_Dir / "folder.cfg");
    struct Case {
        const char* pszName;
        std::u16string wstrFile;
        OsOp eInject; // OsOp::Copy: nothing injected
        uint32_t uiInjected;
        CfgReadResult eResult;
        uint32_t uiError;
    } cases[] = {
        {"missing", u"none.cfg", OsOp::Copy, 0, CfgReadResult::NotFound, ENOENT},
        {"existence test fails", u"f.cfg", OsOp::Access, EACCES, CfgReadResult::NotFound, EACCES},
        {"folder", u"folder.cfg", OsOp::Copy, 0, CfgReadResult::OpenFailed, EISDIR},
        {"open fails", u"f.cfg", OsOp::OpenRead, EACCES, CfgReadResult::OpenFailed, EACCES},
        {"read fails", u"f.cfg", OsOp::Read, EIO, CfgReadResult::ReadFailed, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The hook returns 0 to let an operation run normally. It lives for one row only, so a
        // fault cannot leak into the next.
        ScopedOsFault fault([&](OsOp eOp, const std::u16string&) -> uint32_t {
            return eOp == c.eInject ? c.uiInjected : 0;
        });
        std::string strRead = "stale";
        EXPECT_EQ(c.eResult, CfgFileReader::Read(u".", c.wstrFile, strRead));
        EXPECT_TRUE(strRead.empty());
        // The code must still be that of the failed step once Read has returned; after the
        // injected read failure, for example, it has to be EIO.
        EXPECT_EQ(c.uiError, OsGetLastError());
    }
}

TEST_F(CfgFileReaderFileTest, WriteIntoMissingFolderFails) {
    EXPECT_FALSE(CfgFileReader::Write(u"missing\\x.cfg", "doc", false));
    // Rules out both a folder created on the way and a file whose name contains the backslash.
    EXPECT_TRUE(fs::is_empty(m_Dir.Path()));
}

} // namespace
