// Commands.h - the tool's commands. Each Add* function puts its commands on
// the command line; when one of them is parsed its callback stores in `run`
// what to do, which main calls after the whole command line was read (and
// the log level of -v was settled). `run` returns the exit code.
#ifndef CFGREPO_COMMANDS_H
#define CFGREPO_COMMANDS_H

#include "CommandLine.h"

namespace cfgrepo {

void AddConfigCommands(CCommandLine& commandLine, CommandRun& run);    // get, set, add, rm, batch
void AddFileCommands(CCommandLine& commandLine, CommandRun& run);      // decrypt, encrypt, dump, ids
void AddTransferCommands(CCommandLine& commandLine, CommandRun& run);  // export, import, update
void AddScanCommands(CCommandLine& commandLine, CommandRun& run);      // rm-product, rm-context
void AddWatchCommand(CCommandLine& commandLine, CommandRun& run);      // watch
void AddDemoCommand(CCommandLine& commandLine, CommandRun& run);       // demo
void AddComponentCommands(CCommandLine& commandLine, CommandRun& run); // components, builder-path
void AddFeatureCommands(CCommandLine& commandLine, CommandRun& run);   // products, product-status, mapping, product-class
void AddDiffCommand(CCommandLine& commandLine, CommandRun& run);       // diff
void AddEditCommand(CCommandLine& commandLine, CommandRun& run);       // edit
void AddFindCommand(CCommandLine& commandLine, CommandRun& run);       // find
void AddCompleteCommand(CCommandLine& commandLine, CommandRun& run);   // the hidden helper of shell completion

} // namespace cfgrepo

#endif // CFGREPO_COMMANDS_H
