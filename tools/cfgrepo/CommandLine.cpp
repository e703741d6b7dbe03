// CommandLine.cpp - the tool's command line on top of the argument library,
// and the usage errors it reports for what the library leaves unclear.
#include "CommandLine.h"

#include <cctype>

#include <CLI/CLI.hpp>

#include "ToolStatus.h"

namespace cfgrepo {

namespace {

const char kVersion[] = "cfgrepo " CFGREPO_VERSION " (Core Config Repository, module 5, version " CFGREPO_VERSION
                        ", build " CFGREPO_BUILD ")";

// An option word of argv that neither the command nor the tool knows; empty
// when there is none.
std::string UnknownOption(CLI::App& app, CLI::App* pCommand, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string strWord = argv[i];
        if (strWord.size() < 2 || strWord[0] != '-' || std::isdigit(static_cast<unsigned char>(strWord[1]))) continue;
        if (strWord == "--") break;
        const std::string strName = strWord.substr(0, strWord.find('='));
        if (strName.compare(0, 2, "--") != 0 && strName.size() > 2) continue;  // -vv and the like
        if ((pCommand != nullptr && pCommand->get_option_no_throw(strName) != nullptr) ||
            app.get_option_no_throw(strName) != nullptr)
            continue;
        return strName;
    }
    return std::string();
}

// CLI11 quotes the arguments it did not expect, and one of them may be the
// tail of a value with spaces - a password, perhaps. For set and add the
// tool names none of them; elsewhere only an unknown option's name.
std::string ExtrasText(CLI::App& app, int argc, char** argv) {
    std::vector<CLI::App*> vecCommands = app.get_subcommands();
    if (vecCommands.empty()) {
        // No command matched: the first word that is not an option is what
        // the user meant as one.
        for (int i = 1; i < argc; ++i)
            if (argv[i][0] != '-') return "unknown command '" + std::string(argv[i]) + "' (see: cfgrepo --help)";
        const std::string strOption = UnknownOption(app, nullptr, argc, argv);
        if (!strOption.empty()) return "unknown option '" + strOption + "' (see: cfgrepo --help)";
        return std::string();
    }
    CLI::App* pCommand = vecCommands.back();
    const std::string strName = pCommand->get_name();
    const bool bTakesValue = strName == "set" || strName == "add";
    const std::string strOption = bTakesValue ? std::string() : UnknownOption(app, pCommand, argc, argv);
    if (!strOption.empty())
        return "unknown option '" + strOption + "' for '" + strName + "' (see: cfgrepo " + strName + " --help)";
    return "too many arguments for '" + strName + "' (" +
           (bTakesValue ? "a value with spaces must be quoted; " : "") + "see: cfgrepo " + strName + " --help)";
}

} // namespace

CCommandOption& CCommandOption::Required() {
    m_pOption->required();
    return *this;
}

CCommandOption& CCommandOption::Excludes(const CCommandOption& other) {
    m_pOption->excludes(other.m_pOption);
    return *this;
}

size_t CCommandOption::Count() const { return m_pOption->count(); }

CCommandOption CCommand::Option(const std::string& strName, std::string& strValue, const std::string& strHelp) {
    return CCommandOption(m_pCommand->add_option(strName, strValue, strHelp));
}

CCommandOption CCommand::Option(const std::string& strName, int& iValue, const std::string& strHelp) {
    return CCommandOption(m_pCommand->add_option(strName, iValue, strHelp));
}

CCommandOption CCommand::Option(const std::string& strName, std::vector<uint32_t>& vecValues,
                                const std::string& strHelp) {
    return CCommandOption(m_pCommand->add_option(strName, vecValues, strHelp));
}

CCommandOption CCommand::Flag(const std::string& strName, bool& bValue, const std::string& strHelp) {
    return CCommandOption(m_pCommand->add_flag(strName, bValue, strHelp));
}

void CCommand::OnParsed(std::function<void()> fnParsed) { m_pCommand->callback(std::move(fnParsed)); }

CCommandLine::CCommandLine()
    : m_upApp(std::make_unique<CLI::App>(
          "cfgrepo - the configuration repository plug-in, driven from the command line.\n"
          "Commands that change a working folder (--dir) load the plug-in into the host framework there;\n"
          "get (unless --via-host), components and builder-path call its direct exports, which write nothing "
          "but what they are asked to.",
          "cfgrepo")) {
    CLI::App& app = *m_upApp;
    app.set_version_flag("--version", kVersion, "print the version and the build");
    app.add_flag("-v,--verbose", m_iVerbosity,
                 "log records for this run: -v notable events (level 3), -vv also traces (level 2); they go "
                 "where ORVA_LOG_FILE says, else to standard error. Without -v, ORVA_LOG_LEVEL and ORVA_LOG_FILE "
                 "the run writes no records. With ORVA_LOG_LEVEL set, -v lowers each of its levels to 3 (-vv: 2) "
                 "where it is higher and keeps the rest (0 stays off)");
    app.require_subcommand(1);
    app.fallthrough();
    app.footer("Environment: ORVA_LOG_FILE, ORVA_LOG_LEVEL, ORVA_CFG_PASSWORD, ORVA_CFGREPO_PLUGIN.\n"
               "Log records: none unless -v, ORVA_LOG_LEVEL or ORVA_LOG_FILE is given (demo keeps its own log "
               "file).\n"
               "Exit codes: 0 success, 1 the operation failed, 2 usage error.\n"
               "KEY: a configuration ID is sent as it is, so one the mapping lacks is the plug-in's answer "
               "0xE016000F (exit 1);\n"
               "a path or name the mapping lacks has no ID to send (usage error, exit 2).");
}

CCommandLine::~CCommandLine() = default;

CCommand CCommandLine::AddCommand(const std::string& strName, const std::string& strHelp) {
    return CCommand(m_upApp->add_subcommand(strName, strHelp));
}

CCommand CCommandLine::AddHiddenCommand(const std::string& strName, const std::string& strHelp) {
    // The library leaves a command of the empty group out of its help.
    return CCommand(m_upApp->add_subcommand(strName, strHelp)->group(""));
}

bool CCommandLine::Chosen(const std::string& strName) const { return m_upApp->got_subcommand(strName); }

bool CCommandLine::Parse(int argc, char** argv, int& iExit) {
    CLI::App& app = *m_upApp;
    // Options of the tool (-v) may follow the command's words.
    for (CLI::App* pCommand : app.get_subcommands([](CLI::App*) { return true; })) pCommand->fallthrough();
    try {
        app.parse(argc, argv);
        return true;
    } catch (const CLI::CallForHelp& e) {
        iExit = app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        iExit = app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        iExit = app.exit(e);
    } catch (const CLI::ExtrasError&) {
        const std::string strText = ExtrasText(app, argc, argv);
        iExit = UsageError(strText.empty() ? "unexpected arguments (see: cfgrepo --help)" : strText);
    } catch (const CLI::ParseError& e) {
        // "A subcommand is required" for a word that names none.
        if (app.get_subcommands().empty()) {
            const std::string strText = ExtrasText(app, argc, argv);
            if (!strText.empty()) {
                iExit = UsageError(strText);
                return false;
            }
        }
        std::string strCommand;
        for (CLI::App* pCommand : app.get_subcommands()) strCommand = " " + pCommand->get_name();
        iExit = UsageError(std::string(e.what()) + " (see: cfgrepo" + strCommand + " --help)");
    }
    return false;
}

} // namespace cfgrepo
