// CommandRegistry.h - host interface (2, 21): which interface handles which
// command function ID, and delivery of commands to it.
//
// Functions of CallFunc (input: an ORVA_DataHandleWrapper* holding the
// announcement message, output unused):
//   0x3713  announce: every function ID listed under field 0x2012C is from
//           now on handled by the interface (field 0x207D1 module ID, field
//           0x207D2 interface ID). An ID another interface had announced
//           moves to the new one (the last announcement wins).
//   0x3714  withdraw: every listed ID that this interface holds is removed;
//           IDs held by another interface stay.
// Results: 0x20FF0000 applied; 0xE0FF0001 for a null input, a function ID
// other than these two, or a message whose module ID, interface ID or any
// listed function ID cannot be read (then nothing is applied).
//
// SendCommand delivers one command the way the platform does: it obtains the
// announcing interface through the host, fills a zeroed ORVA_CommandRequest
// (context at 0, command ID at 916, request handle at 968) and a zeroed
// ORVA_CommandReply, calls the host's CallFunc(function ID, &request, &reply)
// and releases the interface.
//
// Thread-safety: every method is safe for concurrent use. m_Mutex guards
// m_Owners: shared by the lookups (SendCommand's on every command), exclusive
// by announcements and withdrawals. It is a leaf lock, released before the
// host or any interface is called.
#ifndef ORVA_COMMAND_REGISTRY_H
#define ORVA_COMMAND_REGISTRY_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "ICommonPluginInterface.h"
#include "IPluginHost.h"
#include "ORVA_Context.h"
#include "ORVA_Msg.h"

class CCommandRegistry final : public ICommonPluginInterface {
public:
    // pHost (not owned) delivers commands; it must outlive the registry.
    explicit CCommandRegistry(IPluginHost* pHost) : m_pHost(pHost) {}
    ~CCommandRegistry() override = default;
    CCommandRegistry(const CCommandRegistry&) = delete;
    CCommandRegistry& operator=(const CCommandRegistry&) = delete;

    uint32_t GetModuleID() override;                 // 2
    uint32_t GetInterfaceID() override;              // 21
    void GetVersion(uint32_t* puiVersion) override;  // the host's version
    [[nodiscard]] int32_t CallFunc(uint32_t nFuncID, void* pInput, void* pOutput) override;

    // Sends command nFuncID with the caller's context and request message
    // (borrowed: the caller keeps and destroys hRequest) to the interface
    // that announced nFuncID. Returns that interface's result;
    // 0xE0FF000D when nobody announced nFuncID (nothing is called);
    // 0xE0FF0010 when the host does not hand out the announcing interface.
    // The reply record's message goes to *phReply (ownership to the caller,
    // who destroys it; REQUIRES *phReply empty) whatever the result, and its
    // name ID to *puiReplyNameID; both may be null, a reply message then
    // being destroyed here. When nothing was called *phReply is empty and
    // *puiReplyNameID is 0.
    [[nodiscard]] int32_t SendCommand(uint32_t nFuncID, const ORVA_Context& context, MsgDataHandle hRequest,
                        MsgDataHandle* phReply, uint32_t* puiReplyNameID = nullptr);

    // The function IDs ullKey holds, ascending.
    std::vector<uint32_t> AnnouncedFunctions(uint64_t ullKey) const;
    // true and *pullKey = the interface that holds nFuncID; false when none.
    [[nodiscard]] bool FindOwner(uint32_t nFuncID, uint64_t* pullKey) const;
    // Number of function IDs held by any interface.
    size_t Count() const;

private:
    [[nodiscard]] int32_t Apply(uint32_t nFuncID, MsgDataHandle hMessage);

    IPluginHost* const m_pHost;              // constant after construction

    mutable std::shared_mutex m_Mutex;
    std::map<uint32_t, uint64_t> m_Owners;   // function ID -> interface key; guarded by m_Mutex
};

#endif // ORVA_COMMAND_REGISTRY_H
