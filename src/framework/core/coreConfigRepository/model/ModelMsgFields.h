// ModelMsgFields.h - field readers shared by the decoders of the command model
// (values, commands, batches, the context record). Internal to the model.
//
// Decoders of received messages never trust the sender: every reader answers
// false and leaves its output as preset when the field is absent, of another
// kind, or cannot be fetched. The 32-bit readers accept a signed or an
// unsigned element alike, because peers put the command type signed and read
// it unsigned, and the model must not depend on whether the message library
// tells the two apart.
#ifndef ORVA_MODEL_MSG_FIELDS_H
#define ORVA_MODEL_MSG_FIELDS_H

#include <cstdint>
#include <string>

#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"

namespace orva_model {

// Reads the 32-bit element (index uiIndex) of uiFieldID as unsigned; a signed
// element is taken bit for bit. Returns false (uiOut untouched) when absent.
[[nodiscard]] bool ReadUInt32Field(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex, uint32_t& uiOut);
// The same, as signed.
[[nodiscard]] bool ReadInt32Field(MsgDataHandle h, uint32_t uiFieldID, uint32_t uiIndex, int32_t& iOut);

// Reads the whole wide text at index 0 (every character, also NUL ones).
// Returns false (wstrOut untouched) when absent, mistyped or memory is short.
[[nodiscard]] bool ReadWStringField(MsgDataHandle h, uint32_t uiFieldID, std::u16string& wstrOut);
// Narrow counterpart.
[[nodiscard]] bool ReadStringField(MsgDataHandle h, uint32_t uiFieldID, std::string& strOut);

// Makes `out` designate nested message number uiIndex of name uiNameID inside
// h (ORVA_Msg_GetDataAt: no copy; `out` shares the nested message). On failure
// `out` is left as it was and false is returned. `out` may be empty on entry.
[[nodiscard]] bool FetchNested(MsgDataHandle h, uint32_t uiNameID, uint32_t uiIndex, ORVA_DataHandleWrapper& out);

// Replaces the wrapper's handle by hNew, whose reference the wrapper takes
// over; the previous content is released.
void ReplaceHandle(ORVA_DataHandleWrapper& target, MsgDataHandle& hNew);

} // namespace orva_model

#endif // ORVA_MODEL_MSG_FIELDS_H
