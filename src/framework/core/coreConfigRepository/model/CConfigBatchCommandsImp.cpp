// CConfigBatchCommandsImp.cpp - decoding, filling and encoding a batch.
#include "model/CConfigBatchCommandsImp.h"

#include <cstring>
#include <new>
#include <typeinfo>

#include "model/CConfigCommand.h"
#include "model/ConfigModelIDs.h"
#include "model/ModelMsgFields.h"
#include "model/OrvaContextMsg.h"
#include "model/WrittenContextForms.h"
#include "OrvaResult.h"

CConfigBatchCommandsImp::CConfigBatchCommandsImp(uint32_t uiManagerID) : m_uiManagerID(uiManagerID) {
    std::memset(&m_Context, 0, sizeof(m_Context));
}

CConfigBatchCommandsImp::CConfigBatchCommandsImp(MsgDataHandle hBatch) : m_uiManagerID(0) {
    std::memset(&m_Context, 0, sizeof(m_Context));
    // A batch without a manager ID or context keeps 0 and the all-zero
    // record: the repository then finds no manager, and no context matches.
    (void)orva_model::ReadUInt32Field(hBatch, ID_DATA_CONFIG_MANAGER_ID, 0, m_uiManagerID);
    switch (m_Received.CopyFrom(hBatch, ID_GROUP_BATCH_CONTEXT)) {
    case ContextGroupBytes::ECopy::kCopied:
        // Most handlers never look at the record: read it when asked.
        m_eContext = EContext::kReceived;
        m_bContextRead = false;
        break;
    case ContextGroupBytes::ECopy::kAbsent:
        break;
    case ContextGroupBytes::ECopy::kTooLarge:
        m_eContext = EContext::kRecord;
        (void)GetOrvaContextGroup(hBatch, ID_GROUP_BATCH_CONTEXT, m_Context); // it is there
        break;
    }

    // The count includes anything else a sender put under the command ID;
    // such entries fail to fetch and are skipped. The loop is bounded by what
    // the message really holds, whatever count it claims.
    uint32_t uiCount = 0;
    if (ORVA_Msg_GetSizeOf(hBatch, ID_GROUP_CONFIG_COMMAND, &uiCount) < 0) uiCount = 0;
    if (uiCount == 0) return;
    // Each group is read as a copy into one scratch message, and each value
    // through another: the request keeps its groups as bytes, and decoding
    // makes no message per command. The encoder reuses both.
    ORVA_DataHandleWrapper& group = m_GroupScratch;
    ORVA_DataHandleWrapper& valueScratch = m_ValueScratch;
    if (ORVA_Msg_CreateDataHandle(0, &group.m_hData) < 0) throw std::bad_alloc();
    ReserveGroupScratch();
    for (uint32_t uiIndex = 0; uiIndex < uiCount; ++uiIndex) {
        if (ORVA_Msg_ReadDataAt(hBatch, ID_GROUP_CONFIG_COMMAND, uiIndex, &group.m_hData) < 0) continue;
        bool bComplex = false;
        std::shared_ptr<CConfigCommand> spCommand = CConfigCommand::DecodeCopy(group.m_hData, valueScratch, &bComplex);
        if (bComplex) {
            // A complex value hands out the nested message inside the
            // request itself, so it is decoded from the request's own group.
            ORVA_DataHandleWrapper received;
            if (!orva_model::FetchNested(hBatch, ID_GROUP_CONFIG_COMMAND, uiIndex, received)) continue;
            spCommand = CConfigCommand::Decode(received.m_hData, valueScratch);
        }
        if (!spCommand) continue;
        const uint32_t uiConfigID = spCommand->GetConfigID();
        m_Commands.try_emplace(uiConfigID, std::move(spCommand));
    }
}

CConfigBatchCommandsImp::~CConfigBatchCommandsImp() = default;

uint32_t CConfigBatchCommandsImp::ContextBytesHint() const {
    if (m_eContext == EContext::kReceived) return m_Received.Size();
    const ContextGroupBytes* pZero = m_eContext == EContext::kZero ? ContextGroupBytes::ZeroBatchContext() : nullptr;
    return pZero != nullptr ? pZero->Size() : ContextGroupBytes::kMaxBytes;
}

void CConfigBatchCommandsImp::ReserveGroupScratch() const {
    // A hint: without the room the message grows as it is filled.
    (void)ORVA_Msg_Reserve(m_GroupScratch.m_hData, kGroupScratchValues, kGroupScratchBytes);
}

int32_t CConfigBatchCommandsImp::AddCommand(ConfigCommandPtr spCommand) {
    if (!spCommand) return ORVA_E_REFUSED;
    try {
        const uint32_t uiConfigID = spCommand->GetConfigID();
        m_Commands.try_emplace(uiConfigID, std::move(spCommand));
    } catch (const std::bad_alloc&) {
        return ORVA_E_REFUSED;
    }
    return ORVA_S_OK;
}

const ORVA_Context& CConfigBatchCommandsImp::GetContext() const {
    if (!m_bContextRead) {
        m_Received.ReadRecord(m_Context);
        m_bContextRead = true;
    }
    return m_Context;
}

int32_t CConfigBatchCommandsImp::PutContext(MsgDataHandle hBatch) const {
    const ContextGroupBytes* pForm = nullptr;
    if (m_eContext == EContext::kZero) {
        pForm = ContextGroupBytes::ZeroBatchContext();
    } else if (m_eContext == EContext::kReceived && IsKnownWrittenContext(m_Received)) {
        pForm = &m_Received;
    }
    if (pForm != nullptr) {
        // As when the written group is put: a put that fails leaves the group
        // out of the reply, which still goes.
        (void)pForm->PutInto(hBatch);
        return ORVA_S_OK;
    }

    bool bWhole = false;
    if (OrvaFailed(PutOrvaContextGroup(hBatch, ID_GROUP_BATCH_CONTEXT, GetContext(), &bWhole))) {
        return ORVA_E_OUT_OF_MEMORY;
    }
    if (m_eContext == EContext::kReceived && bWhole) {
        // The group just written whole is the batch's only one: when it is
        // what came, that group is a written form, and the next batch that
        // brings it passes it on as it is.
        ContextGroupBytes written;
        if (written.CopyFrom(hBatch, ID_GROUP_BATCH_CONTEXT) == ContextGroupBytes::ECopy::kCopied &&
            written.SameBytes(m_Received)) {
            NoteWrittenContext(m_Received);
        }
    }
    return ORVA_S_OK;
}

int32_t CConfigBatchCommandsImp::Encode(ORVA_DataHandleWrapper& out) const {
    ORVA_DataHandleWrapper batch;
    if (ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_BATCH, &batch.m_hData) < 0) return ORVA_E_OUT_OF_MEMORY;
    // Room for the usual reply up front, so that it is allocated once (a
    // hint: a larger reply grows as usual, a failed reservation changes
    // nothing).
    const uint64_t ullCommands = m_Commands.size();
    if (ullCommands <= kMaxReservedCommands) {
        (void)ORVA_Msg_Reserve(batch.m_hData, static_cast<uint32_t>(2 + ullCommands),
                               static_cast<uint32_t>(ContextBytesHint() + kCommandBytes * ullCommands));
    }
    ORVA_Msg_PutUInt32(batch.m_hData, ID_DATA_CONFIG_MANAGER_ID, m_uiManagerID);
    if (OrvaFailed(PutContext(batch.m_hData))) return ORVA_E_OUT_OF_MEMORY;
    if (m_Commands.empty()) {
        orva_model::ReplaceHandle(out, batch.m_hData);
        return ORVA_S_OK;
    }

    // Every group is built in one scratch message and every value handle in
    // another (the decoder's, when it made them): a reply makes no message
    // per command.
    if (m_GroupScratch.m_hData.ullRef == 0) {
        if (ORVA_Msg_CreateDataHandle(0, &m_GroupScratch.m_hData) < 0) return ORVA_E_OUT_OF_MEMORY;
        ReserveGroupScratch();
    }
    if (m_ValueScratch.m_hData.ullRef == 0) {
        // Without it each value makes its own message, as WriteTo does.
        if (ORVA_Msg_CreateDataHandle(0, &m_ValueScratch.m_hData) < 0) m_ValueScratch.m_hData = MsgDataHandle{};
        else (void)ORVA_Msg_Reserve(m_ValueScratch.m_hData, 1, kValueScratchBytes); // a hint
    }
    const MsgDataHandle hGroup = m_GroupScratch.m_hData;
    int32_t iRetCode = ORVA_S_OK;
    for (const auto& entry : m_Commands) {
        int32_t iWrite = ORVA_S_OK;
        // The model's own commands only: a class derived from it may write
        // its group in a way of its own.
        if (typeid(*entry.second) == typeid(CConfigCommand)) {
            (void)ORVA_Msg_Reset(hGroup, ID_GROUP_CONFIG_COMMAND); // a live root message of the batch's own
            iWrite = static_cast<CConfigCommand&>(*entry.second).WriteTo(m_GroupScratch, m_ValueScratch.m_hData);
            ORVA_Msg_PutData(batch.m_hData, hGroup);
        } else {
            // Another implementation gets a group of its own, to do with as
            // its WriteTo does.
            ORVA_DataHandleWrapper group;
            if (ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_COMMAND, &group.m_hData) < 0) return ORVA_E_OUT_OF_MEMORY;
            iWrite = entry.second->WriteTo(group);
            ORVA_Msg_PutData(batch.m_hData, group.m_hData);
        }
        if (OrvaFailed(iWrite)) iRetCode = iWrite;
    }
    orva_model::ReplaceHandle(out, batch.m_hData);
    return iRetCode;
}
