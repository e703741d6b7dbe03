// CConfigBatchCommands.cpp - the handle object of a command batch.
#include "model/CConfigBatchCommands.h"

#include <new>

#include "model/CConfigCommand.h"
#include "OrvaResult.h"

namespace {

// Holds a batch of configuration commands, found by configuration ID, behind a shared
// implementation object. A batch starts from a manager ID or from a message handle, is filled
// through the Add methods, and is then run against a handler or encoded. If memory ran out during
// construction there is no implementation: the adding, running and encoding methods then return
// ORVA_E_REFUSED, and the getters fall back to 0, an empty pointer or the static empty objects
// here.
const CConfigBatchCommands::CommandMap& EmptyCommands() {
    static const CConfigBatchCommands::CommandMap s_Empty;
    return s_Empty;
}

// GetContext returns a reference, so its fallback needs an object that outlives the call; a local
// one would dangle.
const ORVA_Context& ZeroContext() {
    static const ORVA_Context s_Zero{};
    return s_Zero;
}

// A local command holding a value stored by `store`, or an empty pointer when
// memory is short or the value could not be stored (a command without its
// value must not be queued as if it had one).
template <typename Store>
ConfigCommandPtr MakeCommand(int32_t iCommandType, uint32_t uiConfigID, Store store) {
    // Covers both the allocation of the command and the copying done by store. The code store
    // returns is dropped, so callers see only an empty pointer and answer ORVA_E_REFUSED.
    try {
        auto spCommand = std::make_shared<CConfigCommand>(iCommandType, uiConfigID);
        if (OrvaFailed(store(*spCommand))) return ConfigCommandPtr();
        return spCommand;
    } catch (const std::bad_alloc&) {
        return ConfigCommandPtr();
    }
}

} // namespace

CConfigBatchCommands::CConfigBatchCommands(uint32_t uiManagerID) {
    // The constructor does not pass the allocation failure on; callers first notice it when a
    // later call is refused.
    try {
        m_spImp = std::make_shared<CConfigBatchCommandsImp>(uiManagerID);
    } catch (const std::bad_alloc&) {
        m_spImp.reset();
    }
}

CConfigBatchCommands::CConfigBatchCommands(const ORVA_DataHandleWrapper& message) {
    try {
        m_spImp = std::make_shared<CConfigBatchCommandsImp>(message.m_hData);
    } catch (const std::bad_alloc&) {
        m_spImp.reset();
    }
}

CConfigBatchCommands::~CConfigBatchCommands() = default;

int32_t CConfigBatchCommands::AddCommand(ConfigCommandPtr spCommand) {
    if (!m_spImp) return ORVA_E_REFUSED;
    return m_spImp->AddCommand(std::move(spCommand));
}

int32_t CConfigBatchCommands::AddComplexCommand(int32_t iCommandType, uint32_t uiConfigID,
                                                const ORVA_DataHandleWrapper& value) {
    if (!m_spImp) return ORVA_E_REFUSED;
    // The lambda may capture value by reference because MakeCommand calls it before returning and
    // does not keep it.
    ConfigCommandPtr spCommand =
        MakeCommand(iCommandType, uiConfigID, [&value](CConfigCommand& command) { return command.SetComplex(value); });
    if (!spCommand) return ORVA_E_REFUSED;
    return m_spImp->AddCommand(std::move(spCommand));
}

int32_t CConfigBatchCommands::AddTextCommand(int32_t iCommandType, uint32_t uiConfigID,
                                             const std::u16string& wstrValue) {
    if (!m_spImp) return ORVA_E_REFUSED;
    ConfigCommandPtr spCommand = MakeCommand(iCommandType, uiConfigID,
                                             [&wstrValue](CConfigCommand& command) { return command.SetWString(wstrValue); });
    if (!spCommand) return ORVA_E_REFUSED;
    return m_spImp->AddCommand(std::move(spCommand));
}

// Runs the commands in map order, and a failing one neither stops the run nor shows in the result.
// One successful command other than CFG_CMD_GET is enough for ORVA_S_BATCH_CHANGED, which later
// commands do not reset. A successful get plus a failed change gives ORVA_S_OK; add one successful
// change and the result is ORVA_S_BATCH_CHANGED.
int32_t CConfigBatchCommands::RunCommands(IConfigCommandHandler& handler) {
    if (!m_spImp) return ORVA_E_REFUSED;
    int32_t iRetCode = ORVA_S_OK;
    for (const auto& entry : m_spImp->GetCommands()) {
        // Dereferenced without a check, so each map entry must hold a command.
        IConfigCommand& command = *entry.second;
        const int32_t iCommandResult = command.Execute(&handler);
        if (OrvaSucceeded(iCommandResult) && command.GetCommandType() != CFG_CMD_GET) {
            iRetCode = ORVA_S_BATCH_CHANGED;
        }
    }
    return iRetCode;
}

int32_t CConfigBatchCommands::Encode(ORVA_DataHandleWrapper& out) const {
    if (!m_spImp) return ORVA_E_REFUSED;
    return m_spImp->Encode(out);
}

uint32_t CConfigBatchCommands::GetManagerID() const { return m_spImp ? m_spImp->GetManagerID() : 0; }

const ORVA_Context& CConfigBatchCommands::GetContext() const {
    return m_spImp ? m_spImp->GetContext() : ZeroContext();
}

const CConfigBatchCommands::CommandMap& CConfigBatchCommands::GetCommands() const {
    return m_spImp ? m_spImp->GetCommands() : EmptyCommands();
}

// The pointer returned shares the queued command, so changes made through it affect a later run.
// An unknown ID gives an empty pointer, as does a batch without an implementation, because the
// lookup goes through GetCommands.
ConfigCommandPtr CConfigBatchCommands::FindCommand(uint32_t uiConfigID) const {
    const CommandMap& commands = GetCommands();
    auto it = commands.find(uiConfigID);
    return it == commands.end() ? ConfigCommandPtr() : it->second;
}
