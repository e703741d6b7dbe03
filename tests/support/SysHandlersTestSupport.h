// SysHandlersTestSupport.h - fixtures of the system configuration handler,
// client and update tests: encrypted files, the exact document text the store
// writes, the mapping file, batches and their replies.
#ifndef ORVA_SYS_HANDLERS_TEST_SUPPORT_H
#define ORVA_SYS_HANDLERS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "TestWorkDir.h"
#include "model/CConfigBatchCommands.h"
#include "model/CConfigCommand.h"
#include "model/ConfigModelIDs.h"
#include "util_OrvaDataCrypto.h"

namespace sysh_test {

constexpr int32_t kOk = 0x20FF0000;
constexpr int32_t kReady = 0x20160001;
constexpr int32_t kExported = 0x20160002;
constexpr int32_t kImported = 0x20160003;
constexpr int32_t kChanged = 0x20160004;
constexpr int32_t kFail = static_cast<int32_t>(0xE0FF0001);
constexpr int32_t kRefused = static_cast<int32_t>(0xE0FF0007);
constexpr int32_t kNotMapped = static_cast<int32_t>(0xE016000F);
constexpr int32_t kNotThisDomain = static_cast<int32_t>(0xE016000E);
constexpr int32_t kNotReady = static_cast<int32_t>(0xE01D0003);

// Writes strPlain encrypted with the default password, as the stores do.
inline void WriteEncrypted(const std::filesystem::path& path, const std::string& strPlain) {
    std::shared_ptr<uint8_t> spOut;
    uint32_t uiSize = 0;
    ASSERT_TRUE(EncryptData(nullptr, strPlain.data(), static_cast<uint32_t>(strPlain.size()), spOut, uiSize));
    TestWorkDir::WriteBytes(path, std::string(reinterpret_cast<const char*>(spOut.get()), uiSize));
}

// The decrypted content of an encrypted file; "<missing>" when it does not
// exist.
inline std::string ReadDecrypted(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path)) return "<missing>";
    std::vector<uint8_t> vecBytes = TestWorkDir::ReadBytes(path);
    std::shared_ptr<uint8_t> spOut;
    uint32_t uiSize = 0;
    if (!DecryptData(nullptr, vecBytes.data(), static_cast<uint32_t>(vecBytes.size()), spOut, uiSize))
        return "<undecryptable>";
    return std::string(reinterpret_cast<const char*>(spOut.get()), uiSize);
}

inline std::string RawBytes(const std::filesystem::path& path) {
    std::vector<uint8_t> vec = TestWorkDir::ReadBytes(path);
    return std::string(vec.begin(), vec.end());
}

// One group of a document: its name and (configuration name, value) pairs.
struct Group {
    std::string strName;
    std::vector<std::pair<std::string, std::string>> vecValues;
};

// The exact text the store writes for the groups: the fixed declaration, CR
// LF, then the root printed with four-space indentation and LF line ends.
inline std::string StoreText(const std::vector<Group>& vecGroups, const std::string& strRoot = "SysConfigManager") {
    std::string str = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";
    if (vecGroups.empty()) return str + "<" + strRoot + " />\n";
    str += "<" + strRoot + ">\n";
    for (const Group& group : vecGroups) {
        if (group.vecValues.empty()) {
            str += "    <" + group.strName + " />\n";
            continue;
        }
        str += "    <" + group.strName + ">\n";
        for (const auto& value : group.vecValues) {
            if (value.second.empty())
                str += "        <" + value.first + " />\n";
            else
                str += "        <" + value.first + ">" + value.second + "</" + value.first + ">\n";
        }
        str += "    </" + group.strName + ">\n";
    }
    return str + "</" + strRoot + ">\n";
}

// A document in a form the store never writes (no declaration, other
// indentation), so any rewrite of the file is visible.
inline std::string ForeignText(const std::vector<Group>& vecGroups) {
    std::string str = "<SysConfigManager>";
    for (const Group& group : vecGroups) {
        str += "<" + group.strName + ">";
        for (const auto& value : group.vecValues)
            str += "<" + value.first + ">" + value.second + "</" + value.first + ">";
        str += "</" + group.strName + ">";
    }
    return str + "</SysConfigManager>";
}

// Writes the plain mapping file "id_mapping.xml".
inline void WriteMapping(const std::filesystem::path& folder,
                         const std::vector<std::pair<uint32_t, std::string>>& vecItems) {
    std::string str = "<map>";
    for (const auto& item : vecItems)
        str += "<item id=\"" + std::to_string(item.first) + "\">" + item.second + "</item>";
    TestWorkDir::WriteBytes(folder / "id_mapping.xml", str + "</map>");
}

inline std::u16string U16(const std::string& str) { return std::u16string(str.begin(), str.end()); }

inline void CreateMsg(ORVA_DataHandleWrapper& wrapper, uint32_t uiNameID) {
    ASSERT_EQ(ORVA_Msg_CreateDataHandle(uiNameID, &wrapper.m_hData), 0);
}

// A batch for manager 2 built command by command, encoded on demand.
class BatchBuilder {
public:
    BatchBuilder() : m_Batch(2) {}
    BatchBuilder& Text(int32_t iType, uint32_t uiID, const std::u16string& wstrValue) {
        EXPECT_EQ(m_Batch.AddTextCommand(iType, uiID, wstrValue), kOk);
        return *this;
    }
    BatchBuilder& Complex(int32_t iType, uint32_t uiID, const ORVA_DataHandleWrapper& value) {
        EXPECT_EQ(m_Batch.AddComplexCommand(iType, uiID, value), kOk);
        return *this;
    }
    // A get whose value type is that of the setter's argument.
    template <typename T>
    BatchBuilder& Get(uint32_t uiID, int32_t (CConfigCommand::*setter)(const T&), const T& initial) {
        auto spCommand = std::make_shared<CConfigCommand>(CFG_CMD_GET, uiID);
        ((*spCommand).*setter)(initial);
        EXPECT_EQ(m_Batch.AddCommand(spCommand), kOk);
        return *this;
    }
    BatchBuilder& GetText(uint32_t uiID) { return Get(uiID, &CConfigCommand::SetWString, std::u16string()); }
    // The encoded batch message in wrapper.
    void Encode(ORVA_DataHandleWrapper& wrapper) const { EXPECT_EQ(m_Batch.Encode(wrapper), kOk); }

private:
    CConfigBatchCommands m_Batch;
};

// A decoded reply batch.
class Reply {
public:
    // Decodes the batch in wrapper (only read).
    explicit Reply(const ORVA_DataHandleWrapper& wrapper) : m_Batch(wrapper) {}
    size_t Count() const { return m_Batch.GetCommands().size(); }
    uint32_t Manager() const { return m_Batch.GetManagerID(); }
    // The command's result; 1 when the reply has no such command.
    int32_t Result(uint32_t uiID) const {
        ConfigCommandPtr sp = m_Batch.FindCommand(uiID);
        return sp ? sp->GetResult() : 1;
    }
    std::u16string Text(uint32_t uiID) const {
        ConfigCommandPtr sp = m_Batch.FindCommand(uiID);
        std::u16string wstr = u"<none>";
        // A failed read leaves the text as it was: "<none>" also means "not readable as text".
        if (sp) (void)sp->GetWString(wstr);
        return wstr;
    }
    ConfigCommandPtr Command(uint32_t uiID) const { return m_Batch.FindCommand(uiID); }

private:
    CConfigBatchCommands m_Batch;
};

// The scan option and feature domains as the system configuration tests
// register them: ready, and every import and export done.
inline int32_t ReadyOtherDomain(uint32_t nFuncID, void*, void*) {
    switch (nFuncID) {
    case 0x21600001:
        return kReady;
    case 0x2014:
        return kImported;
    case 0x2015:
        return kExported;
    default:
        return kNotThisDomain;
    }
}

// The "key=value" lines a test process writes for its parent, by key.
inline std::map<uint32_t, std::string> ReadKeyValueLines(const std::filesystem::path& path) {
    std::map<uint32_t, std::string> pairs;
    std::ifstream in(path);
    std::string strLine;
    while (std::getline(in, strLine)) {
        const size_t uiEq = strLine.find('=');
        if (uiEq != std::string::npos) pairs[std::stoul(strLine.substr(0, uiEq))] = strLine.substr(uiEq + 1);
    }
    return pairs;
}

// The serialised bytes of a message (for comparing two messages' content).
inline std::string MsgBytes(MsgDataHandle h) {
    const void* pStart = nullptr;
    uint32_t uiLen = 0;
    if (ORVA_Msg_GetStartAddress(h, &pStart) < 0 || ORVA_Msg_GetDataLen(h, &uiLen) < 0) return "<no bytes>";
    return std::string(static_cast<const char*>(pStart), uiLen);
}

} // namespace sysh_test

#endif // ORVA_SYS_HANDLERS_TEST_SUPPORT_H
