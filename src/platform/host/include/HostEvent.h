// HostEvent.h - one configuration-changed event as the host keeps it.
//
// The event owns its message: a duplicate the host made of the handle in the
// record the plug-in posted (the plug-in destroys its own handle after the
// post). The handle is destroyed with the event unless ReleaseData handed it
// over. Not copyable; one thread at a time.
#ifndef ORVA_HOST_EVENT_H
#define ORVA_HOST_EVENT_H

#include <cstdint>

#include "ORVA_Msg.h"

class CHostEvent {
public:
    // Takes ownership of hData (which may be empty).
    CHostEvent(uint32_t uiEventID, MsgDataHandle hData) : m_uiEventID(uiEventID), m_hData(hData) {}
    ~CHostEvent();
    CHostEvent(const CHostEvent&) = delete;
    CHostEvent& operator=(const CHostEvent&) = delete;

    uint32_t EventID() const { return m_uiEventID; }
    // The owned message; valid while the event lives and has not released it.
    MsgDataHandle Data() const { return m_hData; }
    // Hands the message to the caller, who destroys it; the event then holds
    // an empty handle.
    MsgDataHandle ReleaseData();

private:
    uint32_t m_uiEventID;
    MsgDataHandle m_hData;
};

#endif // ORVA_HOST_EVENT_H
