// OrvaResult.h - the result codes of the configuration repository.
//
// A result is a signed 32-bit value; bit 31 set means failure. Every export,
// every CallFunc and every command returns one; no exception crosses a
// boundary. OrvaResultMeaning gives the short text the command-line tool
// prints beside a code ("0xE016000F: configuration ID not in the mapping").
#ifndef ORVA_RESULT_H
#define ORVA_RESULT_H

#include <cstdint>

using ORVA_RESULT = int32_t;

constexpr bool OrvaFailed(int32_t iRetCode) { return iRetCode < 0; }
constexpr bool OrvaSucceeded(int32_t iRetCode) { return iRetCode >= 0; }

// Codes shared across the plug-in.
constexpr int32_t ORVA_S_OK = 0x20FF0000;                    // success
constexpr int32_t ORVA_S_DOMAIN_READY = 0x20160001;          // domain ready / initialised
constexpr int32_t ORVA_S_EXPORT_DONE = 0x20160002;           // export done
constexpr int32_t ORVA_S_IMPORT_DONE = 0x20160003;           // import done
constexpr int32_t ORVA_S_BATCH_CHANGED = 0x20160004;         // a batch changed something
constexpr int32_t ORVA_S_NOTIFY_IGNORED = 0x60FF0013;        // notification acknowledged, ignored
constexpr int32_t ORVA_E_FAIL = static_cast<int32_t>(0xE0FF0001);            // generic failure
constexpr int32_t ORVA_E_NOTIFY_NOT_HANDLED = static_cast<int32_t>(0xE0FF0002);
constexpr int32_t ORVA_E_REFUSED = static_cast<int32_t>(0xE0FF0007);         // refused or argument empty
constexpr int32_t ORVA_E_COPY_FAILED = static_cast<int32_t>(0xE0FF000C);
constexpr int32_t ORVA_E_INTERFACE_UNAVAILABLE = static_cast<int32_t>(0xE0FF000D);
constexpr int32_t ORVA_E_PRODUCT_NOT_FOUND = static_cast<int32_t>(0xE0FF000F);
constexpr int32_t ORVA_E_INTERFACE_NOT_OBTAINABLE = static_cast<int32_t>(0xE0FF0010);
constexpr int32_t ORVA_E_LOAD_DELIVERED_FAILED = static_cast<int32_t>(0xE0FF0012);
constexpr int32_t ORVA_E_SUBMIT_FAILED = static_cast<int32_t>(0xE0FF0024);
constexpr int32_t ORVA_E_HANDLER_CREATE = static_cast<int32_t>(0xE0160002);
constexpr int32_t ORVA_E_EXPORT_NAME = static_cast<int32_t>(0xE0160003);
constexpr int32_t ORVA_E_EXPORT_FAILED = static_cast<int32_t>(0xE0160004);
constexpr int32_t ORVA_E_IMPORT_NAME = static_cast<int32_t>(0xE0160005);
constexpr int32_t ORVA_E_IMPORT_FAILED = static_cast<int32_t>(0xE0160006);
constexpr int32_t ORVA_E_MANAGER_NOT_REGISTERED = static_cast<int32_t>(0xE0160007);
constexpr int32_t ORVA_E_BATCH_NAME = static_cast<int32_t>(0xE0160008);
constexpr int32_t ORVA_E_FUNCTION_UNKNOWN = static_cast<int32_t>(0xE0160009);
constexpr int32_t ORVA_E_BACKUP_FOLDER = static_cast<int32_t>(0xE016000A);
constexpr int32_t ORVA_E_NO_RECOVERY_ITEM = static_cast<int32_t>(0xE016000B);
constexpr int32_t ORVA_E_ENCODE_COMPLEX = static_cast<int32_t>(0xE016000C);
constexpr int32_t ORVA_E_DECODE_COMPLEX = static_cast<int32_t>(0xE016000D);
constexpr int32_t ORVA_E_NOT_THIS_DOMAIN = static_cast<int32_t>(0xE016000E);
constexpr int32_t ORVA_E_ID_NOT_MAPPED = static_cast<int32_t>(0xE016000F);
constexpr int32_t ORVA_E_WRONG_CONTEXT = static_cast<int32_t>(0xE0160010);
constexpr int32_t ORVA_E_COMPONENT_INFO = static_cast<int32_t>(0xE0160011);
constexpr int32_t ORVA_E_REGISTER_SCAN_OPTIONS = static_cast<int32_t>(0xE01C0001); // manager 1
constexpr int32_t ORVA_E_REGISTER_SYS_CONFIG = static_cast<int32_t>(0xE01D0001);   // manager 2
constexpr int32_t ORVA_E_REGISTER_FEATURES = static_cast<int32_t>(0xE01F0001);     // manager 7
constexpr int32_t ORVA_E_SIZE_QUERY_W2N = static_cast<int32_t>(0xE0190009);
constexpr int32_t ORVA_E_SIZE_QUERY_N2W = static_cast<int32_t>(0xE019000A);
constexpr int32_t ORVA_E_OUT_OF_MEMORY = static_cast<int32_t>(0xE0190016);
constexpr int32_t ORVA_E_CONVERSION_BASE = static_cast<int32_t>(0xE0F00000); // | low 16 bits of the system error

// The short meaning of a code for people ("success", "configuration ID not in
// the mapping", ...); "unknown result code" for codes nobody defined.
const char* OrvaResultMeaning(int32_t iRetCode);

#endif // ORVA_RESULT_H
