// CmdDiff.cpp - placeholder until the command lands.
#include "Commands.h"

namespace cfgrepo {

void AddDiffCommand(CCommandLine&, CommandRun&) {}

} // namespace cfgrepo
