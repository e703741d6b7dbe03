// EditorFile.cpp - the temporary file of `cfgrepo edit` and the editor's run.
#include "EditorFile.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FileBytes.h"

// Puts a text into a fresh temporary file, runs the user's editor on a path through /bin/sh, and
// reads the file back. Create and Remove bracket the life of the file: Create installs the cleanup
// handlers once the name is known, and Remove restores the earlier ones. In between, the handler
// finds the path in the file-scope variables, because a signal handler gets no object. RunEditor
// puts SIG_IGN over the SIGINT handler for the length of the wait and then puts back what it
// found.
extern char** environ;

namespace cfgrepo {

namespace {

constexpr int kCleanupSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The path the signal handler removes. Written only while the handlers are
// not installed; the handler reads it.
char g_szPath[4096];
volatile sig_atomic_t g_bHasPath = 0;
struct sigaction g_aPrevious[sizeof(kCleanupSignals) / sizeof(kCleanupSignals[0])];

void OnCleanupSignal(int iSignal) {
    // Only async-signal-safe calls: unlink, sigaction, raise.
    if (g_bHasPath) ::unlink(g_szPath);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(iSignal, &dfl, nullptr);
    ::raise(iSignal);  // delivered, with its default action, when the handler returns
}

void InstallHandlers(const std::string& strPath) {
    std::snprintf(g_szPath, sizeof(g_szPath), "%s", strPath.c_str());
    // A path of 4096 bytes or more was cut by snprintf, and unlinking the cut name could hit
    // another file, so the handler then removes nothing.
    g_bHasPath = strPath.size() < sizeof(g_szPath) ? 1 : 0;
    struct sigaction action {};
    action.sa_handler = OnCleanupSignal;
    sigemptyset(&action.sa_mask);
    // Blocks all three signals while the handler runs, so a second one cannot break in between the
    // unlink and the raise.
    for (int iSignal : kCleanupSignals) sigaddset(&action.sa_mask, iSignal);
    for (size_t i = 0; i < sizeof(kCleanupSignals) / sizeof(kCleanupSignals[0]); ++i)
        ::sigaction(kCleanupSignals[i], &action, &g_aPrevious[i]);
}

void RestoreHandlers() {
    for (size_t i = 0; i < sizeof(kCleanupSignals) / sizeof(kCleanupSignals[0]); ++i)
        ::sigaction(kCleanupSignals[i], &g_aPrevious[i], nullptr);
    g_bHasPath = 0;
}

[[nodiscard]] bool WriteAll(int fd, const std::string& strText) {
    // write may take only part of the text: of 10 bytes it may take 6, and the next turn sends 4
    // from offset 6. An empty text succeeds without a call.
    for (size_t uiDone = 0; uiDone < strText.size();) {
        const ssize_t n = ::write(fd, strText.data() + uiDone, strText.size() - uiDone);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        uiDone += static_cast<size_t>(n);
    }
    return true;
}

std::string EditorCommand() {
    for (const char* pszName : {"VISUAL", "EDITOR"}) {
        const char* pszValue = std::getenv(pszName);
        if (pszValue != nullptr && *pszValue != '\0') return pszValue;
    }
    return "vi";
}

} // namespace

bool CEditorFile::Create(const std::string& strText, std::string& strError) {
    // A second Create must first drop the earlier file and restore its handlers; otherwise
    // g_aPrevious would be overwritten with OnCleanupSignal itself.
    Remove();
    const char* pszTmp = std::getenv("TMPDIR");
    const std::string strTemplate =
        std::string(pszTmp != nullptr && *pszTmp != '\0' ? pszTmp : "/tmp") + "/cfgrepo-edit-XXXXXX.txt";
    std::vector<char> vecName(strTemplate.begin(), strTemplate.end());
    vecName.push_back('\0');
    // The 4 is the length of ".txt", the suffix that follows the X's. The chosen name is written
    // into the buffer, hence the writable copy.
    const int fd = ::mkstemps(vecName.data(), 4);  // mode 0600
    if (fd < 0) {
        strError = "cannot create a temporary file like " + strTemplate + ": " + std::strerror(errno);
        return false;
    }
    m_strPath = vecName.data();
    InstallHandlers(m_strPath);
    // mkstemp gives 0600 less the umask; the owner must be able to write.
    bool bOk = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, strText);
    const int iErrno = errno;
    // close stands first in the condition so that it also runs after a failed write.
    bOk = ::close(fd) == 0 && bOk;
    if (!bOk) {
        strError = "cannot write the temporary file " + m_strPath + ": " + std::strerror(iErrno);
        Remove();
        return false;
    }
    return true;
}

bool CEditorFile::Read(std::string& strText, std::string& strError) const {
    std::string strReason;
    if (ReadFileBytes(m_strPath, strText, strReason)) return true;
    strText.clear();
    strError = "cannot read the edited file " + m_strPath + ": " + strReason;
    return false;
}

void CEditorFile::Remove() {
    // Makes a repeated call harmless, and keeps the destructor from restoring handlers that were
    // not installed.
    if (m_strPath.empty()) return;
    ::unlink(m_strPath.c_str());  // gone already (the editor removed it): nothing to do
    RestoreHandlers();
    m_strPath.clear();
}

bool RunEditor(const std::string& strPath, std::string& strError) {
    const std::string strEditor = EditorCommand();
    const std::string strScript = strEditor + " \"$1\"";
    // The second "sh" becomes $0 and the path $1. The editor text stays unquoted, so "vi -n"
    // splits into words while a path with spaces stays whole.
    std::vector<std::string> vecArgs = {"sh", "-c", strScript, "sh", strPath};
    std::vector<char*> argv;
    for (std::string& s : vecArgs) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t setDefault, setEmpty;
    // Ignored signals stay ignored across exec, so without this set the editor would start deaf to
    // Ctrl-C.
    sigemptyset(&setDefault);
    sigaddset(&setDefault, SIGINT);
    sigaddset(&setDefault, SIGQUIT);
    sigemptyset(&setEmpty);
    posix_spawnattr_setsigdefault(&attr, &setDefault);
    posix_spawnattr_setsigmask(&attr, &setEmpty);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // Ctrl-C in the editor is the editor's: the tool waits for it.
    struct sigaction ignore {}, previousInt {}, previousQuit {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &previousInt);
    ::sigaction(SIGQUIT, &ignore, &previousQuit);
    std::fflush(nullptr);
    pid_t pid = -1;
    const int iSpawn = posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    int iStatus = 0;
    bool bWaited = false;
    if (iSpawn == 0) {
        while (!(bWaited = ::waitpid(pid, &iStatus, 0) == pid) && errno == EINTR) {
        }
    }
    ::sigaction(SIGINT, &previousInt, nullptr);
    ::sigaction(SIGQUIT, &previousQuit, nullptr);

    const std::string strWhat = "the editor (" + strEditor + ")";
    // posix_spawn returns its error number and need not set errno.
    if (iSpawn != 0) {
        strError = "cannot start " + strWhat + ": " + std::strerror(iSpawn);
        return false;
    }
    if (!bWaited) {
        strError = "cannot wait for " + strWhat + ": " + std::strerror(errno);
        return false;
    }
    if (WIFSIGNALED(iStatus)) {
        strError = strWhat + " was ended by signal " + std::to_string(WTERMSIG(iStatus));
        return false;
    }
    // An editor the shell cannot find also ends here, since sh itself starts and exits with 127.
    if (!WIFEXITED(iStatus) || WEXITSTATUS(iStatus) != 0) {
        strError = strWhat + " exited with status " + std::to_string(WEXITSTATUS(iStatus));
        return false;
    }
    return true;
}

} // namespace cfgrepo
