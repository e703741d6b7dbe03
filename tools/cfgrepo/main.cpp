// main.cpp - cfgrepo, the command-line tool of the configuration repository.
//
// Every command that touches configuration runs the real plug-in
// (libcoreConfigRepository.so) inside the host framework on a working
// folder; the store classes are linked only to read files for inspection.
// Exit codes: 0 success, 1 the operation failed, 2 usage error. Nothing
// escapes main: every exception ends in one error line.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "Commands.h"
#include "LogSettings.h"
#include "ToolStatus.h"

namespace {

const char kVersion[] = "cfgrepo " CFGREPO_VERSION " (Core Config Repository, module 5, version " CFGREPO_VERSION
                        ", build " CFGREPO_BUILD ")";

// The log library reads ORVA_LOG_LEVEL once, at its first record, so the
// levels of the run must be in the environment before any command runs.
//
// Without -v, ORVA_LOG_LEVEL and ORVA_LOG_FILE the library would write its
// records to standard error, around the tool's own error line: the run is
// quiet then (level 0). With -v / -vv every level is lowered to 3 / 2 where
// it is higher (0, a module turned off, stays off); the modules the user's
// ORVA_LOG_LEVEL names keep their place in it.
void ApplyLogSettings(int iVerbosity, bool bOwnLogFile) {
    const char* pszLevel = std::getenv("ORVA_LOG_LEVEL");
    const char* pszFile = std::getenv("ORVA_LOG_FILE");
    const bool bUserLevel = pszLevel != nullptr && *pszLevel != '\0';
    const bool bUserFile = pszFile != nullptr && *pszFile != '\0';
    if (iVerbosity <= 0) {
        if (!bUserLevel && !bUserFile && !bOwnLogFile) ::setenv("ORVA_LOG_LEVEL", "0", 1);
        return;
    }
    // 3: notable events and errors; 2: also the traces.
    const uint32_t uiLevel = iVerbosity == 1 ? 3 : 2;
    ::setenv("ORVA_LOG_LEVEL", cfgrepo::LowerLogLevels(bUserLevel ? pszLevel : "", uiLevel).c_str(), 1);
}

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

int Run(int argc, char** argv) {
    CLI::App app{"cfgrepo - the configuration repository plug-in, driven from the command line.\n"
                 "Commands on a working folder (--dir) load the plug-in into the host framework there.",
                 "cfgrepo"};
    app.set_version_flag("--version", kVersion, "print the version and the build");
    int iVerbosity = 0;
    app.add_flag("-v,--verbose", iVerbosity,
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

    cfgrepo::CommandRun run;
    cfgrepo::AddDemoCommand(app, run);
    cfgrepo::AddConfigCommands(app, run);
    cfgrepo::AddFileCommands(app, run);
    cfgrepo::AddTransferCommands(app, run);
    cfgrepo::AddWatchCommand(app, run);
    for (CLI::App* pCommand : app.get_subcommands([](CLI::App*) { return true; })) pCommand->fallthrough();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ExtrasError&) {
        const std::string strText = ExtrasText(app, argc, argv);
        return cfgrepo::UsageError(strText.empty() ? "unexpected arguments (see: cfgrepo --help)" : strText);
    } catch (const CLI::ParseError& e) {
        // "A subcommand is required" for a word that names none.
        if (app.get_subcommands().empty()) {
            const std::string strText = ExtrasText(app, argc, argv);
            if (!strText.empty()) return cfgrepo::UsageError(strText);
        }
        std::string strCommand;
        for (CLI::App* pCommand : app.get_subcommands()) strCommand = " " + pCommand->get_name();
        return cfgrepo::UsageError(std::string(e.what()) + " (see: cfgrepo" + strCommand + " --help)");
    }
    ApplyLogSettings(iVerbosity, app.got_subcommand("demo"));
    if (!run) return cfgrepo::UsageError("no command (see: cfgrepo --help)");
    return run();
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        return cfgrepo::Fail("out of memory");
    } catch (const std::exception& e) {
        return cfgrepo::Fail(std::string("internal error: ") + e.what());
    } catch (...) {
        return cfgrepo::Fail("internal error");
    }
}
