// Two long-lived feature stores on one folder (two plug-in instances, or the
// plug-in and a sibling module's export, in real use): each one's saves are
// seen by the other's refresh before it writes, so no acknowledged change
// of either is overwritten; and a feature request waits for the files'
// cross-process locks.
#include "feature/FeatureConfigManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "LogCapture.h"
#include "LogRecord.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "OsFileLock.h"
#include "SysHandlersTestSupport.h"
#include "TestWorkDir.h"
#include "feature/ComponentInfoManager.h"
#include "feature/FeatureConfigHandler.h"
#include "feature/ProductStatusMessage.h"
#include "model/CConfigBatchCommands.h"
#include "model/ConfigModelIDs.h"
#include "module/ConfigRepositoryIds.h"
#include "store/StoreFile.h"

namespace {

using sysh_test::ReadDecrypted;
using sysh_test::WriteEncrypted;

constexpr int32_t kOk = 0x20FF0000;

void SetStatus(FeatureConfigManager& store, const std::u16string& wstrProduct, int32_t iFeature, int32_t iStatus) {
    ORVA_DataHandleWrapper input, output;
    ASSERT_EQ(ORVA_Msg_CreateDataHandle(0, &input.m_hData), 0);
    ASSERT_EQ(ORVA_Msg_CreateDataHandle(0, &output.m_hData), 0);
    ASSERT_GE(WriteProductStatusMessage(input, ProductFS{wstrProduct, {{iFeature, iStatus}}}), 0);
    ASSERT_EQ(store.EditProductStatus(wstrProduct, input, output), kOk);
}

std::u16string MappingDocument(const std::string& strProduct) {
    const std::string str = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<meta>\n\t<product id=\"" + strProduct +
                            "\">\n\t\t<feature id=\"7\" customized=\"true\">\n\t\t</feature>\n\t</product>\n</meta>\n";
    return std::u16string(str.begin(), str.end());
}

class FeatureFreshnessTest : public ::testing::Test {
protected:
    FeatureFreshnessTest() {
        m_Capture.SetLevel(LOG_MODULE_CCR, 3);
        WriteEncrypted(m_Dir / "product_fs.cfg",
                       "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<ProductFeatureStatus><Product id=\"c20t1\">"
                       "<Feature id=\"1\" status=\"0\" /></Product></ProductFeatureStatus>");
        WriteEncrypted(m_Dir / "feature_component_mapping.cfg",
                       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<meta>\n</meta>\n");
    }
    std::vector<std::u16string> ProductIDs(const FeatureConfigManager& store) {
        std::vector<std::u16string> vec;
        for (const ProductFS& product : store.ProductsCopy()) vec.push_back(product.wstrProductID);
        return vec;
    }

    TestWorkDir m_Dir;
    LogCapture m_Capture;
};

TEST_F(FeatureFreshnessTest, EachStoreSeesTheOthersSavesBeforeItWrites) {
    FeatureConfigManager first(m_Dir.WPath());
    FeatureConfigManager second(m_Dir.WPath());
    EXPECT_EQ(first.RefreshOwnFiles(), 0u);

    // Product feature status: the first adds P1 and saves; the second
    // reloads, adds P2 and saves: the file holds both.
    SetStatus(first, u"P1", 3, 2);
    ASSERT_TRUE(first.saveFile(m_Dir.WPath()));
    EXPECT_EQ(second.RefreshOwnFiles(), 1u);
    SetStatus(second, u"P2", 4, 0);
    ASSERT_TRUE(second.saveFile(m_Dir.WPath()));
    EXPECT_EQ(first.RefreshOwnFiles(), 1u);
    const std::vector<std::u16string> vecBoth{u"c20t1", u"P1", u"P2"};
    EXPECT_EQ(ProductIDs(first), vecBoth);
    FeatureConfigManager restarted(m_Dir.WPath());
    EXPECT_EQ(ProductIDs(restarted), vecBoth);
    EXPECT_EQ(second.RefreshOwnFiles(), 0u) << "its own save is the version it holds";

    // The mapping: another store's update replaces what a refresh holds
    // (not merged into it), so a product the other writer dropped does not
    // come back.
    ORVA_DataHandleWrapper input, output;
    ASSERT_EQ(ORVA_Msg_CreateDataHandle(0, &input.m_hData), 0);
    ASSERT_EQ(ORVA_Msg_CreateDataHandle(0, &output.m_hData), 0);
    const std::u16string wstrDoc = MappingDocument("M1");
    ASSERT_GE(ORVA_Msg_PutWString(input.m_hData, kFieldFeatureMappingDocument, wstrDoc.data(),
                                  static_cast<uint32_t>(wstrDoc.size())),
              0);
    ASSERT_EQ(first.UpdateMappingFromDocument(input, output), kOk);
    EXPECT_EQ(second.RefreshOwnFiles(), 1u);
    ASSERT_EQ(second.MappingCopy().size(), 1u);
    EXPECT_EQ(second.MappingCopy()[0].wstrProductID, u"M1");
    EXPECT_EQ(second.MappingTextCopy(), first.MappingTextCopy());

    // Component information written by a short-lived store that does not
    // bump the generation (a sibling module's export): seen by the file's
    // identity.
    ComponentInfoManager exporter(m_Dir.WPath());
    ComponentInfo record;
    record.bInstalled = true;
    record.auKlass = 3;
    ASSERT_EQ(exporter.SetComponents(0, {record}), kOk);
    ASSERT_TRUE(exporter.saveFile(m_Dir.WPath(), true, false));
    EXPECT_EQ(first.RefreshOwnFiles(), 1u);
    ComponentInfoList list;
    ASSERT_EQ(first.ComponentInfo()->GetComponents(0, list), kOk);
    EXPECT_EQ(list, ComponentInfoList{record});
    size_t uiReloads = 0;
    for (const CapturedLogRecord& record : m_Capture.Records())
        if (record.wstrText == u"component_info.cfg was replaced by another writer, reloading.") ++uiReloads;
    EXPECT_EQ(uiReloads, 1u);
}

TEST_F(FeatureFreshnessTest, AFeatureRequestWaitsForTheFilesLocks) {
    // The handler's folder is the working folder, which is m_Dir.
    CFeatureConfigHandler::ResetWorkFolderForTest();
    CFeatureConfigHandler handler;
    FeatureConfigManager probe(m_Dir.WPath());
    const std::vector<std::u16string> vecLocks = probe.OwnLockPaths();
    const std::vector<std::u16string> vecExpected{
        StoreFile::LockPath(StoreFile::BuildPath(m_Dir.WPath(), u"product_fs.cfg")),
        StoreFile::LockPath(StoreFile::BuildPath(m_Dir.WPath(), u"feature_component_mapping.cfg")),
        StoreFile::LockPath(StoreFile::BuildPath(m_Dir.WPath(), u"component_info.cfg"))};
    EXPECT_EQ(vecLocks, vecExpected);

    std::filesystem::create_directory(m_Dir / "out");
    const std::u16string wstrOut = m_Dir.WPath() + u"\\out";
    ORVA_DataHandleWrapper request, output;
    ASSERT_EQ(ORVA_Msg_CreateDataHandle(ID_DATA_CONFIG_PARAM_EXPORT, &request.m_hData), 0);
    ASSERT_EQ(ORVA_Msg_CreateDataHandle(0, &output.m_hData), 0);
    ASSERT_GE(ORVA_Msg_PutWString(request.m_hData, ID_DATA_CONFIG_FOLDER_PATH, wstrOut.data(),
                                  static_cast<uint32_t>(wstrOut.size())),
              0);
    // Another writer is mid-save of the mapping: the export (which must not
    // write a mapping older than that save) waits for its lock.
    for (const std::u16string& wstrLock : vecLocks) {
        SCOPED_TRACE(std::string(wstrLock.begin(), wstrLock.end()));
        OsFileLock other;
        ASSERT_TRUE(other.Lock(wstrLock));
        std::atomic<bool> bDone{false};
        int32_t iResult = 0;
        std::thread exporter([&] {
            iResult = handler.CallFunc(ORVA_FUNC_EXPORT, &request, &output);
            bDone = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(bDone) << "the export ran while another writer held the lock";
        other.Unlock();
        exporter.join();
        EXPECT_TRUE(bDone);
        EXPECT_EQ(iResult, 0x20160002);
    }

    // A batch of reads does not wait: a get of a product status and of a
    // component list answer while another writer holds every lock; a batch
    // with a change waits.
    OsFileLock locks[3];
    for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(locks[i].Lock(vecLocks[i]));
    auto batchOf = [](int32_t iType, uint32_t uiConfigID, ORVA_DataHandleWrapper& message) {
        CConfigBatchCommands batch(7);
        ORVA_DataHandleWrapper value;
        ASSERT_EQ(ORVA_Msg_CreateDataHandle(0, &value.m_hData), 0);
        ASSERT_EQ(batch.AddComplexCommand(iType, uiConfigID, value), kOk);
        ASSERT_EQ(batch.Encode(message), kOk);
    };
    ORVA_DataHandleWrapper reads, reply;
    batchOf(CFG_CMD_GET, 0x01F70001, reads);
    EXPECT_EQ(handler.CallFunc(0x2011, &reads, &reply), kOk);
    ORVA_DataHandleWrapper change, changeReply;
    batchOf(CFG_CMD_REMOVE, 0x01F70001, change);
    std::atomic<bool> bChanged{false};
    std::thread changer([&] {
        (void)handler.CallFunc(0x2012, &change, &changeReply); // its result is not the point here
        bChanged = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(bChanged) << "a batch with a change ran while another writer held the locks";
    for (OsFileLock& lock : locks) lock.Unlock();
    changer.join();
    EXPECT_TRUE(bChanged);
    CFeatureConfigHandler::ResetWorkFolderForTest();
}

} // namespace
