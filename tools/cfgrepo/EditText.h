// EditText.h - the text `cfgrepo edit` hands to the user's editor and reads
// back: one value per line, scan options in sections per level.
//
//   # comment (the header written at the top explains the format)
//   [product "P1"]                  scan options: the level of the lines below
//   KEY = VALUE
//
// VALUE is everything after the first "=", outer blanks dropped, with the
// escapes \\ \n \r \t, \s (a blank; written for blanks at either end) and
// \xHH (another control character, 01-1F or 7F). Section forms:
//   [global]   [product "P"]   [context "C" of "P"]   [context "C"]
// (the last: a context of no product); IDs are JSON string literals.
//
// Invariant: ParseEditText(WriteEditText(h, entries)) gives back every
// entry's scope, key and value byte for byte (the mask for a secret), for
// every value a store can hold (UTF-8 text without NUL) and every ID.
#ifndef CFGREPO_EDIT_TEXT_H
#define CFGREPO_EDIT_TEXT_H

#include <string>
#include <tuple>
#include <vector>

#include "ConfigDomain.h"

namespace cfgrepo {

// The scan option level of a line, as the store's rows name it; all empty
// for the system configuration.
struct EditScope {
    std::string strLevel;  // "global", "product", "context"; empty: no sections
    std::string strProduct;
    std::string strContext;

    bool operator<(const EditScope& o) const {
        return std::tie(strLevel, strProduct, strContext) < std::tie(o.strLevel, o.strProduct, o.strContext);
    }
    bool operator==(const EditScope& o) const {
        return strLevel == o.strLevel && strProduct == o.strProduct && strContext == o.strContext;
    }
};

// One value of the store as the file shows it.
struct EditEntry {
    EditScope scope;
    std::string strKey;    // "Group\Name"; a scan option's name
    std::string strValue;  // the stored text, also of a secret (never written)
    bool bSecret = false;
};

// One KEY = VALUE line of the edited text.
struct EditLine {
    int iLine = 0;  // 1-based
    EditScope scope;
    std::string strKey;
    std::string strValue;
};

// The values of a read store, each (scope, key) once - its first
// occurrence, the one the plug-in reads - in the store's order, grouped by
// scope (scopes in the order they first appear).
std::vector<EditEntry> EditEntriesOf(const IConfigDomain& domain, const StoreSnapshot& snapshot);

// "# ..." lines that name the store (strPath) and explain the format, for
// the top of the file.
std::string EditHeader(const IConfigDomain& domain, const std::string& strPath, bool bScoped);

std::string EscapeEditValue(const std::string& strValue);
// false with strError for an unknown escape or a backslash at the end.
[[nodiscard]] bool UnescapeEditValue(const std::string& strText, std::string& strValue, std::string& strError);

// The header and the entries; a secret's value is written as the mask.
// bScoped: with a section line before each scope's entries.
std::string WriteEditText(const std::string& strHeader, const std::vector<EditEntry>& vecEntries, bool bScoped);

// Reads the edited text. false with strError ("line 7: ...") at the first
// line that is neither blank, a comment, a section (bScoped only) nor
// KEY = VALUE; with bScoped also for a value line before any section.
[[nodiscard]] bool ParseEditText(const std::string& strText, bool bScoped, std::vector<EditLine>& vecLines,
                                 std::string& strError);

} // namespace cfgrepo

#endif // CFGREPO_EDIT_TEXT_H
