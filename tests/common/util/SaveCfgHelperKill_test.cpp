// Crash test of the durable writer with real process deaths: a child process
// saves a ~1 MB configuration in a loop and is killed (SIGKILL) at random
// moments. After every kill the target must decrypt to one complete version,
// every file left beside it must be a temporary file of the writer, and
// OsRemoveStaleTempFiles must remove all of those and nothing else.
#include "SaveCfgHelper.h"

#include "OsFile.h"
#include "util_OrvaDataCrypto.h"

#include "TestWorkDir.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kVersions = 4;
constexpr int kKills = 40;

// Version v of the document: distinct bytes throughout and a distinct size,
// so a torn, truncated or mixed file matches no version.
std::string Document(int iVersion) {
    std::string str = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<SysConfigManager version=\"" +
                      std::to_string(iVersion) + "\">\n";
    const size_t uiBody = 1024 * 1024 + static_cast<size_t>(iVersion) * 4099;
    std::minstd_rand rng(static_cast<unsigned>(iVersion) + 1);
    while (str.size() < uiBody) str += "<V>" + std::to_string(rng()) + "</V>\n";
    return str + "</SysConfigManager>\n";
}

// The version the file holds, or -1 when it is not one complete version.
int VersionOf(const fs::path& p, const std::vector<std::string>& vecPlain) {
    std::vector<uint8_t> vecCipher = TestWorkDir::ReadBytes(p);
    std::shared_ptr<uint8_t> spPlain;
    uint32_t uiSize = 0;
    if (!DecryptData(nullptr, vecCipher.data(), static_cast<uint32_t>(vecCipher.size()), spPlain, uiSize)) return -1;
    for (int v = 0; v < kVersions; ++v)
        if (vecPlain[v].size() == uiSize && std::memcmp(vecPlain[v].data(), spPlain.get(), uiSize) == 0) return v;
    return -1;
}

// Saves versions 1, 2, 3, 0, 1, ... until killed, telling the parent through
// iPipeFd when it starts ('r') and after each completed save ('s'). Never
// returns.
[[noreturn]] void SaveForever(const std::vector<std::unique_ptr<SaveCfgHelper>>& vecHelpers,
                              const std::u16string& wstrTarget, int iPipeFd) {
    const char cReady = 'r', cSaved = 's';
    if (::write(iPipeFd, &cReady, 1) != 1) ::_exit(2);
    for (unsigned n = 1;; ++n) {
        if (!vecHelpers[n % kVersions]->Save(wstrTarget, false)) ::_exit(3);
        if (::write(iPipeFd, &cSaved, 1) != 1) ::_exit(2);
    }
}

TEST(SaveCfgHelperKillTest, KilledSavesLeaveACompleteVersionAndOnlyRemovableLeftovers) {
    TestWorkDir dir;
    const std::string strName = "system_config.cfg";
    const std::u16string wstrTarget = dir.WPath() + u"\\" + TestWorkDir::ToU16(strName);
    const std::regex tempName("\\." + std::regex_replace(strName, std::regex("\\."), "\\.") + "\\.tmp-[A-Za-z0-9]{6}");

    // Encrypted before any fork, so the child only writes.
    std::vector<std::string> vecPlain;
    std::vector<std::unique_ptr<SaveCfgHelper>> vecHelpers;
    for (int v = 0; v < kVersions; ++v) {
        vecPlain.push_back(Document(v));
        vecHelpers.push_back(std::make_unique<SaveCfgHelper>(vecPlain.back()));
        ASSERT_TRUE(vecHelpers.back()->IsEncrypted());
    }
    const Clock::time_point tpSave = Clock::now();
    ASSERT_TRUE(vecHelpers[0]->Save(wstrTarget, false));
    const auto saveTime = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - tpSave);

    // Each kill comes after 0 to 2 completed saves of the child (so the
    // target moves on between versions even on a loaded machine) plus a
    // random part of one more save's time (so it lands anywhere inside it).
    const unsigned uiSeed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(uiSeed));
    std::mt19937 rng(uiSeed);
    std::uniform_int_distribution<int> savesFirst(0, 2);
    std::uniform_int_distribution<long> delay(0, std::min<long>(saveTime.count() * 5 / 4 + 200, 100000));
    size_t uiLeftoversSeen = 0;
    std::set<int> setVersionsSeen;
    for (int iKill = 0; iKill < kKills; ++iKill) {
        SCOPED_TRACE("kill " + std::to_string(iKill));
        int aiPipe[2];
        ASSERT_EQ(0, ::pipe(aiPipe));
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(aiPipe[0]);
            SaveForever(vecHelpers, wstrTarget, aiPipe[1]);
        }
        ::close(aiPipe[1]);
        bool bHeard = true;
        for (int iSignals = 1 + savesFirst(rng); bHeard && iSignals > 0; --iSignals) {
            char cSignal = 0;
            bHeard = ::read(aiPipe[0], &cSignal, 1) == 1;
        }
        if (bHeard) std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        ::kill(pid, SIGKILL);
        ::close(aiPipe[0]);
        int iStatus = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &iStatus, 0));
        ASSERT_TRUE(bHeard) << "the saving child stopped talking";
        ASSERT_TRUE(WIFSIGNALED(iStatus) && WTERMSIG(iStatus) == SIGKILL)
            << "the saving child ended by itself (a failed save), status " << iStatus;

        const int iVersion = VersionOf(dir / strName, vecPlain);
        ASSERT_NE(-1, iVersion) << "the target is not one complete version";
        setVersionsSeen.insert(iVersion);
        size_t uiLeftovers = 0;
        for (const auto& entry : fs::directory_iterator(dir.Path())) {
            const std::string strEntry = entry.path().filename().string();
            if (strEntry == strName) continue;
            EXPECT_TRUE(std::regex_match(strEntry, tempName)) << strEntry;
            ++uiLeftovers;
        }
        uiLeftoversSeen += uiLeftovers;

        // A later load: its start is after the kill by more than the file
        // clock's slack, so every leftover is older than it.
        size_t uiFailed = 99;
        EXPECT_EQ(uiLeftovers,
                  OsRemoveStaleTempFiles(wstrTarget, std::chrono::system_clock::now() + 2 * OsFileTimeSlack(),
                                         OsWriteOptions(), &uiFailed));
        EXPECT_EQ(0u, uiFailed);
        EXPECT_EQ(std::set<fs::path>{dir / strName},
                  std::set<fs::path>(fs::directory_iterator(dir.Path()), fs::directory_iterator()));
    }
    ::testing::Test::RecordProperty("leftovers_removed", static_cast<int>(uiLeftoversSeen));
    ::testing::Test::RecordProperty("versions_seen", static_cast<int>(setVersionsSeen.size()));
    // The kills did land inside saves: leftovers were made and removed, and
    // the target moved on between versions.
    EXPECT_GT(uiLeftoversSeen, 0u);
    EXPECT_GT(setVersionsSeen.size(), 1u);
}

} // namespace
