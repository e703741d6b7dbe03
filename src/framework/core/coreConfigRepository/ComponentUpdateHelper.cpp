// ComponentUpdateHelper.cpp - update of the updatable system configuration.
#include "ComponentUpdateHelper.h"

#include "LogRecord.h"
#include "OrvaResult.h"

namespace {
const char16_t kSource[] = u"ComponentUpdateHelper";
} // namespace

int32_t ComponentUpdateHelper::doUpdate(void* pArg) {
    if (pArg == nullptr) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"ComponentUpdateHelper::doUpdate pInputParam==NULL";
        return ORVA_E_FAIL;
    }
    // TODO(update of the updatable system configuration): read the update
    // record, match klass 3 / AUID 0x48040128 and apply the delivered file.
    return ORVA_S_OK;
}
