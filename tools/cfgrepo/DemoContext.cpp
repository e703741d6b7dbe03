// DemoContext.cpp - the transcript and the promised facts of the demo.
#include "DemoContext.h"

#include <cstdio>

#include "ToolText.h"

namespace cfgrepo {

void CDemoContext::Section(const std::string& strTitle) {
    // The increment comes first, so sections count from 1 and a later Expect reports the number
    // just printed.
    std::printf("\n== %d. %s\n", ++m_iSection, strTitle.c_str());
}

void CDemoContext::Say(const std::string& strLine) { std::printf("   %s\n", strLine.c_str()); }

void CDemoContext::SayBlock(const std::string& strBlock) {
    size_t uiStart = 0;
    // "a\n\nb\n" prints three lines, the middle one blank. The final newline adds no line, and an
    // empty block prints nothing.
    while (uiStart < strBlock.size()) {
        size_t uiEnd = strBlock.find('\n', uiStart);
        if (uiEnd == std::string::npos) uiEnd = strBlock.size();
        Say(strBlock.substr(uiStart, uiEnd - uiStart));
        uiStart = uiEnd + 1;
    }
}

void CDemoContext::ShowSteps(const PluginLifecycleReport& report) {
    for (const PluginStepResult& step : report.Steps) {
        std::string strName = PluginStepName(step.eStep);
        // Pads short names to 20 columns and cuts longer ones, so the results line up.
        strName.resize(20, ' ');
        Say(strName + ResultText(step.iResult));
    }
}

void CDemoContext::Expect(bool bHolds, const std::string& strFact) {
    if (bHolds) return;
    m_vecBroken.push_back("step " + std::to_string(m_iSection) + ": " + strFact);
    Say("!! expected: " + strFact);
}

// Reads through the session on each call, so a scene can compare the value before and after a
// change.
std::string CDemoContext::ValueNow(uint32_t uiID) {
    auto map = ReadCurrentTexts(m_Run.Session(), DefaultDomain(), {uiID});
    auto it = map.find(uiID);
    return it == map.end() ? std::string("(absent)") : Utf8(it->second);
}

// Only fills in the command; nothing runs here. An unmapped ID gets an empty path.
PlannedCommand CDemoContext::Plan(int32_t iCommandType, uint32_t uiID, int32_t iValueType,
                                  const std::string& strValue) {
    PlannedCommand plan;
    plan.iCommandType = iCommandType;
    plan.key.uiConfigID = uiID;
    plan.key.wstrPath = m_Run.Resolver().PathOf(uiID);
    plan.strKey = HexId(uiID);
    plan.iValueType = iValueType;
    plan.strValue = strValue;
    return plan;
}

// Returns the first match as a pointer into the event, usable only while that event's change list
// lives unaltered.
const ChangeRecord* CDemoContext::FindChange(const EventReport& event, uint32_t uiID) {
    for (const ChangeRecord& c : event.vecChanges)
        if (c.uiConfigID == uiID) return &c;
    return nullptr;
}

} // namespace cfgrepo
