// CmdFiles.cpp - decrypt, encrypt, dump and ids: read-only looks at the
// files of a working folder, and sealing / unsealing one file, with the
// process's cipher password (ORVA_CFG_PASSWORD or the built-in default).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "CfgFileReader.h"
#include "Commands.h"
#include "FileBytes.h"
#include "FolderRun.h"
#include "MappingIndex.h"
#include "StoreListing.h"
#include "ToolStatus.h"
#include "ToolText.h"
#include "WorkFolder.h"
#include "util_OrvaDataCrypto.h"

namespace fs = std::filesystem;

namespace cfgrepo {

namespace {

struct FileOptions {
    std::string strIn;
    std::string strOut;
    FolderOptions folder;
    bool bJson = false;
};

[[nodiscard]] bool ReadFile(const std::string& strPath, std::string& strBytes, std::string& strError) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(strPath, ec)) {
        strError = "cannot read '" + strPath + "': not a file";
        return false;
    }
    std::string strReason;
    if (!ReadFileBytes(strPath, strBytes, strReason)) {
        strError = "cannot read '" + strPath + "': " + strReason;
        return false;
    }
    return true;
}

// Writes the plain document to strOut crash-safe and readable by its owner
// only, whatever mode an existing target had: it holds the secrets in clear.
// A temporary file (0600) in the target's folder is written, flushed and
// renamed over the target; a symbolic link stays a link, the file it names
// is replaced. Refused (usage error printed, strError empty) when strOut
// names the input file. false with strError otherwise.
[[nodiscard]] bool WritePlainFile(const std::string& strIn, const std::string& strOut, const std::string& strPlain,
                                  std::string& strError) {
    struct stat stIn {}, stOut {};
    if (::stat(strOut.c_str(), &stOut) == 0 && ::stat(strIn.c_str(), &stIn) == 0 && stIn.st_dev == stOut.st_dev &&
        stIn.st_ino == stOut.st_ino) {
        UsageError("-o: '" + strOut + "' is the input file (write the plain text elsewhere)");
        strError.clear();
        return false;
    }
    std::error_code ec;
    fs::path target(strOut);
    if (fs::is_symlink(target, ec)) {
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (ec) {
            strError = "cannot write '" + strOut + "': " + ec.message();
            return false;
        }
        target = resolved;
    }
    if (fs::is_directory(target, ec)) {
        strError = "cannot write '" + strOut + "': Is a directory";
        return false;
    }
    std::string strTemplate = (target.parent_path() / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    std::vector<char> vecName(strTemplate.begin(), strTemplate.end());
    vecName.push_back('\0');
    const int fd = ::mkstemp(vecName.data());  // mode 0600
    if (fd < 0) {
        strError = "cannot write '" + strOut + "': " + std::strerror(errno);
        return false;
    }
    const std::string strTemp(vecName.data());
    bool bOk = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    for (size_t uiDone = 0; bOk && uiDone < strPlain.size();) {
        const ssize_t n = ::write(fd, strPlain.data() + uiDone, strPlain.size() - uiDone);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) bOk = false;
        else uiDone += static_cast<size_t>(n);
    }
    bOk = bOk && ::fsync(fd) == 0;
    const int iWriteErrno = errno;
    bOk = ::close(fd) == 0 && bOk;
    if (!bOk || ::rename(strTemp.c_str(), target.c_str()) != 0) {
        strError = "cannot write '" + strOut + "': " + std::strerror(bOk ? errno : iWriteErrno);
        ::unlink(strTemp.c_str());
        return false;
    }
    const int fdDir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDir >= 0) {
        ::fsync(fdDir);
        ::close(fdDir);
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
    if (!WritePlainFile(opts.strIn, strOut, strPlain, strError)) return strError.empty() ? kExitUsage : Fail(strError);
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
    std::fflush(stdout);
    if (bUnreadable) return Fail("dump: some store files could not be read (wrong password or damaged file)");
    // The stores are shown either way; a mapping that is missing or not XML
    // still fails the run, as for every command that reads the folder.
    return CheckMapping(strFolder);
}

int RunIds(const FileOptions& opts) {
    std::string strFolder, strError;
    if (!AbsolutePath(opts.folder.strDir, strFolder, strError)) return UsageError("--dir: " + strError);
    if (!EnterFolder(strFolder, strError)) return Fail(strError);
    // One read: the check (the loader reads a file that is not XML as an
    // empty mapping; say which it is rather than list nothing) and the list.
    CMappingIndex mapping;
    if (!mapping.Load(strFolder, strError)) return Fail(strError);
    const std::string& strFile = mapping.FileName();
    // A path the loader took is valid UTF-8: printed as the file holds it.
    if (opts.bJson) {
        nlohmann::json j = {{"folder", strFolder}, {"file", strFile}, {"items", nlohmann::json::array()}};
        for (size_t i = 0; i < mapping.Size(); ++i)
            j["items"].push_back({{"id", mapping.IdAt(i)}, {"id_hex", HexId(mapping.IdAt(i))}, {"path", mapping.PathTextAt(i)}});
        std::printf("%s\n", j.dump(2).c_str());
        return kExitOk;
    }
    std::printf("%s: %zu configuration ID(s)\n", strFile.c_str(), mapping.Size());
    for (size_t i = 0; i < mapping.Size(); ++i)
        std::printf("  %-10u %s  %s\n", mapping.IdAt(i), HexId(mapping.IdAt(i)).c_str(), mapping.PathTextAt(i).c_str());
    return kExitOk;
}

} // namespace

void AddFileCommands(CCommandLine& commandLine, CommandRun& run) {
    auto spOpts = std::make_shared<FileOptions>();
    FileOptions& opts = *spOpts;

    CCommand decrypt = commandLine.AddCommand(
        "decrypt", "write the plain document of an encrypted configuration file, byte for byte "
                   "(it holds any secrets in clear: an -o file is always written readable by its owner only, and "
                   "never over FILE itself)");
    decrypt.Option("FILE", opts.strIn, "the encrypted file").Required();
    decrypt.Option("-o,--output", opts.strOut, "write here (default: standard output)");
    decrypt.OnParsed([spOpts, &run] { run = [spOpts] { return RunDecrypt(*spOpts); }; });

    CCommand encrypt = commandLine.AddCommand("encrypt", "seal a plain XML document as a configuration file");
    encrypt.Option("IN", opts.strIn, "the plain document").Required();
    encrypt.Option("-o,--output", opts.strOut, "the encrypted file to write").Required();
    encrypt.OnParsed([spOpts, &run] { run = [spOpts] { return RunEncrypt(*spOpts); }; });

    CCommand dump = commandLine.AddCommand(
        "dump", "print every store of a folder decrypted (password-bearing values masked)");
    dump.Option("--dir", opts.folder.strDir, "the working folder").Required();
    dump.Flag("--json", opts.bJson, "print JSON");
    dump.OnParsed([spOpts, &run] { run = [spOpts] { return RunDump(*spOpts); }; });

    CCommand ids = commandLine.AddCommand("ids", "list the folder's configuration ID mapping");
    ids.Option("--dir", opts.folder.strDir, "the working folder").Required();
    ids.Flag("--json", opts.bJson, "print JSON");
    ids.OnParsed([spOpts, &run] { run = [spOpts] { return RunIds(*spOpts); }; });
}

} // namespace cfgrepo
