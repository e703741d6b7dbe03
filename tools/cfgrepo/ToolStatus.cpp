// ToolStatus.cpp - the one error line of the tool.
#include "ToolStatus.h"

#include <cstdio>

#include "ToolText.h"

namespace cfgrepo {

int Fail(const std::string& strWhat) {
    std::fflush(stdout);  // keep the order of what was printed before
    std::fprintf(stderr, "cfgrepo: %s\n", strWhat.c_str());
    return kExitFailed;
}

int FailCode(const std::string& strWhat, int32_t iCode) { return Fail(strWhat + ": " + ResultText(iCode)); }

int UsageError(const std::string& strWhat) {
    std::fflush(stdout);
    std::fprintf(stderr, "cfgrepo: %s\n", strWhat.c_str());
    return kExitUsage;
}

} // namespace cfgrepo
