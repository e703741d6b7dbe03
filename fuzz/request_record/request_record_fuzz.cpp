// request_record_fuzz.cpp - the host's command request record, with fields
// from arbitrary bytes, through interface 52 (the command dispatch) of the
// real plug-in loaded into our host framework.
//
// Input layout (little endian):
//   0..3   function ID of the call (folded into 0x2000..0x203F unless it is
//          one of the eight handled IDs: the host keeps a counter per
//          interface and function ID for as long as it lives)
//   4..7   the record's command ID (offset 916)
//   8      how the request handle is given: 0 or 1 the loaded message (an
//          empty handle when the bytes do not load), 2 an empty handle, 3 a
//          handle already destroyed
//   9..45  the context ID field (37 bytes as they come, terminated or not)
//   46..47 unused
//   48..   the request message, serialised (ORVA_Msg_Load)
//
// The plug-in is started once per process, before the first input, in a
// private working folder holding a small mapping and an encrypted system
// configuration; the stand-ins of the scan option and feature domains
// answer as in the end-to-end tests. After an input that changed any file of
// the folder, the folder is put back as it was after start and the store is
// made to reload, so every input meets the same state. Requests naming an
// import or export folder that is not a plain relative name inside the
// working folder, or more than four managers, are skipped: they would reach
// outside the folder, or make one execution run long.
//
// Checked against ConfigCommandHandler.h, ConfigRepository.h and
// SysConfigHandler.h, beside "no crash, no leak, no read out of bounds":
//  - the result of every function and command ID combination, the context
//    check of 0x200D / 0x200E, and that the reply record is untouched
//    whenever the request is refused before the repository;
//  - for message functions: the reply record names the reply message and
//    holds a live duplicate of it; the request message is not changed;
//  - a batch for the system configuration domain: the reply decodes to the
//    manager, context and commands of the request (each command that has a
//    value, with its configuration ID, command type and value type); the
//    result is 0x20160004 exactly when an add, set or remove succeeded
//    (with ORVA_FUZZ_STRICT set; see Strict() for the known exception);
//  - 0x2012 / 0x2013 post one change event (the reply) exactly when the
//    result is 0x20160004; nothing else posts;
//  - every interface the plug-in obtains from the host is released.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FunctionInterface.h"
#include "HostEvent.h"
#include "MsgTextHelpers.h"
#include "ORVA_Context.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "OrvaResult.h"
#include "PluginHost.h"
#include "model/CConfigBatchCommands.h"
#include "model/ConfigModelIDs.h"
#include "util_OrvaDataCrypto.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFuncBroadcast2003 = 0x2003;
constexpr uint32_t kFuncBroadcast200D = 0x200D;
constexpr uint32_t kFuncBroadcast200E = 0x200E;
constexpr uint32_t kFuncBatchGet = 0x2011;
constexpr uint32_t kFuncBatchChange = 0x2013;
constexpr uint32_t kFuncImport = 0x2014;
constexpr uint32_t kFuncExport = 0x2015;
constexpr uint32_t kFieldFolderPath = 0x7000D;
constexpr uint32_t kEventSysConfigChanged = 0x40016002;
constexpr uint32_t kSysManager = 2;
constexpr size_t kHeaderSize = 48;

constexpr int32_t kNotThisDomain = ORVA_E_NOT_THIS_DOMAIN;

bool IsRecordFunction(uint32_t uiID) {
    return uiID == kFuncBroadcast2003 || uiID == kFuncBroadcast200D || uiID == kFuncBroadcast200E;
}
bool IsContextChecked(uint32_t uiID) { return uiID == kFuncBroadcast200D || uiID == kFuncBroadcast200E; }
bool IsMessageFunction(uint32_t uiID) { return uiID >= kFuncBatchGet && uiID <= kFuncExport; }
bool IsBatchFunction(uint32_t uiID) { return uiID >= kFuncBatchGet && uiID <= kFuncBatchChange; }

uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

std::string Bytes(MsgDataHandle h) {
    const void* pStart = nullptr;
    uint32_t uiLength = 0;
    if (ORVA_Msg_GetStartAddress(h, &pStart) != ORVA_MSG_OK || ORVA_Msg_GetDataLen(h, &uiLength) != ORVA_MSG_OK)
        std::abort();
    return std::string(static_cast<const char*>(pStart), uiLength);
}

uint32_t NameOf(MsgDataHandle h) {
    uint32_t uiName = 0;
    if (ORVA_Msg_GetNameID(h, &uiName) != ORVA_MSG_OK) std::abort();
    return uiName;
}

// A 32-bit field as the repository reads it: signed or unsigned, bits kept.
bool Read32(MsgDataHandle h, uint32_t uiField, uint32_t& uiOut) {
    if (ORVA_Msg_GetUInt32At(h, uiField, 0, &uiOut) == ORVA_MSG_OK) return true;
    int32_t i = 0;
    if (ORVA_Msg_GetInt32At(h, uiField, 0, &i) != ORVA_MSG_OK) return false;
    uiOut = static_cast<uint32_t>(i);
    return true;
}

// ---- the working folder ----

struct FolderEntry {
    bool bDirectory = false;
    std::string strContent;
    bool operator==(const FolderEntry& other) const {
        return bDirectory == other.bDirectory && strContent == other.strContent;
    }
    bool operator!=(const FolderEntry& other) const { return !(*this == other); }
};
using FolderImage = std::map<std::string, FolderEntry>; // relative path -> entry

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

FolderImage TakeImage(const fs::path& root) {
    FolderImage image;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        FolderEntry e;
        e.bDirectory = entry.is_directory();
        if (!e.bDirectory) e.strContent = ReadAll(entry.path());
        image[entry.path().lexically_relative(root).string()] = std::move(e);
    }
    return image;
}

// Writes beside the target and renames over it: a new file (a new inode),
// as another writer would, so the store sees the change.
void WriteReplacing(const fs::path& path, const std::string& strContent) {
    const fs::path tmp = path.string() + ".fuzz-restore";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(strContent.data(), static_cast<std::streamsize>(strContent.size()));
        if (!out) std::abort();
    }
    fs::rename(tmp, path);
}

void Restore(const fs::path& root, const FolderImage& wanted) {
    const FolderImage now = TakeImage(root);
    // remove_all takes a folder with everything inside; entries below one
    // already removed are simply not found any more.
    for (const auto& entry : now) {
        auto itWanted = wanted.find(entry.first);
        if (itWanted == wanted.end() || itWanted->second.bDirectory != entry.second.bDirectory)
            fs::remove_all(root / entry.first);
    }
    for (const auto& entry : wanted) {
        const fs::path path = root / entry.first;
        if (entry.second.bDirectory) {
            fs::create_directories(path);
            continue;
        }
        auto itNow = now.find(entry.first);
        if (itNow == now.end() || itNow->second.bDirectory || itNow->second.strContent != entry.second.strContent)
            WriteReplacing(path, entry.second.strContent);
    }
}

std::string Sealed(const std::string& strPlain) {
    std::shared_ptr<uint8_t> spOut;
    uint32_t uiSize = 0;
    if (!EncryptData(nullptr, strPlain.data(), static_cast<uint32_t>(strPlain.size()), spOut, uiSize)) std::abort();
    return std::string(reinterpret_cast<const char*>(spOut.get()), uiSize);
}

// ---- the plug-in in our host ----

int32_t OtherDomain(uint32_t nFuncID, void*, void*) {
    return nFuncID == 0x21600001 ? ORVA_S_DOMAIN_READY : nFuncID == kFuncExport ? ORVA_S_EXPORT_DONE : kNotThisDomain;
}

struct Fixture {
    fs::path root;
    FolderImage image;
    std::unique_ptr<CPluginHost> spHost;
};

Fixture* g_pFixture = nullptr;

void SetUp() {
    // Records go nowhere unless the caller says otherwise; some carry
    // fuzzed text, and standard error is the fuzzer's own output.
    setenv("ORVA_LOG_FILE", "/dev/null", 0);
    auto* pFixture = new Fixture;
    const char* pszTmp = std::getenv("TMPDIR");
    // In memory when there is no TMPDIR: a run saves the store often.
    std::string strBase = pszTmp != nullptr && *pszTmp != '\0' ? pszTmp
                          : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                            : "/tmp";
    std::string strTemplate = strBase + "/orva-fuzz-request-XXXXXX";
    if (::mkdtemp(&strTemplate[0]) == nullptr) std::abort();
    pFixture->root = strTemplate;
    // The plug-in reads the working folder when it starts and names relative
    // import and export folders from it, so the process stays there.
    fs::current_path(pFixture->root);

    ORVA_DataHandleWrapper blob;
    if (ORVA_Msg_CreateDataHandle(0x1234, &blob.m_hData) != ORVA_MSG_OK) std::abort();
    ORVA_Msg_PutUInt32(blob.m_hData, 1, 7);
    ORVA_Msg_PutWString(blob.m_hData, 2, u"inner", 5);
    std::u16string wstrBlob;
    if (!EncodeDataHandle(blob, wstrBlob)) std::abort();
    const std::string strBlob(wstrBlob.begin(), wstrBlob.end()); // base64: ASCII

    std::ofstream(pFixture->root / "id_mapping.xml", std::ios::binary)
        << "<map>"
           "<item id=\"65537\">General\\ORVA_CFG_NAME</item>"
           "<item id=\"65538\">General\\ORVA_CFG_MODE</item>"
           "<item id=\"65539\">Update\\ORVA_CFG_SERVER</item>"
           "<item id=\"65540\">Update\\ORVA_CFG_ABSENT</item>"
           "<item id=\"65541\">ORVA_CFG_NO_GROUP</item>"
           "<item id=\"524304\">Update\\ORVA_CFG_BLOB</item>"
           "</map>";
    std::ofstream(pFixture->root / "system_config.cfg", std::ios::binary)
        << Sealed("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<SysConfigManager>\n"
                  "    <General>\n        <ORVA_CFG_NAME>alpha</ORVA_CFG_NAME>\n"
                  "        <ORVA_CFG_MODE>1</ORVA_CFG_MODE>\n    </General>\n"
                  "    <Update>\n        <ORVA_CFG_SERVER>old.example</ORVA_CFG_SERVER>\n"
                  "        <ORVA_CFG_BLOB>" +
                  strBlob + "</ORVA_CFG_BLOB>\n    </Update>\n</SysConfigManager>\n");

    pFixture->spHost = std::make_unique<CPluginHost>();
    CPluginHost& host = *pFixture->spHost;
    if (host.RegisterInterface(5, 53, std::make_shared<CFunctionInterface>(5, 53, OtherDomain)) != ORVA_S_OK ||
        host.RegisterInterface(5, 55, std::make_shared<CFunctionInterface>(5, 55, OtherDomain)) != ORVA_S_OK)
        std::abort();
    if (host.LoadPlugin(CCR_PLUGIN_PATH) != ORVA_S_OK) {
        std::fprintf(stderr, "request_record_fuzz: %s\n", host.LoadError().c_str());
        std::abort();
    }
    if (host.Start() != ORVA_S_OK) std::abort();
    host.Events().Clear();
    pFixture->image = TakeImage(pFixture->root);
    g_pFixture = pFixture;
    // The plug-in stays loaded until the process ends (unloading it from an
    // exit handler would race the log library's own teardown); only the
    // folder goes.
    std::atexit([] {
        std::error_code ec;
        fs::current_path("/", ec);
        fs::remove_all(g_pFixture->root, ec);
    });
}

// ---- one call ----

ICommonPluginInterface* Dispatch(CPluginHost& host) {
    ICommonPluginInterface* p = host.GetInterface(MakeInterfaceKey(5, 52));
    if (p == nullptr) std::abort();
    return p;
}

// Relative folder names of plain characters without "..": an import or
// export folder anywhere else would read or write outside the private folder.
bool SafeFolderPath(MsgDataHandle h) {
    uint32_t uiLength = 0;
    if (ORVA_Msg_GetWStringAt(h, kFieldFolderPath, 0, nullptr, 0, &uiLength) != ORVA_MSG_OK) return true;
    std::u16string wstr(static_cast<size_t>(uiLength) + 1, u'\0');
    if (ORVA_Msg_GetWStringAt(h, kFieldFolderPath, 0, &wstr[0], uiLength + 1, &uiLength) != ORVA_MSG_OK) return false;
    wstr.resize(std::char_traits<char16_t>::length(wstr.c_str())); // the reader stops at a NUL
    if (wstr.size() > 64 || (!wstr.empty() && (wstr[0] == u'\\' || wstr[0] == u'/'))) return false;
    std::u16string wstrPart;
    for (size_t i = 0; i <= wstr.size(); ++i) {
        const char16_t ch = i < wstr.size() ? wstr[i] : u'\\';
        if (ch == u'\\' || ch == u'/') {
            if (wstrPart == u"..") return false;
            wstrPart.clear();
            continue;
        }
        const bool bPlain = (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') ||
                            ch == u'_' || ch == u'-' || ch == u'.';
        if (!bPlain) return false;
        wstrPart += ch;
    }
    return true;
}

template <size_t N>
bool SameText(const char (&a)[N], const char (&b)[N]) {
    const size_t n = strnlen(a, N);
    return n == strnlen(b, N) && std::memcmp(a, b, n) == 0;
}

bool SameContext(const ORVA_Context& a, const ORVA_Context& b) {
    return SameText(a.szContextID, b.szContextID) && SameText(a.szText1, b.szText1) &&
           SameText(a.szText2, b.szText2) &&
           std::u16string(a.wszProductID, std::char_traits<char16_t>::length(a.wszProductID)) ==
               std::u16string(b.wszProductID, std::char_traits<char16_t>::length(b.wszProductID)) &&
           a.uiNumber1 == b.uiNumber1 && a.uiNumber2 == b.uiNumber2 && a.uiNumber3 == b.uiNumber3 &&
           a.uiNumber4 == b.uiNumber4;
}

bool AllZero(const void* p, size_t n) {
    const auto* pb = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (pb[i] != 0) return false;
    return true;
}

// SysConfigHandler.h promises 0x20160004 "when an add, set or remove
// succeeded"; the handler passes on the batch runner's code, which also
// counts the two command types that change nothing (5 and 6), so a batch of
// those alone answers 0x20160004 and, through 0x2012 / 0x2013, posts a change
// event (findings/README.md). Unless ORVA_FUZZ_STRICT is set the runner's
// rule is accepted, so the search goes on past that known fault; the
// reproducer runs with it set.
bool Strict() {
    static const bool s_bStrict = std::getenv("ORVA_FUZZ_STRICT") != nullptr;
    return s_bStrict;
}

// What the dispatch hands the repository as the reply: a new empty message.
const std::string& EmptyReply() {
    static const std::string s_str = [] {
        ORVA_DataHandleWrapper empty;
        if (ORVA_Msg_CreateDataHandle(0, &empty.m_hData) != ORVA_MSG_OK) std::abort();
        return Bytes(empty.m_hData);
    }();
    return s_str;
}

// A batch for the system configuration domain comes back with the request's
// commands (those with a value) and a result that says whether a change
// went through.
void CheckSysBatchReply(const ORVA_DataHandleWrapper& request, MsgDataHandle hReply, int32_t iRetCode) {
    if (iRetCode != ORVA_S_OK && iRetCode != ORVA_S_BATCH_CHANGED) std::abort();
    if (NameOf(hReply) != ID_GROUP_CONFIG_BATCH) std::abort();
    ORVA_DataHandleWrapper reply;
    if (ORVA_Msg_ShareDataHandle(hReply, &reply.m_hData) != ORVA_MSG_OK) std::abort();
    const CConfigBatchCommands sent(request);
    const CConfigBatchCommands back(reply);
    if (!sent.IsValid() || !back.IsValid()) std::abort();
    if (back.GetManagerID() != sent.GetManagerID() || !SameContext(back.GetContext(), sent.GetContext()))
        std::abort();
    bool bChanged = false;
    bool bChangedByModelRule = false;
    auto itBack = back.GetCommands().begin();
    for (const auto& entry : sent.GetCommands()) {
        if (entry.second->GetValueType() == 0) continue; // never run, written as an empty group
        if (itBack == back.GetCommands().end()) std::abort();
        const IConfigCommand& answer = *itBack->second;
        if (itBack->first != entry.first || answer.GetCommandType() != entry.second->GetCommandType() ||
            answer.GetValueType() != entry.second->GetValueType())
            std::abort();
        const int32_t iType = answer.GetCommandType();
        if (OrvaSucceeded(answer.GetResult()) &&
            (iType == CFG_CMD_ADD || iType == CFG_CMD_SET || iType == CFG_CMD_REMOVE))
            bChanged = true;
        if (OrvaSucceeded(answer.GetResult()) && iType != CFG_CMD_GET) bChangedByModelRule = true;
        ++itBack;
    }
    if (itBack != back.GetCommands().end()) std::abort();
    if (iRetCode != ((Strict() ? bChanged : bChangedByModelRule) ? ORVA_S_BATCH_CHANGED : ORVA_S_OK)) std::abort();
}

// The state after start: an empty batch makes the store reload a file that
// was put back.
void Refresh(CPluginHost& host) {
    ORVA_DataHandleWrapper batch;
    if (ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_BATCH, &batch.m_hData) != ORVA_MSG_OK) std::abort();
    ORVA_Msg_PutUInt32(batch.m_hData, ID_DATA_CONFIG_MANAGER_ID, kSysManager);
    ORVA_CommandRequest request{};
    request.uiCommandID = kFuncBatchGet;
    request.hRequest = batch.m_hData;
    ORVA_CommandReply reply{};
    ICommonPluginInterface* p = Dispatch(host);
    if (host.CallFunc(p, kFuncBatchGet, &request, &reply) != ORVA_S_OK) std::abort();
    host.ReleaseInterface(p);
    ORVA_Msg_DestroyDataHandle(&reply.hReply);
}

} // namespace

// The process works in the private folder from set-up on, so the
// paths libFuzzer is given (corpus folders and files, where to write
// findings) are made absolute first, and findings go to the folder the run
// started in unless told otherwise. libFuzzer reads its arguments after this
// hook returns.
static void MakePathsAbsolute(int* pArgc, char*** pArgv) {
    const fs::path start = fs::current_path();
    auto absolute = [&start](const std::string& str) {
        return str.empty() || fs::path(str).is_absolute() ? str : (start / str).string();
    };
    static const char* const kPathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                             "-features_dir=", "-merge_control_file=", "-seed_inputs="};
    // libFuzzer keeps pointers into the new argument list: it lives as long
    // as the process.
    static std::vector<std::string>* const pArgs = new std::vector<std::string>;
    bool bArtifactsPlaced = false;
    for (int i = 0; i < *pArgc; ++i) {
        std::string strArg = (*pArgv)[i];
        if (i == 0) {
            pArgs->push_back(strArg);
            continue;
        }
        if (strArg.empty() || strArg[0] != '-') {
            pArgs->push_back(absolute(strArg));
            continue;
        }
        for (const char* pszFlag : kPathFlags) {
            const std::string strFlag = pszFlag;
            if (strArg.compare(0, strFlag.size(), strFlag) != 0) continue;
            std::string strValue = strArg.substr(strFlag.size());
            if (strFlag == "-artifact_prefix=" || strFlag == "-exact_artifact_path=") bArtifactsPlaced = true;
            if (strFlag == "-artifact_prefix=" && !strValue.empty() && strValue.back() == '/')
                strValue = absolute(strValue.substr(0, strValue.size() - 1)) + "/";
            else if (strFlag == "-seed_inputs=" && !strValue.empty() && strValue[0] == '@')
                strValue = "@" + absolute(strValue.substr(1));
            else if (strFlag == "-seed_inputs=") {
                std::string strList;
                size_t uiStart = 0;
                while (uiStart <= strValue.size()) {
                    size_t uiComma = strValue.find(',', uiStart);
                    if (uiComma == std::string::npos) uiComma = strValue.size();
                    if (!strList.empty()) strList += ",";
                    strList += absolute(strValue.substr(uiStart, uiComma - uiStart));
                    uiStart = uiComma + 1;
                }
                strValue = strList;
            } else {
                strValue = absolute(strValue);
            }
            strArg = strFlag + strValue;
            break;
        }
        pArgs->push_back(strArg);
    }
    if (!bArtifactsPlaced) pArgs->push_back("-artifact_prefix=" + start.string() + "/");
    static std::vector<char*>* const pPointers = new std::vector<char*>;
    for (std::string& str : *pArgs) pPointers->push_back(&str[0]);
    pPointers->push_back(nullptr);
    *pArgc = static_cast<int>(pArgs->size());
    *pArgv = pPointers->data();
}

extern "C" int LLVMFuzzerInitialize(int* pArgc, char*** pArgv) {
    MakePathsAbsolute(pArgc, pArgv);
    SetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize) {
    if (uiSize < kHeaderSize || uiSize > (1u << 20)) return -1;
    CPluginHost& host = *g_pFixture->spHost;

    uint32_t uiFuncID = U32(pData);
    if (!IsRecordFunction(uiFuncID) && !IsMessageFunction(uiFuncID)) uiFuncID = 0x2000 + (uiFuncID & 0x3F);
    const uint32_t uiCommandID = U32(pData + 4);
    const uint8_t uiHandleForm = pData[8] & 3;

    ORVA_DataHandleWrapper message;
    bool bLoaded = false;
    if (uiHandleForm <= 1) {
        if (ORVA_Msg_CreateDataHandle(0, &message.m_hData) != ORVA_MSG_OK) std::abort();
        const std::vector<uint8_t> vecBytes(pData + kHeaderSize, pData + uiSize);
        static const uint8_t kNone = 0;
        bLoaded = ORVA_Msg_Load(message.m_hData, vecBytes.empty() ? &kNone : vecBytes.data(),
                                static_cast<uint32_t>(vecBytes.size())) == ORVA_MSG_OK;
        if (!bLoaded) ORVA_Msg_DestroyDataHandle(&message.m_hData);
    }
    if (bLoaded) {
        uint32_t uiManagers = 0;
        if (!SafeFolderPath(message.m_hData) ||
            ORVA_Msg_GetSizeOf(message.m_hData, ID_DATA_CONFIG_MANAGER_ID, &uiManagers) != ORVA_MSG_OK ||
            uiManagers > 4)
            return -1; // keeps the run inside its folder, and each execution short
    }
    const std::string strRequest = bLoaded ? Bytes(message.m_hData) : std::string();

    ORVA_CommandRequest request{};
    std::memcpy(request.context.szContextID, pData + 9, sizeof(request.context.szContextID));
    request.uiCommandID = uiCommandID;
    if (bLoaded) {
        request.hRequest = message.m_hData;
    } else if (uiHandleForm == 3) {
        MsgDataHandle hGone{};
        if (ORVA_Msg_CreateDataHandle(0, &hGone) != ORVA_MSG_OK) std::abort();
        const MsgDataHandle hCopy = hGone;
        ORVA_Msg_DestroyDataHandle(&hGone);
        request.hRequest = hCopy;
    }
    ORVA_CommandReply reply{};

    ICommonPluginInterface* pDispatch = Dispatch(host);
    const int32_t iRetCode = host.CallFunc(pDispatch, uiFuncID, &request, &reply);
    host.ReleaseInterface(pDispatch);

    const bool bContextRefused = IsRecordFunction(uiFuncID) &&
                                 (IsContextChecked(uiFuncID) || IsContextChecked(uiCommandID)) &&
                                 std::strncmp(request.context.szContextID, "00000003", 8) != 0;
    bool bRepositoryCalled = false;
    if (!IsRecordFunction(uiFuncID) && !IsMessageFunction(uiFuncID)) {
        if (iRetCode != ORVA_E_FAIL) std::abort();
    } else if (bContextRefused) {
        if (iRetCode != ORVA_E_WRONG_CONTEXT) std::abort();
    } else if (IsRecordFunction(uiFuncID)) {
        // Every domain answers a broadcast with "not mine", which is no
        // failure.
        if (iRetCode != (IsRecordFunction(uiCommandID) ? ORVA_S_OK : ORVA_E_FAIL)) std::abort();
    } else if (!IsMessageFunction(uiCommandID) || uiHandleForm == 3) {
        if (iRetCode != ORVA_E_FAIL) std::abort();
    } else {
        bRepositoryCalled = true;
    }

    size_t uiExpectedEvents = 0;
    if (!bRepositoryCalled) {
        if (!AllZero(&reply, sizeof(reply))) std::abort();
    } else {
        if (!AllZero(reply.abReserved0, sizeof(reply.abReserved0))) std::abort();
        if (reply.hReply.ullRef == 0 || NameOf(reply.hReply) != reply.uiNameID) std::abort();
        const uint32_t uiRequestName = bLoaded ? NameOf(message.m_hData) : 0;
        if (IsBatchFunction(uiCommandID)) {
            uint32_t uiManager = 0;
            if (bLoaded) (void)Read32(message.m_hData, ID_DATA_CONFIG_MANAGER_ID, uiManager);
            if (uiRequestName != ID_GROUP_CONFIG_BATCH) {
                if (iRetCode != ORVA_E_BATCH_NAME) std::abort();
            } else if (uiManager == kSysManager) {
                CheckSysBatchReply(message, reply.hReply, iRetCode);
                if (uiCommandID != kFuncBatchGet && iRetCode == ORVA_S_BATCH_CHANGED) uiExpectedEvents = 1;
            } else if (uiManager == 1 || uiManager == 7) {
                if (iRetCode != kNotThisDomain) std::abort();
            } else if (iRetCode != ORVA_E_FAIL) {
                std::abort();
            }
            // A refused batch leaves the reply message as it was created.
            if (iRetCode != ORVA_S_OK && iRetCode != ORVA_S_BATCH_CHANGED && Bytes(reply.hReply) != EmptyReply())
                std::abort();
        } else {
            // Import and export answer with the result alone.
            const bool bImport = uiCommandID == kFuncImport;
            if (uiRequestName != (bImport ? 0x70010u : 0x70011u)) {
                if (iRetCode != (bImport ? ORVA_E_IMPORT_NAME : ORVA_E_EXPORT_NAME)) std::abort();
            } else if (bImport ? (iRetCode != ORVA_S_IMPORT_DONE && iRetCode != ORVA_E_IMPORT_FAILED)
                               : (iRetCode != ORVA_S_EXPORT_DONE && iRetCode != ORVA_E_EXPORT_FAILED)) {
                std::abort();
            }
            if (Bytes(reply.hReply) != EmptyReply()) std::abort();
        }
    }
    if (bLoaded && Bytes(message.m_hData) != strRequest) std::abort();

    if (host.Events().Count() != uiExpectedEvents) std::abort();
    if (uiExpectedEvents != 0) {
        const std::unique_ptr<CHostEvent> spEvent = host.Events().Pop();
        if (spEvent->EventID() != kEventSysConfigChanged || Bytes(spEvent->Data()) != Bytes(reply.hReply))
            std::abort();
    }
    if (reply.hReply.ullRef != 0) ORVA_Msg_DestroyDataHandle(&reply.hReply);
    if (host.OutstandingTotal() != 0) std::abort();

    if (TakeImage(g_pFixture->root) != g_pFixture->image) {
        Restore(g_pFixture->root, g_pFixture->image);
        Refresh(host);
        if (TakeImage(g_pFixture->root) != g_pFixture->image) std::abort();
    }
    return 0;
}
