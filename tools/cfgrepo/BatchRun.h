// BatchRun.h - one batch of configuration commands through the real plug-in,
// and what came back: each command's result and value, the batch result, and
// the configuration-changed events with the values before and after.
//
// The values before a change are read through the plug-in too, with a read
// batch (0x2011) of the changed IDs sent just before the change; they are the
// store's text, whatever type the change carries.
#ifndef CFGREPO_BATCH_RUN_H
#define CFGREPO_BATCH_RUN_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ConfigDomain.h"
#include "ConfigKey.h"
#include "HostEvent.h"
#include "PluginSession.h"

namespace cfgrepo {

// One command as the user asked for it.
struct PlannedCommand {
    int32_t iCommandType = 0;  // CFG_CMD_ADD, _SET, _REMOVE, _GET
    ResolvedKey key;
    std::string strKey;        // as written on the command line or in the file
    int32_t iValueType = 0;    // the value's type code
    std::string strValue;      // add / set: the value text
};

// What one command answered.
struct CommandOutcome {
    PlannedCommand plan;
    int32_t iResult = 0;       // the command's own result from the reply
    bool bMasked = false;      // password-bearing value, not shown
    bool bHasValue = false;    // a get that answered a value
    std::string strValue;      // gets: ReadValue's text of the value (its JSON form is typed from it)
};

// One value a change event reports.
struct ChangeRecord {
    uint32_t uiConfigID = 0;
    std::u16string wstrPath;
    int32_t iCommandType = 0;
    int32_t iResult = 0;
    bool bMasked = false;
    bool bHasFrom = false;     // the value existed before
    std::string strFrom;
    bool bHasTo = false;       // the value exists after (not for a removal)
    std::string strTo;
};

struct EventReport {
    uint32_t uiEventID = 0;
    const IConfigDomain* pDomain = nullptr;  // null for an event ID no domain owns
    std::vector<ChangeRecord> vecChanges;
};

struct BatchReport {
    uint32_t nFuncID = 0;
    int32_t iBatchResult = 0;
    std::vector<CommandOutcome> vecCommands;
    std::vector<EventReport> vecEvents;

    // The batch failed or one of its commands did.
    bool Failed() const;
    size_t FailedCommands() const;
};

// Store texts of the IDs as the plug-in reads them now (missing entries:
// not present or not readable).
// pContext: the batch's context record (scan option level), else zeroed.
std::map<uint32_t, std::u16string> ReadCurrentTexts(CPluginSession& session, const IConfigDomain& domain,
                                                    const std::vector<uint32_t>& vecIDs,
                                                    const ORVA_Context* pContext = nullptr);

// Decodes one configuration-changed event: every change command of its
// batch, with the value before from mapBefore. Password-bearing values are
// always masked.
EventReport DecodeEvent(CHostEvent& event, const std::map<uint32_t, std::u16string>& mapBefore,
                        const CConfigKeyResolver& resolver);

// Runs the commands as one batch for the domain's manager: 0x2011 when all
// are gets, else 0x2012 after reading the values before. bReveal shows
// password-bearing values that gets read. Returns the batch result (also
// in report.iBatchResult).
[[nodiscard]] int32_t RunBatch(CPluginSession& session, const IConfigDomain& domain,
                               const CConfigKeyResolver& resolver, const std::vector<PlannedCommand>& vecPlan,
                               bool bReveal, BatchReport& report, const ORVA_Context* pContext = nullptr);

// Events collected since the last call, decoded against mapBefore.
std::vector<EventReport> CollectEvents(CPluginSession& session, const std::map<uint32_t, std::u16string>& mapBefore,
                                       const CConfigKeyResolver& resolver);

// "set", "add", "rm", "get"; "type N" for others.
std::string CommandTypeName(int32_t iCommandType);

// JSON and text forms.
nlohmann::json ToJson(const CommandOutcome& outcome);
nlohmann::json ToJson(const EventReport& event);
nlohmann::json ToJson(const BatchReport& report);
// "set  General\X [0x01010002] = "v"  => 0x20FF0000: success"
std::string ToText(const CommandOutcome& outcome);
// The event header and one indented line per change.
std::string ToText(const EventReport& event, const std::string& strIndent);

} // namespace cfgrepo

#endif // CFGREPO_BATCH_RUN_H
