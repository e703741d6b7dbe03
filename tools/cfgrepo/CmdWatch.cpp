// CmdWatch.cpp - watch: follows the store files of a working folder with
// inotify and prints, for every change any process makes, which values
// changed from what to what (password-bearing values masked), until
// interrupted (SIGINT / SIGTERM) or --count changes were seen. A store that
// turns unreadable (damaged, or sealed with another password) is reported as
// that state alone - its values are unknown, not removed - and once it reads
// again it is compared with its last readable state. When the folder itself
// goes (removed, moved away, its file system unmounted) nothing is left to
// watch: the run ends with an error line and exit 1.
//
// The stores save through a temporary file renamed over the target, so a
// change arrives as IN_MOVED_TO (IN_CLOSE_WRITE for writers that write in
// place); the folder is watched, not the files, because a rename replaces
// the watched inode.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "ConfigDomain.h"
#include "StoreDiff.h"
#include "ToolStatus.h"
#include "ToolText.h"
#include "WorkFolder.h"

namespace cfgrepo {

namespace {

volatile std::sig_atomic_t g_bStop = 0;

void OnStopSignal(int) { g_bStop = 1; }

struct WatchOptions {
    std::string strDir;
    bool bJson = false;
    int iCount = 0;  // 0: until interrupted
};

struct WatchedStore {
    const IConfigDomain* pDomain;
    StoreSnapshot snapshot;      // the last reading
    bool bHasReadable = false;   // lastReadable holds a reading (or a missing file: no values)
    StoreSnapshot lastReadable;  // the last reading that was not Unreadable
};

const char* StateName(EStoreState eState) {
    return eState == EStoreState::Read ? "read" : eState == EStoreState::Missing ? "missing" : "unreadable";
}

// Owns the inotify descriptor.
class CInotify {
public:
    CInotify() : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~CInotify() {
        if (m_fd >= 0) ::close(m_fd);
    }
    CInotify(const CInotify&) = delete;
    CInotify& operator=(const CInotify&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

void PrintLine(const std::string& strLine) {
    std::fputs(strLine.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);  // a reader on a pipe sees each change at once
}

// Reports one file's new state against the last one (the last readable one
// for values); returns whether anything was reported. Updates store.
bool ReportChange(const std::string& strFile, WatchedStore& store, StoreSnapshot now, bool bJson) {
    const EStoreState eBefore = store.snapshot.eState;
    store.snapshot = now;
    if (now.eState == EStoreState::Unreadable) {
        if (eBefore == EStoreState::Unreadable) return false;  // still unreadable: nothing new is known
        if (bJson) {
            nlohmann::json j = {{"file", strFile}, {"domain", store.pDomain->Name()}, {"state", "unreadable"}};
            if (!now.strDetail.empty()) j["detail"] = now.strDetail;
            PrintLine(j.dump());
        } else {
            PrintLine(strFile + " is now unreadable (damaged or another password); values unknown");
        }
        return true;
    }
    const bool bBaseline = store.bHasReadable;
    std::vector<RowChange> vecChanges;
    if (bBaseline) vecChanges = DiffRows(store.lastReadable.vecRows, now.vecRows);
    store.bHasReadable = true;
    store.lastReadable = std::move(now);
    const StoreSnapshot& after = store.lastReadable;
    const bool bAgain = eBefore == EStoreState::Unreadable;
    if (vecChanges.empty() && bBaseline && eBefore == after.eState) return false;
    if (bJson) {
        nlohmann::json j = {{"file", strFile}, {"domain", store.pDomain->Name()}, {"state", StateName(after.eState)}};
        if (bAgain) j["previous_state"] = "unreadable";
        if (bBaseline) {
            j["changes"] = nlohmann::json::array();
            for (const RowChange& c : vecChanges) j["changes"].push_back(ToJson(c));
        } else {
            // Unreadable since the watch began: nothing to compare with.
            j["values"] = after.vecRows.size();
        }
        PrintLine(j.dump());
        return true;
    }
    std::string str;
    if (!bBaseline) {
        str = strFile + " is readable again, " + std::to_string(after.vecRows.size()) +
              " value(s) (unreadable since the watch began: nothing to compare with)";
    } else {
        if (after.eState == EStoreState::Missing)
            str = strFile + " removed";
        else if (bAgain)
            str = strFile + " is readable again";
        else
            str = strFile + " changed";
        if (bAgain)
            str += vecChanges.empty() ? std::string("; no value changed since it was last readable")
                                      : ", " + std::to_string(vecChanges.size()) +
                                            " value(s) changed since it was last readable:";
        else if (!vecChanges.empty())
            str += ", " + std::to_string(vecChanges.size()) + " value(s):";
        for (const RowChange& c : vecChanges) str += "\n  " + ToText(c);
    }
    PrintLine(str);
    return true;
}

int RunWatch(const WatchOptions& opts) {
    std::string strFolder, strError;
    if (!AbsolutePath(opts.strDir, strFolder, strError)) return UsageError("--dir: " + strError);
    if (opts.iCount < 0) return UsageError("--count must be 0 or more");
    std::error_code ec;
    if (!std::filesystem::is_directory(strFolder, ec)) return UsageError("--dir: '" + strFolder + "' is not a folder");
    CInotify inotify;
    if (inotify.Fd() < 0) return Fail(std::string("inotify: ") + std::strerror(errno));
    const int iWatch = inotify_add_watch(inotify.Fd(), strFolder.c_str(),
                                         IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF |
                                             IN_MOVE_SELF | IN_ONLYDIR);
    if (iWatch < 0) return Fail("cannot watch '" + strFolder + "': " + std::strerror(errno));

    std::map<std::string, WatchedStore> mapStores;
    std::string strFiles;
    nlohmann::json jFiles = nlohmann::json::array();
    for (const IConfigDomain* pDomain : Domains())
        for (const std::string& strFile : pDomain->StoreFiles()) {
            WatchedStore store{pDomain, pDomain->ReadStore(strFolder, strFile), false, StoreSnapshot()};
            if (store.snapshot.eState != EStoreState::Unreadable) {
                store.bHasReadable = true;
                store.lastReadable = store.snapshot;
            }
            // Every store file is watched; the header names those present
            // now and the default domain's, as dump lists them.
            const bool bListed = store.snapshot.eState != EStoreState::Missing || pDomain->ListedWhenMissing();
            mapStores[strFile] = std::move(store);
            if (!bListed) continue;
            strFiles += (strFiles.empty() ? "" : ", ") + strFile;
            jFiles.push_back(strFile);
        }

    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    if (opts.bJson)
        PrintLine(nlohmann::json({{"watching", strFolder}, {"files", jFiles}}).dump());
    else
        PrintLine("watching " + strFolder + " (" + strFiles + "); Ctrl-C stops");

    int iSeen = 0;
    alignas(struct inotify_event) char buf[8192];
    while (!g_bStop && (opts.iCount == 0 || iSeen < opts.iCount)) {
        pollfd pfd{inotify.Fd(), POLLIN, 0};
        int iReady = ::poll(&pfd, 1, 500);  // wakes to notice a stop signal
        if (iReady < 0 && errno != EINTR) return Fail(std::string("poll: ") + std::strerror(errno));
        if (iReady <= 0) continue;
        ssize_t n = ::read(inotify.Fd(), buf, sizeof(buf));
        if (n <= 0) continue;
        std::map<std::string, bool> mapTouched;
        bool bDropped = false;
        for (char* p = buf; p < buf + n;) {
            auto* pEvent = reinterpret_cast<struct inotify_event*>(p);
            if (pEvent->len > 0) mapTouched[pEvent->name] = true;
            if ((pEvent->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) != 0) bDropped = true;
            if ((pEvent->mask & IN_Q_OVERFLOW) != 0)  // events were lost: read every store again
                for (const auto& item : mapStores) mapTouched[item.first] = true;
            p += sizeof(struct inotify_event) + pEvent->len;
        }
        for (const auto& item : mapTouched) {
            if (bDropped) break;
            auto it = mapStores.find(item.first);
            if (it == mapStores.end()) continue;
            if (ReportChange(item.first, it->second, it->second.pDomain->ReadStore(strFolder, item.first), opts.bJson))
                ++iSeen;
        }
        if (bDropped)
            return Fail("watch: '" + strFolder + "' was removed or moved away; nothing is left to watch");
    }
    return kExitOk;
}

} // namespace

void AddWatchCommand(CCommandLine& commandLine, CommandRun& run) {
    auto spOpts = std::make_shared<WatchOptions>();
    CCommand watch = commandLine.AddCommand(
        "watch", "follow the folder's store files and print every change any process makes, until interrupted "
                 "(an unreadable store is reported as that state; exit 1 when the folder is removed or moved)");
    watch.Option("--dir", spOpts->strDir, "the working folder").Required();
    watch.Flag("--json", spOpts->bJson, "one JSON object per line");
    watch.Option("--count", spOpts->iCount, "stop after this many reported changes (default 0: never)");
    watch.OnParsed([spOpts, &run] { run = [spOpts] { return RunWatch(*spOpts); }; });
}

} // namespace cfgrepo
