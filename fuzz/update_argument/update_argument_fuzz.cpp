// update_argument_fuzz.cpp - the argument of the update notification
// (0x1014), a message from arbitrary bytes, handed to the real plug-in loaded
// into our host framework.
//
// ComponentUpdateHelper::doUpdate takes the host from the plug-in's
// process-wide objects; without a host it reads the update record and stops
// at the missing pattern folder, so almost nothing of it is reachable alone.
// The target therefore starts the plug-in once per process, in a private
// working folder with a mapping and an encrypted system configuration, and
// a pattern folder holding a delivered "system_config_AU.cfg". The bytes are
// loaded with ORVA_Msg_Load into the notification's argument, and the
// notification is sent twice with that argument (each reads the next
// record). After an input that changed a file, the folder is put back as it
// was after start and the store is made to reload.
//
// Checked against ComponentUpdateHelper.h, beside "no crash, no leak, no read
// out of bounds":
//  - each notification moves the argument's read position of the update
//    record (0x100B5) on by one exactly when there was a record to read;
//  - a record that names another component (klass 3 and AUID 0x48040128 are
//    the updatable system configuration) answers 0x20FF0000 and changes
//    nothing;
//  - one that names it applies the delivered values (matched by name, never
//    adding one), saves, announces the change once and deletes the delivered
//    file: 0x20FF0000 and the live document exactly as expected; without a
//    delivered file, 0xE0FF0012 and nothing changes;
//  - the argument's message is only read, and every interface obtained from
//    the host is released.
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
#include "ORVA_Context.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "OrvaResult.h"
#include "PluginHost.h"
#include "model/ConfigModelIDs.h"
#include "util_OrvaDataCrypto.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kNotifyComponentUpdated = 0x1014;
constexpr uint32_t kUpdateRecord = 0x100B5;
constexpr int32_t kUpdatableKlass = 3;
constexpr int32_t kUpdatableAUID = 0x48040128;
constexpr uint32_t kEventSysConfigChanged = 0x40016002;
constexpr uint32_t kFuncBatchGet = 0x2011;

std::string Bytes(MsgDataHandle h) {
    const void* pStart = nullptr;
    uint32_t uiLength = 0;
    if (ORVA_Msg_GetStartAddress(h, &pStart) != ORVA_MSG_OK || ORVA_Msg_GetDataLen(h, &uiLength) != ORVA_MSG_OK)
        std::abort();
    return std::string(static_cast<const char*>(pStart), uiLength);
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

std::string Unsealed(const fs::path& path) {
    const std::string strCipher = ReadAll(path);
    std::shared_ptr<uint8_t> spOut;
    uint32_t uiSize = 0;
    static const char kNone = 0;
    if (!DecryptData(nullptr, strCipher.empty() ? &kNone : strCipher.data(), static_cast<uint32_t>(strCipher.size()),
                     spOut, uiSize))
        std::abort();
    return std::string(reinterpret_cast<const char*>(spOut.get()), uiSize);
}

// The live document in the form the store prints it, with the two values an
// update may change.
std::string LiveText(const char* pszMode, const char* pszServer) {
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<SysConfigManager>\n"
                       "    <General>\n        <ORVA_CFG_NAME>alpha</ORVA_CFG_NAME>\n"
                       "        <ORVA_CFG_MODE>") +
           pszMode +
           "</ORVA_CFG_MODE>\n    </General>\n"
           "    <Update>\n        <ORVA_CFG_SERVER>" +
           pszServer + "</ORVA_CFG_SERVER>\n        <ORVA_CFG_BLOB />\n    </Update>\n</SysConfigManager>\n";
}

// ---- the plug-in in our host ----

int32_t OtherDomain(uint32_t nFuncID, void*, void*) {
    return nFuncID == 0x21600001 ? ORVA_S_DOMAIN_READY
           : nFuncID == 0x2015   ? ORVA_S_EXPORT_DONE
                                 : ORVA_E_NOT_THIS_DOMAIN;
}

struct Fixture {
    fs::path root;
    FolderImage image;
    std::string strLiveBefore;
    std::string strLiveAfter;
    std::unique_ptr<CPluginHost> spHost;
};

Fixture* g_pFixture = nullptr;

fs::path LiveFile() { return g_pFixture->root / "system_config.cfg"; }
fs::path DeliveredFile() { return g_pFixture->root / "pattern" / "system_config_AU.cfg"; }

void SetUp() {
    // The update's records carry the fuzzed version text; level 2 has them
    // formatted, and they go nowhere unless the caller says otherwise.
    setenv("ORVA_LOG_FILE", "/dev/null", 0);
    setenv("ORVA_LOG_LEVEL", "Core Config Repository=2", 0);
    auto* pFixture = new Fixture;
    const char* pszTmp = std::getenv("TMPDIR");
    // In memory when there is no TMPDIR: most inputs save and restore files.
    std::string strBase = pszTmp != nullptr && *pszTmp != '\0' ? pszTmp
                          : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                            : "/tmp";
    std::string strTemplate = strBase + "/orva-fuzz-update-XXXXXX";
    if (::mkdtemp(&strTemplate[0]) == nullptr) std::abort();
    pFixture->root = strTemplate;
    g_pFixture = pFixture;
    // The plug-in reads its mapping and names its backup tree from the
    // working folder, the name mapping lazily: the process stays there.
    fs::current_path(pFixture->root);

    std::ofstream(pFixture->root / "id_mapping.xml", std::ios::binary)
        << "<map>"
           "<item id=\"65537\">General\\ORVA_CFG_NAME</item>"
           "<item id=\"65538\">General\\ORVA_CFG_MODE</item>"
           "<item id=\"65539\">Update\\ORVA_CFG_SERVER</item>"
           "<item id=\"65540\">Update\\ORVA_CFG_ABSENT</item>"
           "<item id=\"524304\">Update\\ORVA_CFG_BLOB</item>"
           "</map>";
    pFixture->strLiveBefore = LiveText("1", "old.example");
    pFixture->strLiveAfter = LiveText("0", "new.example");
    std::ofstream(LiveFile(), std::ios::binary) << Sealed(pFixture->strLiveBefore);
    fs::create_directory(pFixture->root / "pattern");
    // A value that changes, one already equal, one the mapping lacks and one
    // the live document lacks (a set never adds it).
    std::ofstream(DeliveredFile(), std::ios::binary)
        << Sealed("<SysConfigManager><AnyGroup><ORVA_CFG_SERVER>new.example</ORVA_CFG_SERVER>"
                  "<ORVA_CFG_MODE>0</ORVA_CFG_MODE><ORVA_CFG_NAME>alpha</ORVA_CFG_NAME>"
                  "<ORVA_CFG_UNKNOWN>x</ORVA_CFG_UNKNOWN><ORVA_CFG_ABSENT>y</ORVA_CFG_ABSENT>"
                  "</AnyGroup></SysConfigManager>");

    pFixture->spHost = std::make_unique<CPluginHost>();
    CPluginHost& host = *pFixture->spHost;
    // The folder query's answer is cut at its last backslash.
    const std::string strPattern = (pFixture->root / "pattern").string() + "\\";
    host.SetPatternFolder(std::u16string(strPattern.begin(), strPattern.end()));
    if (host.RegisterInterface(5, 53, std::make_shared<CFunctionInterface>(5, 53, OtherDomain)) != ORVA_S_OK ||
        host.RegisterInterface(5, 55, std::make_shared<CFunctionInterface>(5, 55, OtherDomain)) != ORVA_S_OK)
        std::abort();
    if (host.LoadPlugin(CCR_PLUGIN_PATH) != ORVA_S_OK) {
        std::fprintf(stderr, "update_argument_fuzz: %s\n", host.LoadError().c_str());
        std::abort();
    }
    if (host.Start() != ORVA_S_OK) std::abort();
    host.Events().Clear();
    pFixture->image = TakeImage(pFixture->root);
    // The plug-in stays loaded until the process ends (unloading it from an
    // exit handler would race the log library's own teardown); only the
    // folder goes.
    std::atexit([] {
        std::error_code ec;
        fs::current_path("/", ec);
        fs::remove_all(g_pFixture->root, ec);
    });
}

// An empty batch makes the store reload a file that was put back.
void Refresh(CPluginHost& host) {
    ORVA_DataHandleWrapper batch;
    if (ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_BATCH, &batch.m_hData) != ORVA_MSG_OK) std::abort();
    ORVA_Msg_PutUInt32(batch.m_hData, ID_DATA_CONFIG_MANAGER_ID, 2);
    ORVA_CommandRequest request{};
    request.uiCommandID = kFuncBatchGet;
    request.hRequest = batch.m_hData;
    ORVA_CommandReply reply{};
    ICommonPluginInterface* p = host.GetInterface(MakeInterfaceKey(5, 52));
    if (p == nullptr || host.CallFunc(p, kFuncBatchGet, &request, &reply) != ORVA_S_OK) std::abort();
    host.ReleaseInterface(p);
    ORVA_Msg_DestroyDataHandle(&reply.hReply);
}

// The record at index uiIndex of the argument as the notification must read
// it: klass and AUID, 0 when absent or unreadable; false when there is no
// record there to read.
bool RecordAt(MsgDataHandle hArgument, uint32_t uiIndex, int32_t& iKlass, int32_t& iAUID) {
    iKlass = 0;
    iAUID = 0;
    MsgDataHandle hRecord{};
    if (ORVA_Msg_CreateDataHandle(0, &hRecord) != ORVA_MSG_OK) std::abort();
    const bool bThere = ORVA_Msg_GetDataAt(hArgument, kUpdateRecord, uiIndex, &hRecord) == ORVA_MSG_OK;
    if (bThere) {
        (void)ORVA_Msg_GetInt32At(hRecord, 1, 0, &iKlass);
        (void)ORVA_Msg_GetInt32At(hRecord, 2, 0, &iAUID);
    }
    ORVA_Msg_DestroyDataHandle(&hRecord);
    return bThere;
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
    if (uiSize > (1u << 20)) return -1;
    CPluginHost& host = *g_pFixture->spHost;
    ORVA_DataHandleWrapper argument;
    if (ORVA_Msg_CreateDataHandle(0, &argument.m_hData) != ORVA_MSG_OK) std::abort();
    const std::vector<uint8_t> vecBytes(pData, pData + uiSize);
    static const uint8_t kNone = 0;
    if (ORVA_Msg_Load(argument.m_hData, vecBytes.empty() ? &kNone : vecBytes.data(),
                      static_cast<uint32_t>(vecBytes.size())) != ORVA_MSG_OK)
        return 0;
    const std::string strArgument = Bytes(argument.m_hData);

    bool bApplied = false;
    for (int iCall = 0; iCall < 2; ++iCall) {
        const uint32_t uiPosition = argument.ReadPosition(kUpdateRecord);
        int32_t iKlass = 0, iAUID = 0;
        const bool bRecord = RecordAt(argument.m_hData, uiPosition, iKlass, iAUID);
        const bool bOurs = iKlass == kUpdatableKlass && iAUID == kUpdatableAUID;
        const bool bDelivered = fs::exists(DeliveredFile());
        const std::string strLive = Unsealed(LiveFile());

        const int32_t iRetCode = host.Notify(kNotifyComponentUpdated, &argument, nullptr);

        if (argument.ReadPosition(kUpdateRecord) != uiPosition + (bRecord ? 1u : 0u)) std::abort();
        size_t uiEvents = 0;
        if (bOurs && bDelivered) {
            if (iRetCode != ORVA_S_OK || fs::exists(DeliveredFile())) std::abort();
            if (Unsealed(LiveFile()) != g_pFixture->strLiveAfter) std::abort();
            uiEvents = strLive != g_pFixture->strLiveAfter ? 1 : 0;
            bApplied = true;
        } else {
            if (iRetCode != (bOurs ? ORVA_E_LOAD_DELIVERED_FAILED : ORVA_S_OK)) std::abort();
            if (fs::exists(DeliveredFile()) != bDelivered || Unsealed(LiveFile()) != strLive) std::abort();
        }
        if (host.Events().Count() != uiEvents) std::abort();
        if (uiEvents != 0 && host.Events().Pop()->EventID() != kEventSysConfigChanged) std::abort();
        if (host.OutstandingTotal() != 0) std::abort();
    }
    if (Bytes(argument.m_hData) != strArgument) std::abort();

    if (bApplied || TakeImage(g_pFixture->root) != g_pFixture->image) {
        Restore(g_pFixture->root, g_pFixture->image);
        Refresh(host);
        if (TakeImage(g_pFixture->root) != g_pFixture->image) std::abort();
    }
    return 0;
}
