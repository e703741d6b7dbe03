// ToolStatus.h - exit codes and the one error line of the tool.
//
// Every command returns its exit code: 0 success, 1 the operation failed
// (also a batch whose commands carry a failure result), 2 the command line
// was wrong. Errors go to standard error as one line, "cfgrepo: <what>",
// where <what> names the result code in hex and its meaning when the
// plug-in answered one.
#ifndef CFGREPO_TOOL_STATUS_H
#define CFGREPO_TOOL_STATUS_H

#include <cstdint>
#include <string>

namespace cfgrepo {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Prints "cfgrepo: <strWhat>" to standard error; returns kExitFailed.
int Fail(const std::string& strWhat);
// The same for a result code: "cfgrepo: <strWhat>: 0x...: meaning".
int FailCode(const std::string& strWhat, int32_t iCode);
// Prints "cfgrepo: <strWhat>" to standard error; returns kExitUsage.
int UsageError(const std::string& strWhat);

} // namespace cfgrepo

#endif // CFGREPO_TOOL_STATUS_H
