// ComponentUpdateHelper.h - the update of the updatable system configuration
// after the host reports an updated component (notification 0x1014).
//
// Stateless; safe to call from any thread.
#ifndef ORVA_COMPONENT_UPDATE_HELPER_H
#define ORVA_COMPONENT_UPDATE_HELPER_H

#include <cstdint>

class ComponentUpdateHelper {
public:
    // pArg: the notification's ORVA_DataHandleWrapper (not owned).
    // Returns 0xE0FF0001 for a null argument (with a level 5 record), else
    // 0x20FF0000 ("not this component": the delivered update is not applied
    // yet).
    static int32_t doUpdate(void* pArg);
};

#endif // ORVA_COMPONENT_UPDATE_HELPER_H
