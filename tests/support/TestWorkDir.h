// TestWorkDir.h - a temporary working folder for one test.
//
// Makes a fresh folder under the system's temporary folder, makes it the
// process's current directory for the test's lifetime, and on destruction
// goes back and removes it with everything inside. Tests that touch files use
// it so that no test depends on another's files or on their order.
#ifndef ORVA_TEST_WORK_DIR_H
#define ORVA_TEST_WORK_DIR_H

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

class TestWorkDir {
public:
    TestWorkDir() {
        std::string strTemplate = (std::filesystem::temp_directory_path() / "orva-test-XXXXXX").string();
        std::vector<char> buf(strTemplate.begin(), strTemplate.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_Path = buf.data();
        m_Previous = std::filesystem::current_path();
        std::filesystem::current_path(m_Path);
    }
    ~TestWorkDir() {
        std::error_code ec;
        std::filesystem::current_path(m_Previous, ec);
        std::filesystem::permissions(m_Path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_Path, ec);
    }
    TestWorkDir(const TestWorkDir&) = delete;
    TestWorkDir& operator=(const TestWorkDir&) = delete;

    const std::filesystem::path& Path() const { return m_Path; }
    // The folder as the platform's UTF-16 path text.
    std::u16string WPath() const { return ToU16(m_Path.string()); }
    std::filesystem::path operator/(const std::string& strName) const { return m_Path / strName; }

    static std::u16string ToU16(const std::string& str) {
        // Test paths are ASCII (mkdtemp under the temporary folder).
        return std::u16string(str.begin(), str.end());
    }
    static std::vector<uint8_t> ReadBytes(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void WriteBytes(const std::filesystem::path& p, const std::string& strBytes) {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
    }

private:
    std::filesystem::path m_Path;
    std::filesystem::path m_Previous;
};

#endif // ORVA_TEST_WORK_DIR_H
