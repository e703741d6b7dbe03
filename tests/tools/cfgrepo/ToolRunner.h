// ToolRunner.h - runs the built cfgrepo as a child process (posix_spawn)
// with its standard input given and its standard output and error captured,
// and a fixture working folder of the platform's shape.
#ifndef CFGREPO_TEST_TOOL_RUNNER_H
#define CFGREPO_TEST_TOOL_RUNNER_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CfgFileReader.h"
#include "OrvaResult.h"
#include "util_TextConvert.h"

extern char** environ;

struct ToolResult {
    int iExit = -1;  // the exit code; 128 + signal when killed
    std::string strOut;
    std::string strErr;
    nlohmann::json Json() const { return nlohmann::json::parse(strOut); }
};

// A running cfgrepo whose output is read line by line (watch).
class CToolProcess {
public:
    // vecEnv: "NAME=value" entries for the child (replacing NAME of this
    // process's environment); an entry "NAME" without "=" removes NAME.
    explicit CToolProcess(const std::vector<std::string>& vecArgs, const std::vector<std::string>& vecEnv = {}) {
        int aiOut[2], aiErr[2], aiIn[2];
        if (::pipe2(aiOut, O_CLOEXEC) != 0 || ::pipe2(aiErr, O_CLOEXEC) != 0 || ::pipe2(aiIn, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, aiIn[0], 0);
        posix_spawn_file_actions_adddup2(&actions, aiOut[1], 1);
        posix_spawn_file_actions_adddup2(&actions, aiErr[1], 2);
        std::vector<std::string> vecArgv = {CFGREPO_PATH};
        vecArgv.insert(vecArgv.end(), vecArgs.begin(), vecArgs.end());
        std::vector<char*> argv;
        for (std::string& s : vecArgv) argv.push_back(s.data());
        argv.push_back(nullptr);
        std::vector<std::string> vecEnvStrings;
        auto removed = [&vecEnv](const std::string& strEntry) {
            for (const std::string& strGiven : vecEnv) {
                const std::string strName = strGiven.substr(0, strGiven.find('='));
                if (strEntry.compare(0, strName.size() + 1, strName + "=") == 0) return true;
            }
            return false;
        };
        for (char** p = environ; *p != nullptr; ++p)
            if (!removed(*p)) vecEnvStrings.emplace_back(*p);
        for (const std::string& strEntry : vecEnv)
            if (strEntry.find('=') != std::string::npos) vecEnvStrings.push_back(strEntry);
        std::vector<char*> envp;
        for (std::string& s : vecEnvStrings) envp.push_back(s.data());
        envp.push_back(nullptr);
        if (posix_spawn(&m_Pid, CFGREPO_PATH, &actions, nullptr, argv.data(), envp.data()) != 0) m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(aiOut[1]);
        ::close(aiErr[1]);
        ::close(aiIn[0]);
        m_fdOut = aiOut[0];
        m_fdErr = aiErr[0];
        m_fdIn = aiIn[1];
    }
    ~CToolProcess() {
        if (m_Pid > 0) {
            ::kill(m_Pid, SIGKILL);
            ::waitpid(m_Pid, nullptr, 0);
        }
        for (int fd : {m_fdOut, m_fdErr, m_fdIn})
            if (fd >= 0) ::close(fd);
    }
    CToolProcess(const CToolProcess&) = delete;
    CToolProcess& operator=(const CToolProcess&) = delete;

    bool Started() const { return m_Pid > 0; }

    // A child that exits without reading its input (a usage error) closes
    // the pipe: the write then fails with EPIPE instead of raising SIGPIPE
    // in the test process.
    void WriteInput(const std::string& strInput) {
        ::signal(SIGPIPE, SIG_IGN);
        size_t uiDone = 0;
        while (uiDone < strInput.size()) {
            ssize_t n = ::write(m_fdIn, strInput.data() + uiDone, strInput.size() - uiDone);
            if (n <= 0) break;
            uiDone += static_cast<size_t>(n);
        }
        ::close(m_fdIn);
        m_fdIn = -1;
    }

    // The next whole line of standard output, waiting at most `timeout`;
    // false when none came in time or the output ended.
    bool ReadLine(std::string& strLine, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            size_t uiEnd = m_strOut.find('\n', m_uiLineStart);
            if (uiEnd != std::string::npos) {
                strLine = m_strOut.substr(m_uiLineStart, uiEnd - m_uiLineStart);
                m_uiLineStart = uiEnd + 1;
                return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !Pump(static_cast<int>(left.count()))) return false;
        }
    }

    // Closes the input, reads everything and waits for the exit. A child
    // whose output has not ended within `timeout` is killed (exit 137), so a
    // tool that hangs fails the test instead of stalling it.
    ToolResult Finish(std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
        if (m_fdIn >= 0) {
            ::close(m_fdIn);
            m_fdIn = -1;
        }
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (m_fdOut < 0 && m_fdErr < 0) break;
            if (left.count() <= 0) {
                Signal(SIGKILL);
                while (Pump(-1)) {
                }
                break;
            }
            Pump(static_cast<int>(left.count()));
        }
        ToolResult result;
        int iStatus = 0;
        if (m_Pid > 0 && ::waitpid(m_Pid, &iStatus, 0) == m_Pid)
            result.iExit = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus);
        m_Pid = -1;
        result.strOut = m_strOut;
        result.strErr = m_strErr;
        return result;
    }

    void Signal(int iSignal) {
        if (m_Pid > 0) ::kill(m_Pid, iSignal);
    }

private:
    // Reads what is there within iTimeoutMs; false once both outputs ended
    // (or nothing came in time).
    bool Pump(int iTimeoutMs) {
        pollfd afd[2] = {{m_fdOut, POLLIN, 0}, {m_fdErr, POLLIN, 0}};
        if (m_fdOut < 0 && m_fdErr < 0) return false;
        int iReady = ::poll(afd, 2, iTimeoutMs);
        if (iReady <= 0) return false;
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? m_fdOut : m_fdErr;
            if (fd < 0 || (afd[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            ssize_t n = ::read(fd, buf, sizeof(buf));
            if (n > 0) {
                (i == 0 ? m_strOut : m_strErr).append(buf, static_cast<size_t>(n));
            } else {
                ::close(fd);
                fd = -1;
            }
        }
        return true;
    }

    pid_t m_Pid = -1;
    int m_fdOut = -1, m_fdErr = -1, m_fdIn = -1;
    std::string m_strOut, m_strErr;
    size_t m_uiLineStart = 0;
};

// Runs cfgrepo to its end.
inline ToolResult RunTool(const std::vector<std::string>& vecArgs, const std::string& strInput = "",
                          const std::vector<std::string>& vecEnv = {}) {
    CToolProcess process(vecArgs, vecEnv);
    if (!process.Started()) return ToolResult();
    process.WriteInput(strInput);
    return process.Finish();
}

// A working folder: mapping and encrypted system configuration.
namespace fixture {

constexpr uint32_t kLanguage = 0x01010002;
constexpr uint32_t kInterval = 0x01020001;
constexpr uint32_t kPassword = 0x01030004;
constexpr uint32_t kScheduleComplex = 0x01080001;
constexpr uint32_t kMappedNotStored = 0x01010004;
constexpr uint32_t kUnmapped = 0x0101FFFF;

inline const char* Mapping() {
    return "<map>\n"
           "  <item id=\"16842754\">General\\ORVA_CFG_PRODUCT_LANGUAGE</item>\n"
           "  <item id=\"16842756\">General\\ORVA_CFG_SCAN_ARCHIVES</item>\n"
           "  <item id=\"16908289\">Update\\ORVA_CFG_UPDATE_INTERVAL</item>\n"
           "  <item id=\"16908290\">Update\\ORVA_CFG_UPDATE_SERVER</item>\n"
           "  <item id=\"16973828\">Proxy\\ORVA_CFG_NURAX_FR_PROXY_AUTHPWD</item>\n"
           "  <item id=\"17301505\">Schedule\\ORVA_CFG_SCAN_SCHEDULE</item>\n"
           "  <item id=\"33554433\">A\\ORVA_CFG_DUP</item>\n"
           "  <item id=\"33554434\">B\\ORVA_CFG_DUP</item>\n"
           "</map>\n";
}

inline std::string Document(const std::string& strBody) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<SysConfigManager>\n" + strBody + "</SysConfigManager>\n";
}

inline std::string Config() {
    return Document(
        "    <General>\n"
        "        <ORVA_CFG_PRODUCT_LANGUAGE>en-US</ORVA_CFG_PRODUCT_LANGUAGE>\n"
        "    </General>\n"
        "    <Update>\n"
        "        <ORVA_CFG_UPDATE_INTERVAL>240</ORVA_CFG_UPDATE_INTERVAL>\n"
        "        <ORVA_CFG_UPDATE_SERVER>https://update.example.invalid/</ORVA_CFG_UPDATE_SERVER>\n"
        "    </Update>\n"
        "    <Proxy>\n"
        "        <ORVA_CFG_NURAX_FR_PROXY_AUTHPWD>fixture-Secret-9</ORVA_CFG_NURAX_FR_PROXY_AUTHPWD>\n"
        "    </Proxy>\n"
        "    <Schedule>\n"
        "        <ORVA_CFG_SCAN_SCHEDULE></ORVA_CFG_SCAN_SCHEDULE>\n"
        "    </Schedule>\n"
        "    <A><ORVA_CFG_DUP>a</ORVA_CFG_DUP></A>\n"
        "    <B><ORVA_CFG_DUP>b</ORVA_CFG_DUP></B>\n");
}

inline std::u16string Wide(const std::string& str) {
    // The texts are the fixture's own paths and documents: valid UTF-8.
    std::u16string wstr;
    EXPECT_EQ(NarrowToWide(str, wstr, CP_UTF8), ORVA_S_OK) << str;
    return wstr;
}

// Seals a plain document into path with the process's cipher password.
inline bool Seal(const std::filesystem::path& path, const std::string& strPlain) {
    return CfgFileReader::Write(Wide(path.string()), strPlain, false);
}

// The plain text of an encrypted file; empty when it cannot be read.
inline std::string Unseal(const std::filesystem::path& path) {
    std::string strPlain;
    CfgFileReader::Read(Wide(path.string()), strPlain);
    return strPlain;
}

// Writes the mapping and the sealed configuration into dir.
inline void Write(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    FILE* f = std::fopen((dir / "id_mapping.xml").c_str(), "wb");
    std::fputs(Mapping(), f);
    std::fclose(f);
    Seal(dir / "system_config.cfg", Config());
}

} // namespace fixture

#endif // CFGREPO_TEST_TOOL_RUNNER_H
