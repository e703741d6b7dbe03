// The group commit of the system configuration handler, driven on several
// threads at once: a set is answered only when the file on disk holds it,
// concurrent sets share saves, a failed save fails every batch it carried
// (and only those), gets answer while a save writes, and an import waits
// for a burst of sets instead of racing its save. The file layer's fault
// hook stands in for the disk: it makes flushes slow, holds a write until
// the test lets it go, or fails one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "OsFault.h"
#include "OsFileLock.h"
#include "SysHandlersTestSupport.h"
#include "TestRecords.h"
#include "store/ConfigIdMapping.h"
#include "sysconfig/SysConfigHandler.h"
#include "sysconfig/SysConfigManager.h"

using namespace sysh_test;

namespace {

constexpr int kThreads = 8;
constexpr int kIdsPerThread = 3;

uint32_t IdOf(int iThread, int iSlot) { return static_cast<uint32_t>(100 + iThread * kIdsPerThread + iSlot); }
std::string NameOf(uint32_t uiID) { return "ORVA_CFG_V" + std::to_string(uiID); }

bool IsOwnFile(const std::u16string& wstrPath) {
    static const std::u16string kSuffix = u"system_config.cfg";
    return wstrPath.size() >= kSuffix.size() && wstrPath.compare(wstrPath.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// A one-shot gate a thread waits at until another opens it.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = true;
        m_cv.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_bOpen; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bOpen = false;
};

class SysConfigGroupCommitTest : public ::testing::Test {
protected:
    SysConfigGroupCommitTest() {
        ResetProcessState();
        m_Capture.SetLevel(LOG_MODULE_CCR, 2);
        std::vector<std::pair<uint32_t, std::string>> vecMapping;
        Group group{"G", {}};
        for (int t = 0; t < kThreads; ++t) {
            for (int s = 0; s < kIdsPerThread; ++s) {
                vecMapping.emplace_back(IdOf(t, s), "G\\" + NameOf(IdOf(t, s)));
                group.vecValues.emplace_back(NameOf(IdOf(t, s)), "0");
            }
        }
        m_Initial = {group};
        WriteMapping(m_Dir.Path(), vecMapping);
        WriteEncrypted(LivePath(), StoreText(m_Initial));
        m_spHandler = std::make_unique<CSysConfigHandler>();
        EXPECT_EQ(m_spHandler->CallFunc(0x21600001, nullptr, nullptr), kReady);
    }
    ~SysConfigGroupCommitTest() override {
        m_spHandler.reset();
        ResetProcessState();
    }
    static void ResetProcessState() {
        OrvaConfigMappingResetForTest();
        CSysConfigHandler::ResetWorkFolderForTest();
    }

    std::filesystem::path LivePath() const { return m_Dir / "system_config.cfg"; }

    // One set batch; the batch's code, the command's result into *piResult.
    int32_t Set(uint32_t uiID, const std::string& strValue, int32_t* piResult = nullptr) {
        ORVA_DataHandleWrapper in, out;
        BatchBuilder().Text(CFG_CMD_SET, uiID, U16(strValue)).Encode(in);
        ORVA_Msg_CreateDataHandle(0, &out.m_hData);
        const int32_t iRetCode = m_spHandler->CallFunc(0x2012, &in, &out);
        if (piResult != nullptr) *piResult = Reply(out).Result(uiID);
        return iRetCode;
    }
    // The value as a get batch answers it (the store in memory).
    std::u16string Get(uint32_t uiID) {
        ORVA_DataHandleWrapper in, out;
        BatchBuilder().GetText(uiID).Encode(in);
        ORVA_Msg_CreateDataHandle(0, &out.m_hData);
        if (m_spHandler->CallFunc(0x2011, &in, &out) != kOk) return u"<failed>";
        return Reply(out).Text(uiID);
    }
    // The value in the file on disk, read afresh by a store of its own (made
    // without an own file, so the read takes no lock and notes nothing).
    std::u16string OnDisk(uint32_t uiID) const {
        SysConfigManager reader(u"", u"");
        if (!reader.loadFile(m_Dir.WPath(), u"system_config.cfg")) return u"<unreadable>";
        std::u16string wstrValue = u"<none>";
        (void)reader.GetSysConfig(u"G", U16(NameOf(uiID)), wstrValue);
        return wstrValue;
    }
    // Saves of the file so far (every writer bumps the generation).
    uint64_t Saves() {
        if (!m_Generation.IsOpen()) {
            EXPECT_TRUE(m_Generation.Open(m_Dir.WPath() + u"\\.system_config.cfg.lock"));
        }
        return m_Generation.Current();
    }
    // Calls fn until it is true; false when it never became true (the test
    // then fails instead of hanging).
    static bool Eventually(const std::function<bool()>& fn) {
        for (int i = 0; i < 20000; ++i) {
            if (fn()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Lets other threads run for a moment, so that one that is about to
    // block has blocked (no result depends on how long it takes).
    static void LetOthersRun() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

    TestWorkDir m_Dir;
    LogCapture m_Capture;
    std::vector<Group> m_Initial;
    std::unique_ptr<CSysConfigHandler> m_spHandler;
    OsSaveGeneration m_Generation;
};

// Eight threads, three values each, twelve sets per thread; after every
// answer the thread reads the file afresh and finds its value. A slow flush
// (as on a real disk) lets the sets pile up behind each save.
TEST_F(SysConfigGroupCommitTest, ConcurrentSetsAreOnDiskWhenAnsweredAndShareSaves) {
    constexpr int kSetsPerThread = 12;
    ScopedOsFault slowFlush([](OsOp eOp, const std::u16string& wstrPath) {
        if (eOp == OsOp::Flush && IsOwnFile(wstrPath)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0u;
    });
    const uint64_t uiSavesBefore = Saves();
    std::atomic<int> iNotAnswered{0}, iNotOnDisk{0};
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < kThreads; ++t) {
        vecThreads.emplace_back([&, t] {
            for (int i = 0; i < kSetsPerThread; ++i) {
                const uint32_t uiID = IdOf(t, i % kIdsPerThread);
                const std::string strValue = "t" + std::to_string(t) + "-" + std::to_string(i);
                int32_t iResult = 0;
                if (Set(uiID, strValue, &iResult) != kChanged || iResult != kOk) ++iNotAnswered;
                // Nobody else sets this value, and this thread's next set
                // is not sent yet: the file holds exactly this one.
                if (OnDisk(uiID) != U16(strValue)) ++iNotOnDisk;
            }
        });
    }
    for (std::thread& thread : vecThreads) thread.join();
    EXPECT_EQ(iNotAnswered.load(), 0);
    EXPECT_EQ(iNotOnDisk.load(), 0);

    std::vector<Group> vecExpected = m_Initial;
    for (auto& value : vecExpected[0].vecValues) {
        const int iIndex = std::stoi(value.first.substr(std::string("ORVA_CFG_V").size())) - 100;
        const int iThread = iIndex / kIdsPerThread, iSlot = iIndex % kIdsPerThread;
        // The last set of each slot: the largest i < kSetsPerThread with i % 3 == slot.
        const int iLast = ((kSetsPerThread - 1 - iSlot) / kIdsPerThread) * kIdsPerThread + iSlot;
        value.second = "t" + std::to_string(iThread) + "-" + std::to_string(iLast);
    }
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreText(vecExpected));
    const uint64_t uiSaves = Saves() - uiSavesBefore;
    EXPECT_LE(uiSaves, static_cast<uint64_t>(kThreads * kSetsPerThread / 2))
        << uiSaves << " saves for " << kThreads * kSetsPerThread << " sets";
    EXPECT_TRUE(CcrRecords(m_Capture, u"SysConfigHandler").empty());
}

// A's save is held in its write; B and C set meanwhile (gets see their
// values at once: they never wait for a save). A's save succeeds; the next
// one, which carries B and C, fails: both batches fail, with one save
// failure record; A's value is on disk, theirs are not. A later set saves
// again and writes theirs too (still in the document).
TEST_F(SysConfigGroupCommitTest, AFailedSaveFailsEveryConcurrentBatchItCarried) {
    const uint32_t uiA = IdOf(0, 0), uiB = IdOf(1, 0), uiC = IdOf(2, 0), uiD = IdOf(3, 0);
    Gate firstWriteReached, releaseFirstWrite;
    std::atomic<int> iWrites{0};
    ScopedOsFault disk([&](OsOp eOp, const std::u16string& wstrPath) -> uint32_t {
        if (eOp != OsOp::Write || !IsOwnFile(wstrPath)) return 0;
        const int iWrite = ++iWrites;
        if (iWrite == 1) {
            firstWriteReached.Open();
            releaseFirstWrite.Wait();
        }
        return iWrite == 2 ? 28u : 0u; // ENOSPC for the second save
    });
    // Whatever goes wrong, the held write is let go in the end.
    struct Release {
        Gate& gate;
        ~Release() { gate.Open(); }
    } release{releaseFirstWrite};

    m_Capture.Clear();
    int32_t iA = 0, iB = 0, iC = 0, iResultB = 0, iResultC = 0;
    std::thread threadA([&] { iA = Set(uiA, "a"); });
    firstWriteReached.Wait();
    std::thread threadB([&] { iB = Set(uiB, "b", &iResultB); });
    std::thread threadC([&] { iC = Set(uiC, "c", &iResultC); });
    EXPECT_TRUE(Eventually([&] { return Get(uiB) == u"b" && Get(uiC) == u"c"; }));
    releaseFirstWrite.Open();
    threadA.join();
    threadB.join();
    threadC.join();

    EXPECT_EQ(iA, kChanged);
    EXPECT_EQ(iB, kFail);
    EXPECT_EQ(iC, kFail);
    EXPECT_EQ(iResultB, kOk) << "the command itself worked";
    EXPECT_EQ(iResultC, kOk);
    EXPECT_EQ(iWrites.load(), 2) << "B and C shared the failed save";
    EXPECT_EQ(OnDisk(uiA), u"a");
    EXPECT_EQ(OnDisk(uiB), u"0");
    EXPECT_EQ(OnDisk(uiC), u"0");
    // The records of one failed save, as a save of its own writes them.
    const std::u16string wstrPath = m_Dir.WPath() + u"\\system_config.cfg";
    std::vector<Rec> vecFailures;
    for (const Rec& rec : CcrRecords(m_Capture))
        if (rec.uiLevel == 5) vecFailures.push_back(rec);
    EXPECT_EQ(vecFailures,
              (std::vector<Rec>{{5, u"SaveCfgHelper", u"WriteFile Fail."},
                                {5, u"SaveCfgHelper",
                                 u"SaveCfgHelper::Save. wstrFilePath: " + wstrPath +
                                     u". GetLastError(): 0x1c. dwFileAttribute: 0x80. Return: false"},
                                {5, u"SysConfigManager", u"saveHelper.Save(" + wstrPath + u", 0) fail. Return false."}}));
    const Rec kBatchFailed{2, u"SysConfigHandler", u"<== CSysConfigHandler::CallFunc,nFuncID = 0x2012, iRetCode = 0xe0ff0001"};
    EXPECT_EQ(CcrRecords(m_Capture, u"SysConfigHandler"), (std::vector<Rec>{kBatchFailed, kBatchFailed}));

    EXPECT_EQ(Set(uiD, "d"), kChanged);
    EXPECT_EQ(OnDisk(uiB), u"b");
    EXPECT_EQ(OnDisk(uiC), u"c");
    EXPECT_EQ(OnDisk(uiD), u"d");
}

// An import replaces the whole document and saves it; started while a set's
// save is in its write, it waits for that burst to end (its own save would
// otherwise race the set's rename), and its document is what stays.
TEST_F(SysConfigGroupCommitTest, AnImportWaitsForAConcurrentBurstOfSets) {
    const std::vector<Group> vecImported = {{"G", {{NameOf(IdOf(0, 0)), "imported"}}}};
    std::filesystem::create_directory(m_Dir / "source");
    WriteEncrypted(m_Dir / "source" / "system_config.cfg", ForeignText(vecImported));
    Gate firstWriteReached, releaseFirstWrite;
    std::atomic<int> iWriting{0}, iOverlaps{0}, iWrites{0};
    ScopedOsFault disk([&](OsOp eOp, const std::u16string& wstrPath) -> uint32_t {
        if (eOp == OsOp::Write && IsOwnFile(wstrPath)) {
            if (++iWriting > 1) ++iOverlaps;
            if (++iWrites == 1) {
                firstWriteReached.Open();
                releaseFirstWrite.Wait();
            }
            --iWriting;
        }
        return 0;
    });
    struct Release {
        Gate& gate;
        ~Release() { gate.Open(); }
    } release{releaseFirstWrite};

    int32_t iSet = 0, iImport = 0;
    std::thread setter([&] { iSet = Set(IdOf(1, 0), "set"); });
    firstWriteReached.Wait();
    std::thread importer([&] {
        ORVA_DataHandleWrapper request;
        CreateMsg(request, 0x70010);
        const std::u16string wstrFolder = m_Dir.WPath() + u"\\source";
        ORVA_Msg_PutWString(request.m_hData, 0x7000D, wstrFolder.data(), static_cast<uint32_t>(wstrFolder.size()));
        ORVA_Msg_PutUInt32(request.m_hData, 0x70003, 2);
        iImport = m_spHandler->CallFunc(0x2014, &request, nullptr);
    });
    LetOthersRun();
    releaseFirstWrite.Open();
    setter.join();
    importer.join();
    EXPECT_EQ(iSet, kChanged);
    EXPECT_EQ(iImport, kImported);
    EXPECT_EQ(iOverlaps.load(), 0);
    EXPECT_EQ(ReadDecrypted(LivePath()), StoreText(vecImported));
    EXPECT_EQ(Get(IdOf(0, 0)), u"imported");
}

} // namespace
