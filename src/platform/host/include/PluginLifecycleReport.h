// PluginLifecycleReport.h - what each lifecycle step of a plug-in answered.
#ifndef ORVA_PLUGIN_LIFECYCLE_REPORT_H
#define ORVA_PLUGIN_LIFECYCLE_REPORT_H

#include <cstdint>
#include <vector>

// The steps CPluginHost drives, in the order Start and Stop run them.
enum class EPluginStep : uint32_t {
    Initialize,           // Plugin_Interface_Initialize(host)
    PostInitialize,       // Plugin_Interface_PostInitialize()
    RegisterManagers,     // Plugin_Interface_OnNotify(0x12171, null, reply)
    UnregisterManagers,   // Plugin_Interface_OnNotify(0x12172, null, reply)
    PreUninitialize,      // Plugin_Interface_PreUninitialize()
    Uninitialize,         // Plugin_Interface_Uninitialize()
};

// "Initialize", "PostInitialize", ... (the enumerator's name).
const char* PluginStepName(EPluginStep eStep);

struct PluginStepResult {
    EPluginStep eStep;
    int32_t iResult;
};

// The steps that ran, in the order they ran, each with the plug-in's result.
struct PluginLifecycleReport {
    std::vector<PluginStepResult> Steps;

    // true when eStep ran.
    [[nodiscard]] bool Ran(EPluginStep eStep) const;
    // The result of eStep, or iNotRun when it did not run.
    [[nodiscard]] int32_t ResultOf(EPluginStep eStep, int32_t iNotRun = static_cast<int32_t>(0xE0FF0001)) const;
    // The first negative step result, or 0x20FF0000 when none failed.
    [[nodiscard]] int32_t FirstFailure() const;
    // true when no step answered a negative result.
    [[nodiscard]] bool Succeeded() const { return FirstFailure() >= 0; }
};

#endif // ORVA_PLUGIN_LIFECYCLE_REPORT_H
