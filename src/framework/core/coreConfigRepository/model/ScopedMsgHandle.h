// ScopedMsgHandle.h - owns one message handle for a scope.
//
// The builders and readers of nested messages create a handle, fill or read
// it and must destroy it on every path, also when a put fails halfway. The
// owner destroys it once (destroying an empty handle is a no-op). Not
// copyable; not thread-safe (a handle belongs to one thread).
#ifndef ORVA_MODEL_SCOPED_MSG_HANDLE_H
#define ORVA_MODEL_SCOPED_MSG_HANDLE_H

#include <cstdint>

#include "ORVA_Msg.h"
#include "OrvaResult.h"

class ScopedMsgHandle {
public:
    ScopedMsgHandle() = default;
    ~ScopedMsgHandle() { (void)ORVA_Msg_DestroyDataHandle(&m_h); } // nothing to report from a scope's end
    ScopedMsgHandle(const ScopedMsgHandle&) = delete;
    ScopedMsgHandle& operator=(const ScopedMsgHandle&) = delete;

    // The handle, for the library to fill (create, read into) or to read.
    MsgDataHandle& Get() { return m_h; }

private:
    MsgDataHandle m_h{};
};

// A message library result as the stores report it: its out-of-memory code
// becomes the platform's (0xE0190016); every other code stays as it is.
inline int32_t MsgResultCode(int32_t iResult) {
    return iResult == ORVA_MSG_E_NO_MEMORY ? ORVA_E_OUT_OF_MEMORY : iResult;
}

#endif // ORVA_MODEL_SCOPED_MSG_HANDLE_H
