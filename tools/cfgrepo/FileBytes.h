// FileBytes.h - the tool's one way to read a whole file.
#ifndef CFGREPO_FILE_BYTES_H
#define CFGREPO_FILE_BYTES_H

#include <string>

namespace cfgrepo {

// Replaces strBytes with the whole content of strPath, read in one pass
// into a buffer of the file's size (mappings and stores run to megabytes).
// false, with strError the system's reason (strerror of errno), when the
// file cannot be opened or read; strBytes is then unspecified. Follows
// symbolic links as any reader does. Throws only std::bad_alloc.
[[nodiscard]] bool ReadFileBytes(const std::string& strPath, std::string& strBytes, std::string& strError);

} // namespace cfgrepo

#endif // CFGREPO_FILE_BYTES_H
