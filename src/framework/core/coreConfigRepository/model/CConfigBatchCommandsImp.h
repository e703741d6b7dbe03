// CConfigBatchCommandsImp.h - the content of a command batch: the caller's
// context record, the manager the batch is for, and the commands keyed by
// configuration ID (at most one per ID, iterated in ascending ID).
//
// Invariants:
//   1. The manager ID and the context are fixed at construction.
//   2. The first command added for a configuration ID stays; later ones are
//      dropped.
//   3. A received batch keeps its context group as it came (when it fits,
//      ContextGroupBytes.h) and reads the record out of it on the first
//      GetContext; the reply carries the group as it came when it is known
//      to be the written form of its record, else the written form. Either
//      way the reply's bytes are those of the written form of the record.
// A batch has no lock: it belongs to the one thread that handles the request
// (GetContext, although const, fills the record on first use).
#ifndef ORVA_CCONFIG_BATCH_COMMANDS_IMP_H
#define ORVA_CCONFIG_BATCH_COMMANDS_IMP_H

#include <cstdint>
#include <map>

#include "model/ContextGroupBytes.h"
#include "model/IConfigCommand.h"
#include "ORVA_Context.h"
#include "ORVA_DataHandleWrapper.h"

class CConfigBatchCommandsImp {
public:
    using CommandMap = std::map<uint32_t, ConfigCommandPtr>;

    // A local batch: zeroed context, the given manager, no commands.
    explicit CConfigBatchCommandsImp(uint32_t uiManagerID);
    // Decodes a received batch (its name ID is not examined): manager ID,
    // context group, then every command group in order (a command group that
    // cannot be fetched or names no configuration ID is skipped). Absent
    // elements leave their fields zero; an empty handle gives an empty batch.
    // Throws std::bad_alloc only (the owner turns that into "no batch").
    explicit CConfigBatchCommandsImp(MsgDataHandle hBatch);
    virtual ~CConfigBatchCommandsImp();
    CConfigBatchCommandsImp(const CConfigBatchCommandsImp&) = delete;
    CConfigBatchCommandsImp& operator=(const CConfigBatchCommandsImp&) = delete;

    // Takes the command over. Returns 0x20FF0000 (also when its configuration
    // ID was already present; the new command is then dropped), or 0xE0FF0007
    // for an empty pointer or when memory is short.
    [[nodiscard]] int32_t AddCommand(ConfigCommandPtr spCommand);

    // Writes the batch message (ID_GROUP_CONFIG_BATCH: manager ID, context
    // group, one command group per command in ascending ID) and makes `out`
    // designate it (out's previous content is released). Returns 0x20FF0000,
    // or the code of the last command whose WriteTo failed (its group is
    // still written, empty); 0xE0190016 with `out` untouched when no message
    // can be created.
    [[nodiscard]] int32_t Encode(ORVA_DataHandleWrapper& out) const;

    const ORVA_Context& GetContext() const;
    uint32_t GetManagerID() const { return m_uiManagerID; }
    const CommandMap& GetCommands() const { return m_Commands; }

private:
    // Where the context comes from.
    enum class EContext : uint8_t {
        kZero,     // the all-zero record (local, or no readable group came)
        kReceived, // m_Received, read into m_Context on first use
        kRecord,   // m_Context, read at construction (a group too large to keep)
    };

    // Reply bytes reserved per command: a command group with a short value.
    static constexpr uint64_t kCommandBytes = 112;
    // Above this many commands the reply is not reserved for (their size is
    // better found by growing).
    static constexpr uint64_t kMaxReservedCommands = 65536;

    // Room of the scratch messages: a command group (five values, one a
    // value handle with a short text) and a value handle.
    static constexpr uint32_t kGroupScratchValues = 6;
    static constexpr uint32_t kGroupScratchBytes = 128;
    static constexpr uint32_t kValueScratchBytes = 64;
    void ReserveGroupScratch() const;
    // About the bytes the reply's context group takes.
    uint32_t ContextBytesHint() const;

    // Appends the context group to hBatch: 0x20FF0000, or 0xE0190016 when
    // it cannot be written.
    [[nodiscard]] int32_t PutContext(MsgDataHandle hBatch) const;

    EContext m_eContext = EContext::kZero;
    mutable bool m_bContextRead = true; // m_Context holds the record
    mutable ORVA_Context m_Context;
    ContextGroupBytes m_Received;       // kReceived only
    uint32_t m_uiManagerID;
    CommandMap m_Commands;
    // Scratch messages of the decoder, reused by Encode (which makes them
    // for a local batch); their content has no meaning between uses.
    mutable ORVA_DataHandleWrapper m_GroupScratch;
    mutable ORVA_DataHandleWrapper m_ValueScratch;
};

#endif // ORVA_CCONFIG_BATCH_COMMANDS_IMP_H
