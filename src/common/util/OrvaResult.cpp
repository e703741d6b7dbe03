// OrvaResult.cpp - meanings of the result codes for people.
#include "OrvaResult.h"

#include "ORVA_Msg.h"

namespace {
struct ResultMeaning {
    uint32_t uiCode;
    const char* pszMeaning;
};

// Codes that one domain gives its own meaning keep the meaning of the domain
// that uses them most; the tool prints the code beside it anyway.
constexpr ResultMeaning kMeanings[] = {
    {0x20FF0000, "success"},
    {0x20160001, "domain ready"},
    {0x20160002, "export done"},
    {0x20160003, "import done"},
    {0x20160004, "the batch changed something"},
    {0x60FF0013, "notification acknowledged and ignored"},
    {0xE0FF0001, "failed: missing argument or object, or item not found"},
    {0xE0FF0002, "notification not handled"},
    {0xE0FF0007, "operation refused or argument empty"},
    {0xE0FF000C, "copying the file failed"},
    {0xE0FF000D, "target interface unavailable"},
    {0xE0FF000F, "no such product"},
    {0xE0FF0010, "target interface not obtainable"},
    {0xE0FF0012, "loading the delivered file failed"},
    {0xE0FF0024, "queueing a value or submitting the batch failed"},
    {0xE0160002, "creating a handler object failed"},
    {0xE0160003, "not an export request"},
    {0xE0160004, "export failed"},
    {0xE0160005, "not an import request"},
    {0xE0160006, "import failed"},
    {0xE0160007, "manager not registered"},
    {0xE0160008, "not a configuration batch"},
    {0xE0160009, "command type not handled by this domain"},
    {0xE016000A, "cannot create the backup folder"},
    {0xE016000B, "no recovery item in the backup folder"},
    {0xE016000C, "encoding a complex value as base64 text failed"},
    {0xE016000D, "decoding stored text into a complex value failed"},
    {0xE016000E, "function ID not handled by this domain"},
    {0xE016000F, "configuration ID not in the mapping"},
    {0xE0160010, "command refused for this caller context"},
    {0xE0160011, "loading or querying the component information failed"},
    {0xE0190009, "text conversion size query failed (wide to narrow)"},
    {0xE019000A, "text conversion size query failed (narrow to wide)"},
    {0xE0190016, "out of memory"},
    {0xE01C0001, "registration of the scan option manager failed"},
    {0xE01C0002, "scan option not found"},
    {0xE01C0003, "removing an element from its parent failed"},
    {0xE01C0004, "linking a new option element into its container failed"},
    {0xE01C0005, "changed in memory but saving the scan option file failed"},
    {0xE01C0006, "scan option store not available"},
    {0xE01D0002, "import loaded but saving it failed"},
    {0xE01D0003, "system configuration store not ready"},
    {0xE01E0001, "no component list with that ID"},
    {0xE01F0002, "saving the feature-component mapping failed"},
    {0xE01D0001, "registration of the system configuration manager failed"},
    {0xE01F0001, "registration of the feature manager failed"},
    {static_cast<uint32_t>(ORVA_MSG_E_INVALIDARG), "message library: null pointer or empty handle"},
    {static_cast<uint32_t>(ORVA_MSG_E_NOT_FOUND), "message library: no value at that field and index"},
    {static_cast<uint32_t>(ORVA_MSG_E_TYPE_MISMATCH), "message library: value of another kind"},
    {static_cast<uint32_t>(ORVA_MSG_E_BUFFER_TOO_SMALL), "message library: buffer too small"},
    {static_cast<uint32_t>(ORVA_MSG_E_NO_MEMORY), "message library: out of memory"},
    {static_cast<uint32_t>(ORVA_MSG_E_BAD_FORMAT), "message library: bytes are not a message"},
    {static_cast<uint32_t>(ORVA_MSG_E_TOO_LARGE), "message library: size limit exceeded"},
};
} // namespace

const char* OrvaResultMeaning(int32_t iRetCode) {
    for (const ResultMeaning& m : kMeanings)
        if (m.uiCode == static_cast<uint32_t>(iRetCode)) return m.pszMeaning;
    if ((static_cast<uint32_t>(iRetCode) & 0xFFFF0000u) == 0xE0F00000u) return "text conversion failed";
    return "unknown result code";
}
