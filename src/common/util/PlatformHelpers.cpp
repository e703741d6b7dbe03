// PlatformHelpers.cpp - version class and file existence (see
// PlatformHelpers.h).
#include "PlatformHelpers.h"

#include "OsFile.h"

#include <string>

namespace {
// The version pair this platform reports for itself (see the header).
constexpr uint32_t kCurrentMajor = 10;
constexpr uint32_t kCurrentMinor = 0;

int32_t ClassOfPair(uint32_t uiMajor, uint32_t uiMinor) {
    switch (uiMajor) {
    case 5:
        return uiMinor <= 2 ? 1 : WINDOWS_VERSION_CLASS_UNKNOWN;
    case 6:
        if (uiMinor <= 1) return 70;
        if (uiMinor == 2) return 80;
        return static_cast<int32_t>(uiMajor) + 75;
    case 10:
        return uiMinor == 0 ? 100 : 101;
    default:
        return uiMajor > 10 ? 101 : WINDOWS_VERSION_CLASS_UNKNOWN;
    }
}
} // namespace

int32_t MapWindowsVersionClass(uint32_t uiSysMajor, uint32_t uiSysMinor, uint32_t uiRegMajor, uint32_t uiRegMinor,
                               bool bSystemAnswered) {
    if (!bSystemAnswered) return WINDOWS_VERSION_CLASS_UNKNOWN;
    // The system's own answer understates the version on newer systems for
    // programs without a compatibility declaration; the registry does not.
    if (uiSysMajor < uiRegMajor) return ClassOfPair(uiRegMajor, uiRegMinor);
    return ClassOfPair(uiSysMajor, uiSysMinor);
}

int32_t GetWindowsVersionClass() {
    return MapWindowsVersionClass(kCurrentMajor, kCurrentMinor, kCurrentMajor, kCurrentMinor, true);
}

bool FileExists(const char16_t* pwszPath) {
    if (pwszPath == nullptr || *pwszPath == u'\0') return false;
    try {
        return OsGetFileAttributes(std::u16string(pwszPath)) != OS_INVALID_FILE_ATTRIBUTES;
    } catch (...) {
        return false;
    }
}
