// BatchRun.cpp - one batch through the plug-in and its report.
#include "BatchRun.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "OrvaResult.h"
#include "ToolText.h"
#include "ValueKind.h"
#include "model/CConfigBatchCommands.h"
#include "model/CConfigCommand.h"
#include "model/CConfigValue.h"
#include "module/ConfigRepositoryIds.h"

namespace cfgrepo {

namespace {

// Sends planned commands to the plug-in as one batch and turns its answers and change events into
// a report in JSON or text form. RunBatch fills the batch, reads the present values of the IDs it
// will change, discards earlier events, sends, and then matches answers to the plan and events to
// the values read before. The old values must be read first, since they are gone once the batch
// has run. Masking is decided while the records are built but applied only by ToJson and ToText,
// so records still hold secrets in the clear and other readers must check bMasked.
bool IsSecretAnywhere(const std::u16string& wstrPath) {
    for (const IConfigDomain* pDomain : Domains())
        if (pDomain->IsSecretPath(wstrPath)) return true;
    return false;
}

// Drops CR and LF rather than replacing them, so "a\r\nb" becomes "ab". Filtering single bytes is
// correct in UTF-8, as neither byte occurs inside a multi-byte character.
std::string StripLineBreaks(const std::u16string& wstr) {
    std::string strOut;
    for (char c : Utf8(wstr))
        if (c != '\r' && c != '\n') strOut.push_back(c);
    return strOut;
}

// An empty path marks an ID the mapping has no name for; the reader gets a remark instead of a
// gap.
std::string PathText(const std::u16string& wstrPath) {
    return wstrPath.empty() ? std::string("(not in the mapping)") : Utf8(wstrPath);
}

// Callers use this object as a base and add their own fields, so the names "result", "meaning" and
// "ok" are taken.
nlohmann::json ResultJson(int32_t iCode) {
    return {{"result", HexCode(iCode)}, {"meaning", OrvaResultMeaning(iCode)}, {"ok", OrvaSucceeded(iCode)}};
}

// A value ReadValue gave as text, typed for JSON: its numbers are decimal
// and complete, so they read back unchanged.
nlohmann::json TypedValue(int32_t iValueType, const std::string& strText) {
    const char* pBegin = strText.data();
    const char* pEnd = pBegin + strText.size();
    switch (ValueFormOf(iValueType)) {
    case EValueForm::Bool: return strText == "true";
    case EValueForm::Signed: {
        int64_t ll = 0;
        if (std::from_chars(pBegin, pEnd, ll).ec == std::errc()) return ll;
        break;
    }
    case EValueForm::Unsigned: {
        uint64_t ull = 0;
        if (std::from_chars(pBegin, pEnd, ull).ec == std::errc()) return ull;
        break;
    }
    case EValueForm::Text: break;
    }
    return strText;
}

} // namespace

// Both parts are needed: a batch can succeed as a whole while one of its commands fails.
bool BatchReport::Failed() const { return OrvaFailed(iBatchResult) || FailedCommands() > 0; }

size_t BatchReport::FailedCommands() const {
    size_t n = 0;
    for (const CommandOutcome& c : vecCommands)
        if (OrvaFailed(c.iResult)) ++n;
    return n;
}

// A type outside the four is shown by its number, so an event with an unexpected command can still
// be reported.
std::string CommandTypeName(int32_t iCommandType) {
    switch (iCommandType) {
    case CFG_CMD_ADD: return "add";
    case CFG_CMD_SET: return "set";
    case CFG_CMD_REMOVE: return "rm";
    case CFG_CMD_GET: return "get";
    default: return "type " + std::to_string(iCommandType);
    }
}

// Reads each ID as text whatever its type. An ID missing from the result means "no value known",
// so callers must look it up with find and not assume an entry.
std::map<uint32_t, std::u16string> ReadCurrentTexts(CPluginSession& session, const IConfigDomain& domain,
                                                    const std::vector<uint32_t>& vecIDs,
                                                    const ORVA_Context* pContext) {
    std::map<uint32_t, std::u16string> mapTexts;
    // With nothing to read, no batch is sent; a plan made of gets alone costs no additional round
    // trip.
    if (vecIDs.empty()) return mapTexts;
    CConfigBatchCommands batch(domain.ManagerID());
    // An ID whose command could not be added is missing from the answer,
    // as an unreadable one is.
    for (uint32_t uiID : vecIDs) (void)batch.AddTextCommand(CFG_CMD_GET, uiID, std::u16string());
    std::unique_ptr<CDecodedBatch> upReply;
    // A failed read answers an empty batch or failed commands: those IDs
    // are simply missing from the result.
    (void)session.SendBatch(ORVA_FUNC_BATCH_GET, batch, upReply, pContext);
    for (const auto& item : upReply->Batch().GetCommands()) {
        std::u16string wstr;
        if (OrvaSucceeded(item.second->GetWString(wstr))) mapTexts[item.first] = wstr;
    }
    return mapTexts;
}

// Pairs the new values in the event with the old ones from mapBefore, which must have been read
// before the change was sent. The event's data is released into the decoded batch, so an event can
// be decoded only once.
EventReport DecodeEvent(CHostEvent& event, const std::map<uint32_t, std::u16string>& mapBefore,
                        const CConfigKeyResolver& resolver) {
    EventReport report;
    report.uiEventID = event.EventID();
    // May be null if no domain claims the event. The secret test below then asks every domain, and
    // one match is enough to mask.
    report.pDomain = FindDomainByEvent(event.EventID());
    CDecodedBatch decoded(event.ReleaseData());
    for (const auto& item : decoded.Batch().GetCommands()) {
        IConfigCommand& command = *item.second;
        // A get in the event's batch changed nothing and would only add noise to the list of
        // changes.
        if (command.GetCommandType() == CFG_CMD_GET) continue;
        ChangeRecord change;
        change.uiConfigID = item.first;
        change.wstrPath = resolver.PathOf(item.first);
        change.iCommandType = command.GetCommandType();
        change.iResult = command.GetResult();
        // No name, no way to tell a secret: masked.
        change.bMasked = change.wstrPath.empty() ||
                         (report.pDomain != nullptr ? report.pDomain->IsSecretPath(change.wstrPath)
                                                    : IsSecretAnywhere(change.wstrPath));
        // An ID without an entry gets no old value and is later shown as null or "(absent)". With
        // 240 read before and a set to 30, strFrom is "240" and strTo "30".
        auto itBefore = mapBefore.find(item.first);
        if (itBefore != mapBefore.end()) {
            change.bHasFrom = true;
            change.strFrom = command.GetValueType() == CFG_VALUE_COMPLEX ? StripLineBreaks(itBefore->second)
                                                                         : Utf8(itBefore->second);
        }
        // A failed command or a removal leaves no new value to show.
        if (OrvaSucceeded(change.iResult) && change.iCommandType != CFG_CMD_REMOVE) {
            // Asks for wide text unless the value is complex, in line with the text form in which
            // the old value was read.
            int32_t iValueType = command.GetValueType() == CFG_VALUE_COMPLEX ? CFG_VALUE_COMPLEX : CFG_VALUE_WSTR;
            change.bHasTo = OrvaSucceeded(ReadValue(command, iValueType, change.strTo));
        }
        report.vecChanges.push_back(std::move(change));
    }
    return report;
}

std::vector<EventReport> CollectEvents(CPluginSession& session, const std::map<uint32_t, std::u16string>& mapBefore,
                                       const CConfigKeyResolver& resolver) {
    std::vector<EventReport> vecEvents;
    for (auto& upEvent : session.TakeEvents()) vecEvents.push_back(DecodeEvent(*upEvent, mapBefore, resolver));
    return vecEvents;
}

// The plan should name an ID only once, because answers are looked up by ID and two entries with
// the same ID would get the same answer. The return value covers the batch alone; use
// report.Failed() to include single commands.
int32_t RunBatch(CPluginSession& session, const IConfigDomain& domain, const CConfigKeyResolver& resolver,
                 const std::vector<PlannedCommand>& vecPlan, bool bReveal, BatchReport& report,
                 const ORVA_Context* pContext) {
    CConfigBatchCommands batch(domain.ManagerID());
    // Serves twice: as the list of IDs to read before the change, and to choose between the get
    // and the set function.
    std::vector<uint32_t> vecChanged;
    for (const PlannedCommand& plan : vecPlan) {
        auto spCommand = std::make_shared<CConfigCommand>(plan.iCommandType, plan.key.uiConfigID);
        std::string strIgnored;
        // Values were checked when the command was planned. A command left
        // without a value still goes out: the plug-in's answer to it is the
        // command's result.
        if (plan.iCommandType == CFG_CMD_ADD || plan.iCommandType == CFG_CMD_SET)
            (void)FillValue(*spCommand, plan.iValueType, plan.strValue, strIgnored);
        else
            (void)FillEmptyValue(*spCommand, plan.iValueType);
        if (plan.iCommandType != CFG_CMD_GET) vecChanged.push_back(plan.key.uiConfigID);
        // A command the batch did not take has no answer below; it reports
        // the batch's failure or ORVA_E_FAIL.
        (void)batch.AddCommand(spCommand);
    }
    // Has to come before SendBatch; read afterwards, "from" would show the new value.
    const std::map<uint32_t, std::u16string> mapBefore = ReadCurrentTexts(session, domain, vecChanged, pContext);
    // Placed after the read above, so events raised up to that point, including during that read,
    // are discarded as well.
    session.TakeEvents();  // only the events of this batch are reported

    // A single changing command makes the whole batch a set, and gets in the same plan travel with
    // it. An empty plan counts as a get.
    report.nFuncID = vecChanged.empty() ? ORVA_FUNC_BATCH_GET : ORVA_FUNC_BATCH_SET;
    std::unique_ptr<CDecodedBatch> upReply;
    // The loop below uses upReply whatever the result, so it relies on SendBatch to provide a
    // reply on failure too.
    report.iBatchResult = session.SendBatch(report.nFuncID, batch, upReply, pContext);
    // Walks the plan and not the reply, so each planned command is reported in plan order, even
    // one without an answer.
    for (const PlannedCommand& plan : vecPlan) {
        CommandOutcome outcome;
        outcome.plan = plan;
        // An ID the mapping lacks has no name to tell whether its value is a
        // secret: such a value is never echoed.
        outcome.bMasked = plan.key.wstrPath.empty() || domain.IsSecretPath(plan.key.wstrPath);
        ConfigCommandPtr spAnswer = upReply->Batch().FindCommand(plan.key.uiConfigID);
        // If the batch succeeded but this ID has no answer, the outcome is ORVA_E_FAIL, so a
        // command that was not answered does not pass for a success.
        if (!spAnswer) {
            // Nothing ran: the batch's own failure is the command's.
            outcome.iResult = OrvaFailed(report.iBatchResult) ? report.iBatchResult : ORVA_E_FAIL;
        } else {
            outcome.iResult = spAnswer->GetResult();
            if (plan.iCommandType == CFG_CMD_GET && OrvaSucceeded(outcome.iResult))
                outcome.bHasValue = OrvaSucceeded(ReadValue(*spAnswer, plan.iValueType, outcome.strValue));
        }
        // Revealing covers read values only. Values given to add or set stay masked, and so do
        // those in the events.
        if (plan.iCommandType == CFG_CMD_GET && bReveal) outcome.bMasked = false;
        report.vecCommands.push_back(std::move(outcome));
    }
    report.vecEvents = CollectEvents(session, mapBefore, resolver);
    return report.iBatchResult;
}

// Added and set values appear as the planned string, read ones as typed JSON: an integer 30 is
// "30" after a set but 30 after a get. A removal has no "value" field.
nlohmann::json ToJson(const CommandOutcome& outcome) {
    const PlannedCommand& plan = outcome.plan;
    nlohmann::json j = ResultJson(outcome.iResult);
    j["op"] = CommandTypeName(plan.iCommandType);
    j["key"] = plan.strKey;
    j["id"] = plan.key.uiConfigID;
    j["id_hex"] = HexId(plan.key.uiConfigID);
    j["path"] = plan.key.wstrPath.empty() ? nlohmann::json() : nlohmann::json(Utf8(plan.key.wstrPath));
    j["type"] = ValueKindName(plan.iValueType);
    j["masked"] = outcome.bMasked;
    if (plan.iCommandType == CFG_CMD_ADD || plan.iCommandType == CFG_CMD_SET)
        j["value"] = outcome.bMasked ? nlohmann::json(kMasked) : nlohmann::json(plan.strValue);
    else if (plan.iCommandType == CFG_CMD_GET)
        j["value"] = !outcome.bHasValue ? nlohmann::json()
                     : outcome.bMasked  ? nlohmann::json(kMasked)
                                        : TypedValue(plan.iValueType, outcome.strValue);
    return j;
}

// Unknown domain, path or value each become null instead of being left out, so consumers find the
// same fields in every change.
nlohmann::json ToJson(const EventReport& event) {
    nlohmann::json j;
    j["event_id"] = HexId(event.uiEventID);
    j["domain"] = event.pDomain != nullptr ? nlohmann::json(event.pDomain->Name()) : nlohmann::json();
    j["changes"] = nlohmann::json::array();
    for (const ChangeRecord& c : event.vecChanges) {
        nlohmann::json jc = ResultJson(c.iResult);
        jc["op"] = CommandTypeName(c.iCommandType);
        jc["id"] = c.uiConfigID;
        jc["id_hex"] = HexId(c.uiConfigID);
        jc["path"] = c.wstrPath.empty() ? nlohmann::json() : nlohmann::json(Utf8(c.wstrPath));
        jc["masked"] = c.bMasked;
        // As with commands, absence wins over masking: a secret that had no earlier value gives
        // null, not the mask.
        jc["from"] = !c.bHasFrom ? nlohmann::json() : c.bMasked ? nlohmann::json(kMasked) : nlohmann::json(c.strFrom);
        jc["to"] = !c.bHasTo ? nlohmann::json() : c.bMasked ? nlohmann::json(kMasked) : nlohmann::json(c.strTo);
        j["changes"].push_back(jc);
    }
    return j;
}

nlohmann::json ToJson(const BatchReport& report) {
    nlohmann::json j;
    j["function"] = HexId(report.nFuncID);
    j["batch"] = ResultJson(report.iBatchResult);
    j["commands"] = nlohmann::json::array();
    for (const CommandOutcome& c : report.vecCommands) j["commands"].push_back(ToJson(c));
    j["events"] = nlohmann::json::array();
    for (const EventReport& e : report.vecEvents) j["events"].push_back(ToJson(e));
    // Commands left unanswered by a failed batch have taken over its failure code, so they are
    // counted here too.
    j["failed_commands"] = report.FailedCommands();
    return j;
}

std::string ToText(const CommandOutcome& outcome) {
    const PlannedCommand& plan = outcome.plan;
    std::string str = CommandTypeName(plan.iCommandType);
    // Pads the name so that paths line up: "rm" becomes "rm  " and "set" becomes "set ".
    str.resize(4, ' ');
    str += PathText(plan.key.wstrPath) + " [" + HexId(plan.key.uiConfigID) + "]";
    if (plan.iCommandType == CFG_CMD_ADD || plan.iCommandType == CFG_CMD_SET)
        str += " = " + (outcome.bMasked ? std::string(kMasked) : Quoted(plan.strValue));
    // A get without a value prints no arrow; the result text at the end of the line gives the
    // reason.
    if (plan.iCommandType == CFG_CMD_GET && outcome.bHasValue)
        str += " -> " + (outcome.bMasked ? std::string(kMasked) : Quoted(outcome.strValue));
    return str + "  => " + ResultText(outcome.iResult);
}

std::string ToText(const EventReport& event, const std::string& strIndent) {
    std::string str = strIndent + "event " + HexId(event.uiEventID) + " (" +
                      (event.pDomain != nullptr ? event.pDomain->Title() : std::string("unknown domain")) +
                      " changed), " + std::to_string(event.vecChanges.size()) + " command(s):\n";
    for (const ChangeRecord& c : event.vecChanges) {
        str += strIndent + "  " + PathText(c.wstrPath) + " [" + HexId(c.uiConfigID) + "]: ";
        // Nothing was changed, so a "from -> to" line would mislead; the failure is printed in its
        // place.
        if (OrvaFailed(c.iResult)) {
            str += CommandTypeName(c.iCommandType) + " did not apply (" + ResultText(c.iResult) + ")\n";
            continue;
        }
        // Takes the text for a missing value from the caller, because absence means different
        // things on the two sides of the arrow.
        auto show = [&c](bool bHas, const std::string& strValue, const char* pszNone) {
            if (!bHas) return std::string(pszNone);
            return c.bMasked ? std::string(kMasked) : Quoted(strValue);
        };
        // On the right, "(removed)" is kept for removals, while "(absent)" covers a new value that
        // could not be read. An unmasked change from 240 to 30 reads "240" -> "30".
        str += show(c.bHasFrom, c.strFrom, "(absent)") + " -> " +
               show(c.bHasTo, c.strTo, c.iCommandType == CFG_CMD_REMOVE ? "(removed)" : "(absent)") + "\n";
    }
    return str;
}

} // namespace cfgrepo
