// ConfigBatchRunner.cpp - decode, run, encode.
#include "model/ConfigBatchRunner.h"

#include "model/CConfigBatchCommands.h"
#include "OrvaResult.h"

int32_t RunConfigBatch(ORVA_DataHandleWrapper* pIn, ORVA_DataHandleWrapper* pOut, IConfigCommandHandler& handler) {
    if (pIn == nullptr) return ORVA_E_REFUSED;
    CConfigBatchCommands batch(*pIn);
    if (!batch.IsValid()) return ORVA_E_REFUSED;
    const int32_t iRetCode = batch.RunCommands(handler);
    // The batch's result stands: its commands ran (and may have changed
    // the store) even when the reply cannot be encoded, and a caller that
    // finds a command missing from the reply reads no result for it.
    if (pOut != nullptr) (void)batch.Encode(*pOut);
    return iRetCode;
}
