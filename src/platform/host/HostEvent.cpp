// HostEvent.cpp - the owned message of a kept event.
#include "HostEvent.h"

CHostEvent::~CHostEvent() {
    if (m_hData.ullRef != 0) ORVA_Msg_DestroyDataHandle(&m_hData);
}

MsgDataHandle CHostEvent::ReleaseData() {
    MsgDataHandle h = m_hData;
    m_hData = MsgDataHandle{};
    return h;
}
