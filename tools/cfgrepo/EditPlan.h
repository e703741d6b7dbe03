// EditPlan.h - what an edited text asks of the store: the set, add and rm
// commands that turn the values the text was written from into the values it
// holds now.
//
// Lines and values are matched by what they name, not by their text: a key
// resolves through the folder's mapping to its configuration ID (so an ID or
// a bare name written for a Group\Name names the same value), within its
// section for scan options. A key the mapping lacks still matches the same
// text, so an unchanged line of an unmapped value is no error - only a change
// to one is, as the plug-in takes IDs.
#ifndef CFGREPO_EDIT_PLAN_H
#define CFGREPO_EDIT_PLAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "ConfigDomain.h"
#include "ConfigKey.h"
#include "EditText.h"
#include "ScanOptionDomain.h"

namespace cfgrepo {

struct EditChange {
    int32_t iCommandType = 0;  // CFG_CMD_SET, CFG_CMD_ADD, CFG_CMD_REMOVE
    EditScope scope;
    ScanLevel level;          // scan options: the level the command is sent at
    ResolvedKey key;
    std::string strKey;       // as the text wrote it
    std::string strShownKey;  // as reports show it: the key of FolderValues.h
    bool bSecret = false;
    bool bHadBefore = false;  // false: add
    std::string strBefore;
    bool bHasAfter = false;   // false: rm
    std::string strAfter;
};

// Compares the edited lines with the entries the text was written from.
// A password-bearing value still showing the mask is unchanged. true with
// the changes (edited lines in order, then the removals in the store's
// order; none when nothing changed). false with every reason the edit cannot
// be applied as a whole, each naming its line or key: a key the mapping does
// not resolve, two lines naming one value, a change to a value the mapping
// lacks, the mask as the value of a new password, a value that is not valid
// UTF-8, a scan level the plug-in cannot be sent.
[[nodiscard]] bool PlanEdit(const IConfigDomain& domain, const CConfigKeyResolver& resolver,
                            const std::vector<EditEntry>& vecOriginal, const std::vector<EditLine>& vecEdited,
                            std::vector<EditChange>& vecChanges, std::vector<std::string>& vecErrors);

// "set General\X: "en-US" -> "de-DE"", "add ...: (absent) -> "v"",
// "rm  ...: "v" -> (removed)"; secrets masked.
std::string ToText(const EditChange& change);

} // namespace cfgrepo

#endif // CFGREPO_EDIT_PLAN_H
