// ScanHandlersTestSupport.h - fixtures of the scan option handler tests: a
// small element tree printed exactly as the store saves it, batches for
// manager 1 with a caller context, and context records.
#ifndef ORVA_SCAN_HANDLERS_TEST_SUPPORT_H
#define ORVA_SCAN_HANDLERS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ORVA_Context.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "SysHandlersTestSupport.h"
#include "model/CConfigBatchCommands.h"
#include "model/CConfigCommand.h"
#include "model/ConfigModelIDs.h"
#include "model/OrvaContextMsg.h"

namespace scanh_test {

using namespace sysh_test;

// The unsigned literals have their top bit set, so the cast makes each code a negative int32_t.
// Tests such as "result < 0" therefore treat them as failures.
constexpr int32_t kNotFound = static_cast<int32_t>(0xE01C0002);
constexpr int32_t kSaveFailed = static_cast<int32_t>(0xE01C0005);
constexpr int32_t kNoStore = static_cast<int32_t>(0xE01C0006);
constexpr int32_t kDecodeFailed = static_cast<int32_t>(0xE016000D);
constexpr int32_t kImportFailed = static_cast<int32_t>(0xE0160006);
constexpr int32_t kNotImport = static_cast<int32_t>(0xE0160005);
constexpr int32_t kExportFailed = static_cast<int32_t>(0xE0160004);

// One element: its name, its "value" attribute (when bAttr), its text or its
// children.
struct Node {
    // The helpers below fill Node by position, so the order of the fields is part of their
    // contract. A node is meant to hold either text or children: Print drops the text once there
    // are children, while ForeignDoc writes both.
    std::string strTag;
    bool bAttr = false;
    std::string strAttr;
    std::string strText;
    std::vector<Node> vecKids;

    // Returns the first child with this tag and this attribute value. The reference points into
    // vecKids, so callers can edit the tree through it.
    Node& Kid(const std::string& strKidTag, const std::string& strValue) {
        for (Node& kid : vecKids)
            if (kid.strTag == strKidTag && kid.bAttr && kid.strAttr == strValue) return kid;
        // ADD_FAILURE marks the test as failed but does not stop it. The node itself is returned
        // so that a chained call still has a valid reference, though later edits then land on this
        // parent.
        ADD_FAILURE() << "no " << strKidTag << " " << strValue;
        return *this;
    }
    // Matches only children without an attribute, so an element that carries a "value" is never
    // returned here, even when its tag fits.
    Node& Kid(const std::string& strKidTag) {
        for (Node& kid : vecKids)
            if (kid.strTag == strKidTag && !kid.bAttr) return kid;
        ADD_FAILURE() << "no " << strKidTag;
        return *this;
    }
    // The returned reference holds until vecKids next grows or drops that child, because a
    // reallocation moves the nodes.
    Node& Add(Node node) {
        vecKids.push_back(std::move(node));
        return vecKids.back();
    }
};

inline Node Opt(const std::string& strName, const std::string& strText) { return Node{strName, false, "", strText, {}}; }
inline Node Defaults(std::vector<Node> vecOpts) { return Node{"DefaultOptions", false, "", "", std::move(vecOpts)}; }
// The attribute flag is set even for an empty ID, so Product("") prints value="" and can still be
// found by Kid("ProductOptions", "").
inline Node Product(const std::string& strID, std::vector<Node> vecKids) {
    return Node{"ProductOptions", true, strID, "", std::move(vecKids)};
}
inline Node Context(const std::string& strID, std::vector<Node> vecOpts) {
    return Node{"ContextOptions", true, strID, "", std::move(vecOpts)};
}
inline Node Root(std::vector<Node> vecKids) { return Node{"ScanOptionManager", false, "", "", std::move(vecKids)}; }

// Writes one element per line, indented by four spaces per level. An option at depth 2 starts
// after eight spaces, and its text stays on the same line as its tags.
inline void Print(const Node& node, int iDepth, std::string& str) {
    const std::string strIndent(static_cast<size_t>(iDepth) * 4, ' ');
    str += strIndent + "<" + node.strTag;
    if (node.bAttr) str += " value=\"" + node.strAttr + "\"";
    // An element with neither text nor children is closed in its own tag, with a space before the
    // slash. The comparisons are byte for byte, so that space matters.
    if (node.vecKids.empty() && node.strText.empty()) {
        str += " />\n";
        return;
    }
    if (node.vecKids.empty()) {
        str += ">" + node.strText + "</" + node.strTag + ">\n";
        return;
    }
    str += ">\n";
    for (const Node& kid : node.vecKids) Print(kid, iDepth + 1, str);
    str += strIndent + "</" + node.strTag + ">\n";
}

// The exact text the store writes for the tree.
inline std::string StoreDoc(const Node& root) {
    // The declaration ends in CR LF while the lines from Print end in LF alone. Evening this out
    // would break every comparison with StoreDoc.
    std::string str = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";
    Print(root, 0, str);
    return str;
}

// The same document in a form the store never writes (no declaration, no
// indentation), so any rewrite of the file shows.
inline std::string ForeignDoc(const Node& node) {
    // Unlike Print, this never uses the self-closing form: an empty element becomes an opening and
    // a closing tag.
    std::string str = "<" + node.strTag + (node.bAttr ? " value=\"" + node.strAttr + "\"" : "") + ">";
    str += node.strText;
    for (const Node& kid : node.vecKids) str += ForeignDoc(kid);
    return str + "</" + node.strTag + ">";
}

// A caller context record with the given IDs (zero elsewhere).
inline ORVA_Context MakeContext(const std::string& strContextID, const std::u16string& wstrProductID) {
    // Value initialization clears the record, so IDs shorter than their arrays are followed by
    // zeros. Longer IDs are cut to the array size, and one that fills its array has no terminator.
    ORVA_Context context{};
    std::memcpy(context.szContextID, strContextID.data(), std::min(strContextID.size(), sizeof(context.szContextID)));
    // The limit counts char16_t units while memcpy counts bytes, hence the division here and the
    // multiplication in the copy.
    const size_t uiMax = sizeof(context.wszProductID) / sizeof(char16_t);
    std::memcpy(context.wszProductID, wstrProductID.data(), std::min(wstrProductID.size(), uiMax) * sizeof(char16_t));
    return context;
}

// A batch for manager 1 with a caller context, built command by command.
class ScanBatch {
public:
    ScanBatch(const std::string& strContextID, const std::u16string& wstrProductID)
        : m_Batch(1), m_Context(MakeContext(strContextID, wstrProductID)) {}
    explicit ScanBatch(const ORVA_Context& context) : m_Batch(1), m_Context(context) {}

    ScanBatch& Text(int32_t iType, uint32_t uiID, const std::u16string& wstrValue) {
        // EXPECT is used in the builder methods because the ASSERT macros need a function
        // returning void, and these return the batch for chaining.
        EXPECT_EQ(m_Batch.AddTextCommand(iType, uiID, wstrValue), kOk);
        return *this;
    }
    ScanBatch& Complex(int32_t iType, uint32_t uiID, const ORVA_DataHandleWrapper& value) {
        EXPECT_EQ(m_Batch.AddComplexCommand(iType, uiID, value), kOk);
        return *this;
    }
    // Builds a get command that already carries an initial value. The setter passed in determines
    // the value's type, as GetText does with SetWString and an empty string.
    template <typename T>
    ScanBatch& Get(uint32_t uiID, int32_t (CConfigCommand::*setter)(const T&), const T& initial) {
        auto spCommand = std::make_shared<CConfigCommand>(CFG_CMD_GET, uiID);
        (void)((*spCommand).*setter)(initial);
        EXPECT_EQ(m_Batch.AddCommand(spCommand), kOk);
        return *this;
    }
    ScanBatch& GetText(uint32_t uiID) { return Get(uiID, &CConfigCommand::SetWString, std::u16string()); }
    ScanBatch& Add(ConfigCommandPtr spCommand) {
        EXPECT_EQ(m_Batch.AddCommand(std::move(spCommand)), kOk);
        return *this;
    }

    // The batch message (manager 1, the context, the commands) in wrapper.
    void Encode(ORVA_DataHandleWrapper& wrapper) const {
        // Builds into a local wrapper, so the caller's message is replaced only once everything
        // has been written. A failed ASSERT leaves just this function; the caller goes on with its
        // wrapper unchanged.
        ORVA_DataHandleWrapper batch;
        ASSERT_EQ(ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_BATCH, &batch.m_hData), 0);
        ASSERT_GE(ORVA_Msg_PutUInt32(batch.m_hData, ID_DATA_CONFIG_MANAGER_ID, 1), 0);
        ASSERT_GE(PutOrvaContextGroup(batch.m_hData, ID_GROUP_BATCH_CONTEXT, m_Context), 0);
        // Each command becomes a group message of its own, which is then put into the batch.
        for (const auto& entry : m_Batch.GetCommands()) {
            ORVA_DataHandleWrapper group;
            ASSERT_EQ(ORVA_Msg_CreateDataHandle(ID_GROUP_CONFIG_COMMAND, &group.m_hData), 0);
            ASSERT_GE(entry.second->WriteTo(group), 0);
            ASSERT_GE(ORVA_Msg_PutData(batch.m_hData, group.m_hData), 0);
        }
        // Releases what the caller's wrapper held before taking over the new handle. The local
        // handle is then cleared so that two wrappers never own the same message.
        if (wrapper.m_hData.ullRef != 0) ORVA_Msg_DestroyDataHandle(&wrapper.m_hData);
        wrapper.m_hData = batch.m_hData;
        batch.m_hData = MsgDataHandle{};
    }

private:
    CConfigBatchCommands m_Batch;
    ORVA_Context m_Context;
};

// A small message to carry as a complex value.
inline void MakeBlob(ORVA_DataHandleWrapper& blob, int32_t iNumber) {
    CreateMsg(blob, 0x1234);
    ASSERT_GE(ORVA_Msg_PutInt32(blob.m_hData, 0x55, iNumber), 0);
    // The length 9 counts the characters of "blob text" without the terminator.
    ASSERT_GE(ORVA_Msg_PutWString(blob.m_hData, 0x56, u"blob text", 9), 0);
}

} // namespace scanh_test

#endif // ORVA_SCAN_HANDLERS_TEST_SUPPORT_H
