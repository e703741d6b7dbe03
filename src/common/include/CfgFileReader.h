// CfgFileReader.h - the read and write sequences every configuration store
// shares: path, existence, whole-file read, decryption with the default
// password (and back: encryption and crash-safe save).
//
// The helpers write no records of their own (SaveCfgHelper's records aside):
// each store reports a failed step with its own texts, chosen by the
// CfgReadResult it gets back.
//
// Thread-safe; the stores serialise access to one file with their locks.
#ifndef ORVA_CFG_FILE_READER_H
#define ORVA_CFG_FILE_READER_H

#include <string>

// Which step of the read sequence stopped it.
enum class CfgReadResult {
    Ok,            // strPlainText holds the decrypted document
    NotFound,      // the existence test failed: the store's "file not found" case
    OpenFailed,    // the file exists but cannot be opened (no access, a folder)
    ReadFailed,    // opened but not read whole (I/O error, 4 GiB or larger)
    DecryptFailed, // DecryptData answered false
};

class CfgFileReader {
public:
    // The file path of a store: folder, one backslash only when the folder is
    // not empty, then the file name ("a" + "x.cfg" -> "a\x.cfg"; "" -> "x.cfg").
    // Throws only std::bad_alloc.
    static std::u16string BuildPath(const std::u16string& wstrFolder, const std::u16string& wstrFileName);

    // Reads and decrypts wstrFilePath. Ok: strPlainText is the whole plain
    // text (exactly the decrypted bytes, NULs included). Otherwise the failed
    // step, strPlainText empty, and the OS layer's last error (OsError.h) set
    // by the failed file call (unchanged for DecryptFailed). Never throws.
    static CfgReadResult Read(const std::u16string& wstrFilePath, std::string& strPlainText);

    // BuildPath + Read.
    static CfgReadResult Read(const std::u16string& wstrFolder, const std::u16string& wstrFileName,
                              std::string& strPlainText);

    // Encrypts strPlainText and saves it with SaveCfgHelper::Save (its records
    // and results). true when the file was written.
    [[nodiscard]] static bool Write(const std::u16string& wstrFilePath, const std::string& strPlainText, bool bWriteThrough);
};

#endif // ORVA_CFG_FILE_READER_H
