// ComponentUpdateHelper.h - the update of the updatable system configuration
// after the host reports an updated component (notification 0x1014).
//
// The update service delivers "system_config_AU.cfg" (a system configuration
// document, encrypted like "system_config.cfg") into the pattern folder and
// notifies the component (klass 3, AUID 0x48040128). doUpdate reads every
// value of the delivered file and writes it into the live system
// configuration as one batch of set commands through ConfigHelper, so the
// change is applied, saved and announced on the normal request path; values
// are matched by configuration name alone (OrvaConfigStrMap), and a set never
// adds a value the live configuration does not have.
//
// The delivered file is deleted after every load that succeeded (also when
// nothing could be applied) and kept when it could not be loaded, so a later
// notification can try again.
//
// Stateless; runs on the notifying thread. It reaches the live store only
// through the host and the system configuration handler (which takes the
// system configuration lock); the delivered file is read through a store of
// its own.
#ifndef ORVA_COMPONENT_UPDATE_HELPER_H
#define ORVA_COMPONENT_UPDATE_HELPER_H

#include <cstdint>

class ComponentUpdateHelper {
public:
    // pArg: the notification's ORVA_DataHandleWrapper (not owned); its read
    // position of the update record (0x100B5) advances by one.
    // Returns 0x20FF0000 when applied or when the record names another
    // component (nothing read or deleted then); 0xE0FF0001 for a null
    // argument or no pattern folder; 0xE0FF0012 when the delivered file
    // could not be loaded (it is kept); 0xE0FF0024 when a value could not be
    // queued or the submission failed; the configuration client's creation
    // code when it could not be created. Every failure is also a record.
    // Never throws.
    [[nodiscard]] static int32_t doUpdate(void* pArg);
};

#endif // ORVA_COMPONENT_UPDATE_HELPER_H
