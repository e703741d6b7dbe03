// ConfigCommandHandler.h - the command dispatch handler (interface 52): takes
// the host's command requests for the configuration functions, checks them
// and hands them to the repository core.
//
// Requests arrive as the host's request record (ORVA_CommandRequest) with a
// reply record (ORVA_CommandReply). Record-level functions (0x2003, 0x200D,
// 0x200E) pass both records on unread; message-level functions (0x2011 to
// 0x2015) pass the request message and an empty reply message, each in an
// ORVA_DataHandleWrapper, and copy the reply message into the reply record.
//
// State: the repository pointer, constant after construction and not owned
// (the plug-in destroys the repository before this handler and must not
// overlap that with a running call). Concurrent calls are safe as far as the
// repository's are. The request record and its message belong to the caller
// for the call; the message written into the reply belongs to the caller
// afterwards.
#ifndef ORVA_CONFIG_COMMAND_HANDLER_H
#define ORVA_CONFIG_COMMAND_HANDLER_H

#include <cstdint>

#include "ICommonPluginInterface.h"
#include "ORVA_Context.h"

class CConfigRepository;

class ConfigCommandHandler : public ICommonPluginInterface {
public:
    explicit ConfigCommandHandler(CConfigRepository* pRepository);
    ~ConfigCommandHandler() override;
    ConfigCommandHandler(const ConfigCommandHandler&) = delete;
    ConfigCommandHandler& operator=(const ConfigCommandHandler&) = delete;

    uint32_t GetModuleID() override;                  // 5
    uint32_t GetInterfaceID() override;               // 52
    void GetVersion(uint32_t* puiVersion) override;   // 6, 6, 6743

    // pInput: ORVA_CommandRequest*, pOutput: ORVA_CommandReply*, both
    // required. 0x2003 forwards the records; 0x200D / 0x200E first require a
    // context ID beginning "00000003" (else 0xE0160010 and a level 5
    // record); 0x2011 to 0x2015 forward the message. Returns the
    // repository's result; 0xE0FF0001 for another function ID or a null
    // record. Never throws.
    [[nodiscard]] int32_t CallFunc(uint32_t nFuncID, void* pInput, void* pOutput) override;

    // slot 5: the repository's CallFunc(request's command ID, pRequest,
    // pReply), records passed on as they are. 0x20FF0000 without doing
    // anything when there is no repository; 0xE0FF0001 when the command ID
    // is not a record-level function (0x2003, 0x200D, 0x200E), because the
    // repository would read the records as message wrappers otherwise.
    [[nodiscard]] virtual int32_t ForwardRequestRecord(ORVA_CommandRequest* pRequest, ORVA_CommandReply* pReply);

    // slot 6: the repository's CallFunc(request's command ID, wrapper sharing
    // the request message, wrapper of a new empty message); then the reply
    // record gets the reply message's name ID and a handle on it that no
    // other handle shares (the output's own when nothing else holds the
    // message, else a duplicate), whatever the result (name ID 0 and an
    // empty handle when the reply message is gone or cannot be copied). An empty request handle is forwarded empty
    // (the repository rejects it by name). Without calling the repository,
    // reply untouched: 0x20FF0000 when there is no repository; 0xE0FF0001
    // when the command ID is not a message-level function (0x2011 to 0x2015)
    // or the request handle is neither empty nor a live message; 0xE0190016
    // when the request cannot be shared or the reply message cannot be
    // created.
    [[nodiscard]] virtual int32_t ForwardRequestMessage(ORVA_CommandRequest* pRequest, ORVA_CommandReply* pReply);

private:
    CConfigRepository* const m_pRepository;
};

#endif // ORVA_CONFIG_COMMAND_HANDLER_H
