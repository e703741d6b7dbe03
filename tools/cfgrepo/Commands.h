// Commands.h - the tool's commands. Each Add* function puts its commands on
// the application; when one of them is parsed its callback stores in `run`
// what to do, which main calls after the whole command line was read (and
// the log level of -v was settled). `run` returns the exit code.
#ifndef CFGREPO_COMMANDS_H
#define CFGREPO_COMMANDS_H

#include <functional>

#include <CLI/CLI.hpp>

namespace cfgrepo {

using CommandRun = std::function<int()>;

void AddConfigCommands(CLI::App& app, CommandRun& run);    // get, set, add, rm, batch
void AddFileCommands(CLI::App& app, CommandRun& run);      // decrypt, encrypt, dump, ids
void AddTransferCommands(CLI::App& app, CommandRun& run);  // export, import, update
void AddWatchCommand(CLI::App& app, CommandRun& run);      // watch
void AddDemoCommand(CLI::App& app, CommandRun& run);       // demo

} // namespace cfgrepo

#endif // CFGREPO_COMMANDS_H
