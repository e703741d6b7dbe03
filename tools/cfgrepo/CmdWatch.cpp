// CmdWatch.cpp - watch: follows the store files of a working folder with
// inotify and prints, for every change any process makes, which values
// changed from what to what (password-bearing values masked), until
// interrupted (SIGINT / SIGTERM) or --count changes were seen.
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
#include <map>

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
    StoreSnapshot snapshot;
};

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

// Reports one file's new state against the last one; returns whether
// anything was reported.
bool ReportChange(const std::string& strFile, WatchedStore& store, const StoreSnapshot& now, bool bJson) {
    const StoreSnapshot& before = store.snapshot;
    std::vector<RowChange> vecChanges = DiffRows(before.vecRows, now.vecRows);
    const bool bStateChanged = before.eState != now.eState;
    if (vecChanges.empty() && !bStateChanged) return false;
    const char* pszState = now.eState == EStoreState::Read      ? "read"
                           : now.eState == EStoreState::Missing ? "missing"
                                                                : "unreadable";
    if (bJson) {
        nlohmann::json j = {{"file", strFile}, {"domain", store.pDomain->Name()}, {"state", pszState}};
        if (!now.strDetail.empty()) j["detail"] = now.strDetail;
        j["changes"] = nlohmann::json::array();
        for (const RowChange& c : vecChanges) j["changes"].push_back(ToJson(c));
        PrintLine(j.dump());
    } else {
        std::string str = strFile + " changed";
        if (now.eState == EStoreState::Missing) str = strFile + " removed";
        if (now.eState == EStoreState::Unreadable) str = strFile + ": " + now.strDetail;
        str += vecChanges.empty() ? std::string() : ", " + std::to_string(vecChanges.size()) + " value(s):";
        for (const RowChange& c : vecChanges) str += "\n  " + ToText(c);
        PrintLine(str);
    }
    return true;
}

int RunWatch(const WatchOptions& opts) {
    std::string strFolder, strError;
    if (!AbsolutePath(opts.strDir, strFolder, strError)) return UsageError("--dir: " + strError);
    CInotify inotify;
    if (inotify.Fd() < 0) return Fail(std::string("inotify: ") + std::strerror(errno));
    if (inotify_add_watch(inotify.Fd(), strFolder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM) <
        0)
        return Fail("cannot watch '" + strFolder + "': " + std::strerror(errno));

    std::map<std::string, WatchedStore> mapStores;
    std::string strFiles;
    nlohmann::json jFiles = nlohmann::json::array();
    for (const IConfigDomain* pDomain : Domains())
        for (const std::string& strFile : pDomain->StoreFiles()) {
            mapStores[strFile] = WatchedStore{pDomain, pDomain->ReadStore(strFolder, strFile)};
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
        for (char* p = buf; p < buf + n;) {
            auto* pEvent = reinterpret_cast<struct inotify_event*>(p);
            if (pEvent->len > 0) mapTouched[pEvent->name] = true;
            p += sizeof(struct inotify_event) + pEvent->len;
        }
        for (const auto& item : mapTouched) {
            auto it = mapStores.find(item.first);
            if (it == mapStores.end()) continue;
            StoreSnapshot now = it->second.pDomain->ReadStore(strFolder, item.first);
            if (ReportChange(item.first, it->second, now, opts.bJson)) ++iSeen;
            it->second.snapshot = std::move(now);
        }
    }
    return kExitOk;
}

} // namespace

void AddWatchCommand(CLI::App& app, CommandRun& run) {
    auto spOpts = std::make_shared<WatchOptions>();
    CLI::App* pWatch = app.add_subcommand(
        "watch", "follow the folder's store files and print every change any process makes, until interrupted");
    pWatch->add_option("--dir", spOpts->strDir, "the working folder")->required();
    pWatch->add_flag("--json", spOpts->bJson, "one JSON object per line");
    pWatch->add_option("--count", spOpts->iCount, "stop after this many reported changes (default: never)")
        ->check(CLI::NonNegativeNumber);
    pWatch->callback([spOpts, &run] { run = [spOpts] { return RunWatch(*spOpts); }; });
}

} // namespace cfgrepo
