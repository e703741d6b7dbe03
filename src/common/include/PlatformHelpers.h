// PlatformHelpers.h - two queries about the operating system for the
// component information store and the component version matching.
//
// Version class codes (signed 32-bit), by major.minor version:
//     1  5.0, 5.1, 5.2
//    70  6.0, 6.1
//    80  6.2
//    81  6.3 and any higher 6.x (major + 75)
//   100  10.0
//   101  10.x with minor > 0, and any major above 10
//   -99  no version information, or any other version (5.3 and up, majors
//        7, 8, 9, majors below 5)
// The callers compare the class with 1 (the oldest systems) only.
//
// No records; no state; thread-safe.
#ifndef ORVA_PLATFORM_HELPERS_H
#define ORVA_PLATFORM_HELPERS_H

#include <cstdint>

constexpr int32_t WINDOWS_VERSION_CLASS_UNKNOWN = -99;

// The class of a version answer. bSystemAnswered false (the system gave no
// version information): -99. Otherwise the registry's pair (uiRegMajor,
// uiRegMinor; 0 when a value could not be read) is used when the system's
// major version is smaller than the registry's, else the system's pair; the
// pair is mapped with the table above.
[[nodiscard]] int32_t MapWindowsVersionClass(uint32_t uiSysMajor, uint32_t uiSysMinor, uint32_t uiRegMajor, uint32_t uiRegMinor,
                               bool bSystemAnswered);

// The class of the running system. This platform has neither the version
// registry values nor the version structure; it counts as a current system
// of version 10.0, so the answer is always 100.
[[nodiscard]] int32_t GetWindowsVersionClass();

// true when the system reports attributes for the path (an existing file or
// folder, reachable by the caller); false otherwise, also for null or empty.
[[nodiscard]] bool FileExists(const char16_t* pwszPath);

#endif // ORVA_PLATFORM_HELPERS_H
