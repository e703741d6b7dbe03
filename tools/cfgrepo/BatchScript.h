// BatchScript.h - the line format of `cfgrepo batch`.
//
//   # a comment; blank lines are skipped
//   set  KEY VALUE        VALUE: the rest of the line after the blanks
//   add  KEY VALUE        that follow KEY, or a JSON string literal
//   get  KEY              ("...") for empty values, outer blanks or
//   rm   KEY              escapes
//   set:int32 KEY 60      an operation may name the value type (--type)
#ifndef CFGREPO_BATCH_SCRIPT_H
#define CFGREPO_BATCH_SCRIPT_H

#include <istream>
#include <string>
#include <vector>

namespace cfgrepo {

struct ScriptLine {
    int iLine = 0;           // 1-based line number
    int32_t iCommandType = 0;
    int32_t iValueType = 0;  // the line's type, else the default given to the parser
    std::string strKey;
    std::string strValue;
};

// Parses the whole input. false with strError ("line 3: ...") at the first
// line that is not one of the forms above.
[[nodiscard]] bool ParseBatchScript(std::istream& in, int32_t iDefaultValueType, std::vector<ScriptLine>& vecLines,
                                    std::string& strError);

} // namespace cfgrepo

#endif // CFGREPO_BATCH_SCRIPT_H
