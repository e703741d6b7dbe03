// CmdEdit.cpp - placeholder until the command lands.
#include "Commands.h"

namespace cfgrepo {

void AddEditCommand(CCommandLine&, CommandRun&) {}

} // namespace cfgrepo
