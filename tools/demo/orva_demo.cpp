// orva_demo.cpp - shows the foundation of the configuration repository at
// work: a system configuration document sealed into an encrypted
// configuration file and read back, a message serialised into its base64
// text form and rebuilt, and the diagnostic records those steps wrote.
//
//   orva-demo [--dir DIR]    DIR: the demo working folder (default: a new
//                            folder under the system's temporary folder)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CfgFileReader.h"
#include "LogCapture.h"
#include "MsgTextHelpers.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "OsFile.h"
#include "util_TextConvert.h"

namespace {

// The first line ends in CR LF and the others in LF. Step 2 compares the text read back byte for
// byte, so a change of line ends on the way would show as a difference.
const char kSampleDocument[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
    "<SysConfigManager>\n"
    "    <Update>\n"
    "        <ORVA_CFG_UPDATE_INTERVAL>240</ORVA_CFG_UPDATE_INTERVAL>\n"
    "        <ORVA_CFG_UPDATE_SERVER>https://update.example.invalid/</ORVA_CFG_UPDATE_SERVER>\n"
    "    </Update>\n"
    "    <Scan>\n"
    "        <ORVA_CFG_IMPORT_MODE>0</ORVA_CFG_IMPORT_MODE>\n"
    "        <ORVA_CFG_SCAN_ARCHIVES>1</ORVA_CFG_SCAN_ARCHIVES>\n"
    "    </Scan>\n"
    "</SysConfigManager>\n";

std::string Utf8(const std::u16string& wstr) {
    std::string str;
    WideToUtf8(wstr, str);
    return str;
}

std::u16string Wide(const std::string& str) {
    std::u16string wstr;
    NarrowToWide(str, wstr, CP_UTF8);
    return wstr;
}

void Section(const char* pszTitle) { std::printf("\n== %s\n", pszTitle); }

// Shows at most uiMax bytes, two digits each, and adds "..." only when bytes were left out: 30
// bytes with uiMax 24 give 48 digits and the dots.
std::string Hex(const std::vector<uint8_t>& bytes, size_t uiMax) {
    std::string str;
    char sz[4];
    for (size_t i = 0; i < bytes.size() && i < uiMax; ++i) {
        std::snprintf(sz, sizeof(sz), "%02x", bytes[i]);
        str += sz;
    }
    if (bytes.size() > uiMax) str += "...";
    return str;
}

// Returns an empty string when no temporary folder can be made, which main takes as failure. The
// loop stops one short of argc so that argv[i + 1] is a real value; a "--dir" in last place is
// therefore ignored and the temporary folder is used.
std::string MakeDemoFolder(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--dir") == 0) {
            std::u16string wstrDir = Wide(argv[i + 1]);
            OsCreateDirectoryTree(wstrDir);
            return argv[i + 1];
        }
    const char* pszTmp = std::getenv("TMPDIR");
    std::string strTemplate = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/orva-demo-XXXXXX";
    std::vector<char> buf(strTemplate.begin(), strTemplate.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) return std::string();
    return buf.data();
}

// Prints one field of a message by its kind, as the demo builds them.
void PrintMessage(MsgDataHandle h, const char* pszIndent) {
    uint32_t uiName = 0;
    ORVA_Msg_GetNameID(h, &uiName);
    std::printf("%smessage 0x%x\n", pszIndent, uiName);
    int32_t iValue = 0;
    // A negative result means no value was obtained, and the line is then left out rather than
    // printed as 0.
    if (ORVA_Msg_GetInt32At(h, 0x70003, 0, &iValue) >= 0)
        std::printf("%s  field 0x70003 (manager ID)  = %d\n", pszIndent, iValue);
    // Starting from 0 keeps the loop below from running when no count is stored.
    uint32_t uiCount = 0;
    ORVA_Msg_GetSizeOf(h, 0x7000D, &uiCount);
    for (uint32_t i = 0; i < uiCount; ++i) {
        uint32_t uiLen = 0;
        // The first call, with no buffer, only asks for the length. The second fills a buffer with
        // one extra character for the terminator, and the resize then cuts the string back to the
        // text itself.
        if (ORVA_Msg_GetWStringAt(h, 0x7000D, i, nullptr, 0, &uiLen) < 0) continue;
        std::u16string wstr(uiLen + 1, u'\0');
        ORVA_Msg_GetWStringAt(h, 0x7000D, i, &wstr[0], uiLen + 1, &uiLen);
        wstr.resize(uiLen);
        std::printf("%s  field 0x7000D [%u] (folder)   = \"%s\"\n", pszIndent, i, Utf8(wstr).c_str());
    }
    ORVA_DataHandleWrapper parent;
    // ReadNext is called through the wrapper, so the caller's raw handle is first shared into one.
    ORVA_Msg_ShareDataHandle(h, &parent.m_hData);
    for (;;) {
        // No index is passed: ReadNext moves through the nested messages by itself, and a negative
        // result ends the loop. Each round starts with a fresh message of ID 0 as the receiver.
        ORVA_DataHandleWrapper nested;
        ORVA_Msg_CreateDataHandle(0, &nested.m_hData);
        if (parent.ReadNext(0x70002, &nested.m_hData) < 0) break;
        uint32_t uiId = 0;
        ORVA_Msg_GetUInt32At(nested.m_hData, 0x70004, 0, &uiId);
        std::string strValue;
        GetMsgString(nested, 0x70005, strValue);
        std::printf("%s  nested 0x70002: ID 0x%x, text \"%s\"\n", pszIndent, uiId, strValue.c_str());
    }
}

} // namespace

// Runs the sections in order, since each builds on the one before. A step that cannot be done ends
// the run at once with 1, while a round trip that merely gives a different result is printed, lets
// the run go on and shows in the exit code at the end.
int main(int argc, char** argv) {
    std::string strDir = MakeDemoFolder(argc, argv);
    if (strDir.empty()) {
        std::fprintf(stderr, "orva-demo: cannot make a demo folder\n");
        return 1;
    }
    // The records are shown in section 4; the log file keeps them too.
    std::string strLogFile = strDir + "/demo-log.txt";
    // The final 0 keeps an ORVA_LOG_FILE the user has already set, which is why the path printed
    // below is taken from the environment and not from strLogFile.
    setenv("ORVA_LOG_FILE", strLogFile.c_str(), 0);
    // Set up before section 1 and kept until the end of main, because section 4 lists the records
    // gathered in between.
    LogCapture capture;
    capture.SetDefaultLevel(2);
    std::printf("demo working folder: %s\n", strDir.c_str());
    std::printf("log records also go to: %s\n", std::getenv("ORVA_LOG_FILE"));
    std::u16string wstrFile = CfgFileReader::BuildPath(Wide(strDir), u"system_config.cfg");

    Section("1. seal a system configuration document into system_config.cfg");
    std::printf("%s", kSampleDocument);
    if (!CfgFileReader::Write(wstrFile, kSampleDocument, false)) {
        std::fprintf(stderr, "orva-demo: saving %s failed\n", Utf8(wstrFile).c_str());
        return 1;
    }
    std::vector<uint8_t> vecCipher;
    // Reads the raw bytes, not through CfgFileReader, so the size and the hex digits shown are
    // those of the sealed file.
    OsReadWholeFile(wstrFile, vecCipher);
    std::printf("-> %s: %zu bytes on disk (plain text: %zu bytes), mode 0600\n", Utf8(wstrFile).c_str(),
                vecCipher.size(), std::strlen(kSampleDocument));
    std::printf("   cipher text begins %s\n", Hex(vecCipher, 24).c_str());

    Section("2. read it back through the stores' read sequence");
    std::string strPlain;
    // The result code tells which step of the read sequence stopped; its number goes into the
    // error line.
    CfgReadResult eRead = CfgFileReader::Read(wstrFile, strPlain);
    if (eRead != CfgReadResult::Ok) {
        std::fprintf(stderr, "orva-demo: reading back failed (step %d)\n", static_cast<int>(eRead));
        return 1;
    }
    std::printf("%s", strPlain.c_str());
    std::printf("-> %s\n", strPlain == kSampleDocument ? "identical to the document sealed in step 1"
                                                       : "DIFFERENT from the document sealed in step 1");

    Section("3. a message in its base64 text form and back");
    ORVA_DataHandleWrapper request;
    ORVA_Msg_CreateDataHandle(0x70011, &request.m_hData);
    ORVA_Msg_PutInt32(request.m_hData, 0x70003, 2);
    std::u16string wstrFolder = Wide(strDir);
    // The length counts UTF-16 units without the terminator, as size() gives it.
    ORVA_Msg_PutWString(request.m_hData, 0x7000D, wstrFolder.data(), static_cast<uint32_t>(wstrFolder.size()));
    const char* apszTexts[] = {"240", "https://update.example.invalid/"};
    // Adds two nested messages, with the IDs 0x1000 and 0x1001, each carrying one of the texts.
    for (uint32_t i = 0; i < 2; ++i) {
        MsgDataHandle hCommand{};
        ORVA_Msg_CreateDataHandle(0x70002, &hCommand);
        ORVA_Msg_PutUInt32(hCommand, 0x70004, 0x1000 + i);
        ORVA_Msg_PutString(hCommand, 0x70005, apszTexts[i], static_cast<uint32_t>(std::strlen(apszTexts[i])));
        ORVA_Msg_PutData(request.m_hData, hCommand);
        // The loop owns hCommand and must destroy it each round. PrintMessage reads both nested
        // messages from request afterwards, so their content has to be held there by PutData.
        ORVA_Msg_DestroyDataHandle(&hCommand);
    }
    PrintMessage(request.m_hData, "  ");
    std::u16string wstrBase64;
    if (!EncodeDataHandle(request, wstrBase64)) {
        std::fprintf(stderr, "orva-demo: encoding the message failed\n");
        return 1;
    }
    std::printf("base64 text (%zu characters):\n%s\n", wstrBase64.size(), Utf8(wstrBase64).c_str());
    // The receiver starts with ID 0; the name and fields that PrintMessage shows come from the
    // decoded text.
    ORVA_DataHandleWrapper rebuilt;
    ORVA_Msg_CreateDataHandle(0, &rebuilt.m_hData);
    if (!DecodeDataHandle(rebuilt, wstrBase64)) {
        std::fprintf(stderr, "orva-demo: decoding the message failed\n");
        return 1;
    }
    std::printf("rebuilt from the text:\n");
    PrintMessage(rebuilt.m_hData, "  ");
    std::u16string wstrAgain;
    // Serialising the rebuilt message again lets the two messages be compared as text, with no
    // field-by-field check.
    EncodeDataHandle(rebuilt, wstrAgain);
    std::printf("-> %s\n", wstrAgain == wstrBase64 ? "the rebuilt message serialises to the same text"
                                                   : "the rebuilt message DIFFERS");

    Section("4. diagnostic records written (level 2 and above)");
    for (const CapturedLogRecord& rec : capture.Records())
        std::printf("  L%u %-22s %s: %s\n", rec.uiLevel, Utf8(rec.wstrModule).c_str(),
                    Utf8(rec.wstrSource).c_str(), rec.Utf8Text().c_str());
    // Success needs both round trips to match: the document from section 2 and the base64 text
    // from section 3.
    return strPlain == kSampleDocument && wstrAgain == wstrBase64 ? 0 : 1;
}
