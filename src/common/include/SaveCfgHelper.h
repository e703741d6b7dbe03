// SaveCfgHelper.h - the durable writer of the configuration files.
//
// A SaveCfgHelper holds one document already encrypted for writing (made by
// EncryptData with the default password at construction) and saves it with
// Save(). Saving is crash-safe: the cipher text goes to a temporary file in
// the target's folder, is flushed to disk and renamed over the target (with
// write-through the folder is flushed too), so the target always holds the
// complete old or the complete new file; a failed save leaves it untouched
// and no temporary file behind. A new file is readable and writable by its
// owner only (0600); a replaced file keeps its mode.
//
// Records go to the module "Core Config Repository" (source "SaveCfgHelper").
//
// Not copyable (it owns the cipher text). Save() is const and may be called
// from several threads on one object; saves of the same path must be
// serialised by the caller (the stores hold their locks while saving).
#ifndef ORVA_SAVE_CFG_HELPER_H
#define ORVA_SAVE_CFG_HELPER_H

#include "OsFile.h"

#include <cstdint>
#include <memory>
#include <string>

// How a save treats symbolic links (see OsLinkRule in OsFile.h): a store's
// own file is saved with FollowTrusted, a file inside the backup tree with
// NoFollowBelow and the working folder as wstrBase.
struct SaveCfgOptions {
    OsLinkRule eLinkRule = OsLinkRule::Follow;
    std::u16string wstrBase; // NoFollowBelow only: the trusted folder the path lies below
    bool bFlushFolder = false; // the folder flushed after the rename (OsWriteOptions)
};

class SaveCfgHelper {
public:
    // Encrypts uiSize bytes at pPlain with the default password. A failed
    // encryption is remembered: Save() then refuses to write.
    SaveCfgHelper(const void* pPlain, uint32_t uiSize);
    // Encrypts the document text. A text of 4 GiB or more cannot be stored
    // (the file format counts in 32 bits) and counts as a failed encryption.
    explicit SaveCfgHelper(const std::string& strPlain);
    ~SaveCfgHelper() = default;
    SaveCfgHelper(const SaveCfgHelper&) = delete;
    SaveCfgHelper& operator=(const SaveCfgHelper&) = delete;

    // Writes the cipher text to wstrFilePath (a platform path, backslashes
    // allowed). true when the whole file was written and renamed into place.
    // false, with the records written, when the encryption had failed (file
    // untouched), the temporary file could not be created ("CreateFile
    // Fail.": missing folder, no access, bad path), or writing, flushing or
    // renaming failed ("WriteFile Fail."); the target then is as before.
    // Follows every link (SaveCfgOptions' defaults).
    [[nodiscard]] bool Save(const std::u16string& wstrFilePath, bool bWriteThrough) const;
    // The same under options' link rule. A link the rule refuses fails the
    // save with nothing written through it; the records are those of the
    // failed step ("CreateFile Fail." when found before the temporary file
    // exists, "WriteFile Fail." when it appeared at the target during the
    // write) and the detail record (GetLastError() ELOOP or EACCES),
    // followed by the level 5 record "SaveCfgHelper::Save refused a symbolic
    // link. wstrFilePath: " + the path.
    [[nodiscard]] bool Save(const std::u16string& wstrFilePath, bool bWriteThrough,
                            const SaveCfgOptions& options) const;

    [[nodiscard]] bool IsEncrypted() const { return m_bEncrypted; }
    // The cipher text (null when the encryption failed) and its size.
    const std::shared_ptr<uint8_t>& Data() const { return m_spData; }
    uint32_t Size() const { return m_uiSize; }

private:
    // Constant after construction.
    bool m_bEncrypted = false;
    std::shared_ptr<uint8_t> m_spData;
    uint32_t m_uiSize = 0;
};

#endif // ORVA_SAVE_CFG_HELPER_H
