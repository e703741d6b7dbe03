// ModuleIdentity.cpp - module ID and version of the configuration repository.
#include "module/ModuleIdentity.h"

uint32_t OrvaGetModuleID() { return ORVA_CCR_MODULE_ID; }

void OrvaGetModuleVersion(uint32_t* puiVersion) {
    if (puiVersion == nullptr) return;
    puiVersion[0] = ORVA_CCR_VERSION_MAJOR;
    puiVersion[1] = ORVA_CCR_VERSION_MINOR;
    puiVersion[2] = ORVA_CCR_VERSION_BUILD;
}
