// OrvaResult.h - the result codes of the configuration repository.
//
// A result is a signed 32-bit value; bit 31 set means failure. Every export,
// every CallFunc and every command returns one; no exception crosses a
// boundary.
//
// ORVA_RESULT_CODES is the one table of codes: each row gives the name, the
// value and the short meaning the command-line tool prints beside a code
// ("0xE016000F: configuration ID not in the mapping"). The constants below,
// OrvaResultName and OrvaResultMeaning are all generated from it, so a code
// cannot have a name without a meaning or the other way round. The message
// library's own codes (ORVA_MSG_E_*, named in ORVA_Msg.h) are described in
// ORVA_MSG_RESULT_CODES the same way.
#ifndef ORVA_RESULT_H
#define ORVA_RESULT_H

#include <cstddef>
#include <cstdint>

using ORVA_RESULT = int32_t;

[[nodiscard]] constexpr bool OrvaFailed(int32_t iRetCode) { return iRetCode < 0; }
[[nodiscard]] constexpr bool OrvaSucceeded(int32_t iRetCode) { return iRetCode >= 0; }

// X(name, value, meaning). Where one domain gives a code a meaning of its own,
// the meaning is the one of the domain that uses it most; the tool prints the
// code beside it anyway.
#define ORVA_RESULT_CODES(X)                                                                                   \
    X(ORVA_S_OK, 0x20FF0000u, "success")                                                                       \
    X(ORVA_S_DOMAIN_READY, 0x20160001u, "domain ready")                                                        \
    X(ORVA_S_EXPORT_DONE, 0x20160002u, "export done")                                                          \
    X(ORVA_S_IMPORT_DONE, 0x20160003u, "import done")                                                          \
    X(ORVA_S_BATCH_CHANGED, 0x20160004u, "the batch changed something")                                        \
    X(ORVA_S_NOTIFY_IGNORED, 0x60FF0013u, "notification acknowledged and ignored")                             \
    X(ORVA_E_FAIL, 0xE0FF0001u, "failed: missing argument or object, or item not found")                       \
    X(ORVA_E_NOTIFY_NOT_HANDLED, 0xE0FF0002u, "notification not handled")                                      \
    X(ORVA_E_REFUSED, 0xE0FF0007u, "operation refused or argument empty")                                      \
    X(ORVA_E_COPY_FAILED, 0xE0FF000Cu, "copying the file failed")                                              \
    X(ORVA_E_INTERFACE_UNAVAILABLE, 0xE0FF000Du, "target interface unavailable")                               \
    X(ORVA_E_PRODUCT_NOT_FOUND, 0xE0FF000Fu, "no such product")                                                \
    X(ORVA_E_INTERFACE_NOT_OBTAINABLE, 0xE0FF0010u, "target interface not obtainable")                         \
    X(ORVA_E_LOAD_DELIVERED_FAILED, 0xE0FF0012u, "loading the delivered file failed")                          \
    X(ORVA_E_SUBMIT_FAILED, 0xE0FF0024u, "queueing a value or submitting the batch failed")                    \
    X(ORVA_E_HANDLER_CREATE, 0xE0160002u, "handler not created, or the feature files not loaded")               \
    X(ORVA_E_EXPORT_NAME, 0xE0160003u, "not an export request")                                                \
    X(ORVA_E_EXPORT_FAILED, 0xE0160004u, "export failed")                                                      \
    X(ORVA_E_IMPORT_NAME, 0xE0160005u, "not an import request")                                                \
    X(ORVA_E_IMPORT_FAILED, 0xE0160006u, "import failed")                                                      \
    X(ORVA_E_MANAGER_NOT_REGISTERED, 0xE0160007u, "manager not registered")                                    \
    X(ORVA_E_BATCH_NAME, 0xE0160008u, "not a configuration batch")                                             \
    X(ORVA_E_FUNCTION_UNKNOWN, 0xE0160009u, "command type not handled by this domain")                         \
    X(ORVA_E_BACKUP_FOLDER, 0xE016000Au, "cannot create the backup folder")                                    \
    X(ORVA_E_NO_RECOVERY_ITEM, 0xE016000Bu, "no recovery item in the backup folder")                           \
    X(ORVA_E_ENCODE_COMPLEX, 0xE016000Cu, "encoding a complex value as base64 text failed")                    \
    X(ORVA_E_DECODE_COMPLEX, 0xE016000Du, "decoding stored text into a complex value failed")                  \
    X(ORVA_E_NOT_THIS_DOMAIN, 0xE016000Eu, "function ID not handled by this domain")                           \
    X(ORVA_E_ID_NOT_MAPPED, 0xE016000Fu, "configuration ID not in the mapping")                                \
    X(ORVA_E_WRONG_CONTEXT, 0xE0160010u, "command refused for this caller context")                            \
    X(ORVA_E_COMPONENT_INFO, 0xE0160011u, "loading or querying the component information failed")              \
    X(ORVA_E_SIZE_QUERY_W2N, 0xE0190009u, "text conversion size query failed (wide to narrow)")                \
    X(ORVA_E_SIZE_QUERY_N2W, 0xE019000Au, "text conversion size query failed (narrow to wide)")                \
    X(ORVA_E_OUT_OF_MEMORY, 0xE0190016u, "out of memory")                                                      \
    X(ORVA_E_REGISTER_SCAN_OPTIONS, 0xE01C0001u, "registration of the scan option manager failed")             \
    X(ORVA_E_SCAN_OPTION_NOT_FOUND, 0xE01C0002u, "scan option not found")                                      \
    X(ORVA_E_SCAN_OPTION_REMOVE, 0xE01C0003u, "removing an element from its parent failed")                    \
    X(ORVA_E_SCAN_OPTION_LINK, 0xE01C0004u, "linking a new option element into its container failed")         \
    X(ORVA_E_SCAN_OPTION_SAVE, 0xE01C0005u, "changed in memory but saving the scan option file failed")        \
    X(ORVA_E_SCAN_OPTION_NO_STORE, 0xE01C0006u, "scan option store not available")                             \
    X(ORVA_E_REGISTER_SYS_CONFIG, 0xE01D0001u, "registration of the system configuration manager failed")      \
    X(ORVA_E_SYS_IMPORT_SAVE, 0xE01D0002u, "import loaded but saving it failed")                               \
    X(ORVA_E_SYS_NOT_READY, 0xE01D0003u, "system configuration store not ready")                               \
    X(ORVA_E_COMPONENTS_NOT_FOUND, 0xE01E0001u, "no component list with that ID")                              \
    X(ORVA_E_REGISTER_FEATURES, 0xE01F0001u, "registration of the feature manager failed")                     \
    X(ORVA_E_MAPPING_SAVE, 0xE01F0002u, "saving the feature-component mapping failed")                         \
    X(ORVA_E_CONVERSION_BASE, 0xE0F00000u, "text conversion failed")

// X(name, meaning) for the message library's codes; the values are its own.
#define ORVA_MSG_RESULT_CODES(X)                                                  \
    X(ORVA_MSG_E_INVALIDARG, "message library: null pointer or empty handle")     \
    X(ORVA_MSG_E_NOT_FOUND, "message library: no value at that field and index")  \
    X(ORVA_MSG_E_TYPE_MISMATCH, "message library: value of another kind")         \
    X(ORVA_MSG_E_BUFFER_TOO_SMALL, "message library: buffer too small")           \
    X(ORVA_MSG_E_NO_MEMORY, "message library: out of memory")                     \
    X(ORVA_MSG_E_BAD_FORMAT, "message library: bytes are not a message")          \
    X(ORVA_MSG_E_TOO_LARGE, "message library: size limit exceeded")

#define ORVA_RESULT_DEFINE_CONSTANT(name, value, meaning) constexpr int32_t name = static_cast<int32_t>(value);
ORVA_RESULT_CODES(ORVA_RESULT_DEFINE_CONSTANT)
#undef ORVA_RESULT_DEFINE_CONSTANT
// ORVA_E_CONVERSION_BASE | the low 16 bits of a system error is the code of a
// failed text conversion; every such code means "text conversion failed".

// One row of the table, for listings and tests.
struct OrvaResultInfo {
    int32_t iCode;
    const char* pszName;
    const char* pszMeaning;
};

// Every row of both tables, the plug-in's codes first. Never null; *puiCount
// receives the number of rows.
const OrvaResultInfo* OrvaResultTable(size_t* puiCount);

// The short meaning of a code for people ("success", "configuration ID not in
// the mapping", ...); "unknown result code" for codes nobody defined.
const char* OrvaResultMeaning(int32_t iRetCode);

// The code's name ("ORVA_E_ID_NOT_MAPPED"); "ORVA_E_CONVERSION_BASE" for any
// code of a failed text conversion; nullptr for codes nobody defined.
const char* OrvaResultName(int32_t iRetCode);

#endif // ORVA_RESULT_H
