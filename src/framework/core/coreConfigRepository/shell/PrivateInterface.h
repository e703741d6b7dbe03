/*
 * PrivateInterface.h - the direct exports of libcoreConfigRepository.so for
 * sibling modules of the platform (an installer, an updater, a tool).
 *
 * These seven functions work without the plug-in's lifecycle: a process may
 * dlopen the library and call them without ever calling
 * Plugin_Interface_Initialize, and they also work beside a plug-in instance
 * the host started in the same process. Each call names the folder that
 * holds the configuration files, builds short-lived stores on it, does its
 * work and releases them before it returns.
 *
 * Conventions of this header (plain C; compiles as C and as C++):
 *  - Results. Every export but the builder path returns a signed 32-bit
 *    result code: 0x20FF0000 on success, a negative code (bit 31 set) on
 *    failure, exactly the codes listed at each function. The stores' own
 *    codes are not passed on; their log records tell the detail.
 *    Private_Interface_GetCurrentFrameworkBuilderPath returns a length, 0
 *    when nothing was found.
 *  - Null arguments never crash. A null folder, value, record, context or
 *    callback is answered with 0xE0FF0007 where the function lists that
 *    code, else with its failure code; nothing is read or written then.
 *  - Ownership. Every pointer stays the caller's; no export keeps one after
 *    it returns. A message handle passed in stays the caller's (the export
 *    works on a second handle of the same message and destroys that one).
 *    The value handed to a callback is valid only during the callback: copy
 *    it to keep it.
 *  - Threads. Any thread may call any export at any time, several at once,
 *    also on one folder; callbacks run on the calling thread before the
 *    export returns. A message passed in must not be used by another thread
 *    during the call (messages are not locked). Callbacks must not throw; an
 *    exception out of a callback is caught, the call still releases
 *    everything and answers 0xE0FF0001.
 *  - Files. Folders are text in the platform's path form: a file is named
 *    folder + "\" + file name (no backslash for an empty folder, which means
 *    the current directory); every backslash is read as a folder separator.
 *    Reads write nothing at all. The three exports that change a file take
 *    that file's cross-process lock (the one every writer of the platform
 *    holds from its load to its rename) and save crash-safely, so neither
 *    their change nor a running plug-in's is lost to the other, and a reader
 *    sees the old file or the new one, never a part.
 *  - The configuration ID mapping ("id_mapping.data", else "id_mapping.xml")
 *    is read once per process and never again: the first call in the process
 *    that needs it (SetSysConfig, GetSysConfig, GetScanOption, or the
 *    plug-in's Plugin_Interface_Initialize, which reads the working folder)
 *    loads it from that call's folder, and every later call uses that
 *    mapping, whatever folder it names. A caller that works on several
 *    folders must make the first such call on a folder whose mapping holds
 *    every ID it will ask for (the platform ships one mapping, so any
 *    installed folder will do); if that first folder has no mapping file,
 *    every later call of the process answers 0xE016000F.
 *  - Records go to the platform's debug log under "Core Config Repository",
 *    source "coreConfigRepository", as level 2 traces ("==> <export>," on
 *    entry, "<== <export>," on the failures noted below).
 *  - Building against it. An installed package holds this header with the
 *    two it uses, ORVA_Msg.h (message handles) and ORVA_Context.h (the
 *    caller context record for C++), in <prefix>/include/coreConfigRepository.
 *    Link libcoreConfigRepository.so and liborva_msg.so: in CMake
 *    find_package(coreConfigRepository) and the target
 *    coreConfigRepository::coreConfigRepository, else pkg-config
 *    coreConfigRepository. A module that must start without the library
 *    dlopen()s it and looks the functions up with the PFN_* types at the
 *    end of this header.
 */
#ifndef ORVA_PRIVATE_INTERFACE_H
#define ORVA_PRIVATE_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#include "ORVA_Msg.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ORVA_PRIVATE_API __attribute__((visibility("default")))
#else
#define ORVA_PRIVATE_API
#endif

#ifdef __cplusplus
#define ORVA_PRIVATE_STATIC_ASSERT(expr, text) static_assert(expr, text)
#else
#define ORVA_PRIVATE_STATIC_ASSERT(expr, text) _Static_assert(expr, text)
#endif

/* The platform's wide character: one UTF-16 code unit. */
#ifdef __cplusplus
typedef char16_t ORVA_WCHAR;
#else
typedef uint16_t ORVA_WCHAR;
#endif
ORVA_PRIVATE_STATIC_ASSERT(sizeof(ORVA_WCHAR) == 2, "a wide character is one UTF-16 code unit");

/* The caller context record (916 bytes). C++ code includes ORVA_Context.h
 * for its definition; C code gets the same layout here. Texts end with a
 * NUL inside their field. Only the context ID and the product ID are read. */
#ifdef __cplusplus
struct ORVA_Context;
#else
typedef struct ORVA_Context {
    char szContextID[37];        /*   0: context ID, narrow (UTF-8) */
    uint8_t abReserved37[3];     /*  37 */
    char szText1[37];            /*  40 */
    char szText2[37];            /*  77 */
    uint8_t abReserved114[2];    /* 114 */
    ORVA_WCHAR wszProductID[128]; /* 116: product ID, wide */
    uint32_t uiNumber1;          /* 372 */
    uint32_t uiNumber2;          /* 376 */
    uint32_t uiNumber3;          /* 380 */
    uint32_t uiNumber4;          /* 384 */
    uint8_t abReserved388[528];  /* 388 */
} ORVA_Context;
ORVA_PRIVATE_STATIC_ASSERT(sizeof(ORVA_Context) == 916, "ORVA_Context is 916 bytes");
ORVA_PRIVATE_STATIC_ASSERT(offsetof(ORVA_Context, szContextID) == 0, "context ID at 0");
ORVA_PRIVATE_STATIC_ASSERT(offsetof(ORVA_Context, wszProductID) == 116, "product ID at 116");
#endif

/* Called once by Private_Interface_GetSysConfig with the request's ID, the
 * value (NUL-terminated, valid only during the call) and the request's
 * pContext. */
typedef void (*PFN_Private_SysConfigCallback)(uint32_t uiConfigID, const ORVA_WCHAR* pwszValue, void* pContext);

/* Called once by Private_Interface_GetScanOption with the request's caller
 * context, its ID, the value (NUL-terminated, valid only during the call)
 * and the request's pUserData. */
typedef void (*PFN_Private_ScanOptionCallback)(const struct ORVA_Context* pContext, uint32_t uiConfigID,
                                               const ORVA_WCHAR* pwszValue, void* pUserData);

/* Request record of Private_Interface_GetSysConfig (x64 layout, 32 bytes). */
typedef struct ORVA_SysConfigRequest {
    const ORVA_WCHAR* pwszConfigFilePath;     /*  0: folder of "system_config.cfg" and of the mapping */
    uint32_t uiConfigID;                      /*  8: configuration ID */
    uint32_t uiReserved12;                    /* 12: padding, not read */
    PFN_Private_SysConfigCallback pfnCallback; /* 16 */
    void* pContext;                           /* 24: handed to the callback */
} ORVA_SysConfigRequest;
ORVA_PRIVATE_STATIC_ASSERT(sizeof(ORVA_SysConfigRequest) == 32, "ORVA_SysConfigRequest is 32 bytes");
ORVA_PRIVATE_STATIC_ASSERT(offsetof(ORVA_SysConfigRequest, pwszConfigFilePath) == 0, "folder at 0");
ORVA_PRIVATE_STATIC_ASSERT(offsetof(ORVA_SysConfigRequest, uiConfigID) == 8, "configuration ID at 8");
ORVA_PRIVATE_STATIC_ASSERT(offsetof(ORVA_SysConfigRequest, pfnCallback) == 16, "callback at 16");
ORVA_PRIVATE_STATIC_ASSERT(offsetof(ORVA_SysConfigRequest, pContext) == 24, "context at 24");

/* Request record of Private_Interface_GetScanOption (x64 layout, 40 bytes). */
typedef struct ORVA_ScanOptionRequest {
    const ORVA_WCHAR* pwszConfigFilePath;      /*  0: folder of "scan_options.cfg" and of the mapping */
    const struct ORVA_Context* pContext;       /*  8: caller context: context ID and product ID */
    uint32_t uiConfigID;                       /* 16: configuration ID */
    uint32_t uiReserved20;                     /* 20: padding, not read */
    PFN_Private_ScanOptionCallback pfnCallback; /* 24 */
    void* pUserData;                           /* 32: handed to the callback */
} ORVA_ScanOptionRequest;
ORVA_PRIVATE_STATIC_ASSERT(sizeof(ORVA_ScanOptionRequest) == 40, "ORVA_ScanOptionRequest is 40 bytes");
ORVA_PRIVATE_STATIC_ASSERT(offsetof(ORVA_ScanOptionRequest, pwszConfigFilePath) == 0, "folder at 0");
ORVA_PRIVATE_STATIC_ASSERT(offsetof(ORVA_ScanOptionRequest, pContext) == 8, "caller context at 8");
ORVA_PRIVATE_STATIC_ASSERT(offsetof(ORVA_ScanOptionRequest, uiConfigID) == 16, "configuration ID at 16");
ORVA_PRIVATE_STATIC_ASSERT(offsetof(ORVA_ScanOptionRequest, pfnCallback) == 24, "callback at 24");
ORVA_PRIVATE_STATIC_ASSERT(offsetof(ORVA_ScanOptionRequest, pUserData) == 32, "user data at 32");

/* The component list message: what Private_Interface_GetDefaultSetting
 * appends and Private_Interface_SaveComponentInfo reads. Numbers are field
 * IDs (ORVA_Msg_*At / ORVA_Msg_Put*); a nested message is found under its
 * own name ID.
 *   0x10098 list       uint32 0x20001 = 0; binary 0 = the record count
 *                      (8 bytes, unsigned 64-bit, host byte order); one
 *                      nested 0x10097 record per component, in list order.
 *   0x10097 record     uint32 0x20001 = 0; int32 1 class, 2 type,
 *                      3 language, 4 platform, 5 region, 6 OEM; uint32
 *                      7 module ID; int32 8 module type, 14 installed (0 or
 *                      1), 16 status, 17 a number carried in messages only
 *                      (never stored); then two nested 0x1009B copies, the
 *                      current one first, then the latest one.
 *   0x1009B copy       uint32 0x20001 = 0; int32 9 method; wide text
 *                      10 working folder, 11 file path, 12 file name,
 *                      13 version; int32 15 priority; binary 0x12 creation
 *                      time (8 bytes, signed 64-bit, host byte order).
 * Field 0x20001 is written but never read. A field a record or copy lacks,
 * or holds as another kind of value, reads as 0 or empty. */

/* Appends list 0 of pwszFolder\component_info.cfg to the caller's message
 * *phMessage as one nested component list message (name 0x10098: field
 * 0x20001 = 0, binary field 0 = the record count as 8 bytes, then one nested
 * 0x10097 record per component, each with its current and latest 0x1009B
 * copies; the layout above). Nothing is written to any file.
 * Returns 0x20FF0000; 0xE0160011, the message unchanged, when the folder or
 * phMessage is null, *phMessage is not a live message, the file is missing
 * or unreadable, it holds no list 0 with at least one record, or the list
 * cannot be appended. Exit trace on failure.
 * Ownership: *phMessage stays the caller's, who created it and destroys it
 * once; the appended list is part of that message (read it with
 * ORVA_Msg_GetDataAt or ORVA_Msg_ReadDataAt) and goes with it.
 * Threads: any thread; no other thread may use *phMessage during the call. */
ORVA_PRIVATE_API int32_t Private_Interface_GetDefaultSetting(const ORVA_WCHAR* pwszFolder, MsgDataHandle* phMessage);

/* Copies pwszSourceFolder\component_info.cfg to pwszTargetFolder\
 * component_info.cfg byte for byte (still encrypted), under the target
 * file's lock; the target holds the old file or the whole copy, never a
 * part. An empty target folder is the current directory.
 * Returns 0x20FF0000; 0xE0FF0007, nothing done, for a null or empty source
 * folder or a null target folder; 0xE0FF000C when the copy failed (the
 * source is missing, the target folder does not exist or cannot be written,
 * or its lock cannot be taken). Exit trace always.
 * Ownership: both folder texts stay the caller's and are only read.
 * Threads: any thread, also while a plug-in or another process saves the
 * target folder's file (the lock orders the two). */
ORVA_PRIVATE_API int32_t Private_Interface_RestoreComponentInfo(const ORVA_WCHAR* pwszSourceFolder,
                                                                const ORVA_WCHAR* pwszTargetFolder);

/* Replaces pwszFolder\component_info.cfg and its copy pwszFolder\backup\5\
 * component_info.cfg with a file holding one list, list 0: the first
 * component list message (0x10098) of the caller's message *phMessage, with
 * as many records as its count field says (a record the count promises but
 * the list lacks is all zero; a list without a count holds the records it
 * carries). The file is not read first. The message is only read.
 * Returns 0x20FF0000; 0xE0FF0001, no file written, when the folder or
 * phMessage is null, *phMessage is not a live message or holds no list, the
 * count is larger than the records present and than 65536, a text cannot
 * be stored in the file, or the folder's lock cannot be taken; 0xE0FF0001
 * also when a write failed (the main file may then be new while its backup
 * is not). Exit trace on failure.
 * Ownership: *phMessage stays the caller's and is only read; the caller
 * destroys it after the call, whatever the result.
 * Threads: any thread, also beside a running plug-in or another saver of
 * the folder (the lock orders them); no other thread may change *phMessage
 * during the call. */
ORVA_PRIVATE_API int32_t Private_Interface_SaveComponentInfo(const ORVA_WCHAR* pwszFolder,
                                                             const MsgDataHandle* phMessage);

/* Changes the existing value of configuration ID uiConfigID in
 * pwszFolder\system_config.cfg to pwszValue and saves the file, under its
 * lock; a running plug-in on the same file sees the change at its next
 * request. The ID is translated by the process's mapping (see the
 * conventions above).
 * Returns 0x20FF0000; 0xE0FF0007, nothing done, for a null folder or value;
 * 0xE016000F when the ID is not in the mapping; 0xE0FF0001, the file
 * unchanged, when the mapped path has no "Group\Name" form, the file does
 * not load, the value does not exist in it (a set never adds one), the text
 * cannot be stored in the file, the lock cannot be taken or the save failed.
 * Exit trace on the 0xE0FF0001 failures.
 * Ownership: both texts stay the caller's and are only read.
 * Threads: any thread, also several at once on one folder and beside a
 * running plug-in (the lock orders the saves; none is lost). */
ORVA_PRIVATE_API int32_t Private_Interface_SetSysConfig(const ORVA_WCHAR* pwszFolder, uint32_t uiConfigID,
                                                        const ORVA_WCHAR* pwszValue);

/* Reads the value of pRequest->uiConfigID from pwszConfigFilePath\
 * system_config.cfg and hands it to pRequest->pfnCallback (once, on
 * success only). The file is read on every call; nothing is written.
 * Returns 0x20FF0000; 0xE0FF0007 for a null record, folder or callback;
 * 0xE016000F when the ID is not in the mapping (no callback, no exit
 * trace); 0xE0FF0001 when the mapped path has no "Group\Name" form, the file
 * does not load, the value is absent, or the callback threw. Exit trace on
 * the 0xE0FF0001 failures.
 * Ownership: the record and everything it points to stay the caller's; the
 * value handed to the callback belongs to the library and is gone when the
 * callback returns.
 * Threads: any thread, several at once; the callback runs on the calling
 * thread before the export returns. */
ORVA_PRIVATE_API int32_t Private_Interface_GetSysConfig(const ORVA_SysConfigRequest* pRequest);

/* Reads scan option pRequest->uiConfigID (the mapped path is the option's
 * name) from pwszConfigFilePath\scan_options.cfg at the level the caller
 * context's context ID chooses by its first eight characters:
 *   "00000000"  the global defaults;
 *   "00000001"  the defaults of the context's product, else the global ones;
 *   "00000002"  as any other, with the empty product ID in place of the
 *               context's (a context that belongs to no product);
 *   any other   that context of the context's product, then the product's
 *               defaults, then the global defaults;
 * and hands the first value found to pRequest->pfnCallback (once, on success
 * only). Nothing is written.
 * Returns 0x20FF0000; 0xE0FF0007 for a null record, context, folder or
 * callback; 0xE016000F when the ID is not in the mapping (no callback);
 * 0xE0FF0001 when the file does not load, no level holds the option, or the
 * callback threw. Exit trace on the 0xE0FF0001 failures.
 * Ownership: the record, its caller context and its folder stay the
 * caller's (the callback receives the request's own context pointer); the
 * value handed to the callback belongs to the library and is gone when the
 * callback returns.
 * Threads: any thread, several at once; the callback runs on the calling
 * thread before the export returns. */
ORVA_PRIVATE_API int32_t Private_Interface_GetScanOption(const ORVA_ScanOptionRequest* pRequest);

/* The path of the framework builder: the first component of list 0 of
 * pwszConfigFilePath\component_info.cfg with module type 3 and module ID 1;
 * its latest copy's working folder + "\" + file name when its status is 2,
 * else its current copy's. When the path and its terminator fit
 * (length + 1 <= uiBufferSize) they are copied into pwszBuffer; otherwise
 * the buffer is left untouched (ask with a null buffer and size 0, then
 * again with length + 1). Nothing is written to any file.
 * Returns the path's length in characters without the terminator; 0 when
 * the folder is null, the file does not load or holds no such component.
 * Ownership: pwszBuffer stays the caller's; it is written only when the
 * whole path fits. The file may change between the two calls: the second
 * answer counts (a length that no longer fits left the buffer untouched).
 * Threads: any thread, several at once. */
ORVA_PRIVATE_API uint32_t Private_Interface_GetCurrentFrameworkBuilderPath(const ORVA_WCHAR* pwszConfigFilePath,
                                                                           ORVA_WCHAR* pwszBuffer,
                                                                           uint32_t uiBufferSize);

/* The exports' types, for callers that look them up with dlsym. */
typedef int32_t (*PFN_Private_Interface_GetDefaultSetting)(const ORVA_WCHAR*, MsgDataHandle*);
typedef int32_t (*PFN_Private_Interface_RestoreComponentInfo)(const ORVA_WCHAR*, const ORVA_WCHAR*);
typedef int32_t (*PFN_Private_Interface_SaveComponentInfo)(const ORVA_WCHAR*, const MsgDataHandle*);
typedef int32_t (*PFN_Private_Interface_SetSysConfig)(const ORVA_WCHAR*, uint32_t, const ORVA_WCHAR*);
typedef int32_t (*PFN_Private_Interface_GetSysConfig)(const ORVA_SysConfigRequest*);
typedef int32_t (*PFN_Private_Interface_GetScanOption)(const ORVA_ScanOptionRequest*);
typedef uint32_t (*PFN_Private_Interface_GetCurrentFrameworkBuilderPath)(const ORVA_WCHAR*, ORVA_WCHAR*, uint32_t);

#undef ORVA_PRIVATE_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* ORVA_PRIVATE_INTERFACE_H */
