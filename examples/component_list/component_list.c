/*
 * component_list.c - a sibling module of the platform using the
 * configuration repository's direct exports (PrivateInterface.h).
 *
 *   component_list FOLDER
 *
 * FOLDER is a working folder of the platform: id_mapping.xml,
 * system_config.cfg, scan_options.cfg and, once components were recorded,
 * component_info.cfg. The program
 *  1. reads the system configuration value ORVA_CFG_PRODUCT_LANGUAGE
 *     (Private_Interface_GetSysConfig);
 *  2. reads the scan option ORVA_CFG_SCAN_DEPTH as context CTX-A of product
 *     P1 sees it (Private_Interface_GetScanOption: that context's value,
 *     else the product's default, else the global one);
 *  3. records itself in the installed components: it reads list 0
 *     (Private_Interface_GetDefaultSetting), keeps every other module's
 *     record, puts its own record in place of an earlier one or after the
 *     others, and saves the list (Private_Interface_SaveComponentInfo, which
 *     also refreshes FOLDER/backup/5/component_info.cfg);
 * printing one line per step. Exit code 0 when all three worked, 1 when one
 * failed (a failed read stops before anything is saved), 2 for a usage
 * error.
 *
 * The plug-in need not run: each export reads the folder's files, does its
 * work and lets go of them, also while a plug-in instance or another
 * process uses the folder (the save takes the file's lock). This program
 * links the library; a module that must start without it can dlopen it and
 * look the functions up with the PFN_Private_Interface_* types instead.
 *
 * Build: CMakeLists.txt beside this file, or with pkg-config:
 *   cc -std=c11 component_list.c utf16_text.c $(pkg-config --cflags --libs coreConfigRepository)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "ORVA_Msg.h"
#include "PrivateInterface.h"
#include "utf16_text.h"

/* The repository's answers this program tells apart. */
#define RESULT_OK ((int32_t)0x20FF0000)
#define RESULT_NO_COMPONENT_LIST ((int32_t)0xE0160011)

/* The configuration IDs of the two settings; the folder's mapping file
 * names them ("General\ORVA_CFG_PRODUCT_LANGUAGE", "ORVA_CFG_SCAN_DEPTH"). */
#define ID_PRODUCT_LANGUAGE 0x01010002u
#define ID_SCAN_DEPTH 0x00080001u

/* The component messages (see Private_Interface_GetDefaultSetting). */
#define MSG_COMPONENT_LIST 0x10098u
#define MSG_COMPONENT 0x10097u
#define MSG_COMPONENT_COPY 0x1009Bu
#define FIELD_RESERVED 0x20001u /* 0, never read */
#define FIELD_COUNT 0u          /* list: record count, unsigned 64-bit */
#define FIELD_CLASS 1u
#define FIELD_LANGUAGE 3u
#define FIELD_PLATFORM 4u
#define FIELD_MODULE_ID 7u
#define FIELD_MODULE_TYPE 8u
#define FIELD_METHOD 9u
#define FIELD_WORKING_FOLDER 10u
#define FIELD_FILE_PATH 11u
#define FIELD_FILE_NAME 12u
#define FIELD_VERSION 13u
#define FIELD_INSTALLED 14u
#define FIELD_PRIORITY 15u
#define FIELD_STATUS 16u
#define FIELD_CREATE_TIME 0x12u /* copy: milliseconds since 1970, signed 64-bit */

/* Who this module is in the component list: a record with this module type
 * and module ID is its own. */
#define SELF_MODULE_TYPE 2
#define SELF_MODULE_ID 0x00420001u
static const ORVA_WCHAR kSelfFileName[] = u"component_list";
static const ORVA_WCHAR kSelfFilePath[] = u"bin";
static const ORVA_WCHAR kSelfVersion[] = u"1.0.0";

/* A negative message library result leaves the function through `done`. */
#define TRY(expr)                              \
    do {                                       \
        if ((iResult = (expr)) < 0) goto done; \
    } while (0)

/* ---- steps 1 and 2: the values come through callbacks ---- */

/* The callbacks copy the value: it is valid only while they run. */
typedef struct ValueCopy {
    char* pszValue; /* UTF-8, owned here; NULL when the text could not be converted */
    int bCalled;
} ValueCopy;

static void KeepValue(ValueCopy* pCopy, const ORVA_WCHAR* pwszValue) {
    free(pCopy->pszValue);
    pCopy->pszValue = Utf16ToUtf8(pwszValue);
    pCopy->bCalled = 1;
}

static void OnSysConfig(uint32_t uiConfigID, const ORVA_WCHAR* pwszValue, void* pContext) {
    (void)uiConfigID;
    KeepValue((ValueCopy*)pContext, pwszValue);
}

static void OnScanOption(const ORVA_Context* pContext, uint32_t uiConfigID, const ORVA_WCHAR* pwszValue,
                         void* pUserData) {
    (void)pContext;
    (void)uiConfigID;
    KeepValue((ValueCopy*)pUserData, pwszValue);
}

/* Prints "<name> = <value>" and answers 1, or reports the failure and
 * answers 0. */
static int ReportValue(const char* pszName, int32_t iRetCode, const ValueCopy* pCopy) {
    if (iRetCode != RESULT_OK || !pCopy->bCalled || pCopy->pszValue == NULL) {
        fprintf(stderr, "component_list: reading %s failed: 0x%08X\n", pszName, (unsigned)iRetCode);
        return 0;
    }
    printf("%s = %s\n", pszName, pCopy->pszValue);
    return 1;
}

static int ReadProductLanguage(const ORVA_WCHAR* pwszFolder) {
    ValueCopy copy = {NULL, 0};
    ORVA_SysConfigRequest request;
    memset(&request, 0, sizeof(request));
    request.pwszConfigFilePath = pwszFolder;
    request.uiConfigID = ID_PRODUCT_LANGUAGE;
    request.pfnCallback = OnSysConfig;
    request.pContext = &copy;
    const int bOk = ReportValue("ORVA_CFG_PRODUCT_LANGUAGE", Private_Interface_GetSysConfig(&request), &copy);
    free(copy.pszValue);
    return bOk;
}

static int ReadScanDepth(const ORVA_WCHAR* pwszFolder) {
    static const ORVA_WCHAR kProduct[] = u"P1";
    /* Only the context ID and the product ID are read; the rest stays 0. */
    ORVA_Context context;
    memset(&context, 0, sizeof(context));
    strcpy(context.szContextID, "CTX-A");
    memcpy(context.wszProductID, kProduct, sizeof(kProduct));

    ValueCopy copy = {NULL, 0};
    ORVA_ScanOptionRequest request;
    memset(&request, 0, sizeof(request));
    request.pwszConfigFilePath = pwszFolder;
    request.pContext = &context;
    request.uiConfigID = ID_SCAN_DEPTH;
    request.pfnCallback = OnScanOption;
    request.pUserData = &copy;
    const int bOk = ReportValue("ORVA_CFG_SCAN_DEPTH (product P1, context CTX-A)",
                                Private_Interface_GetScanOption(&request), &copy);
    free(copy.pszValue);
    return bOk;
}

/* ---- step 3: the component list ---- */

static uint32_t Length(const ORVA_WCHAR* pwsz) {
    uint32_t uiLength = 0;
    while (pwsz[uiLength] != 0) ++uiLength;
    return uiLength;
}

/* Appends one 0x1009B copy of this module's files to hRecord. */
static int32_t PutSelfCopy(MsgDataHandle hRecord, const ORVA_WCHAR* pwszWorkingFolder, int64_t llCreateTime) {
    MsgDataHandle hCopy = {0, 0, 0};
    int32_t iResult;
    TRY(ORVA_Msg_CreateDataHandle(MSG_COMPONENT_COPY, &hCopy));
    TRY(ORVA_Msg_PutUInt32(hCopy, FIELD_RESERVED, 0));
    TRY(ORVA_Msg_PutInt32(hCopy, FIELD_METHOD, 1));
    TRY(ORVA_Msg_PutWString(hCopy, FIELD_WORKING_FOLDER, pwszWorkingFolder, Length(pwszWorkingFolder)));
    TRY(ORVA_Msg_PutWString(hCopy, FIELD_FILE_PATH, kSelfFilePath, Length(kSelfFilePath)));
    TRY(ORVA_Msg_PutWString(hCopy, FIELD_FILE_NAME, kSelfFileName, Length(kSelfFileName)));
    TRY(ORVA_Msg_PutWString(hCopy, FIELD_VERSION, kSelfVersion, Length(kSelfVersion)));
    TRY(ORVA_Msg_PutInt32(hCopy, FIELD_PRIORITY, 0));
    TRY(ORVA_Msg_PutBinary(hCopy, FIELD_CREATE_TIME, &llCreateTime, sizeof(llCreateTime)));
    TRY(ORVA_Msg_PutData(hRecord, hCopy)); /* a deep copy: hCopy stays ours */
done:
    (void)ORVA_Msg_DestroyDataHandle(&hCopy); /* an empty handle is a no-op */
    return iResult;
}

/* Appends this module's 0x10097 record to hList. A real installer names
 * the folder it installed its files to; this program has none and names
 * the working folder. Current and latest copy are the same: nothing newer
 * is waiting. */
static int32_t PutSelfRecord(MsgDataHandle hList, const ORVA_WCHAR* pwszWorkingFolder) {
    const int64_t llNow = (int64_t)time(NULL) * 1000;
    MsgDataHandle hRecord = {0, 0, 0};
    int32_t iResult;
    TRY(ORVA_Msg_CreateDataHandle(MSG_COMPONENT, &hRecord));
    TRY(ORVA_Msg_PutUInt32(hRecord, FIELD_RESERVED, 0));
    TRY(ORVA_Msg_PutInt32(hRecord, FIELD_CLASS, 3));
    TRY(ORVA_Msg_PutInt32(hRecord, FIELD_LANGUAGE, 1033));
    TRY(ORVA_Msg_PutInt32(hRecord, FIELD_PLATFORM, 64));
    TRY(ORVA_Msg_PutUInt32(hRecord, FIELD_MODULE_ID, SELF_MODULE_ID));
    TRY(ORVA_Msg_PutInt32(hRecord, FIELD_MODULE_TYPE, SELF_MODULE_TYPE));
    TRY(ORVA_Msg_PutInt32(hRecord, FIELD_INSTALLED, 1));
    TRY(ORVA_Msg_PutInt32(hRecord, FIELD_STATUS, 1));
    TRY(PutSelfCopy(hRecord, pwszWorkingFolder, llNow)); /* current */
    TRY(PutSelfCopy(hRecord, pwszWorkingFolder, llNow)); /* latest */
    TRY(ORVA_Msg_PutData(hList, hRecord));
done:
    (void)ORVA_Msg_DestroyDataHandle(&hRecord);
    return iResult;
}

static int IsSelf(MsgDataHandle hRecord) {
    uint32_t uiModuleID = 0;
    int32_t iModuleType = 0;
    return ORVA_Msg_GetUInt32At(hRecord, FIELD_MODULE_ID, 0, &uiModuleID) >= 0 &&
           ORVA_Msg_GetInt32At(hRecord, FIELD_MODULE_TYPE, 0, &iModuleType) >= 0 &&
           uiModuleID == SELF_MODULE_ID && iModuleType == SELF_MODULE_TYPE;
}

/* Copies every record of hOldList (an empty handle: none) but this
 * module's into hList; *puiKept counts them, *pbReplaced tells whether one
 * of this module's was dropped. */
static int32_t CopyOtherRecords(MsgDataHandle hOldList, MsgDataHandle hList, uint64_t* puiKept, int* pbReplaced) {
    uint32_t uiPresent = 0;
    int32_t iResult = ORVA_MSG_OK;
    if (hOldList.ullRef != 0) TRY(ORVA_Msg_GetSizeOf(hOldList, MSG_COMPONENT, &uiPresent));
    for (uint32_t i = 0; i < uiPresent; ++i) {
        MsgDataHandle hRecord = {0, 0, 0};
        if ((iResult = ORVA_Msg_CreateDataHandle(0, &hRecord)) >= 0 &&
            (iResult = ORVA_Msg_ReadDataAt(hOldList, MSG_COMPONENT, i, &hRecord)) >= 0) {
            if (IsSelf(hRecord)) {
                *pbReplaced = 1;
            } else if ((iResult = ORVA_Msg_PutData(hList, hRecord)) >= 0) {
                ++*puiKept;
            }
        }
        (void)ORVA_Msg_DestroyDataHandle(&hRecord);
        if (iResult < 0) goto done;
    }
done:
    return iResult;
}

static int SaveComponentList(const ORVA_WCHAR* pwszFolder) {
    MsgDataHandle hAnswer = {0, 0, 0};  /* what GetDefaultSetting appends to */
    MsgDataHandle hOldList = {0, 0, 0}; /* list 0 as read; empty when there is none */
    MsgDataHandle hList = {0, 0, 0};    /* the list to save */
    MsgDataHandle hRequest = {0, 0, 0}; /* carries hList to SaveComponentInfo */
    uint64_t uiKept = 0;
    int bReplaced = 0;
    int bOk = 0;
    int32_t iResult;
    const char* pszStep = "building the component list";

    TRY(ORVA_Msg_CreateDataHandle(0, &hAnswer));
    /* A missing, unreadable or empty list 0 starts over with this module
     * alone. (An installer that must not replace a damaged file checks for
     * the file first, or restores it with Private_Interface_RestoreComponentInfo
     * from the folder's backup\5.) */
    iResult = Private_Interface_GetDefaultSetting(pwszFolder, &hAnswer);
    if (iResult == RESULT_OK) {
        TRY(ORVA_Msg_CreateDataHandle(0, &hOldList));
        TRY(ORVA_Msg_GetDataAt(hAnswer, MSG_COMPONENT_LIST, 0, &hOldList));
    } else if (iResult != RESULT_NO_COMPONENT_LIST) {
        pszStep = "reading the component list";
        goto done;
    }

    TRY(ORVA_Msg_CreateDataHandle(MSG_COMPONENT_LIST, &hList));
    TRY(ORVA_Msg_PutUInt32(hList, FIELD_RESERVED, 0));
    TRY(CopyOtherRecords(hOldList, hList, &uiKept, &bReplaced));
    TRY(PutSelfRecord(hList, pwszFolder));
    const uint64_t uiCount = uiKept + 1;
    TRY(ORVA_Msg_PutBinary(hList, FIELD_COUNT, &uiCount, sizeof(uiCount)));
    TRY(ORVA_Msg_CreateDataHandle(0, &hRequest));
    TRY(ORVA_Msg_PutData(hRequest, hList));

    /* The export reads the first list of the message; hRequest stays ours. */
    pszStep = "saving the component list";
    iResult = Private_Interface_SaveComponentInfo(pwszFolder, &hRequest);
    if (iResult != RESULT_OK) goto done;
    printf("component list saved: %llu components, this module's record %s\n", (unsigned long long)uiCount,
           bReplaced ? "replaced" : "added");
    bOk = 1;

done:
    if (!bOk) fprintf(stderr, "component_list: %s failed: 0x%08X\n", pszStep, (unsigned)iResult);
    /* Every handle is ours to destroy once; destroying an empty one is a no-op. */
    (void)ORVA_Msg_DestroyDataHandle(&hRequest);
    (void)ORVA_Msg_DestroyDataHandle(&hList);
    (void)ORVA_Msg_DestroyDataHandle(&hOldList);
    (void)ORVA_Msg_DestroyDataHandle(&hAnswer);
    return bOk;
}

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0') {
        fprintf(stderr, "usage: component_list FOLDER\n");
        return 2;
    }
    /* The exports take the platform's wide text; a path that is not UTF-8
     * is refused rather than changed. */
    ORVA_WCHAR* pwszFolder = Utf8ToUtf16(argv[1]);
    if (pwszFolder == NULL) {
        fprintf(stderr, "component_list: the folder name is not UTF-8 text\n");
        return 2;
    }
    const int bOk = ReadProductLanguage(pwszFolder) && ReadScanDepth(pwszFolder) && SaveComponentList(pwszFolder);
    free(pwszFolder);
    return bOk ? 0 : 1;
}
