// ORVA_DataHandleWrapper.h - owning wrapper around one message data handle.
//
// Wrappers cross the host interface by pointer between this plug-in and other
// modules of the platform, which read and fill the handle directly; the order
// of the first two members (the virtual table, then m_hData at byte 8) is
// therefore part of that interface and must not change.
//
// Ownership: the wrapper destroys m_hData in its destructor. Callers either
// create a message into m_hData (ORVA_Msg_CreateDataHandle) or share another
// handle into it (ORVA_Msg_ShareDataHandle); whatever m_hData holds when the
// wrapper dies is destroyed once. A wrapper belongs to one thread.
#ifndef ORVA_DATA_HANDLE_WRAPPER_H
#define ORVA_DATA_HANDLE_WRAPPER_H

#include <cstdint>
#include <map>

#include "ORVA_Msg.h"

class ORVA_DataHandleWrapper {
public:
    // Empty handle (all zero), no read positions.
    ORVA_DataHandleWrapper();
    // Destroys the handle (when filled), then releases the read positions.
    virtual ~ORVA_DataHandleWrapper();
    ORVA_DataHandleWrapper(const ORVA_DataHandleWrapper&) = delete;
    ORVA_DataHandleWrapper& operator=(const ORVA_DataHandleWrapper&) = delete;

    // Reads the nested message of uiNameID at this name's read position (0
    // when never read) with ORVA_Msg_ReadDataAt into *phOut, which the caller
    // created (name ID 0). On a non-negative result the position advances by
    // one; on a negative result it stays. Returns the library's result
    // (ORVA_MSG_E_INVALIDARG for a null phOut).
    [[nodiscard]] int32_t ReadNext(uint32_t uiNameID, MsgDataHandle* phOut);

    // Read position of a name (0 when never read); for tests and diagnostics.
    uint32_t ReadPosition(uint32_t uiNameID) const;

    MsgDataHandle m_hData;

private:
    std::map<uint32_t, uint32_t> m_ReadPositions;
};

#endif // ORVA_DATA_HANDLE_WRAPPER_H
