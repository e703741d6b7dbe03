// main.cpp - cfgrepo, the command-line tool of the configuration repository.
//
// Every command that changes configuration runs the real plug-in
// (libcoreConfigRepository.so) inside the host framework on a working
// folder; get, components and builder-path call the plug-in's direct exports
// instead (the library opened, not started); the store classes are linked
// only to read files for inspection.
// Exit codes: 0 success, 1 the operation failed, 2 usage error. Nothing
// escapes main: every exception ends in one error line.
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "CommandLine.h"
#include "Commands.h"
#include "LogSettings.h"
#include "ToolStatus.h"

namespace {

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

int Run(int argc, char** argv) {
    cfgrepo::CCommandLine commandLine;
    cfgrepo::CommandRun run;
    cfgrepo::AddDemoCommand(commandLine, run);
    cfgrepo::AddConfigCommands(commandLine, run);
    cfgrepo::AddScanCommands(commandLine, run);
    cfgrepo::AddFileCommands(commandLine, run);
    cfgrepo::AddTransferCommands(commandLine, run);
    cfgrepo::AddComponentCommands(commandLine, run);
    cfgrepo::AddFeatureCommands(commandLine, run);
    cfgrepo::AddWatchCommand(commandLine, run);
    cfgrepo::AddDiffCommand(commandLine, run);
    cfgrepo::AddEditCommand(commandLine, run);
    cfgrepo::AddFindCommand(commandLine, run);
    cfgrepo::AddCompleteCommand(commandLine, run);
    int iExit = cfgrepo::kExitOk;
    if (!commandLine.Parse(argc, argv, iExit)) return iExit;
    ApplyLogSettings(commandLine.Verbosity(), commandLine.Chosen("demo"));
    if (!run) return cfgrepo::UsageError("no command (see: cfgrepo --help)");
    return run();
}

} // namespace

int main(int argc, char** argv) {
    // A run lives for one command and reads its files whole, often twice
    // (the tool's own reading, then the plug-in's): memory freed between
    // the two stays with the process instead of going back to the system
    // and being faulted in again, page by page, a moment later.
    (void)::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    (void)::mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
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
