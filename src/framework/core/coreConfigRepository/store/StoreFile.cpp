// StoreFile.cpp - see StoreFile.h.
#include "store/StoreFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "LogRecord.h"
#include "OsError.h"
#include "OsFile.h"
#include "SaveCfgHelper.h"

namespace {

constexpr char kTooDeepDescription[] = "Elements nested too deeply";

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";

bool IsTextNode(const pugi::xml_node& node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// 1-based row and column (in bytes) of a byte offset into the text.
void OffsetToRowCol(const std::string& strText, ptrdiff_t iOffset, uint32_t& uiRow, uint32_t& uiCol) {
    size_t uiOffset = iOffset < 0 ? 0 : std::min(static_cast<size_t>(iOffset), strText.size());
    size_t uiLineStart = 0;
    uiRow = 1;
    for (size_t i = 0; i < uiOffset; ++i) {
        if (strText[i] == '\n') {
            ++uiRow;
            uiLineStart = i + 1;
        }
    }
    uiCol = static_cast<uint32_t>(uiOffset - uiLineStart + 1);
}

// Whether text other than blanks stands outside any markup. pugixml reports
// a text without elements as "no document element" even when it holds such
// text ("not xml"), which is an XML error, not a rootless document; parsing
// it as a fragment keeps that text as top-level nodes. Throws std::bad_alloc.
bool HasTopLevelText(const std::string& strText) {
    pugi::xml_document fragment;
    pugi::xml_parse_result result = fragment.load_buffer(strText.data(), strText.size(),
                                                         pugi::parse_default | pugi::parse_fragment,
                                                         pugi::encoding_auto);
    if (result.status == pugi::status_out_of_memory) throw std::bad_alloc();
    for (pugi::xml_node node = fragment.first_child(); node; node = node.next_sibling()) {
        if (IsTextNode(node)) return true;
    }
    return false;
}

// The first node (in document order) nested deeper than kMaxStoreDepth
// levels, or an empty node. pugixml's own walk is iterative (the depth of
// a hostile document must not become the depth of the stack) and follows
// the node links directly, one call per node: this runs over every node of
// every file read, so it must cost little beside the parse.
class TooDeepWalker : public pugi::xml_tree_walker {
public:
    bool for_each(pugi::xml_node& node) override {
        // depth() is 0 for the document's own children, which are level 1.
        if (static_cast<unsigned int>(depth()) + 1 <= kMaxStoreDepth) return true;
        m_found = node;
        return false;
    }
    pugi::xml_node m_found;
};

pugi::xml_node FirstTooDeep(const pugi::xml_document& doc) {
    TooDeepWalker walker;
    (void)const_cast<pugi::xml_document&>(doc).traverse(walker); // the walker only reads
    return walker.m_found;
}

// Collects the printer's output in a string.
class StringXmlWriter : public pugi::xml_writer {
public:
    explicit StringXmlWriter(std::string& strOut) : m_strOut(strOut) {}
    void write(const void* pData, size_t uiSize) override {
        m_strOut.append(static_cast<const char*>(pData), uiSize);
    }

private:
    std::string& m_strOut;
};

} // namespace

std::u16string StoreFile::LockPath(const std::u16string& wstrFilePath) {
    const size_t uiSeparator = wstrFilePath.find_last_of(u"\\/");
    const size_t uiName = uiSeparator == std::u16string::npos ? 0 : uiSeparator + 1;
    std::u16string wstrLock(wstrFilePath, 0, uiName);
    wstrLock += u'.';
    wstrLock.append(wstrFilePath, uiName, std::u16string::npos);
    return wstrLock + u".lock";
}

CfgReadResult StoreFile::Read(const std::u16string& wstrFilePath, std::string& strText) const {
    if (m_format.bEncrypted) return CfgFileReader::Read(wstrFilePath, strText);
    strText.clear();
    try {
        if (OsAccess(wstrFilePath, 0) != 0) return CfgReadResult::NotFound;
        OsOp eFailedOp = OsOp::OpenRead;
        if (!OsReadWholeFile(wstrFilePath, strText, &eFailedOp)) {
            strText.clear();
            return eFailedOp == OsOp::OpenRead ? CfgReadResult::OpenFailed : CfgReadResult::ReadFailed;
        }
        return CfgReadResult::Ok;
    } catch (...) {
        // Only memory exhaustion can get here (the string or the vector).
        strText.clear();
        OsSetLastError(ENOMEM);
        return CfgReadResult::ReadFailed;
    }
}

bool StoreFile::ParseInPlaceQuiet(pugi::xml_document& doc, std::string& strText, unsigned int uiOptions,
                                  bool* pbOutOfMemory) const {
    if (pbOutOfMemory != nullptr) *pbOutOfMemory = false;
    if (strText.empty()) {
        doc.reset();
        return false;
    }
    const pugi::xml_parse_result result = doc.load_buffer_inplace(&strText[0], strText.size(), uiOptions,
                                                                  pugi::encoding_auto);
    if (pbOutOfMemory != nullptr) *pbOutOfMemory = result.status == pugi::status_out_of_memory;
    if (!result || FirstTooDeep(doc) || !Root(doc)) {
        doc.reset();
        return false;
    }
    return true;
}

StoreParse StoreFile::Parse(pugi::xml_document& doc, const std::string& strText, unsigned int uiOptions) const {
    pugi::xml_parse_result result = doc.load_buffer(strText.data(), strText.size(), uiOptions, pugi::encoding_auto);
    const char16_t* pwszNoRootModule =
        m_format.pwszNoRootModule != nullptr ? m_format.pwszNoRootModule : m_format.pwszModule;
    try {
        if (result.status == pugi::status_no_document_element && !HasTopLevelText(strText)) {
            // Well-formed but rootless (nothing, blanks, only comments,
            // processing instructions or a declaration): no XML error to
            // report, only the missing root.
            doc.reset();
            if (m_format.pwszParseLabel != nullptr)
                ORVA_LOG(3, pwszNoRootModule, m_format.pwszSource)
                    << m_format.pwszParseLabel << u" parse failed. There's no root element";
            return StoreParse::NoRoot;
        }
        if (!result) {
            doc.reset();
            LogParseFailure(strText, result.description(), result.offset);
            return result.status == pugi::status_out_of_memory ? StoreParse::OutOfMemory : StoreParse::Malformed;
        }
        // No format nests anywhere near this deep; a deeper document is
        // hostile or damaged, and printing it back costs the square of its
        // depth.
        if (pugi::xml_node deep = FirstTooDeep(doc)) {
            const ptrdiff_t iOffset = deep.offset_debug();
            doc.reset();
            LogParseFailure(strText, kTooDeepDescription, iOffset);
            return StoreParse::Malformed;
        }
        if (!Root(doc)) {
            if (m_format.pwszParseLabel != nullptr)
                ORVA_LOG(3, pwszNoRootModule, m_format.pwszSource)
                    << m_format.pwszParseLabel << u" parse failed. There's no root element";
            return StoreParse::NoRoot;
        }
        return StoreParse::Ok;
    } catch (...) {
        doc.reset();
        throw;
    }
}

void StoreFile::LogParseFailure(const std::string& strText, const char* pszDescription, ptrdiff_t iOffset) const {
    if (m_format.pwszParseLabel == nullptr) return;
    uint32_t uiRow = 0;
    uint32_t uiCol = 0;
    OffsetToRowCol(strText, iOffset, uiRow, uiCol);
    ORVA_LOG(3, m_format.pwszModule, m_format.pwszSource) << m_format.pwszParseLabel << u" parse failed.";
    ORVA_LOG(3, m_format.pwszModule, m_format.pwszSource) << u"description: " << pszDescription;
    ORVA_LOG(3, m_format.pwszModule, m_format.pwszSource) << u"detailed: row = " << uiRow << u", col = " << uiCol;
}

pugi::xml_node StoreFile::Root(const pugi::xml_document& doc) const {
    if (m_format.pszRootName == nullptr) return doc.document_element();
    for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element && std::strcmp(node.name(), m_format.pszRootName) == 0) return node;
    }
    return pugi::xml_node();
}

bool StoreFile::Print(const pugi::xml_node& root, std::string& strText) const {
    if (!root) return false;
    const size_t uiStart = strText.size();
    try {
        if (m_format.bDeclaration) strText += kDeclaration;
        StringXmlWriter writer(strText);
        root.print(writer, kStorePrintIndent);
    } catch (...) {
        strText.resize(uiStart);
        throw;
    }
    return true;
}

bool StoreFile::PrintDocument(const pugi::xml_document& doc, std::string& strText) const {
    if (!Root(doc)) return false;
    const size_t uiStart = strText.size();
    try {
        if (m_format.bDeclaration) strText += kDeclaration;
        StringXmlWriter writer(strText);
        for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling()) {
            if (node.type() != pugi::node_declaration) node.print(writer, kStorePrintIndent);
        }
    } catch (...) {
        strText.resize(uiStart);
        throw;
    }
    return true;
}

void StoreFile::PrintDeclaration(std::string& strText) const {
    if (m_format.bDeclaration) strText += kDeclaration;
}

void StoreFile::PrintNode(const pugi::xml_node& node, unsigned int uiDepth, std::string& strText) const {
    const size_t uiStart = strText.size();
    try {
        StringXmlWriter writer(strText);
        // The arguments PrintDocument's node.print(writer, indent) defaults to.
        node.print(writer, kStorePrintIndent, pugi::format_default, pugi::encoding_auto, uiDepth);
    } catch (...) {
        strText.resize(uiStart);
        throw;
    }
}

namespace {

// The save options for a file: FollowTrusted for the own file, NoFollowBelow
// the working folder for the backup tree, Follow for other named folders.
SaveCfgOptions OptionsFor(const std::u16string& wstrFilePath, StoreFileTarget eTarget) {
    SaveCfgOptions options;
    if (eTarget == StoreFileTarget::OwnFile) {
        options.eLinkRule = OsLinkRule::FollowTrusted;
        // A save of the own file answers callers whose change it carries;
        // the change is on disk only once the rename is.
        options.bFlushFolder = true;
        return options;
    }
    std::u16string wstrWorkDir;
    if (!OsGetCurrentDirectory(wstrWorkDir) || wstrWorkDir.empty()) return options;
    // The repository names the tree "<working folder>\backup\<module>".
    const std::u16string wstrBackup = wstrWorkDir + u"\\backup\\";
    if (wstrFilePath.compare(0, wstrBackup.size(), wstrBackup) == 0) {
        options.eLinkRule = OsLinkRule::NoFollowBelow;
        options.wstrBase = wstrWorkDir;
    }
    return options;
}

} // namespace

bool StoreFile::Save(const std::u16string& wstrFilePath, const std::string& strText, bool bWriteThrough,
                     StoreFileTarget eTarget) const {
    bool bSaved = false;
    try {
        SaveCfgHelper saveHelper(strText);
        bSaved = saveHelper.Save(wstrFilePath, bWriteThrough, OptionsFor(wstrFilePath, eTarget));
    } catch (...) {
        bSaved = false;
    }
    if (!bSaved)
        ORVA_LOG(5, LOG_MODULE_CCR, m_format.pwszSource)
            << u"saveHelper.Save(" << wstrFilePath << u", " << bWriteThrough << u") fail. Return false.";
    return bSaved;
}

size_t StoreFile::RemoveStaleTempFiles(const std::u16string& wstrFilePath,
                                       std::chrono::system_clock::time_point tpStarted) {
    OsWriteOptions options;
    options.eLinkRule = OsLinkRule::FollowTrusted;
    try {
        return OsRemoveStaleTempFiles(wstrFilePath, tpStarted, options);
    } catch (...) {
        return 0;
    }
}
