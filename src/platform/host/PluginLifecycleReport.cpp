// PluginLifecycleReport.cpp - lookups over the steps of one Start or Stop.
#include "PluginLifecycleReport.h"

#include "OrvaResult.h"

const char* PluginStepName(EPluginStep eStep) {
    switch (eStep) {
    case EPluginStep::Initialize: return "Initialize";
    case EPluginStep::PostInitialize: return "PostInitialize";
    case EPluginStep::RegisterManagers: return "RegisterManagers";
    case EPluginStep::UnregisterManagers: return "UnregisterManagers";
    case EPluginStep::PreUninitialize: return "PreUninitialize";
    case EPluginStep::Uninitialize: return "Uninitialize";
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can warn
    // when a new step lacks a case.
    return "unknown step";
}

// Tells whether the step was recorded, whatever its result; a failed step counts too.
bool PluginLifecycleReport::Ran(EPluginStep eStep) const {
    for (const PluginStepResult& step : Steps)
        if (step.eStep == eStep) return true;
    return false;
}

// The earliest entry wins if a step was recorded twice. Pass an iNotRun that no step returns, or
// the two cases look alike.
int32_t PluginLifecycleReport::ResultOf(EPluginStep eStep, int32_t iNotRun) const {
    for (const PluginStepResult& step : Steps)
        if (step.eStep == eStep) return step.iResult;
    return iNotRun;
}

// Failure is judged in recorded order: results 0x20FF0000, 0xE0FF0007, 0xE0FF0001 give 0xE0FF0007.
// An empty report counts as success.
int32_t PluginLifecycleReport::FirstFailure() const {
    for (const PluginStepResult& step : Steps)
        if (OrvaFailed(step.iResult)) return step.iResult;
    return ORVA_S_OK;
}
