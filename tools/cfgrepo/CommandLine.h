// CommandLine.h - the tool's command line as its commands declare it.
//
// CommandLine.cpp is the one file that includes the argument library. Its
// header defines validator objects at namespace scope, so every file that
// includes it compiles them again (six to eight seconds of a clean build
// per file); the commands therefore declare their options through the handles
// below, each of which forwards to exactly one call of the library, so help
// texts and usage errors are the library's own.
//
// Lifetime: handles point into the CCommandLine that made them and are valid
// while it lives. Commands use them while declaring their options and in
// their OnParsed callbacks, which record what to run; what runs keeps none.
#ifndef CFGREPO_COMMAND_LINE_H
#define CFGREPO_COMMAND_LINE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace cfgrepo {

// What main runs after the command line was read; returns the exit code.
using CommandRun = std::function<int()>;

// One option or positional argument of a command.
class CCommandOption {
public:
    // Parsing fails (usage error) when the option is not given.
    CCommandOption& Required();
    // Parsing fails when both this option and other are given.
    CCommandOption& Excludes(const CCommandOption& other);
    // How often the option was given; meaningful in OnParsed callbacks.
    size_t Count() const;

private:
    friend class CCommand;
    explicit CCommandOption(CLI::Option* pOption) : m_pOption(pOption) {}
    CLI::Option* m_pOption;  // owned by the library's command
};

// One command of the tool ("get", "demo", ...). The bound variables must
// outlive the parse; the commands keep them in a shared options object that
// their run captures.
class CCommand {
public:
    // An option ("--dir", "-o,--output") or, for a name without dashes, a
    // positional argument ("KEY").
    CCommandOption Option(const std::string& strName, std::string& strValue, const std::string& strHelp);
    CCommandOption Option(const std::string& strName, int& iValue, const std::string& strHelp);
    // Repeatable: every occurrence appends.
    CCommandOption Option(const std::string& strName, std::vector<uint32_t>& vecValues, const std::string& strHelp);
    CCommandOption Flag(const std::string& strName, bool& bValue, const std::string& strHelp);
    // fnParsed runs when this command was read from the command line.
    void OnParsed(std::function<void()> fnParsed);

private:
    friend class CCommandLine;
    explicit CCommand(CLI::App* pCommand) : m_pCommand(pCommand) {}
    CLI::App* m_pCommand;  // owned by the CCommandLine
};

// The whole command line: the tool's own options (--help, --version, -v)
// and its commands.
class CCommandLine {
public:
    CCommandLine();
    ~CCommandLine();
    CCommandLine(const CCommandLine&) = delete;
    CCommandLine& operator=(const CCommandLine&) = delete;

    // Adds a command; the help lists commands in the order they were added.
    CCommand AddCommand(const std::string& strName, const std::string& strHelp);
    // Adds a command that the tool's --help does not list (helpers called by
    // scripts, such as shell completion); it parses, runs and answers its
    // own --help like any other command.
    CCommand AddHiddenCommand(const std::string& strName, const std::string& strHelp);

    // Reads argv. true when a command was read (its OnParsed callback ran);
    // false with iExit when the run ends here: 0 after --help or --version
    // was printed, kExitUsage after the usage error line was printed.
    [[nodiscard]] bool Parse(int argc, char** argv, int& iExit);

    // After Parse: the count of -v, and whether strName was the command.
    int Verbosity() const { return m_iVerbosity; }
    bool Chosen(const std::string& strName) const;

private:
    std::unique_ptr<CLI::App> m_upApp;
    int m_iVerbosity = 0;
};

} // namespace cfgrepo

#endif // CFGREPO_COMMAND_LINE_H
