// PrivateExportsTestSupport.h - what the tests of the direct exports share:
// the plug-in library opened with dlopen alone (no host, no lifecycle), the
// callbacks that collect what the exports hand out, component lists built
// and read with the message library's own calls (the message layout is the
// contract, so the tests do not borrow the plug-in's codec), and a snapshot
// of a folder's files to prove that a call wrote nothing.
#ifndef ORVA_PRIVATE_EXPORTS_TEST_SUPPORT_H
#define ORVA_PRIVATE_EXPORTS_TEST_SUPPORT_H

#include <dlfcn.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ORVA_Context.h"
#include "ORVA_Msg.h"
#include "TestWorkDir.h"
#include "feature/ComponentInfo.h"
#include "shell/PrivateInterface.h"

namespace private_exports_test {

// Gives the export tests a way to call the plug-in library directly and to check what comes back.
// PrivateLibrary opens the library and binds its functions, the callbacks copy what they receive
// into an Answer, and PutList and ListOf translate component lists to and from nested messages.
// The two must agree on field numbers and on the order of the copies. The text builders spell out
// the component file a list should produce, and Snapshot records a folder so that two states can
// be compared.
constexpr int32_t kOk = 0x20FF0000;
// The cast is needed because the literal exceeds the largest int32_t. 0xE0FF0001 becomes
// -520159231, so this code and the ones below are negative, while kOk is positive.
constexpr int32_t kFail = static_cast<int32_t>(0xE0FF0001);
constexpr int32_t kRefused = static_cast<int32_t>(0xE0FF0007);
constexpr int32_t kCopyFailed = static_cast<int32_t>(0xE0FF000C);
constexpr int32_t kNotMapped = static_cast<int32_t>(0xE016000F);
constexpr int32_t kComponentInfoFailed = static_cast<int32_t>(0xE0160011);
constexpr char16_t kSource[] = u"coreConfigRepository";

// The built plug-in, opened for one test and closed after it. The library
// is unloaded by the close (nothing else holds it), so every test starts
// with a process that has no configuration ID mapping yet.
class PrivateLibrary {
public:
    // Opens the library and looks up the seven functions. The constructor reports no failure
    // itself; callers must check Ok() before using a pointer.
    PrivateLibrary() {
        // The probe takes a reference when the library is loaded: give it back.
        void* pLoaded = ::dlopen(CCR_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        // With RTLD_NOLOAD, dlopen loads nothing and returns null when the library is absent. The
        // answer has to be taken before the real open below, which would make it always present.
        m_bFresh = pLoaded == nullptr;
        if (pLoaded != nullptr) ::dlclose(pLoaded);
        // RTLD_NOW resolves the library's undefined functions right here, so a missing dependency
        // shows up as a failed open and not as a crash in a later call.
        m_pLibrary = ::dlopen(CCR_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (m_pLibrary == nullptr) return;
        // The name is matched as plain text and the type comes from the member, so the compiler
        // cannot notice a pair that does not belong together. Keep each name in step with its
        // pointer type.
        Bind(GetSysConfig, "Private_Interface_GetSysConfig");
        Bind(GetScanOption, "Private_Interface_GetScanOption");
        Bind(SetSysConfig, "Private_Interface_SetSysConfig");
        Bind(GetDefaultSetting, "Private_Interface_GetDefaultSetting");
        Bind(SaveComponentInfo, "Private_Interface_SaveComponentInfo");
        Bind(RestoreComponentInfo, "Private_Interface_RestoreComponentInfo");
        Bind(BuilderPath, "Private_Interface_GetCurrentFrameworkBuilderPath");
    }
    // The bound pointers lead into the library and must not be called once this object is gone.
    ~PrivateLibrary() {
        if (m_pLibrary != nullptr) ::dlclose(m_pLibrary);
    }
    // A copy would close the same handle a second time and could unload the library while the
    // other object still uses it.
    PrivateLibrary(const PrivateLibrary&) = delete;
    PrivateLibrary& operator=(const PrivateLibrary&) = delete;

    // Needs both an open library and a complete set of functions, as one missing name leaves its
    // pointer null.
    bool Ok() const { return m_pLibrary != nullptr && m_iMissing == 0; }
    // No earlier open of this process was still loaded: the mapping is unset.
    bool Fresh() const { return m_bFresh; }

    // These stay null if the open failed or the name was not found.
    PFN_Private_Interface_GetSysConfig GetSysConfig = nullptr;
    PFN_Private_Interface_GetScanOption GetScanOption = nullptr;
    PFN_Private_Interface_SetSysConfig SetSysConfig = nullptr;
    PFN_Private_Interface_GetDefaultSetting GetDefaultSetting = nullptr;
    PFN_Private_Interface_SaveComponentInfo SaveComponentInfo = nullptr;
    PFN_Private_Interface_RestoreComponentInfo RestoreComponentInfo = nullptr;
    PFN_Private_Interface_GetCurrentFrameworkBuilderPath BuilderPath = nullptr;

private:
    template <typename T>
    void Bind(T& pfn, const char* pszName) {
        // dlsym returns a data pointer; POSIX allows turning it into a function pointer, which is
        // what this cast relies on.
        pfn = reinterpret_cast<T>(::dlsym(m_pLibrary, pszName));
        if (pfn == nullptr) ++m_iMissing;
    }
    void* m_pLibrary = nullptr;
    bool m_bFresh = false;
    int m_iMissing = 0;
};

// What a GetSysConfig / GetScanOption callback was handed.
struct Answer {
    // Starts at zero, so a test can tell a callback that never ran from one that ran once or
    // repeatedly.
    int iCalls = 0;
    uint32_t uiConfigID = 0;
    std::u16string wstrValue;
    const void* pContext = nullptr;  // the context pointer the scan option callback got
};

// pContext must point to a live Answer; the cast cannot check it. The text is copied into the
// string, so it stays readable after the callback returns. pwszValue must be a terminated string
// and not null.
inline void OnSysConfig(uint32_t uiConfigID, const char16_t* pwszValue, void* pContext) {
    Answer& answer = *static_cast<Answer*>(pContext);
    ++answer.iCalls;
    answer.uiConfigID = uiConfigID;
    answer.wstrValue = pwszValue;
}

// Here the Answer travels in pUserData, because pContext is the caller's ORVA_Context. Of that
// only the address is kept, which lets a test compare it with the pointer it passed in.
inline void OnScanOption(const ORVA_Context* pContext, uint32_t uiConfigID, const char16_t* pwszValue,
                         void* pUserData) {
    Answer& answer = *static_cast<Answer*>(pUserData);
    ++answer.iCalls;
    answer.uiConfigID = uiConfigID;
    answer.wstrValue = pwszValue;
    answer.pContext = pContext;
}

// A caller context with the context ID (narrow) and the product ID (wide).
inline ORVA_Context MakeContext(const std::string& strContextID, const std::u16string& wstrProductID) {
    ORVA_Context context{};
    // The record starts zeroed and at most size - 1 bytes are copied, so the ID stays terminated;
    // a longer one is cut.
    std::memcpy(context.szContextID, strContextID.data(),
                std::min(strContextID.size(), sizeof(context.szContextID) - 1));
    // The limit of 127 counts characters and the factor 2 turns them into bytes, so at most 254
    // bytes are copied.
    std::memcpy(context.wszProductID, wstrProductID.data(), std::min<size_t>(wstrProductID.size(), 127) * 2);
    return context;
}

// ---- component lists in messages ----

constexpr uint32_t kList = 0x10098;
// Messages nest three deep: a list holds records, and a record holds two copies, first the current
// and then the latest one.
constexpr uint32_t kRecord = 0x10097;
constexpr uint32_t kCopy = 0x1009B;

// Owns one handle.
class Msg {
public:
    // Readers pass 0 and let ORVA_Msg_ReadDataAt fill the handle; writers pass the ID of the
    // message they build. A failed creation is recorded as a test failure but does not stop the
    // test.
    explicit Msg(uint32_t uiNameID) { EXPECT_EQ(ORVA_Msg_CreateDataHandle(uiNameID, &h), 0); }
    ~Msg() { ORVA_Msg_DestroyDataHandle(&h); }
    // The destructor destroys the handle, so a copy would destroy it twice.
    Msg(const Msg&) = delete;
    Msg& operator=(const Msg&) = delete;
    MsgDataHandle h{};
};

// The length is given in characters, not bytes, and leaves out the terminator.
inline void PutText(MsgDataHandle h, uint32_t uiField, const std::u16string& wstr) {
    EXPECT_EQ(ORVA_Msg_PutWString(h, uiField, wstr.data(), static_cast<uint32_t>(wstr.size())), 0);
}

// Nothing in the message says whether it is the current or the latest copy. Only the order of the
// two calls in PutList tells, and CopyOf depends on it.
inline void PutCopy(MsgDataHandle hRecord, const ComponentProperty& copy) {
    Msg m(kCopy);
    EXPECT_EQ(ORVA_Msg_PutUInt32(m.h, 0x20001, 0), 0);
    EXPECT_EQ(ORVA_Msg_PutInt32(m.h, 9, copy.method), 0);
    PutText(m.h, 10, copy.wstrWorkingFolder);
    PutText(m.h, 11, copy.wstrFilePath);
    PutText(m.h, 12, copy.wstrFileName);
    PutText(m.h, 13, copy.version);
    EXPECT_EQ(ORVA_Msg_PutInt32(m.h, 15, copy.priority), 0);
    // Stored as eight raw bytes, which CopyOf reads back through Binary64Of into an int64_t.
    EXPECT_EQ(ORVA_Msg_PutBinary(m.h, 0x12, &copy.createTime, 8), 0);
    EXPECT_EQ(ORVA_Msg_PutData(hRecord, m.h), 0);
}

// Appends a list message of the records to hTarget; its count field says
// ullCount (the number of records unless given).
inline void PutList(MsgDataHandle hTarget, const std::vector<ComponentInfo>& vecRecords,
                    uint64_t ullCount = UINT64_MAX) {
    // UINT64_MAX stands for "not given" and so cannot itself be written as a count. Passing 5 with
    // two records produces a message whose count disagrees with its content.
    if (ullCount == UINT64_MAX) ullCount = vecRecords.size();
    Msg list(kList);
    EXPECT_EQ(ORVA_Msg_PutUInt32(list.h, 0x20001, 0), 0);
    EXPECT_EQ(ORVA_Msg_PutBinary(list.h, 0, &ullCount, 8), 0);
    for (const ComponentInfo& info : vecRecords) {
        Msg record(kRecord);
        EXPECT_EQ(ORVA_Msg_PutUInt32(record.h, 0x20001, 0), 0);
        // Pairs of field number and value for the signed fields. Field 7, the module ID, is
        // missing because it is unsigned and is put separately below; 9 to 13 and 15 belong to the
        // copies.
        const int32_t aiFields[][2] = {{1, info.auKlass},      {2, info.auType},     {3, info.auLanguage},
                                       {4, info.auPlatform},   {5, info.auRegion},   {6, info.auOem},
                                       {8, info.orvaType},     {14, info.bInstalled ? 1 : 0},
                                       {16, info.status},      {17, info.number17}};
        for (const auto& field : aiFields)
            EXPECT_EQ(ORVA_Msg_PutInt32(record.h, static_cast<uint32_t>(field[0]), field[1]), 0);
        EXPECT_EQ(ORVA_Msg_PutUInt32(record.h, 7, info.orvaModuleID), 0);
        // Current must go first: ListOf takes copy 0 as current and copy 1 as latest.
        PutCopy(record.h, info.current);
        PutCopy(record.h, info.latest);
        EXPECT_EQ(ORVA_Msg_PutData(list.h, record.h), 0);
    }
    EXPECT_EQ(ORVA_Msg_PutData(hTarget, list.h), 0);
}

inline int32_t Int32Of(MsgDataHandle h, uint32_t uiField) {
    // An unlikely start value, so a failed read does not pass for a genuine 0.
    int32_t i = -12345;
    EXPECT_EQ(ORVA_Msg_GetInt32At(h, uiField, 0, &i), 0) << "field " << uiField;
    return i;
}
inline std::u16string TextOf(MsgDataHandle h, uint32_t uiField) {
    // Reads in two steps: the first call has no buffer and only obtains the length, the second
    // fetches the text with room for a terminator. For "abc" the length is 3, the buffer 4, and
    // the string is cut back to 3.
    uint32_t uiLength = 0;
    EXPECT_EQ(ORVA_Msg_GetWStringAt(h, uiField, 0, nullptr, 0, &uiLength), 0) << "field " << uiField;
    std::u16string wstr(uiLength + 1, u'\0');
    EXPECT_EQ(ORVA_Msg_GetWStringAt(h, uiField, 0, &wstr[0], uiLength + 1, &uiLength), 0);
    wstr.resize(uiLength);
    return wstr;
}
inline uint64_t Binary64Of(MsgDataHandle h, uint32_t uiField) {
    uint64_t ull = 0;
    uint32_t uiBytes = 0;
    EXPECT_EQ(ORVA_Msg_GetBinaryAt(h, uiField, 0, &ull, 8, &uiBytes), 0) << "field " << uiField;
    // A shorter field would leave part of the number at zero, so the size is checked as well as
    // the return code.
    EXPECT_EQ(uiBytes, 8u);
    return ull;
}

inline ComponentProperty CopyOf(MsgDataHandle hRecord, uint32_t uiIndex) {
    Msg m(0);
    ComponentProperty copy;
    // A missing copy is recorded as a failure and yields a default one, so the caller can finish
    // reading the record.
    if (ORVA_Msg_ReadDataAt(hRecord, kCopy, uiIndex, &m.h) != 0) {
        ADD_FAILURE() << "no copy " << uiIndex;
        return copy;
    }
    copy.method = Int32Of(m.h, 9);
    copy.wstrWorkingFolder = TextOf(m.h, 10);
    copy.wstrFilePath = TextOf(m.h, 11);
    copy.wstrFileName = TextOf(m.h, 12);
    copy.version = TextOf(m.h, 13);
    copy.priority = Int32Of(m.h, 15);
    copy.createTime = static_cast<int64_t>(Binary64Of(m.h, 0x12));
    return copy;
}

// Reads list message uiIndex of hMessage: its count field and its records.
inline std::vector<ComponentInfo> ListOf(MsgDataHandle hMessage, uint32_t uiIndex, uint64_t* pullCount = nullptr) {
    std::vector<ComponentInfo> vec;
    Msg list(0);
    if (ORVA_Msg_ReadDataAt(hMessage, kList, uiIndex, &list.h) != 0) {
        ADD_FAILURE() << "no list message " << uiIndex;
        return vec;
    }
    // The count field is only handed out; the loop below goes by the number of record messages
    // actually found. This lets a test see the two disagree.
    const uint64_t ullCount = Binary64Of(list.h, 0);
    if (pullCount != nullptr) *pullCount = ullCount;
    uint32_t uiRecords = 0;
    EXPECT_EQ(ORVA_Msg_GetSizeOf(list.h, kRecord, &uiRecords), 0);
    for (uint32_t i = 0; i < uiRecords; ++i) {
        Msg record(0);
        EXPECT_EQ(ORVA_Msg_ReadDataAt(list.h, kRecord, i, &record.h), 0);
        ComponentInfo info;
        info.auKlass = Int32Of(record.h, 1);
        info.auType = Int32Of(record.h, 2);
        info.auLanguage = Int32Of(record.h, 3);
        info.auPlatform = Int32Of(record.h, 4);
        info.auRegion = Int32Of(record.h, 5);
        info.auOem = Int32Of(record.h, 6);
        // Read through an unsigned getter, matching how PutList writes field 7.
        uint32_t uiModuleID = 0;
        EXPECT_EQ(ORVA_Msg_GetUInt32At(record.h, 7, 0, &uiModuleID), 0);
        info.orvaModuleID = uiModuleID;
        info.orvaType = Int32Of(record.h, 8);
        info.bInstalled = Int32Of(record.h, 14) != 0;
        info.status = Int32Of(record.h, 16);
        info.number17 = Int32Of(record.h, 17);
        info.current = CopyOf(record.h, 0);
        info.latest = CopyOf(record.h, 1);
        vec.push_back(info);
    }
    return vec;
}

// ---- the exact file text of a component list ----

inline std::string Utf8(const std::u16string& wstr) {
    // Test texts are ASCII.
    return std::string(wstr.begin(), wstr.end());
}

// Handles each character once, so the ampersands it inserts are not escaped again: "a<b" becomes
// "a&lt;b", while an input of "&lt;" becomes "&amp;lt;".
inline std::string Escaped(const std::string& str) {
    std::string strOut;
    for (char c : str) {
        switch (c) {
        case '&': strOut += "&amp;"; break;
        case '<': strOut += "&lt;"; break;
        case '>': strOut += "&gt;"; break;
        case '"': strOut += "&quot;"; break;
        case '\'': strOut += "&apos;"; break;
        default: strOut += c;
        }
    }
    return strOut;
}

// Inserts the text as it stands. Free text must pass through Escaped first; numbers need no
// escaping.
inline std::string Element(const std::string& strName, const std::string& strText) {
    return "<" + strName + ">" + strText + "</" + strName + ">";
}

// The order of the elements is part of the expected text, and it differs from the message:
// priority comes right after method here.
inline std::string CopyText(const char* pszName, const ComponentProperty& copy) {
    return std::string("<") + pszName + ">" + Element("component_property.method", std::to_string(copy.method)) +
           Element("component_property.priority", std::to_string(copy.priority)) +
           Element("component_property.wstrWorkingFolder", Escaped(Utf8(copy.wstrWorkingFolder))) +
           Element("component_property.wstrFilePath", Escaped(Utf8(copy.wstrFilePath))) +
           Element("component_property.wstrFileName", Escaped(Utf8(copy.wstrFileName))) +
           Element("component_property.version", Escaped(Utf8(copy.version))) +
           Element("component_property.createTime", std::to_string(copy.createTime)) + "</" + pszName + ">";
}

// The declaration line and "<state>" with list 0 of the records.
inline std::string ComponentFileText(const std::vector<ComponentInfo>& vecRecords) {
    std::string str = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<state><components id='0'>";
    for (const ComponentInfo& info : vecRecords) {
        // Installed comes first, as 1 or 0. The number17 field, which the messages carry, does not
        // appear in this text. A module ID of 0xFFFFFFFF is written as -1.
        str += "<item>" + Element("component_info.bInstalled", info.bInstalled ? "1" : "0") +
               Element("component_info.auKlass", std::to_string(info.auKlass)) +
               Element("component_info.auType", std::to_string(info.auType)) +
               Element("component_info.auLanguage", std::to_string(info.auLanguage)) +
               Element("component_info.auPlatform", std::to_string(info.auPlatform)) +
               Element("component_info.auRegion", std::to_string(info.auRegion)) +
               Element("component_info.auOem", std::to_string(info.auOem)) +
               // Every number of the file is signed, the module ID too.
               Element("component_info.orvaModuleID", std::to_string(static_cast<int32_t>(info.orvaModuleID))) +
               Element("component_info.orvaType", std::to_string(info.orvaType)) +
               Element("component_info.status", std::to_string(info.status)) +
               CopyText("component_info.current", info.current) + CopyText("component_info.latest", info.latest) +
               "</item>";
    }
    // With no records the result still contains an empty components element for list 0.
    return str + "</components></state>";
}

// ---- the files of a folder ----

struct FileState {
    // Stays empty for folders, which are then compared by time alone.
    std::string strBytes;
    int64_t iModifiedNs = 0;
    // The time counts as well as the bytes, so a file rewritten with the same content is seen as
    // changed when its time moved.
    bool operator==(const FileState& other) const {
        return strBytes == other.strBytes && iModifiedNs == other.iModifiedNs;
    }
};

// Every entry below folder (files with their bytes and modification times,
// folders with their times), by relative path.
inline std::map<std::string, FileState> Snapshot(const std::filesystem::path& folder) {
    std::map<std::string, FileState> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // lstat describes a symbolic link itself and not its target. An entry that can no longer
        // be examined is left out of the result.
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0) continue;
        FileState state;
        // Joins seconds and nanoseconds into one number: 2 s and 5 ns give 2000000005. The cast
        // comes first so that the product is computed in 64 bits.
        state.iModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (entry.is_regular_file()) {
            std::vector<uint8_t> vec = TestWorkDir::ReadBytes(entry.path());
            state.strBytes.assign(vec.begin(), vec.end());
        }
        files[std::filesystem::relative(entry.path(), folder).string()] = state;
    }
    return files;
}

// The names come out sorted, since the map is ordered by path, so a test can compare them with a
// fixed list.
inline std::vector<std::string> Names(const std::map<std::string, FileState>& files) {
    std::vector<std::string> vec;
    for (const auto& entry : files) vec.push_back(entry.first);
    return vec;
}

} // namespace private_exports_test

#endif // ORVA_PRIVATE_EXPORTS_TEST_SUPPORT_H
