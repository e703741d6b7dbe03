// CMessageRef.h - owning, reference-counted pointer to a CMessage. Internal
// to orva_msg.
//
// A nested message value holds one CMessageRef; a live handle holds one raw
// reference taken through CMessage::AddRef. Copying a CMessageRef shares the
// message (one more reference); deep copies are made by CMessage::CopyTree.
// The count is atomic, so references may be dropped from any thread.
#ifndef ORVA_MSG_CMESSAGEREF_H
#define ORVA_MSG_CMESSAGEREF_H

#include <utility>

namespace orva_msg {

class CMessage;
void MessageAddRef(CMessage* pMessage) noexcept;
void MessageRelease(CMessage* pMessage) noexcept;

class CMessageRef {
public:
    CMessageRef() noexcept = default;
    // Takes over one reference the caller already holds on pMessage.
    static CMessageRef Adopt(CMessage* pMessage) noexcept {
        CMessageRef ref;
        ref.m_pMessage = pMessage;
        return ref;
    }
    CMessageRef(const CMessageRef& other) noexcept : m_pMessage(other.m_pMessage) {
        if (m_pMessage != nullptr) MessageAddRef(m_pMessage);
    }
    CMessageRef(CMessageRef&& other) noexcept : m_pMessage(std::exchange(other.m_pMessage, nullptr)) {}
    CMessageRef& operator=(CMessageRef other) noexcept {
        std::swap(m_pMessage, other.m_pMessage);
        return *this;
    }
    ~CMessageRef() {
        if (m_pMessage != nullptr) MessageRelease(m_pMessage);
    }

    CMessage* Get() const noexcept { return m_pMessage; }
    CMessage* operator->() const noexcept { return m_pMessage; }
    CMessage& operator*() const noexcept { return *m_pMessage; }
    // Gives up the reference without releasing it.
    CMessage* Release() noexcept { return std::exchange(m_pMessage, nullptr); }

private:
    CMessage* m_pMessage = nullptr;
};

} // namespace orva_msg

#endif // ORVA_MSG_CMESSAGEREF_H
