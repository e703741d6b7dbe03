// PluginSession.h - the real plug-in running inside the host framework for
// one run of the tool.
//
// Open loads libcoreConfigRepository.so into a CPluginHost and runs the
// host's start sequence (Initialize, PostInitialize, the manager
// registration); requests then take the platform's own road: host commands
// through the command registry to interface 52, notifications through
// Plugin_Interface_OnNotify. Configuration-changed events collect in the
// host's event queue until TakeEvents.
//
// REQUIRES: the current directory is the working folder before Open (the
// plug-in reads its files from there). One thread; not copyable.
#ifndef CFGREPO_PLUGIN_SESSION_H
#define CFGREPO_PLUGIN_SESSION_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HostEvent.h"
#include "ORVA_DataHandleWrapper.h"
#include "PluginHost.h"
#include "PluginLifecycleReport.h"
#include "model/CConfigBatchCommands.h"

namespace cfgrepo {

// A batch decoded from a message; keeps the message alive, as the commands
// may share data with it.
class CDecodedBatch {
public:
    // Takes ownership of hMessage (which may be empty: an empty batch).
    explicit CDecodedBatch(MsgDataHandle hMessage);
    CDecodedBatch(const CDecodedBatch&) = delete;
    CDecodedBatch& operator=(const CDecodedBatch&) = delete;

    const CConfigBatchCommands& Batch() const { return *m_upBatch; }

private:
    ORVA_DataHandleWrapper m_Message;
    std::unique_ptr<CConfigBatchCommands> m_upBatch;
};

class CPluginSession {
public:
    CPluginSession() = default;
    // Stops the plug-in when it still runs and unloads it.
    ~CPluginSession() = default;
    CPluginSession(const CPluginSession&) = delete;
    CPluginSession& operator=(const CPluginSession&) = delete;

    // Loads the library and starts it. ORVA_S_OK when it is initialised and
    // its commands are announced (a failed manager registration is only
    // recorded: StartReport); otherwise the failing step's code with
    // strError naming the step. On a load failure ORVA_E_FAIL and the
    // loader's reason.
    [[nodiscard]] int32_t Open(const std::string& strPluginPath, std::string& strError);
    // The host's shut-down sequence; the first negative step result or
    // ORVA_S_OK. The library stays loaded (Open again starts it anew only
    // after Unload).
    [[nodiscard]] int32_t Stop(PluginLifecycleReport* pReport);
    // Stop (when needed) and close the library.
    void Unload() { m_Host.UnloadPlugin(); }

    const PluginLifecycleReport& StartReport() const { return m_StartReport; }
    CPluginHost& Host() { return m_Host; }

    // Sends the batch as host command nFuncID (0x2011 read, 0x2012 change)
    // and decodes the reply. upReply is always set, also on failure: the
    // empty batch when nothing came back or the batch could not be encoded.
    // Returns the command's result.
    // With pContext the batch carries that context record (the scan option
    // domain chooses its level by it); otherwise a zeroed one.
    [[nodiscard]] int32_t SendBatch(uint32_t nFuncID, const CConfigBatchCommands& batch,
                                    std::unique_ptr<CDecodedBatch>& upReply, const ORVA_Context* pContext = nullptr);
    // A record request (0x2003 remove a product's options, 0x200E remove a
    // context's) to the plug-in's interface uiInterfaceID, obtained through
    // the host, with the context record itself as the input. Returns the
    // handler's result; ORVA_E_INTERFACE_NOT_OBTAINABLE when the plug-in
    // does not hand the interface out. (The repository's host command of the
    // same ID broadcasts to every registered manager and takes 0x200E only
    // for context IDs beginning with "00000003".)
    [[nodiscard]] int32_t SendRecord(uint32_t uiInterfaceID, uint32_t nFuncID, const ORVA_Context& context);
    // Import (0x2014) or export (0x2015) of the managers into / from a folder
    // (a platform path). Returns the repository's result; the message
    // library's failure code when the request could not be built (nothing
    // is sent then).
    // iMode is the import mode (0 replace, 1 merge), iScope the export scope
    // (0 all, 1 product, 2 context; 1 and 2 also send pContext).
    [[nodiscard]] int32_t SendTransfer(uint32_t nFuncID, const std::u16string& wstrFolder,
                                       const std::vector<uint32_t>& vecManagers, int32_t iModeOrScope = 0,
                                       const ORVA_Context* pContext = nullptr);
    // Notification 0x1014: component (iClass, iAUID) was updated to
    // wstrVersion. Returns the plug-in's result, or the message library's
    // failure code when the notification could not be built (not sent).
    [[nodiscard]] int32_t NotifyComponentUpdated(int32_t iClass, int32_t iAUID, const std::u16string& wstrVersion);
    // The readiness query (0x21600001) of the plug-in's interface
    // uiInterfaceID, through the host; ORVA_E_INTERFACE_NOT_OBTAINABLE when
    // the plug-in does not hand it out.
    [[nodiscard]] int32_t QueryReady(uint32_t uiInterfaceID);
    // Whether the plug-in hands out its interface uiInterfaceID.
    bool HasInterface(uint32_t uiInterfaceID);

    // The events posted so far, oldest first; the queue is emptied.
    std::vector<std::unique_ptr<CHostEvent>> TakeEvents();

private:
    CPluginHost m_Host;
    PluginLifecycleReport m_StartReport;
};

} // namespace cfgrepo

#endif // CFGREPO_PLUGIN_SESSION_H
