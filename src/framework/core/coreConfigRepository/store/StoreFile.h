// StoreFile.h - the one path between a store's document and its file.
//
// Every store reads, parses, prints and saves its file through a StoreFile
// made from the store's StoreFileFormat (its texts and its document shape),
// never through a copy of these steps:
//
//   Read   whole file -> (decrypt with the default password when the format
//          is encrypted) -> plain text
//   Parse  plain text -> document, with the store's parse records
//   Print  root element -> (declaration line + CR LF) + four-space indented
//          text, LF line ends
//   Save   plain text -> encrypt -> crash-safe write (SaveCfgHelper), with
//          the store's save-failure record
//
// Invariants:
//  1. A document that does not parse is emptied: the parser keeps the part
//     it built before the error, and saving that would replace a good file
//     with a truncated one.
//  2. A parse failure writes exactly the three level 3 records
//     "<label> parse failed.", "description: <parser text>",
//     "detailed: row = R, col = C" (1-based, column in bytes); a document
//     without the root it needs writes the one record
//     "<label> parse failed. There's no root element". A format without a
//     label writes none of them.
//  3. The steps write no other record; each store traces its own calls.
//  4. A document nested deeper than kMaxStoreDepth levels (top-level nodes
//     are level 1) is refused as not well-formed, with the parse records, so
//     no reader's memory, time or printed size can grow with the square of
//     a hostile depth.
//
// Thread safety: a StoreFile holds only its constant format and may be used
// from several threads; the stores serialise access to one file with their
// own locks.
#ifndef ORVA_STORE_FILE_H
#define ORVA_STORE_FILE_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include <pugixml.hpp>

#include "CfgFileReader.h"

// The parse options of every store document, chosen so that a save writes
// back exactly what was read apart from the change:
//  - parse_ws_pcdata_single keeps a value made only of blanks ("<A>  </A>")
//    while still dropping the indentation between elements;
//  - line ends are not normalised: the printer writes a carriage return
//    inside a value as it is, so reading it back as a line feed would change
//    the value at every save;
//  - comments and processing instructions are kept as nodes, also inside
//    values: a node the parser skipped would let the texts on both sides of
//    it merge into one value at the next save;
//  - declarations are parsed too, for the same reason: an "<?xml ...?>"
//    inside an element (which no XML document may hold) is then refused as
//    not well-formed instead of being skipped; the file's own declaration at
//    the top is replaced by the fixed one when printing.
constexpr unsigned int kStoreParseOptions = (pugi::parse_default & ~pugi::parse_eol) | pugi::parse_ws_pcdata_single |
                                            pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration;

// Far deeper than any store's format nests (they use four or five levels).
constexpr unsigned int kMaxStoreDepth = 64;

// One level of indentation in every printed store file.
constexpr char kStorePrintIndent[] = "    ";

// What one store's file looks like and the texts its records use. Every
// pointer is to static text (a literal); the format is copied, not the text.
struct StoreFileFormat {
    // The file is the encrypted form of the text (every store file but the
    // ID mapping).
    bool bEncrypted = true;
    // The top-level element the document must hold (any top-level element of
    // that name, not only the first); nullptr: any root element will do.
    const char* pszRootName = nullptr;
    // Print puts "<?xml version="1.0" encoding="utf-8" ?>" + CR LF first.
    bool bDeclaration = true;
    // Module and source of the parse records, and the label that begins them
    // ("system_config.cfg"); a null label writes no parse record.
    const char16_t* pwszModule = nullptr;
    const char16_t* pwszSource = nullptr;
    const char16_t* pwszParseLabel = nullptr;
    // Module of the no-root record when it is not pwszModule (nullptr: the
    // same).
    const char16_t* pwszNoRootModule = nullptr;
};

// Which file a save writes, for the rule on symbolic links.
enum class StoreFileTarget {
    // The store's own file: a link there is followed only when it belongs
    // to the process's user or to the owner of the folder that holds it;
    // the folder is flushed after the rename (also without write-through),
    // so a save that succeeded is on disk, rename and all.
    OwnFile,
    // A folder a caller named (an export): links are followed as ordinary
    // file tools follow them, except inside the working folder's "backup"
    // tree, which the plug-in makes itself: there no folder below the
    // working folder nor the file may be a link.
    Named,
};

// How Parse ended.
enum class StoreParse {
    Ok,          // the document holds the root the format needs
    NoRoot,      // well-formed, but without that root (document kept as parsed)
    Malformed,   // not well-formed XML (document emptied)
    OutOfMemory, // the parser ran out of memory (document emptied)
};

class StoreFile {
public:
    explicit StoreFile(const StoreFileFormat& format) : m_format(format) {}

    // The file path: folder, one backslash only when the folder is not
    // empty, then the file name. Throws only std::bad_alloc.
    static std::u16string BuildPath(const std::u16string& wstrFolder, const std::u16string& wstrFileName) {
        return CfgFileReader::BuildPath(wstrFolder, wstrFileName);
    }

    // The lock file beside a store file (".<name>.lock" in the file's
    // folder, hidden like the writer's temporary files) that every writer of
    // the store file holds (OsFileLock) from its freshness check to its save.
    // Throws only std::bad_alloc.
    static std::u16string LockPath(const std::u16string& wstrFilePath);

    // Reads the whole file and, for an encrypted format, decrypts it. Ok:
    // strText is exactly the plain bytes. Otherwise the failed step, strText
    // empty, and the OS layer's last error set by the failed call. Writes no
    // record; never throws.
    [[nodiscard]] CfgReadResult Read(const std::u16string& wstrFilePath, std::string& strText) const;

    // Parses strText into doc with uiOptions (pugixml parse flags), then
    // checks the root (invariants 1 and 2). Throws std::bad_alloc only when
    // writing a record or the rootless-text check runs out of memory; the
    // document is then empty.
    [[nodiscard]] StoreParse Parse(pugi::xml_document& doc, const std::string& strText, unsigned int uiOptions) const;

    // The fast road for a large file that will parse: parses strText in
    // place (the document's names and texts point into strText, which must
    // outlive doc and is changed by the parse) and writes no record. true
    // only when the document is well-formed, within kMaxStoreDepth and has
    // the root the format needs. Otherwise false, doc empty and strText no
    // longer the text: the caller parses a fresh copy with Parse, which
    // writes the records of what went wrong; *pbOutOfMemory (when given)
    // then says whether the parser ran out of memory. Throws nothing.
    [[nodiscard]] bool ParseInPlaceQuiet(pugi::xml_document& doc, std::string& strText, unsigned int uiOptions,
                                         bool* pbOutOfMemory = nullptr) const;

    // The top-level element named pszRootName (the first of that name), or
    // the document element for a format without a root name; empty when
    // there is none.
    [[nodiscard]] pugi::xml_node Root(const pugi::xml_document& doc) const;

    // Appends the declaration line (when the format has one) and the printed
    // element to strText. false, strText unchanged, for an empty node.
    // Throws std::bad_alloc.
    [[nodiscard]] bool Print(const pugi::xml_node& root, std::string& strText) const;

    // Appends the declaration line (when the format has one) and every
    // top-level node of the document (elements, comments, processing
    // instructions; not the file's own declaration), each printed as Print
    // does. false, strText unchanged,
    // when the document has no root the format accepts. Throws
    // std::bad_alloc.
    [[nodiscard]] bool PrintDocument(const pugi::xml_document& doc, std::string& strText) const;

    // Appends the declaration line when the format has one (what Print and
    // PrintDocument put first). Throws std::bad_alloc, strText unchanged.
    void PrintDeclaration(std::string& strText) const;

    // Appends node printed at nesting level uiDepth (its first line indented
    // uiDepth times), exactly as PrintDocument prints it at that level when
    // the nodes before and after it are markup rather than text: a node of
    // a printed document can be printed again alone and spliced into the
    // document's text. Level 0 is a top-level node, as Print prints it.
    // Throws std::bad_alloc, strText unchanged.
    void PrintNode(const pugi::xml_node& node, unsigned int uiDepth, std::string& strText) const;

    // Encrypts strText and writes it crash-safely to wstrFilePath
    // (SaveCfgHelper's records and results) under the link rule of eTarget.
    // On failure also the level 5 record "saveHelper.Save(<path>, <1|0>)
    // fail. Return false." under the format's source; the old file is then
    // untouched and nothing is written through a refused link. Never throws.
    [[nodiscard]] bool Save(const std::u16string& wstrFilePath, const std::string& strText, bool bWriteThrough,
                            StoreFileTarget eTarget) const;

    // Removes what crashed saves of wstrFilePath left behind: the writer's
    // temporary files of that file, older than tpStarted (the start of the
    // running save or load) and owned by the process's user, nothing else.
    // REQUIRES: the caller holds the file's lock (LockPath), so no
    // cooperating writer is in the middle of a save. Returns the number
    // removed; never throws.
    static size_t RemoveStaleTempFiles(const std::u16string& wstrFilePath,
                                       std::chrono::system_clock::time_point tpStarted);

    const StoreFileFormat& Format() const { return m_format; }

private:
    // The three parse-failure records (none for a format without a label).
    void LogParseFailure(const std::string& strText, const char* pszDescription, ptrdiff_t iOffset) const;

    const StoreFileFormat m_format; // constant after construction
};

#endif // ORVA_STORE_FILE_H
