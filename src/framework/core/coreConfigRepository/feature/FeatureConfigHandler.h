// FeatureConfigHandler.h - the feature domain (interface 55).
//
// CFeatureConfigHandler owns the process's long-lived FeatureConfigManager
// on the working folder ("product_fs.cfg", "feature_component_mapping.cfg",
// "component_info.cfg") and answers:
//   0x2003                  remove the feature status of the product of the
//                           input context record (ORVA_Context, read only;
//                           output required, not written): the store's code.
//                           Nothing is saved: the file loses the product at
//                           the store's next save.
//   0x2011, 0x2012, 0x2013  a command batch (input: batch message, required;
//                           output: the batch with each command's result,
//                           optional). 0x20160004 when a command other than a
//                           get succeeded, else 0x20FF0000; 0xE0FF0007 when
//                           the batch cannot be allocated; 0xE0FF0001 when
//                           the save after the batch failed. The batch ends
//                           with the store's saveFile when a command of type
//                           1, 2, 3 or 5 ran, whatever its result.
//   0x2014                  import (input and output required): the store's
//                           ImportFeatureConfig code.
//   0x2015                  export (input and output required): the store's
//                           ExportFeatureConfig code.
//   0x206A                  the product class (output: int32_t*, required):
//                           the class is stored there; 0x20FF0000 for a
//                           class, 0xE0FF0001 with a level 5 record for 0.
//   0x21600001              readiness: 0x20160001 when the feature status and
//                           the mapping both loaded at construction, else
//                           0xE0160002.
//   anything else           0xE016000E.
// A missing required input or output, or a missing store, answers
// 0xE0FF0001 (0x206A without a store stores 0).
//
// A batch is applied command by command (ascending configuration ID) without
// rollback: commands that succeeded before a failing one stay applied and
// are saved.
//
// Threads and locks: CallFunc may run on several host threads at once. A
// batch that may write (any command but a get, or a get on the mapping),
// an import, an export and a removal (0x2003) first take the
// cross-process locks of the store's three files (FeatureConfigManager::
// OwnLockPaths, in that order; a lock that cannot be taken fails the
// request with 0xE0FF0001, for import and export 0xE0160004, and the record
// "can not lock <path>, errno = N") and reload what another writer replaced
// (RefreshOwnFiles), and hold the locks to their end; a batch of reads
// only refreshes, without waiting for the locks. So such requests run
// one at a time, in this process and across processes, and no writer's
// acknowledged change is overwritten. Inside them every store operation
// takes the store's locks (mapping lock before feature status lock) and the
// component information lock by itself. m_pStore is constant between construction and
// destruction; destruction must not overlap a running CallFunc.
//
// The folder is the process's working folder when the first handler of the
// process is constructed; later handlers reuse it (while it could not be
// read, each construction tries again).
#ifndef ORVA_FEATURE_CONFIG_HANDLER_H
#define ORVA_FEATURE_CONFIG_HANDLER_H

#include <cstdint>
#include <memory>
#include <string>

#include "ICommonPluginInterface.h"

class FeatureConfigManager;

// The host's product class query on interface 55.
constexpr uint32_t ID_MSG_PRODUCT_COMMAND_QUERY_PRODUCT_CLASS = 0x206A;

class CFeatureConfigHandler : public ICommonPluginInterface {
public:
    // Creates the store on the process's folder (the store loads its three
    // files); the handler exists whether or not the loads succeeded (no
    // store at all only when it could not be allocated). Never throws.
    CFeatureConfigHandler();
    // Destroys the store (nothing is saved: every change was saved by the
    // request that made it).
    ~CFeatureConfigHandler() override;
    CFeatureConfigHandler(const CFeatureConfigHandler&) = delete;
    CFeatureConfigHandler& operator=(const CFeatureConfigHandler&) = delete;

    uint32_t GetModuleID() override;                 // 5
    uint32_t GetInterfaceID() override;              // 55
    void GetVersion(uint32_t* puiVersion) override;  // 6, 6, 6743

    // See the table above. The caller keeps input and output. Never throws.
    [[nodiscard]] int32_t CallFunc(uint32_t nFuncID, void* pInput, void* pOutput) override;

    // The store; null only when it could not be allocated. For tests.
    FeatureConfigManager* Store() const { return m_pStore.get(); }

    // The folder the handlers of the process use: the working folder, read
    // at the first call that finds it still empty.
    static std::u16string WorkFolder();
    // For tests of the impl library only: the next WorkFolder() reads the
    // working folder again. REQUIRES: no handler is being constructed.
    static void ResetWorkFolderForTest();

private:
    [[nodiscard]] int32_t RemoveProduct(const void* pInput, const void* pOutput);
    [[nodiscard]] int32_t ApplyBatch(void* pInput, void* pOutput);
    [[nodiscard]] int32_t QueryProductClass(void* pOutput);
    [[nodiscard]] int32_t QueryReadiness();

    // Owned; null only when it could not be allocated. Constant after
    // construction; its content is guarded by the store's own locks.
    std::unique_ptr<FeatureConfigManager> m_pStore;
};

#endif // ORVA_FEATURE_CONFIG_HANDLER_H
