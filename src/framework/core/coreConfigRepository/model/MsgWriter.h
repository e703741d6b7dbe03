// MsgWriter.h - appends typed values to one message, all or nothing.
//
// Builders of outgoing messages (notification replies, registrations,
// component lists, the mapping, product status) chain the puts and test Ok()
// or Result() once: after the first put that fails, every later put is
// skipped and that put's code is kept, so a message that is not Ok() is
// never sent half-built. The writer does not own the handle.
// Not thread-safe; a writer belongs to the thread that builds the message.
#ifndef ORVA_MODEL_MSG_WRITER_H
#define ORVA_MODEL_MSG_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "ORVA_Msg.h"

class MsgWriter {
public:
    // REQUIRES: hMsg designates a live message for the writer's lifetime.
    explicit MsgWriter(MsgDataHandle hMsg) : m_hMsg(hMsg) {}

    MsgWriter& Int32(uint32_t uiFieldID, int32_t iValue) { return Keep(ORVA_Msg_PutInt32(m_hMsg, uiFieldID, iValue)); }
    MsgWriter& UInt32(uint32_t uiFieldID, uint32_t uiValue) {
        return Keep(ORVA_Msg_PutUInt32(m_hMsg, uiFieldID, uiValue));
    }
    // A count or size as an unsigned 32-bit value; ORVA_MSG_E_TOO_LARGE for
    // one that does not fit.
    MsgWriter& Size32(uint32_t uiFieldID, size_t uiCount) {
        if (uiCount > UINT32_MAX) return Keep(ORVA_MSG_E_TOO_LARGE);
        return UInt32(uiFieldID, static_cast<uint32_t>(uiCount));
    }
    // The text is written with its length in characters (NUL characters
    // inside it included).
    MsgWriter& WString(uint32_t uiFieldID, const std::u16string& wstrText) {
        if (wstrText.size() > UINT32_MAX) return Keep(ORVA_MSG_E_TOO_LARGE);
        return Keep(ORVA_Msg_PutWString(m_hMsg, uiFieldID, wstrText.data(), static_cast<uint32_t>(wstrText.size())));
    }
    // Eight bytes of binary data, least significant first whatever the
    // host's order (counts and creation times).
    MsgWriter& Binary64LE(uint32_t uiFieldID, uint64_t ullValue) {
        uint8_t abBytes[8];
        for (size_t i = 0; i < sizeof(abBytes); ++i) abBytes[i] = static_cast<uint8_t>(ullValue >> (8 * i));
        return Keep(ORVA_Msg_PutBinary(m_hMsg, uiFieldID, abBytes, sizeof(abBytes)));
    }
    MsgWriter& Binary64LE(uint32_t uiFieldID, int64_t llValue) {
        return Binary64LE(uiFieldID, static_cast<uint64_t>(llValue));
    }
    // Appends a copy of hNested (its name ID is the field).
    MsgWriter& Data(MsgDataHandle hNested) { return Keep(ORVA_Msg_PutData(m_hMsg, hNested)); }

    // True when every put so far succeeded.
    [[nodiscard]] bool Ok() const { return m_iResult >= 0; }
    // ORVA_MSG_OK, or the code of the first put that failed.
    [[nodiscard]] int32_t Result() const { return m_iResult; }

private:
    MsgWriter& Keep(int32_t iResult) {
        if (m_iResult >= 0 && iResult < 0) m_iResult = iResult;
        return *this;
    }

    MsgDataHandle m_hMsg;
    int32_t m_iResult = ORVA_MSG_OK;
};

#endif // ORVA_MODEL_MSG_WRITER_H
