// MsgWriter.h - appends typed values to one message, all or nothing.
//
// Builders of outgoing messages (notification replies, registrations,
// component lists, product status) chain the puts and test Ok() once: after
// the first put that fails, every later put is skipped, so a message that is
// not Ok() is never sent half-built. The writer does not own the handle.
// Not thread-safe; a writer belongs to the thread that builds the message.
#ifndef ORVA_MODEL_MSG_WRITER_H
#define ORVA_MODEL_MSG_WRITER_H

#include <cstdint>
#include <string>

#include "ORVA_Msg.h"

class MsgWriter {
public:
    // REQUIRES: hMsg designates a live message for the writer's lifetime.
    explicit MsgWriter(MsgDataHandle hMsg) : m_hMsg(hMsg) {}

    MsgWriter& Int32(uint32_t uiFieldID, int32_t iValue) {
        if (m_bOk) m_bOk = ORVA_Msg_PutInt32(m_hMsg, uiFieldID, iValue) >= 0;
        return *this;
    }
    MsgWriter& UInt32(uint32_t uiFieldID, uint32_t uiValue) {
        if (m_bOk) m_bOk = ORVA_Msg_PutUInt32(m_hMsg, uiFieldID, uiValue) >= 0;
        return *this;
    }
    // The text is written with its length in characters (NUL characters
    // inside it included).
    MsgWriter& WString(uint32_t uiFieldID, const std::u16string& wstrText) {
        if (m_bOk)
            m_bOk = ORVA_Msg_PutWString(m_hMsg, uiFieldID, wstrText.data(), static_cast<uint32_t>(wstrText.size())) >= 0;
        return *this;
    }
    // Appends a copy of hNested (its name ID is the field).
    MsgWriter& Data(MsgDataHandle hNested) {
        if (m_bOk) m_bOk = ORVA_Msg_PutData(m_hMsg, hNested) >= 0;
        return *this;
    }

    // True when every put so far succeeded.
    [[nodiscard]] bool Ok() const { return m_bOk; }

private:
    MsgDataHandle m_hMsg;
    bool m_bOk = true;
};

#endif // ORVA_MODEL_MSG_WRITER_H
