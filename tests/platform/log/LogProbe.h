// LogProbe.h - runs the log_probe helper in a child process with a chosen
// log configuration, for tests of what the library reads once per process.
#ifndef ORVA_TEST_LOG_PROBE_H
#define ORVA_TEST_LOG_PROBE_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TestWorkDir.h"

extern char** environ;

struct LogProbeResult {
    int iExitCode = -1; // exit status, or -1 when the child did not exit normally
    std::string strStdout;
    std::string strStderr;
};

// Environment of the child: ours without any ORVA_LOG_* setting, plus the
// given ones (an empty optional leaves the variable unset).
struct LogProbeEnv {
    std::optional<std::string> strLogFile;
    std::optional<std::string> strLogLevel;
};

// Runs LOG_PROBE_PATH with the arguments; its standard output and error go
// to files in dir. Returns what the child wrote and its exit code.
inline LogProbeResult RunLogProbe(const TestWorkDir& dir, const std::vector<std::string>& args,
                                  const LogProbeEnv& env)
{
    static std::atomic<int> s_iRun{0};
    const std::string strId = std::to_string(::getpid()) + "-" + std::to_string(++s_iRun);
    const std::filesystem::path outPath = dir / ("probe-" + strId + ".out");
    const std::filesystem::path errPath = dir / ("probe-" + strId + ".err");

    std::vector<std::string> envStrings;
    for (char** pp = environ; *pp != nullptr; ++pp) {
        if (std::strncmp(*pp, "ORVA_LOG_", 9) != 0)
            envStrings.emplace_back(*pp);
    }
    if (env.strLogFile)
        envStrings.push_back("ORVA_LOG_FILE=" + *env.strLogFile);
    if (env.strLogLevel)
        envStrings.push_back("ORVA_LOG_LEVEL=" + *env.strLogLevel);

    std::vector<std::string> argStrings{LOG_PROBE_PATH};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& str : argStrings)
        argv.push_back(str.data());
    argv.push_back(nullptr);
    for (std::string& str : envStrings)
        envp.push_back(str.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    LogProbeResult result;
    const int iSpawn = posix_spawn(&pid, LOG_PROBE_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (iSpawn != 0)
        return result;
    int iStatus = 0;
    while (::waitpid(pid, &iStatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(iStatus))
        result.iExitCode = WEXITSTATUS(iStatus);
    const std::vector<uint8_t> out = TestWorkDir::ReadBytes(outPath);
    const std::vector<uint8_t> err = TestWorkDir::ReadBytes(errPath);
    result.strStdout.assign(out.begin(), out.end());
    result.strStderr.assign(err.begin(), err.end());
    return result;
}

// The lines of a text, without their "\n"; a last line without one is kept
// as it is (a test then sees the missing line end).
inline std::vector<std::string> SplitLines(const std::string& strText, bool* pbEndsWithNewline = nullptr)
{
    std::vector<std::string> lines;
    size_t uiStart = 0;
    while (uiStart < strText.size()) {
        const size_t uiEnd = strText.find('\n', uiStart);
        if (uiEnd == std::string::npos) {
            lines.push_back(strText.substr(uiStart));
            break;
        }
        lines.push_back(strText.substr(uiStart, uiEnd - uiStart));
        uiStart = uiEnd + 1;
    }
    if (pbEndsWithNewline != nullptr)
        *pbEndsWithNewline = strText.empty() || strText.back() == '\n';
    return lines;
}

#endif // ORVA_TEST_LOG_PROBE_H
