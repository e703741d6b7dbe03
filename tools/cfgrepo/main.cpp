// main.cpp - cfgrepo, the command-line tool of the configuration repository.
//
// Every command that touches configuration runs the real plug-in
// (libcoreConfigRepository.so) inside the host framework on a working
// folder; the store classes are linked only to read files for inspection.
// Exit codes: 0 success, 1 the operation failed, 2 usage error. Nothing
// escapes main: every exception ends in one error line.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <CLI/CLI.hpp>

#include "Commands.h"
#include "ToolStatus.h"

namespace {

const char kVersion[] = "cfgrepo " CFGREPO_VERSION " (Core Config Repository, module 5, version " CFGREPO_VERSION
                        ", build " CFGREPO_BUILD ")";

// The log library reads ORVA_LOG_LEVEL once, at its first record, so the
// level of -v must be in the environment before any command runs.
void ApplyVerbosity(int iVerbosity) {
    if (iVerbosity <= 0) return;
    // 3: notable events and errors; 2: also the traces.
    ::setenv("ORVA_LOG_LEVEL", iVerbosity == 1 ? "3" : "2", 1);
}

int Run(int argc, char** argv) {
    CLI::App app{"cfgrepo - the configuration repository plug-in, driven from the command line.\n"
                 "Commands on a working folder (--dir) load the plug-in into the host framework there.",
                 "cfgrepo"};
    app.set_version_flag("--version", kVersion, "print the version and the build");
    int iVerbosity = 0;
    app.add_flag("-v,--verbose", iVerbosity,
                 "more log records for this run (-v notable events, -vv traces); they go where ORVA_LOG_FILE says");
    app.require_subcommand(1);
    app.fallthrough();
    app.footer("Environment: ORVA_LOG_FILE, ORVA_LOG_LEVEL, ORVA_CFG_PASSWORD, ORVA_CFGREPO_PLUGIN.\n"
               "Exit codes: 0 success, 1 the operation failed, 2 usage error.");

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
    } catch (const CLI::ParseError& e) {
        std::string strCommand;
        for (CLI::App* pCommand : app.get_subcommands()) strCommand = " " + pCommand->get_name();
        return cfgrepo::UsageError(std::string(e.what()) + " (see: cfgrepo" + strCommand + " --help)");
    }
    ApplyVerbosity(iVerbosity);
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
