// ConfigHelper.h - the client through which the plug-in reads and changes
// system configuration values by configuration ID, the way an outside caller
// would: one batch for manager 2, sent through the host to the plug-in's own
// repository core (5, 51), so that the change is routed, applied, saved and
// announced like any other.
//
// Use: construct, queue sets and gets (each with the caller's variables for
// the outcome), Submit once, destroy. After a Submit whose host call did not
// fail, every request's result variable holds its command's outcome (the
// command's failure code, or the getter's success code) and every get's
// output variable the value read. The caller's variables must live until
// Submit has returned; null result variables are allowed and never written.
//
// Function ID: 0x2011 while only gets are queued (no change event can
// follow), 0x2012 once a set is queued.
//
// The batch keeps one command per configuration ID (the first queued); later
// requests for the same ID receive that command's outcome.
//
// Writes no log records; callers report. Not thread-safe: a helper belongs to
// one thread. Submit holds no lock of its own while the host call runs.
#ifndef ORVA_CONFIG_HELPER_H
#define ORVA_CONFIG_HELPER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ORVA_DataHandleWrapper.h"

class CConfigBatchCommands;
class IPluginHost;

class ConfigHelper {
public:
    // Creates the batch for manager 2 and takes the host pointer current now
    // (PluginGlobals). *piCreateResult (when not null): 0x20FF0000, or
    // 0xE0190016 when the batch could not be created.
    explicit ConfigHelper(int32_t* piCreateResult);
    // As above with an explicit host (not owned; may be null).
    ConfigHelper(IPluginHost* pHost, int32_t* piCreateResult);
    ~ConfigHelper();
    ConfigHelper(const ConfigHelper&) = delete;
    ConfigHelper& operator=(const ConfigHelper&) = delete;

    // Queue a set of a wide-text value (CFG_VALUE_WSTR) or a complex value
    // (CFG_VALUE_COMPLEX, a copy of value's message). 0x20FF0000 and the
    // helper is no longer read-only; 0xE0190016 without a batch; the batch's
    // own code (0xE0FF0007) when the command cannot be added - nothing is
    // queued then.
    [[nodiscard]] int32_t SetConfig(uint32_t uiConfigID, const std::u16string& wstrValue, int32_t* piResult);
    [[nodiscard]] int32_t SetConfig(uint32_t uiConfigID, const ORVA_DataHandleWrapper& value, int32_t* piResult);

    // Queue a get into *pOut, whose current content is the command's initial
    // value (and whose type is the type asked for). 0x20FF0000;
    // 0xE0190016 without a batch; 0xE0FF0007 for a null pOut, a batch
    // without content or a command that cannot be allocated. For the complex
    // form *pOut must hold a message (the reply's message is read into it).
    [[nodiscard]] int32_t GetConfig(uint32_t uiConfigID, bool* pOut, int32_t* piResult);
    [[nodiscard]] int32_t GetConfig(uint32_t uiConfigID, char* pOut, int32_t* piResult);  // 8-bit signed
    [[nodiscard]] int32_t GetConfig(uint32_t uiConfigID, int16_t* pOut, int32_t* piResult);
    [[nodiscard]] int32_t GetConfig(uint32_t uiConfigID, int32_t* pOut, int32_t* piResult);
    [[nodiscard]] int32_t GetConfig(uint32_t uiConfigID, int64_t* pOut, int32_t* piResult);
    [[nodiscard]] int32_t GetConfig(uint32_t uiConfigID, uint8_t* pOut, int32_t* piResult);
    [[nodiscard]] int32_t GetConfig(uint32_t uiConfigID, uint16_t* pOut, int32_t* piResult);
    [[nodiscard]] int32_t GetConfig(uint32_t uiConfigID, uint32_t* pOut, int32_t* piResult);
    [[nodiscard]] int32_t GetConfig(uint32_t uiConfigID, uint64_t* pOut, int32_t* piResult);
    [[nodiscard]] int32_t GetConfig(uint32_t uiConfigID, std::u16string* pOut, int32_t* piResult);
    [[nodiscard]] int32_t GetConfig(uint32_t uiConfigID, ORVA_DataHandleWrapper* pOut, int32_t* piResult);

    // Sends the batch (0x2011 or 0x2012) and distributes the reply.
    // 0x20FF0000 once a reply was distributed (the single results are in the
    // result variables); 0xE0190016 without a batch; the encoder's code when
    // the batch cannot be encoded (nothing sent); 0xE0FF000D without host or
    // repository interface; the repository's or the handler's negative code
    // (no variable written). May be called again: the same batch goes out.
    [[nodiscard]] int32_t Submit();

    // true until the first set is queued.
    [[nodiscard]] bool IsReadOnly() const { return m_bReadOnly; }
    // Requests queued so far.
    size_t RequestCount() const { return m_Requests.size(); }

private:
    struct Request {
        uint32_t uiConfigID;
        int32_t iCommandType;  // CFG_CMD_SET or CFG_CMD_GET
        int32_t iValueKind;    // value type code 1..11
        int32_t* piResult;     // caller's; may be null
        void* pOutput;         // caller's variable of iValueKind's type (gets only)
    };

    template <typename T, typename Setter>
    [[nodiscard]] int32_t QueueGet(uint32_t uiConfigID, int32_t iValueKind, T* pOut, int32_t* piResult, Setter setter);
    [[nodiscard]] int32_t QueueSet(uint32_t uiConfigID, int32_t iValueKind, int32_t* piResult, int32_t iAddResult);
    // Fills one request's variables from the reply's batch.
    static void Distribute(const Request& request, const CConfigBatchCommands& reply);

    std::vector<Request> m_Requests;                // in queue order
    IPluginHost* const m_pHost;                     // not owned; constant
    std::unique_ptr<CConfigBatchCommands> m_spBatch; // null when its creation failed
    bool m_bReadOnly = true;
};

#endif // ORVA_CONFIG_HELPER_H
