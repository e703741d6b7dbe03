// CmdFiles.cpp - decrypt, encrypt, dump and ids: read-only looks at the
// files of a working folder, and sealing / unsealing one file, with the
// process's cipher password (ORVA_CFG_PASSWORD or the built-in default).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <pugixml.hpp>

#include "CfgFileReader.h"
#include "Commands.h"
#include "ConfigIdMapping.h"
#include "FolderRun.h"
#include "OsFile.h"
#include "StoreListing.h"
#include "ToolStatus.h"
#include "ToolText.h"
#include "WorkFolder.h"
#include "util_OrvaDataCrypto.h"

namespace cfgrepo {

namespace {

struct FileOptions {
    std::string strIn;
    std::string strOut;
    FolderOptions folder;
    bool bJson = false;
};

bool ReadFile(const std::string& strPath, std::string& strBytes, std::string& strError) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(strPath, ec)) {
        strError = "cannot read '" + strPath + "': not a file";
        return false;
    }
    std::ifstream in(strPath, std::ios::binary);
    strBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        strError = "cannot read '" + strPath + "'";
        return false;
    }
    return true;
}

bool IsXmlDocument(const std::string& strText) {
    pugi::xml_document doc;
    return doc.load_buffer(strText.data(), strText.size()) && doc.document_element();
}

int RunDecrypt(const FileOptions& opts) {
    std::string strCipher, strError;
    if (!ReadFile(opts.strIn, strCipher, strError)) return Fail(strError);
    std::shared_ptr<uint8_t> spPlain;
    uint32_t uiPlainSize = 0;
    if (strCipher.size() > 0xFFFFFFFFu ||
        !DecryptData(nullptr, strCipher.data(), static_cast<uint32_t>(strCipher.size()), spPlain, uiPlainSize))
        return Fail(opts.strIn + ": cannot be decrypted");
    std::string strPlain(reinterpret_cast<const char*>(spPlain.get()), uiPlainSize);
    // RC4 carries no check of its own: a wrong password or a damaged file
    // shows only as text that is not a document.
    if (!IsXmlDocument(strPlain))
        return Fail(opts.strIn + ": wrong password or damaged file (the decrypted text is not an XML document)");
    if (opts.strOut.empty()) {
        std::fwrite(strPlain.data(), 1, strPlain.size(), stdout);
        return std::fflush(stdout) == 0 ? kExitOk : Fail("cannot write to standard output");
    }
    std::string strOut;
    if (!AbsolutePath(opts.strOut, strOut, strError)) return UsageError("-o: " + strError);
    // The plain document holds the secrets in clear: a new file is made
    // readable by its owner only.
    if (!OsWriteFileAtomic(WideOf(strOut), strPlain.data(), strPlain.size(), false, nullptr))
        return Fail("cannot write '" + strOut + "'");
    return kExitOk;
}

int RunEncrypt(const FileOptions& opts) {
    std::string strPlain, strError, strOut;
    if (!ReadFile(opts.strIn, strPlain, strError)) return Fail(strError);
    if (!AbsolutePath(opts.strOut, strOut, strError)) return UsageError("-o: " + strError);
    if (!IsXmlDocument(strPlain)) return Fail(opts.strIn + ": not an XML document; nothing sealed");
    if (!CfgFileReader::Write(WideOf(strOut), strPlain, false)) return Fail("cannot write '" + strOut + "'");
    return kExitOk;
}

int RunDump(const FileOptions& opts) {
    std::string strFolder, strError;
    if (!AbsolutePath(opts.folder.strDir, strFolder, strError)) return UsageError("--dir: " + strError);
    std::error_code ec;
    if (!std::filesystem::is_directory(strFolder, ec)) return Fail("'" + strFolder + "' is not a folder");
    std::vector<ListedStore> vecStores = ListStores(strFolder);
    bool bUnreadable = false;
    nlohmann::json j = {{"folder", strFolder}, {"stores", nlohmann::json::array()}};
    for (const ListedStore& store : vecStores) {
        bUnreadable = bUnreadable || store.snapshot.eState == EStoreState::Unreadable;
        if (opts.bJson)
            j["stores"].push_back(ToJson(store));
        else
            std::printf("%s", ToText(store).c_str());
    }
    if (opts.bJson) std::printf("%s\n", j.dump(2).c_str());
    if (!bUnreadable) return kExitOk;
    return Fail("dump: some store files could not be read (wrong password or damaged file)");
}

int RunIds(const FileOptions& opts) {
    std::string strFolder, strError;
    if (!AbsolutePath(opts.folder.strDir, strFolder, strError)) return UsageError("--dir: " + strError);
    if (!EnterFolder(strFolder, strError)) return Fail(strError);
    std::error_code ec;
    const bool bData = std::filesystem::exists(std::filesystem::path(strFolder) / "id_mapping.data", ec);
    const OrvaConfigIdMap* pMap = OrvaConfigIdMap::Instance(WideOf(strFolder));
    if (pMap == nullptr || !pMap->loaded)
        return Fail("no readable id_mapping.data or id_mapping.xml in " + strFolder);
    const std::string strFile = bData ? "id_mapping.data" : "id_mapping.xml";
    if (opts.bJson) {
        nlohmann::json j = {{"folder", strFolder}, {"file", strFile}, {"items", nlohmann::json::array()}};
        for (const auto& item : pMap->m_PathTable)
            j["items"].push_back({{"id", item.first}, {"id_hex", HexId(item.first)}, {"path", Utf8(item.second.text)}});
        std::printf("%s\n", j.dump(2).c_str());
        return kExitOk;
    }
    std::printf("%s: %zu configuration ID(s)\n", strFile.c_str(), pMap->m_PathTable.size());
    for (const auto& item : pMap->m_PathTable)
        std::printf("  %-10u %s  %s\n", item.first, HexId(item.first).c_str(), Utf8(item.second.text).c_str());
    return kExitOk;
}

} // namespace

void AddFileCommands(CLI::App& app, CommandRun& run) {
    auto spOpts = std::make_shared<FileOptions>();
    FileOptions& opts = *spOpts;

    CLI::App* pDecrypt = app.add_subcommand(
        "decrypt", "write the plain document of an encrypted configuration file, byte for byte "
                   "(it holds any secrets in clear; a new -o file is readable by its owner only)");
    pDecrypt->add_option("FILE", opts.strIn, "the encrypted file")->required();
    pDecrypt->add_option("-o,--output", opts.strOut, "write here (default: standard output)");
    pDecrypt->callback([spOpts, &run] { run = [spOpts] { return RunDecrypt(*spOpts); }; });

    CLI::App* pEncrypt = app.add_subcommand("encrypt", "seal a plain XML document as a configuration file");
    pEncrypt->add_option("IN", opts.strIn, "the plain document")->required();
    pEncrypt->add_option("-o,--output", opts.strOut, "the encrypted file to write")->required();
    pEncrypt->callback([spOpts, &run] { run = [spOpts] { return RunEncrypt(*spOpts); }; });

    CLI::App* pDump = app.add_subcommand(
        "dump", "print every store of a folder decrypted (password-bearing values masked)");
    pDump->add_option("--dir", opts.folder.strDir, "the working folder")->required();
    pDump->add_flag("--json", opts.bJson, "print JSON");
    pDump->callback([spOpts, &run] { run = [spOpts] { return RunDump(*spOpts); }; });

    CLI::App* pIds = app.add_subcommand("ids", "list the folder's configuration ID mapping");
    pIds->add_option("--dir", opts.folder.strDir, "the working folder")->required();
    pIds->add_flag("--json", opts.bJson, "print JSON");
    pIds->callback([spOpts, &run] { run = [spOpts] { return RunIds(*spOpts); }; });
}

} // namespace cfgrepo
