// EditorFile.h - the temporary file `cfgrepo edit` hands to the user's
// editor, and the editor's run.
//
// The file is made with mkstemp in $TMPDIR (else /tmp), readable and
// writable by its owner only, and removed on every way out: Remove, the
// destructor (also during the unwinding of an exception), and SIGTERM,
// SIGHUP or SIGINT arriving while it exists (the handler removes it and
// re-raises the signal with its default action). One CEditorFile exists at a
// time per process (the handler knows one path); one thread.
#ifndef CFGREPO_EDITOR_FILE_H
#define CFGREPO_EDITOR_FILE_H

#include <string>

namespace cfgrepo {

class CEditorFile {
public:
    CEditorFile() = default;
    ~CEditorFile() { Remove(); }
    CEditorFile(const CEditorFile&) = delete;
    CEditorFile& operator=(const CEditorFile&) = delete;

    // Creates the file with strText. false with strError (nothing left
    // behind) when it cannot be made or written.
    [[nodiscard]] bool Create(const std::string& strText, std::string& strError);
    // The whole file as the editor left it (it may have replaced the file
    // by another of the same name). false with strError.
    [[nodiscard]] bool Read(std::string& strText, std::string& strError) const;
    // Removes the file (when it exists) and the signal handlers.
    void Remove();
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;  // empty: no file
};

// Runs the user's editor on strPath as the user's shell would:
// sh -c '<editor> "$1"' sh <strPath>, the editor being $VISUAL, else $EDITOR,
// else vi. It inherits the terminal; while it runs the tool ignores SIGINT
// and SIGQUIT (as system(3) does; the editor gets their default actions).
// false with strError when it could not be started or did not exit with 0.
[[nodiscard]] bool RunEditor(const std::string& strPath, std::string& strError);

} // namespace cfgrepo

#endif // CFGREPO_EDITOR_FILE_H
