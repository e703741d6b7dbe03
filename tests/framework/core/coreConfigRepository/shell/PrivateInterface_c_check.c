/*
 * PrivateInterface_c_check.c - the direct exports' header as a C module of
 * the platform sees it: it compiles as strict C11 (its static asserts pin the
 * records' x64 layout), and the built plug-in's seven exports are found by
 * name and answer the argument checks through the header's own types.
 * Exit code 0 when everything holds; the first failed check is printed.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "shell/PrivateInterface.h"

/* Checked at compile time, so a changed handle layout stops the build instead of showing up as
   misread arguments at run time. */
_Static_assert(sizeof(MsgDataHandle) == 16, "message handles are 16 bytes");
_Static_assert(sizeof(ORVA_WCHAR) == sizeof(uint16_t), "wide characters are UTF-16 code units");

/* Counts failures from CHECK and from Find alike. A failure does not end the run by itself; main
   turns the total into the exit code. */
static int g_iFailures = 0;

/* The do/while wrapper makes the macro one statement, so it can stand in an unbraced if. The
   expression is evaluated once, then printed as written when it is false. */
#define CHECK(expr)                                                  \
    do {                                                             \
        if (!(expr)) {                                               \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #expr); \
            ++g_iFailures;                                           \
        }                                                            \
    } while (0)

static void OnSysConfig(uint32_t uiConfigID, const ORVA_WCHAR* pwszValue, void* pContext) {
    (void)uiConfigID;
    (void)pwszValue;
    /* The context pointer must address an int; the increment is how main learns that a callback
       ran. */
    ++*(int*)pContext;
}

static void OnScanOption(const ORVA_Context* pContext, uint32_t uiConfigID, const ORVA_WCHAR* pwszValue,
                         void* pUserData) {
    (void)pContext;
    (void)uiConfigID;
    (void)pwszValue;
    ++*(int*)pUserData;
}

/* dlsym gives an object pointer; POSIX guarantees the conversion. */
static void* Find(void* pLibrary, const char* pszName) {
    void* p = dlsym(pLibrary, pszName);
    /* A missing name is counted and the null returned, so one run reports every absent export
       before main gives up. */
    if (p == NULL) {
        fprintf(stderr, "missing export %s\n", pszName);
        ++g_iFailures;
    }
    return p;
}

int main(void) {
    /* Spelled out character by character because an L"" literal has 4-byte elements on this
       platform, while ORVA_WCHAR has 2. The closing 0 is the terminator. */
    static const ORVA_WCHAR kFolder[] = {'n', 'o', '-', 's', 'u', 'c', 'h', 0};
    /* RTLD_NOW resolves undefined functions here, so a missing dependency fails the load and not a
       later call. RTLD_LOCAL keeps the plug-in's symbols out of the global scope; they are reached
       through the handle. */
    void* pLibrary = dlopen(CCR_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (pLibrary == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", CCR_PLUGIN_PATH, dlerror());
        return 1;
    }
    /* Storing through a void** avoids a direct cast from object pointer to function pointer, which
       ISO C does not define. */
    PFN_Private_Interface_GetSysConfig pfnGetSysConfig;
    PFN_Private_Interface_GetScanOption pfnGetScanOption;
    PFN_Private_Interface_SetSysConfig pfnSetSysConfig;
    PFN_Private_Interface_GetDefaultSetting pfnGetDefaultSetting;
    PFN_Private_Interface_SaveComponentInfo pfnSaveComponentInfo;
    PFN_Private_Interface_RestoreComponentInfo pfnRestoreComponentInfo;
    PFN_Private_Interface_GetCurrentFrameworkBuilderPath pfnBuilderPath;
    *(void**)&pfnGetSysConfig = Find(pLibrary, "Private_Interface_GetSysConfig");
    *(void**)&pfnGetScanOption = Find(pLibrary, "Private_Interface_GetScanOption");
    *(void**)&pfnSetSysConfig = Find(pLibrary, "Private_Interface_SetSysConfig");
    *(void**)&pfnGetDefaultSetting = Find(pLibrary, "Private_Interface_GetDefaultSetting");
    *(void**)&pfnSaveComponentInfo = Find(pLibrary, "Private_Interface_SaveComponentInfo");
    *(void**)&pfnRestoreComponentInfo = Find(pLibrary, "Private_Interface_RestoreComponentInfo");
    *(void**)&pfnBuilderPath = Find(pLibrary, "Private_Interface_GetCurrentFrameworkBuilderPath");
    /* Stops before the calls below, which would otherwise jump through a null pointer. */
    if (g_iFailures != 0) return 1;

    /* Requests that name no folder, no callback or no context are refused
     * before anything is looked up, so no callback runs. */
    int iCalls = 0;
    ORVA_SysConfigRequest sys;
    memset(&sys, 0, sizeof(sys));
    sys.uiConfigID = 1;
    sys.pfnCallback = OnSysConfig;
    sys.pContext = &iCalls;
    /* The cast turns the code, whose top bit is set, into the negative int32_t the export returns:
       0xE0FF0007 is -520159225. */
    CHECK(pfnGetSysConfig(NULL) == (int32_t)0xE0FF0007);
    /* The callback and context are set, but the folder is still null from the memset. The next
       call swaps this: folder given, callback null. */
    CHECK(pfnGetSysConfig(&sys) == (int32_t)0xE0FF0007);
    sys.pwszConfigFilePath = kFolder;
    sys.pfnCallback = NULL;
    CHECK(pfnGetSysConfig(&sys) == (int32_t)0xE0FF0007);

    ORVA_Context context;
    memset(&context, 0, sizeof(context));
    memcpy(context.szContextID, "00000000", 8);
    ORVA_ScanOptionRequest scan;
    memset(&scan, 0, sizeof(scan));
    scan.pwszConfigFilePath = kFolder;
    scan.uiConfigID = 1;
    scan.pfnCallback = OnScanOption;
    scan.pUserData = &iCalls;
    CHECK(pfnGetScanOption(NULL) == (int32_t)0xE0FF0007);
    /* Folder, ID, callback and user data are filled in, so what remains zero from the memset is
       what gets refused. */
    CHECK(pfnGetScanOption(&scan) == (int32_t)0xE0FF0007);
    /* Both request types point at the same counter, so this one check covers the five calls above. */
    CHECK(iCalls == 0);

    CHECK(pfnSetSysConfig(NULL, 1, kFolder) == (int32_t)0xE0FF0007);
    CHECK(pfnSetSysConfig(kFolder, 1, NULL) == (int32_t)0xE0FF0007);
    MsgDataHandle hEmpty;
    memset(&hEmpty, 0, sizeof(hEmpty));
    CHECK(pfnGetDefaultSetting(NULL, &hEmpty) == (int32_t)0xE0160011);
    /* A real folder does not change the answer: the zeroed handle alone is enough for 0xE0160011. */
    CHECK(pfnGetDefaultSetting(kFolder, &hEmpty) == (int32_t)0xE0160011);
    /* A null second argument gives 0xE0FF0001 here, while the restore export answers 0xE0FF0007
       for the same mistake. */
    CHECK(pfnSaveComponentInfo(kFolder, NULL) == (int32_t)0xE0FF0001);
    CHECK(pfnRestoreComponentInfo(NULL, kFolder) == (int32_t)0xE0FF0007);
    CHECK(pfnRestoreComponentInfo(kFolder, NULL) == (int32_t)0xE0FF0007);
    /* The x characters are markers: a result of 0 must also leave the caller's buffer as it was,
       which the check after the two calls confirms. */
    ORVA_WCHAR awcBuffer[4] = {'x', 'x', 'x', 0};
    CHECK(pfnBuilderPath(NULL, awcBuffer, 4) == 0);
    CHECK(pfnBuilderPath(kFolder, awcBuffer, 4) == 0);
    CHECK(awcBuffer[0] == 'x' && awcBuffer[3] == 0);

    /* The function pointers must not be used after this, as the library may be unmapped. */
    dlclose(pLibrary);
    if (g_iFailures == 0) printf("the C view of the direct exports holds\n");
    return g_iFailures == 0 ? 0 : 1;
}
