// CmdComplete.cpp - placeholder until the command lands.
#include "Commands.h"

namespace cfgrepo {

void AddCompleteCommand(CCommandLine&, CommandRun&) {}

} // namespace cfgrepo
