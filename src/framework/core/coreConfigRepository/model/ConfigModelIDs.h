// ConfigModelIDs.h - message name and field IDs of the configuration command
// model: values, commands, batches and the caller context record.
//
// These numbers are the wire form shared with every caller of the repository;
// they never change.
#ifndef ORVA_CONFIG_MODEL_IDS_H
#define ORVA_CONFIG_MODEL_IDS_H

#include <cstdint>

// Batch and command.
constexpr uint32_t ID_GROUP_CONFIG_BATCH = 0x70001;       // name of a batch message
constexpr uint32_t ID_GROUP_CONFIG_COMMAND = 0x70002;     // one nested group per command
constexpr uint32_t ID_DATA_CONFIG_MANAGER_ID = 0x70003;   // unsigned 32-bit, the manager ID
constexpr uint32_t ID_DATA_CONFIG_ID = 0x70004;           // unsigned 32-bit, configuration ID
constexpr uint32_t ID_DATA_CONFIG_VALUE = 0x70005;        // value handle name, and element inside it
constexpr uint32_t ID_DATA_CONFIG_COMMAND_TYPE = 0x70006; // 32-bit, command type
constexpr uint32_t ID_DATA_CONFIG_VALUE_TYPE = 0x70007;   // signed 32-bit, value type code
constexpr uint32_t ID_DATA_CONFIG_RESULT = 0x70008;       // signed 32-bit, result code

// Groups that hold the caller context record: inside a batch, and in the
// export request of the scan option domain.
constexpr uint32_t ID_GROUP_BATCH_CONTEXT = 0x20515;
constexpr uint32_t ID_GROUP_ORVA_CONTEXT = 0x1000A;

// Elements of the context record's message form, nested as
//   ID_DATA_CONTEXT_ID, ID_GROUP_CONTEXT_DETAIL {
//     ID_DATA_CONTEXT_TEXT1, ID_DATA_CONTEXT_TEXT2, ID_GROUP_CONTEXT_PRODUCT {
//       ID_DATA_CONTEXT_NUMBER1, ID_DATA_CONTEXT_PRODUCT_ID, ID_GROUP_CONTEXT_NUMBERS {
//         ID_DATA_CONTEXT_NUMBER2, ID_DATA_CONTEXT_NUMBER3, ID_DATA_CONTEXT_NUMBER4 } } }
constexpr uint32_t ID_DATA_CONTEXT_ID = 0x207d3;          // narrow text
constexpr uint32_t ID_GROUP_CONTEXT_DETAIL = 0x10002;
constexpr uint32_t ID_DATA_CONTEXT_TEXT1 = 0x2076d;       // narrow text
constexpr uint32_t ID_DATA_CONTEXT_TEXT2 = 0x2076e;       // narrow text
constexpr uint32_t ID_GROUP_CONTEXT_PRODUCT = 0x10001;
constexpr uint32_t ID_DATA_CONTEXT_PRODUCT_ID = 0x20640;  // wide text
constexpr uint32_t ID_DATA_CONTEXT_NUMBER1 = 0x20641;     // unsigned 32-bit
constexpr uint32_t ID_GROUP_CONTEXT_NUMBERS = 0x10003;
constexpr uint32_t ID_DATA_CONTEXT_NUMBER2 = 0x20899;     // unsigned 32-bit
constexpr uint32_t ID_DATA_CONTEXT_NUMBER3 = 0x2089a;     // unsigned 32-bit
constexpr uint32_t ID_DATA_CONTEXT_NUMBER4 = 0x2089b;     // unsigned 32-bit

#endif // ORVA_CONFIG_MODEL_IDS_H
