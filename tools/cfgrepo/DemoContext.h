// DemoContext.h - what the scenes of `cfgrepo demo` share: the plug-in's
// run on the demo folder, the transcript and the facts the scenes promise.
//
// The demo is a table of scenes run in order (CmdDemo.cpp); each scene is
// one numbered section of the transcript. A configuration domain shows
// itself by adding its scene to the table: a function that takes this
// context, says what it does and Expects what the plug-in must have done.
// One thread; the context lives for one run of the demo.
#ifndef CFGREPO_DEMO_CONTEXT_H
#define CFGREPO_DEMO_CONTEXT_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "BatchRun.h"
#include "FolderRun.h"
#include "PluginLifecycleReport.h"

namespace cfgrepo {

class CDemoContext {
public:
    // REQUIRES: run has entered strFolder and read its mapping.
    CDemoContext(CFolderRun& run, std::string strFolder, std::string strLog)
        : m_Run(run), m_strFolder(std::move(strFolder)), m_strLog(std::move(strLog)) {}
    CDemoContext(const CDemoContext&) = delete;
    CDemoContext& operator=(const CDemoContext&) = delete;

    CFolderRun& Run() { return m_Run; }
    const std::string& Folder() const { return m_strFolder; }  // absolute
    const std::string& LogFile() const { return m_strLog; }    // where the log records go

    // Opens the next numbered section: "== N. title".
    void Section(const std::string& strTitle);
    // One indented line, or one per line of a block.
    void Say(const std::string& strLine);
    void SayBlock(const std::string& strBlock);
    // The result of every lifecycle step, one aligned line each.
    void ShowSteps(const PluginLifecycleReport& report);

    // Records a fact the current section promised; a broken one is said at
    // once and reported again when the demo ends.
    void Expect(bool bHolds, const std::string& strFact);
    // "step N: fact" for each broken fact, in order.
    const std::vector<std::string>& Broken() const { return m_vecBroken; }

    // The text a get of the ID answers now, through the plug-in, in the
    // default domain; "(absent)" when it answers none.
    std::string ValueNow(uint32_t uiID);
    // A command of the default domain's batch on the ID, with the path the
    // folder's mapping gives it.
    PlannedCommand Plan(int32_t iCommandType, uint32_t uiID, int32_t iValueType, const std::string& strValue = "");
    // The change of the ID an event reports; null when it reports none.
    static const ChangeRecord* FindChange(const EventReport& event, uint32_t uiID);

    // The report of the scene that runs the demo's main batch, for the
    // scenes after it that show what the batch did.
    BatchReport& MainBatch() { return m_MainBatch; }

private:
    CFolderRun& m_Run;
    const std::string m_strFolder;
    const std::string m_strLog;
    int m_iSection = 0;
    std::vector<std::string> m_vecBroken;
    BatchReport m_MainBatch;
};

// One scene: a section title and what runs in it. The function returns
// kExitOk to go on to the next scene; any other exit code ends the demo
// with it, after the scene printed the error line.
struct DemoScene {
    const char* pszTitle;
    int (*pfnRun)(CDemoContext& demo);
};

} // namespace cfgrepo

#endif // CFGREPO_DEMO_CONTEXT_H
