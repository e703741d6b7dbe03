// batch_decode_corpus_gen.cpp - writes the seed corpus of batch_decode_fuzz:
// batches as callers send them (every value type, every command type, a
// full context), the odd ones a sender may produce (duplicate IDs, a command
// without ID or value, failed results, signed command types), and two
// broken inputs. Usage: batch_decode_corpus_gen <folder>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "model/CConfigBatchCommands.h"
#include "model/CConfigCommand.h"
#include "model/ConfigModelIDs.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"

namespace {

// Copies the serialised message by its explicit length, so NUL bytes inside it survive and the
// string does not depend on the handle afterwards. If either query fails, the result is an empty
// string.
std::string Bytes(MsgDataHandle h) {
    const void* pStart = nullptr;
    uint32_t uiLength = 0;
    if (ORVA_Msg_GetStartAddress(h, &pStart) != ORVA_MSG_OK || ORVA_Msg_GetDataLen(h, &uiLength) != ORVA_MSG_OK)
        return std::string();
    return std::string(static_cast<const char*>(pStart), uiLength);
}

// Binary mode keeps the bytes exact. The folder must already exist, since fopen creates only the
// file; an existing seed of the same name is overwritten. fclose stands first in the return
// expression so that the file is closed even after a short write, and because buffered data may
// fail to reach the disk only at that point.
bool Write(const std::string& strFolder, const char* pszName, const std::string& strBytes) {
    const std::string strPath = strFolder + "/" + pszName;
    FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (pFile == nullptr) return false;
    const bool bOk = std::fwrite(strBytes.data(), 1, strBytes.size(), pFile) == strBytes.size();
    return std::fclose(pFile) == 0 && bOk;
}

// A context with every travelling field set.
void PutContext(MsgDataHandle hBatch) {
    // The groups nest as numbers in product, product in detail, detail in group, group in batch.
    // They are filled from the inside out: each one has its own fields and its child before it is
    // put into its parent, so keep that order when adding a field.
    ORVA_DataHandleWrapper group, detail, product, numbers;
    ORVA_Msg_CreateDataHandle(ID_GROUP_BATCH_CONTEXT, &group.m_hData);
    ORVA_Msg_CreateDataHandle(ID_GROUP_CONTEXT_DETAIL, &detail.m_hData);
    ORVA_Msg_CreateDataHandle(ID_GROUP_CONTEXT_PRODUCT, &product.m_hData);
    ORVA_Msg_CreateDataHandle(ID_GROUP_CONTEXT_NUMBERS, &numbers.m_hData);
    ORVA_Msg_PutUInt32(numbers.m_hData, ID_DATA_CONTEXT_NUMBER2, 2);
    ORVA_Msg_PutUInt32(numbers.m_hData, ID_DATA_CONTEXT_NUMBER3, 3);
    ORVA_Msg_PutUInt32(numbers.m_hData, ID_DATA_CONTEXT_NUMBER4, 0xFFFFFFFFu);
    ORVA_Msg_PutUInt32(product.m_hData, ID_DATA_CONTEXT_NUMBER1, 1);
    ORVA_Msg_PutWString(product.m_hData, ID_DATA_CONTEXT_PRODUCT_ID, u"PRODUCT-\u00e9-1", 12);
    ORVA_Msg_PutData(product.m_hData, numbers.m_hData);
    ORVA_Msg_PutString(detail.m_hData, ID_DATA_CONTEXT_TEXT1, "first", 5);
    // All 57 characters travel in the message, so the decoder meets a text too long for its field.
    // CheckDecodedContext in the fuzz target aborts if szText2 comes back without a terminator.
    ORVA_Msg_PutString(detail.m_hData, ID_DATA_CONTEXT_TEXT2, "a text longer than the thirty-six characters of its field", 57);
    ORVA_Msg_PutData(detail.m_hData, product.m_hData);
    ORVA_Msg_PutString(group.m_hData, ID_DATA_CONTEXT_ID, "00000003-0000-0000-0000-000000000000", 36);
    ORVA_Msg_PutData(group.m_hData, detail.m_hData);
    ORVA_Msg_PutData(hBatch, group.m_hData);
}

// A command group written field by field, as a foreign sender might.
void PutRawCommand(MsgDataHandle hBatch, bool bType, uint32_t uiType, bool bID, uint32_t uiID, bool bResult,
                   int32_t iResult, int32_t iValueType, bool bValue) {
    // Each flag decides whether its field is written at all, and the number beside a false flag is
    // ignored. The value type has no flag: 0 leaves the field out, so an explicit zero type cannot
    // be written here.
    ORVA_DataHandleWrapper group, value;
    ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_COMMAND, &group.m_hData);
    if (bType) ORVA_Msg_PutUInt32(group.m_hData, ID_DATA_CONFIG_COMMAND_TYPE, uiType);
    if (bID) ORVA_Msg_PutUInt32(group.m_hData, ID_DATA_CONFIG_ID, uiID);
    if (bResult) ORVA_Msg_PutInt32(group.m_hData, ID_DATA_CONFIG_RESULT, iResult);
    if (iValueType != 0) ORVA_Msg_PutInt32(group.m_hData, ID_DATA_CONFIG_VALUE_TYPE, iValueType);
    if (bValue) {
        // PutData takes no field ID, so the nested message has to carry the value's name itself.
        // Its content is the text "12" whatever iValueType says, which lets the declared type and
        // the stored value disagree.
        ORVA_Msg_CreateDataHandle(ID_DATA_CONFIG_VALUE, &value.m_hData);
        ORVA_Msg_PutWString(value.m_hData, ID_DATA_CONFIG_VALUE, u"12", 2);
        ORVA_Msg_PutData(group.m_hData, value.m_hData);
    }
    ORVA_Msg_PutData(hBatch, group.m_hData);
}

} // namespace

// Exits with 2 on wrong usage, 1 when a checked step failed, otherwise 0. Because &= does not
// short-circuit, a failed step does not stop the later seeds from being attempted.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string strFolder = argv[1];
    bool bOk = true;

    // What a configuration client sends: a batch of text commands and a
    // complex value.
    {
        CConfigBatchCommands batch(2);
        bOk &= batch.AddTextCommand(CFG_CMD_SET, 0x10001, u"alpha") >= 0;
        bOk &= batch.AddTextCommand(CFG_CMD_ADD, 0x10002, u"") >= 0;
        bOk &= batch.AddTextCommand(CFG_CMD_GET, 0x10003, u"") >= 0;
        bOk &= batch.AddTextCommand(CFG_CMD_REMOVE, 0x10004, u"x") >= 0;
        bOk &= batch.AddTextCommand(CFG_CMD_TYPE5, 0x10005, u"5") >= 0;
        bOk &= batch.AddTextCommand(CFG_CMD_TYPE6, 0x10006, u"6") >= 0;
        ORVA_DataHandleWrapper nested;
        // The complex value is a message of its own, named 0x1234, with a number in field 1 and a
        // text in field 2.
        ORVA_Msg_CreateDataHandle(0x1234, &nested.m_hData);
        ORVA_Msg_PutUInt32(nested.m_hData, 1, 7);
        ORVA_Msg_PutWString(nested.m_hData, 2, u"inner", 5);
        bOk &= batch.AddComplexCommand(CFG_CMD_SET, 0x80010, nested) >= 0;
        ORVA_DataHandleWrapper out;
        bOk &= batch.Encode(out) >= 0;
        bOk &= Write(strFolder, "text_and_complex.bin", Bytes(out.m_hData));
    }

    // Every value type, each command type, with a full context.
    {
        ORVA_DataHandleWrapper batch;
        ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_BATCH, &batch.m_hData);
        ORVA_Msg_PutUInt32(batch.m_hData, ID_DATA_CONFIG_MANAGER_ID, 7);
        PutContext(batch.m_hData);
        CConfigBatchCommands typed(7);
        // The helper takes the ID first while the CConfigCommand constructor takes the type first;
        // both are integers, so a swap would still compile. The setter runs before the command
        // joins the batch, and only the result of AddCommand counts towards bOk.
        auto add = [&](uint32_t uiID, int32_t iType, auto setter) {
            auto spCommand = std::make_shared<CConfigCommand>(iType, uiID);
            setter(*spCommand);
            bOk &= typed.AddCommand(spCommand) >= 0;
        };
        // The numeric values sit at the ends of their ranges. The IDs also steer the fuzz handler,
        // which answers commands other than gets by ID modulo 5: 1 and 5 succeed, 3 and 7 fail,
        // and 9 makes the slot throw.
        add(1, CFG_CMD_SET, [](CConfigCommand& c) { (void)c.SetBool(true); });
        add(2, CFG_CMD_GET, [](CConfigCommand& c) { (void)c.SetInt8(static_cast<char>(-128)); });
        add(3, CFG_CMD_ADD, [](CConfigCommand& c) { (void)c.SetInt16(-32768); });
        // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the direct
        // literal would have another type.
        add(4, CFG_CMD_GET, [](CConfigCommand& c) { (void)c.SetInt32(-2147483647 - 1); });
        add(5, CFG_CMD_SET, [](CConfigCommand& c) { (void)c.SetInt64(INT64_MIN); });
        add(6, CFG_CMD_GET, [](CConfigCommand& c) { (void)c.SetUInt8(255); });
        add(7, CFG_CMD_REMOVE, [](CConfigCommand& c) { (void)c.SetUInt16(65535); });
        add(8, CFG_CMD_GET, [](CConfigCommand& c) { (void)c.SetUInt32(0xFFFFFFFFu); });
        add(9, CFG_CMD_TYPE5, [](CConfigCommand& c) { (void)c.SetUInt64(UINT64_MAX); });
        // U+1F600 needs a surrogate pair, so this text has five characters but six UTF-16 units.
        add(10, CFG_CMD_GET, [](CConfigCommand& c) { (void)c.SetWString(u"\u00e9t\u00e9 \U0001F600"); });
        ORVA_DataHandleWrapper commands;
        bOk &= typed.Encode(commands) >= 0;
        // Move the typed commands under the batch that carries the context.
        uint32_t uiCount = 0;
        ORVA_Msg_GetSizeOf(commands.m_hData, ID_GROUP_CONFIG_COMMAND, &uiCount);
        // The command groups share one name, so the index tells them apart; reading them in
        // ascending order keeps the order in which they were encoded.
        for (uint32_t i = 0; i < uiCount; ++i) {
            ORVA_DataHandleWrapper group;
            ORVA_Msg_CreateDataHandle(0, &group.m_hData);
            if (ORVA_Msg_ReadDataAt(commands.m_hData, ID_GROUP_CONFIG_COMMAND, i, &group.m_hData) == ORVA_MSG_OK)
                ORVA_Msg_PutData(batch.m_hData, group.m_hData);
        }
        bOk &= Write(strFolder, "every_type.bin", Bytes(batch.m_hData));
    }

    // Odd senders: a duplicate ID (the first wins), a command without ID, one
    // without value type, one without value message, an unknown command type,
    // failed results, a signed command type, a foreign value under the
    // command name.
    {
        ORVA_DataHandleWrapper batch;
        ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_BATCH, &batch.m_hData);
        // The manager ID is written as a signed number here, whereas the previous seed writes it
        // unsigned.
        ORVA_Msg_PutInt32(batch.m_hData, ID_DATA_CONFIG_MANAGER_ID, 2);
        PutRawCommand(batch.m_hData, true, CFG_CMD_SET, true, 20, false, 0, CFG_VALUE_WSTR, true);
        PutRawCommand(batch.m_hData, true, CFG_CMD_GET, true, 20, false, 0, CFG_VALUE_INT32, true);
        PutRawCommand(batch.m_hData, true, CFG_CMD_SET, false, 0, false, 0, CFG_VALUE_WSTR, true);
        PutRawCommand(batch.m_hData, true, CFG_CMD_GET, true, 21, true, 0x20FF0000, 0, true);
        PutRawCommand(batch.m_hData, true, CFG_CMD_GET, true, 22, true, static_cast<int32_t>(0xE0FF0001), CFG_VALUE_UINT32, false);
        // Type 9 lies outside 1 to 6, so the fuzz target expects no slot call and the result
        // 0xE0FF0001 in place of the 0xE016000F sent here.
        PutRawCommand(batch.m_hData, true, 9, true, 23, true, static_cast<int32_t>(0xE016000F), CFG_VALUE_WSTR, true);
        PutRawCommand(batch.m_hData, true, CFG_CMD_SET, true, 24, true, static_cast<int32_t>(0xE016000F), CFG_VALUE_INT64, true);
        PutRawCommand(batch.m_hData, false, 0, true, 25, false, 0, CFG_VALUE_BOOL, true);
        // As a signed 32-bit number this command type reads as -1, below the lowest valid type.
        PutRawCommand(batch.m_hData, true, 0xFFFFFFFFu, true, 26, false, 0, 12, true);
        PutRawCommand(batch.m_hData, true, CFG_CMD_GET, true, 27, false, 0, CFG_VALUE_COMPLEX, true);
        // A plain number stored under the name that the ten calls above use for nested groups.
        ORVA_Msg_PutUInt32(batch.m_hData, ID_GROUP_CONFIG_COMMAND, 99);
        bOk &= Write(strFolder, "odd_senders.bin", Bytes(batch.m_hData));

        // The same bytes cut short: a broken message.
        const std::string strBytes = Bytes(batch.m_hData);
        // Integer halving keeps the genuine start of the message and drops the rest.
        bOk &= Write(strFolder, "truncated.bin", strBytes.substr(0, strBytes.size() / 2));
    }

    // An empty batch and a message of another name.
    {
        ORVA_DataHandleWrapper empty;
        ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_BATCH, &empty.m_hData);
        bOk &= Write(strFolder, "empty.bin", Bytes(empty.m_hData));
    }
    // Plain text instead of a serialised message; the 18 counts the newline but not the
    // terminating NUL.
    bOk &= Write(strFolder, "not_a_message.bin", std::string("set 0x10001 alpha\n", 18));
    return bOk ? 0 : 1;
}
