// MsgTextHelpers.h - text fields of messages and the base64 text form of a
// whole message.
//
// None of these functions throws or writes log records; the wrapper is only
// read (GetMsg*, EncodeDataHandle) or has its existing message reloaded
// (DecodeDataHandle). Thread-safety is the wrapper's: one thread per wrapper.
#ifndef ORVA_MSG_TEXT_HELPERS_H
#define ORVA_MSG_TEXT_HELPERS_H

#include <cstdint>
#include <string>

#include "ORVA_DataHandleWrapper.h"

// Reads the text at index 0 of uiFieldID into strOut (emptied first). The
// length is asked first: when the query answers length 0 (or fails) its
// result is returned with strOut empty. Texts below 1025 characters are
// fetched into a fixed buffer, longer ones into a heap buffer; when that
// cannot be allocated, returns ORVA_E_OUT_OF_MEMORY (0xE0190016). Otherwise
// strOut holds the text up to its first NUL and the fetch's result is
// returned (negative ORVA_MSG_E_* codes pass through unchanged).
[[nodiscard]] int32_t GetMsgString(const ORVA_DataHandleWrapper& wrapper, uint32_t uiFieldID, std::string& strOut);
[[nodiscard]] int32_t GetMsgWString(const ORVA_DataHandleWrapper& wrapper, uint32_t uiFieldID, std::u16string& wstrOut);

// Replaces wstrOut with the base64 text (Base64Text.h) of the wrapper's
// serialised message. Returns false, wstrOut empty, when the message has no
// bytes - the wrapper holds no message (an empty handle) or the library
// reports no serialised bytes - or when memory or the conversion to wide
// text fails.
[[nodiscard]] bool EncodeDataHandle(const ORVA_DataHandleWrapper& wrapper, std::u16string& wstrOut);

// Decodes base64 text (leniently, Base64Text.h) and loads the bytes into the
// wrapper's existing message with ORVA_Msg_Load. Returns true when the load
// succeeds; false for an empty text, text that does not convert to UTF-8
// (unpaired surrogates), an allocation failure, or bytes the library rejects
// (the message is then unchanged). The whole text is decoded, whatever its
// length: every character outside the base64 alphabet is skipped, a NUL
// inside a group too; only a NUL where a group begins ends the text.
[[nodiscard]] bool DecodeDataHandle(ORVA_DataHandleWrapper& wrapper, const std::u16string& wstrText);

#endif // ORVA_MSG_TEXT_HELPERS_H
