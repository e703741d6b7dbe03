// CmdFind.cpp - placeholder until the command lands.
#include "Commands.h"

namespace cfgrepo {

void AddFindCommand(CCommandLine&, CommandRun&) {}

} // namespace cfgrepo
