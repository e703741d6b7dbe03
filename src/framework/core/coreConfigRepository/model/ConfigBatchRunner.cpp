// ConfigBatchRunner.cpp - decode, run, encode.
#include "model/ConfigBatchRunner.h"

#include "model/CConfigBatchCommands.h"
#include "OrvaResult.h"

int32_t RunConfigBatch(ORVA_DataHandleWrapper* pIn, ORVA_DataHandleWrapper* pOut, IConfigCommandHandler& handler) {
    if (pIn == nullptr) return ORVA_E_REFUSED;
    CConfigBatchCommands batch(*pIn);
    if (!batch.IsValid()) return ORVA_E_REFUSED;
    const int32_t iRetCode = batch.RunCommands(handler);
    if (pOut != nullptr) batch.Encode(*pOut);
    return iRetCode;
}
