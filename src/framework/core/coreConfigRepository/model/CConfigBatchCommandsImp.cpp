// CConfigBatchCommandsImp.cpp - decoding, filling and encoding a batch.
#include "model/CConfigBatchCommandsImp.h"

#include <cstring>
#include <new>

#include "model/CConfigCommand.h"
#include "model/ConfigModelIDs.h"
#include "model/ModelMsgFields.h"
#include "model/OrvaContextMsg.h"
#include "OrvaResult.h"

CConfigBatchCommandsImp::CConfigBatchCommandsImp(uint32_t uiManagerID) : m_uiManagerID(uiManagerID) {
    std::memset(&m_Context, 0, sizeof(m_Context));
}

CConfigBatchCommandsImp::CConfigBatchCommandsImp(MsgDataHandle hBatch) : m_uiManagerID(0) {
    std::memset(&m_Context, 0, sizeof(m_Context));
    // A batch without a manager ID or context keeps 0 and the all-zero
    // record: the repository then finds no manager, and no context matches.
    (void)orva_model::ReadUInt32Field(hBatch, ID_DATA_CONFIG_MANAGER_ID, 0, m_uiManagerID);
    (void)GetOrvaContextGroup(hBatch, ID_GROUP_BATCH_CONTEXT, m_Context);

    // The count includes anything else a sender put under the command ID;
    // such entries fail to fetch and are skipped. The loop is bounded by what
    // the message really holds, whatever count it claims.
    uint32_t uiCount = 0;
    if (ORVA_Msg_GetSizeOf(hBatch, ID_GROUP_CONFIG_COMMAND, &uiCount) < 0) uiCount = 0;
    if (uiCount == 0) return;
    // Each group is read as a copy into one scratch message, and each value
    // through another: the request keeps its groups as bytes, and decoding
    // makes no message per command.
    ORVA_DataHandleWrapper group, valueScratch;
    if (ORVA_Msg_CreateDataHandle(0, &group.m_hData) < 0) throw std::bad_alloc();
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

int32_t CConfigBatchCommandsImp::Encode(ORVA_DataHandleWrapper& out) const {
    ORVA_DataHandleWrapper batch;
    if (ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_BATCH, &batch.m_hData) < 0) return ORVA_E_OUT_OF_MEMORY;
    ORVA_Msg_PutUInt32(batch.m_hData, ID_DATA_CONFIG_MANAGER_ID, m_uiManagerID);
    if (OrvaFailed(PutOrvaContextGroup(batch.m_hData, ID_GROUP_BATCH_CONTEXT, m_Context))) {
        return ORVA_E_OUT_OF_MEMORY;
    }

    int32_t iRetCode = ORVA_S_OK;
    for (const auto& entry : m_Commands) {
        ORVA_DataHandleWrapper group;
        if (ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_COMMAND, &group.m_hData) < 0) return ORVA_E_OUT_OF_MEMORY;
        const int32_t iWrite = entry.second->WriteTo(group);
        if (OrvaFailed(iWrite)) iRetCode = iWrite;
        ORVA_Msg_PutData(batch.m_hData, group.m_hData);
    }
    orva_model::ReplaceHandle(out, batch.m_hData);
    return iRetCode;
}
