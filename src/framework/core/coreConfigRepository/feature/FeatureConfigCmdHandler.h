// FeatureConfigCmdHandler.h - executes configuration commands against the
// feature store.
//
// One handler lives for one batch, on the thread that runs the batch, and
// carries a copy of the batch's context record; its product ID names the
// product of the feature status commands.
//
// Every command (slots 1 to 5) runs the same way: a fresh input message
// receives the command's complex value (a command without one gives an empty
// input), the store operation chosen by configuration ID and command type
// reads the input and writes into a fresh output message, and the output is
// put back into the command with SetComplex, also when nothing was written
// (the reply then carries an empty message). Slots 1, 2, 3 and 5 set the
// changed flag whatever the command's result, so the batch ends with the
// store's save; a get (slot 4) never does.
//
// Dispatch (command type -> store operation; P = the context's product ID):
//   0x01F70001 product feature status of P
//     1  EditProductStatus(P)
//     2  EditProductIDInProductStatus when the input holds both 0x20649 and
//        0x20641, else EditProductStatus(P)
//     3  RemoveProductStatus(P)
//     4  GetProductStatus(P)
//     5  0xE0FF0001;  other  0xE0160009
//   0x01E70001 component information lists (0xE0FF0001 for 2 and 4 when the
//              store has no component information store)
//     2  list (0x10098 of the input) stored under the components ID
//        (element 0x70017, 0 when absent) and written back; 0xE0FF0007,
//        nothing stored, when the input holds no list or one whose count
//        differs from the records it carries
//     4  the list of the components ID written into the output;
//        0xE01E0001 and an empty output when there is no such list
//     3  0xE0FF0001;  1, 5, 6, other  0xE0160009
//   0x01F70002 feature-component mapping
//     4  with element 0x70013: UpdateMappingFromDocument; else the
//        component list of the input (none: empty) is matched into the
//        mapping and the mapping is written into the output
//     1, 2, 3, 5  0xE0FF0001;  6, other  0xE0160009
//   any other configuration ID  0xE0FF0001
// Slot 6 has no effect and answers 0x20FF0000.
//
// Locks: the handler takes none of its own; every store operation takes the
// store's locks (and the component information lock) by itself, so the
// handler holds no lock between two commands. No operation throws; out of
// memory answers 0xE0190016.
#ifndef ORVA_FEATURE_CONFIG_CMD_HANDLER_H
#define ORVA_FEATURE_CONFIG_CMD_HANDLER_H

#include <cstdint>
#include <string>

#include "ORVA_Context.h"
#include "ORVA_DataHandleWrapper.h"
#include "model/IConfigCommandHandler.h"

class FeatureConfigManager;

// Configuration IDs of the feature domain.
constexpr uint32_t ORVA_CFG_ID_COMPONENT_INFO = 0x01E70001;  // component information lists
constexpr uint32_t ORVA_CFG_ID_PRODUCT_FS = 0x01F70001;      // product feature status
constexpr uint32_t ORVA_CFG_ID_FEATURE_MAPPING = 0x01F70002; // feature-component mapping

// The components ID of a component information command's input (signed
// 32-bit; 0 when absent). The other elements the dispatch looks at are the
// store's: kFieldFeatureMappingDocument (FeatureConfigManager.h) and the
// rename fields (ProductStatusMessage.h).
constexpr uint32_t kFieldComponentsID = 0x70017;

class CFeatureConfigCmdHandler : public IConfigCommandHandler {
public:
    // pStore: the handler object's store, not owned; it must outlive this
    // handler. context is copied. REQUIRES: pStore != nullptr.
    CFeatureConfigCmdHandler(FeatureConfigManager* pStore, const ORVA_Context& context);
    ~CFeatureConfigCmdHandler() override;

    // Slots 1 to 5: the dispatch above; 0xE0FF0001 for a null command (the
    // changed flag is then left alone).
    [[nodiscard]] int32_t HandleAdd(IConfigCommand* pCommand) override;
    [[nodiscard]] int32_t HandleSet(IConfigCommand* pCommand) override;
    [[nodiscard]] int32_t HandleRemove(IConfigCommand* pCommand) override;
    [[nodiscard]] int32_t HandleGet(IConfigCommand* pCommand) override;
    [[nodiscard]] int32_t HandleType5(IConfigCommand* pCommand) override;
    // Slot 6: no effect, 0x20FF0000.
    [[nodiscard]] int32_t HandleType6(IConfigCommand* pCommand) override;

    // true once slot 1, 2, 3 or 5 ran a command; the batch then ends with
    // the store's save.
    [[nodiscard]] bool IsChanged() const { return m_bChanged; }
    // The product the feature status commands address.
    const std::u16string& ProductID() const { return m_wstrProductID; }
    // A record's product ID: up to its terminator or the end of its field
    // (a record without terminator is never read beyond it).
    static std::u16string ProductIdOf(const ORVA_Context& context);

private:
    // Steps shared by slots 1 to 5: messages, dispatch, reply.
    [[nodiscard]] int32_t RunCommand(IConfigCommand* pCommand);
    [[nodiscard]] int32_t Dispatch(uint32_t uiConfigID, int32_t iCommandType, ORVA_DataHandleWrapper& input,
                                   ORVA_DataHandleWrapper& output);
    [[nodiscard]] int32_t DispatchProductStatus(int32_t iCommandType, ORVA_DataHandleWrapper& input,
                                                ORVA_DataHandleWrapper& output);
    [[nodiscard]] int32_t DispatchComponentInfo(int32_t iCommandType, ORVA_DataHandleWrapper& input,
                                                ORVA_DataHandleWrapper& output);
    [[nodiscard]] int32_t DispatchMapping(int32_t iCommandType, ORVA_DataHandleWrapper& input,
                                          ORVA_DataHandleWrapper& output);

    FeatureConfigManager* const m_pStore; // not owned; constant
    const ORVA_Context m_Context;         // the batch's record; constant
    const std::u16string m_wstrProductID; // from m_Context; constant
    bool m_bChanged = false;              // this thread only
};

#endif // ORVA_FEATURE_CONFIG_CMD_HANDLER_H
