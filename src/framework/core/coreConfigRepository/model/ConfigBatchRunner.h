// ConfigBatchRunner.h - the batch runner every domain handler uses.
#ifndef ORVA_CONFIG_BATCH_RUNNER_H
#define ORVA_CONFIG_BATCH_RUNNER_H

#include <cstdint>

#include "model/IConfigCommandHandler.h"
#include "ORVA_DataHandleWrapper.h"

// Decodes the batch held by *pIn, executes every command in ascending
// configuration ID against the handler and, when pOut is given, encodes the
// batch with each command's result (and any value read) into *pOut.
// Returns 0xE0FF0007 when pIn is null or the batch cannot be allocated
// (nothing is executed or written); otherwise 0x20160004 when a command other
// than CFG_CMD_GET succeeded, else 0x20FF0000. The encoder's own result does
// not change the returned code. pIn is only read.
//
// Domains that must act between running and encoding (a save, or a handler
// built from the batch's context) use CConfigBatchCommands directly:
// construct, RunCommands, their own step, Encode.
[[nodiscard]] int32_t RunConfigBatch(ORVA_DataHandleWrapper* pIn, ORVA_DataHandleWrapper* pOut, IConfigCommandHandler& handler);

#endif // ORVA_CONFIG_BATCH_RUNNER_H
