// The reply a batch encodes, pinned byte for byte: peers and stored files
// depend on the exact form, so the encoder's fast paths (a context group
// passed on as it came, the one of the all-zero context, reserved messages)
// must give exactly what rewriting every element gives. Each case's reply is
// compared with a digest (FNV-1a, 64 bits, and the length) of the bytes the
// encoder wrote before it had those paths; so is the context record the
// batch decodes.
//
// Every case runs three times on one thread: the first run meets the
// per-thread record of context groups cold, the later ones warm; the
// context record is read before encoding in one of them, as the scan option
// and feature handlers do, and not in the others.
//
// ORVA_PRINT_REPLY_DIGESTS=1 prints the table's digests for the bytes this
// build writes (to pin a deliberate change of the form, which peers must
// agree to first).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "model/CConfigBatchCommands.h"
#include "model/CConfigCommand.h"
#include "model/ConfigModelIDs.h"
#include "model/OrvaContextMsg.h"
#include "ModelTestSupport.h"
#include "RecordingHandler.h"

namespace {

constexpr int32_t kOK = 0x20FF0000;

// The XOR comes before the multiplication, which is what distinguishes FNV-1a from FNV-1; swapping
// them changes all pinned digests. The loop variable is unsigned char because a signed one would
// extend bytes above 0x7F into the upper bits of the hash. The product wraps modulo 2^64, and
// empty input gives the start value.
uint64_t Fnv1a(const std::string& strBytes) {
    uint64_t ullHash = 0xCBF29CE484222325ull;
    for (unsigned char c : strBytes) {
        ullHash ^= c;
        ullHash *= 0x100000001B3ull;
    }
    return ullHash;
}

// Takes the whole record, including what lies behind the end of each text. The context digests
// therefore also pin that the decoder leaves those unused bytes in a fixed state, and they change
// with the layout of ORVA_Context.
std::string RecordBytes(const ORVA_Context& ctx) {
    return std::string(reinterpret_cast<const char*>(&ctx), sizeof(ctx));
}

// memset also clears padding and the unused ends of the text arrays. The builders below write only
// leading characters, so their texts stay terminated.
ORVA_Context Zero() {
    ORVA_Context ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    return ctx;
}

// A context as the scan option and feature domains receive it: a context ID
// of the given kind, a product ID and numbers.
ORVA_Context ScanContext(const char* pszContextID, const char16_t* pwszProduct) {
    ORVA_Context ctx = Zero();
    // Copying at most size - 1 characters keeps the last byte at the zero set above, as strncpy
    // adds no terminator when the source fills the limit.
    std::strncpy(ctx.szContextID, pszContextID, sizeof(ctx.szContextID) - 1);
    std::strncpy(ctx.szText1, "scan", sizeof(ctx.szText1) - 1);
    // Stops after 127 units at the latest, so the terminator from Zero() remains.
    for (size_t i = 0; pwszProduct[i] != 0 && i < 127; ++i) ctx.wszProductID[i] = pwszProduct[i];
    ctx.uiNumber1 = 0x01E70002;
    ctx.uiNumber2 = 2;
    ctx.uiNumber3 = 0xFFFFFFFFu;
    ctx.uiNumber4 = 7;
    return ctx;
}

// Every field at its longest.
ORVA_Context FullContext() {
    ORVA_Context ctx = Zero();
    std::memset(ctx.szContextID, '1', 36);
    std::memset(ctx.szText1, 'a', 36);
    std::memset(ctx.szText2, 'b', 36);
    // Each unit differs from its neighbours, so a shifted or shortened product ID changes the
    // digest. The narrow texts are 36 characters long, the most the decoder keeps.
    for (size_t i = 0; i < 127; ++i) ctx.wszProductID[i] = static_cast<char16_t>(0x4E00 + i);
    ctx.uiNumber1 = 1;
    ctx.uiNumber2 = 2;
    ctx.uiNumber3 = 3;
    ctx.uiNumber4 = 4;
    return ctx;
}

// Context groups put element by element, in the forms a careless or foreign
// sender may use; ORVA_Msg puts of a group name, then its content.
using GroupFill = std::function<void(MsgDataHandle)>;

// The child is filled first, then put into the parent, then its local handle is destroyed. As fill
// runs before this returns, a nested fill may capture its surroundings by reference. A fill that
// does nothing gives an empty group.
void PutGroup(MsgDataHandle hParent, uint32_t uiNameID, const GroupFill& fill) {
    MsgDataHandle h{};
    ORVA_Msg_CreateDataHandle(uiNameID, &h);
    fill(h);
    ORVA_Msg_PutData(hParent, h);
    ORVA_Msg_DestroyDataHandle(&h);
}

// The size comes from the string and not from a terminator, which lets a case send a NUL in the
// middle of a text.
void PutNarrow(MsgDataHandle h, uint32_t uiFieldID, const std::string& str) {
    ORVA_Msg_PutString(h, uiFieldID, str.data(), static_cast<uint32_t>(str.size()));
}

void PutWide(MsgDataHandle h, uint32_t uiFieldID, const std::u16string& wstr) {
    ORVA_Msg_PutWString(h, uiFieldID, wstr.data(), static_cast<uint32_t>(wstr.size()));
}

// The written form, with each level's elements handed in.
GroupFill WrittenForm(const std::string& strID, const std::string& strText1, const std::string& strText2,
                      const std::u16string& wstrProduct, bool bSignedNumbers = false) {
    // Captured by value, because the returned function runs long after the arguments are gone. The
    // lambdas inside capture by reference, as PutGroup calls them at once.
    return [=](MsgDataHandle hGroup) {
        PutNarrow(hGroup, ID_DATA_CONTEXT_ID, strID);
        PutGroup(hGroup, ID_GROUP_CONTEXT_DETAIL, [&](MsgDataHandle hDetail) {
            PutNarrow(hDetail, ID_DATA_CONTEXT_TEXT1, strText1);
            PutNarrow(hDetail, ID_DATA_CONTEXT_TEXT2, strText2);
            PutGroup(hDetail, ID_GROUP_CONTEXT_PRODUCT, [&](MsgDataHandle hProduct) {
                // The first number stands beside the product ID; the other three lie one group
                // deeper.
                ORVA_Msg_PutUInt32(hProduct, ID_DATA_CONTEXT_NUMBER1, 5);
                PutWide(hProduct, ID_DATA_CONTEXT_PRODUCT_ID, wstrProduct);
                PutGroup(hProduct, ID_GROUP_CONTEXT_NUMBERS, [&](MsgDataHandle hNumbers) {
                    for (uint32_t uiField :
                         {ID_DATA_CONTEXT_NUMBER2, ID_DATA_CONTEXT_NUMBER3, ID_DATA_CONTEXT_NUMBER4}) {
                        // Same field names and positions, only the kind of the element changes, so
                        // the encoder meets numbers it would not have written itself. The first
                        // number stays unsigned.
                        if (bSignedNumbers)
                            ORVA_Msg_PutInt32(hNumbers, uiField, -3);
                        else
                            ORVA_Msg_PutUInt32(hNumbers, uiField, 6);
                    }
                });
            });
        });
    };
}

// A command group with a value message of the given content.
void PutCommand(MsgDataHandle hBatch, int32_t iType, uint32_t uiConfigID, int32_t iValueType, const GroupFill& value,
                bool bResult = true) {
    // iValueType is written as given and not compared with the content, so a case can declare one
    // type and send another. Without a value function the value group is left out altogether,
    // which is not the same as an empty group.
    PutGroup(hBatch, ID_GROUP_CONFIG_COMMAND, [&](MsgDataHandle hCommand) {
        ORVA_Msg_PutInt32(hCommand, ID_DATA_CONFIG_COMMAND_TYPE, iType);
        ORVA_Msg_PutUInt32(hCommand, ID_DATA_CONFIG_ID, uiConfigID);
        if (bResult) ORVA_Msg_PutInt32(hCommand, ID_DATA_CONFIG_RESULT, kOK);
        ORVA_Msg_PutInt32(hCommand, ID_DATA_CONFIG_VALUE_TYPE, iValueType);
        if (value) PutGroup(hCommand, ID_DATA_CONFIG_VALUE, value);
    });
}

// The same ID names both the value group in the command and the element inside that group.
GroupFill TextValue(const std::u16string& wstr) {
    return [=](MsgDataHandle h) { PutWide(h, ID_DATA_CONFIG_VALUE, wstr); };
}

// One get of a text value, as most requests are.
void PutTextGet(MsgDataHandle hBatch, uint32_t uiConfigID) {
    PutCommand(hBatch, CFG_CMD_GET, uiConfigID, 11, TextValue(u""));
}

// The expected numbers are pinned results, not computed here. The length is kept beside the digest
// because it shows at once whether bytes were added or lost, or only changed.
struct ReplyCase {
    const char* pszName;
    // Builds the request into a batch message that is named and empty.
    std::function<void(MsgDataHandle)> build;
    uint64_t ullReply;  // digest of the reply's bytes
    uint32_t uiReplyLength;
    uint64_t ullContext;  // digest of the decoded context record
};

// Puts the context with the production function, so the group arrives in the form the encoder
// itself writes. The context is captured by value and may be a temporary.
std::function<void(MsgDataHandle)> WithContext(const ORVA_Context& ctx, uint32_t uiManagerID = 2) {
    return [=](MsgDataHandle h) {
        ORVA_Msg_PutUInt32(h, ID_DATA_CONFIG_MANAGER_ID, uiManagerID);
        EXPECT_EQ(PutOrvaContextGroup(h, ID_GROUP_BATCH_CONTEXT, ctx), kOK);
        PutTextGet(h, 17);
    };
}

// Unlike WithContext, the group is whatever fill puts, and the manager ID is 1. Replies of the two
// helpers therefore differ even when both contexts decode to zero.
std::function<void(MsgDataHandle)> WithGroup(const GroupFill& fill) {
    return [=](MsgDataHandle h) {
        ORVA_Msg_PutUInt32(h, ID_DATA_CONFIG_MANAGER_ID, 1);
        PutGroup(h, ID_GROUP_BATCH_CONTEXT, fill);
        PutTextGet(h, 17);
    };
}

// The handler every case runs against: gets read "42", removes fail.
struct CaseHandler : RecordingHandler {
    CaseHandler() {
        m_wstrGetAnswer = u"42";
        // The code is above the largest int32_t, hence the cast; as a signed number it is
        // negative, which makes it a failure.
        m_aiAnswer[CFG_CMD_REMOVE] = static_cast<int32_t>(0xE016000F);
        m_aiAnswer[CFG_CMD_TYPE6] = 0x20160001;
    }
};

const std::vector<ReplyCase>& Cases() {
    // The lengths can be checked by hand. A zero context with one get takes 308 bytes, and each
    // context character adds one byte if narrow and two if wide. The product case has 13 + 4
    // narrow characters and 9 wide ones: 308 + 17 + 18 = 343. The oversized texts give 635, which
    // is 308 + 36 + 36 + 1 + 2 * 127, so they are cut to 36, 36 and 127.
    static const std::vector<ReplyCase> s_Cases = {
        // ---- contexts in the written form ----
        {"no context group",
         [](MsgDataHandle h) {
             // No group, an all-zero group and a number in place of the group share one digest:
             // the encoder writes a full zero context for all three.
             ORVA_Msg_PutUInt32(h, ID_DATA_CONFIG_MANAGER_ID, 2);
             PutTextGet(h, 17);
         },
         0x14E29BDF46BE655Bull, 308, 0xAA3DBD40DC576F35ull},
        {"zero context", WithContext(Zero()), 0x14E29BDF46BE655Bull, 308, 0xAA3DBD40DC576F35ull},
        {"full context", WithContext(FullContext()), 0x9FF314C05F399482ull, 670, 0xA47E676562F2AA50ull},
        {"scan option context of a product", WithContext(ScanContext("00000001-ab12", u"PRODUCT-7"), 1),
         0x206D2D4F93E221F8ull, 343, 0x123A27B6C2BCED00ull},
        {"scan option context of no product", WithContext(ScanContext("00000002-9f", u""), 1), 0x96DD5FBCB3B0AFE2ull,
         323, 0x32B30A7DF35BAD5Dull},
        {"broadcast context", WithContext(ScanContext("00000003", u"P"), 7), 0x93ED88E938A5FE2Cull, 322,
         0x9949F40ACFFDF23Aull},
        {"written form put by hand", WithGroup(WrittenForm("ctx", "t1", "", u"prod")), 0x08AEEA849156F164ull, 321,
         0x9CA8AFDABCB24063ull},
        // ---- contexts the decoder normalises ----
        {"texts longer than their fields",
         WithGroup(WrittenForm(std::string(40, 'x'), std::string(37, 'y'), "z", std::u16string(130, u'w'))),
         0x00669BF23DCBAD66ull, 635, 0xD20B659A078501C7ull},
        {"NUL characters inside texts",
         WithGroup(WrittenForm(std::string("ab\0cd", 5), "t", std::string("\0", 1), std::u16string(u"p\0q", 3))),
         0x24E99383EB28C16Full, 313, 0x0082598A01EBD605ull},
        {"signed numbers", WithGroup(WrittenForm("id", "a", "b", u"c", true)), 0xB8221D4834A21BEFull, 314,
         0x1F9AD248BA40F5F3ull},
        {"elements in another order", WithGroup([](MsgDataHandle hGroup) {
             // The order of arrival does not matter and is not kept: all three texts are found,
             // 308 + 4 + 3 + 3 = 318, and the missing product part is written as zeros.
             PutGroup(hGroup, ID_GROUP_CONTEXT_DETAIL, [](MsgDataHandle hDetail) {
                 PutNarrow(hDetail, ID_DATA_CONTEXT_TEXT2, "two");
                 PutNarrow(hDetail, ID_DATA_CONTEXT_TEXT1, "one");
             });
             PutNarrow(hGroup, ID_DATA_CONTEXT_ID, "late");
         }),
         0x34EF8F9698D6A680ull, 318, 0xD103D4D75734C62Bull},
        {"an extra element and a repeated one", WithGroup([](MsgDataHandle hGroup) {
             // The first of two equal elements counts. The length 317 is 308 plus "first", "a",
             // "b" and the wide "c", or 5 + 1 + 1 + 2; "second" would give 318. The unknown
             // element 0x999 is not passed on.
             WrittenForm("first", "a", "b", u"c")(hGroup);
             PutNarrow(hGroup, ID_DATA_CONTEXT_ID, "second");
             ORVA_Msg_PutUInt32(hGroup, 0x999, 1);
         }),
         0xCC5307FC81AF2736ull, 317, 0x64B7B8C1791185F4ull},
        {"context ID only", WithGroup([](MsgDataHandle hGroup) { PutNarrow(hGroup, ID_DATA_CONTEXT_ID, "only"); }),
         0x6B6813BC7552AC0Cull, 312, 0xA244D5524CD42277ull},
        {"empty context group", WithGroup([](MsgDataHandle) {}), 0x3C43ADFD74451006ull, 308, 0xAA3DBD40DC576F35ull},
        {"product group that is no message", WithGroup([](MsgDataHandle hGroup) {
             PutNarrow(hGroup, ID_DATA_CONTEXT_ID, "id");
             PutGroup(hGroup, ID_GROUP_CONTEXT_DETAIL, [](MsgDataHandle hDetail) {
                 PutNarrow(hDetail, ID_DATA_CONTEXT_TEXT1, "t");
                 // A number stands where the product group belongs. The product part decodes as
                 // empty, while the ID and the first text around it are kept: 308 + 2 + 1 = 311.
                 ORVA_Msg_PutUInt32(hDetail, ID_GROUP_CONTEXT_PRODUCT, 3);
             });
         }),
         0x6FC4A79C30C9A45Bull, 311, 0x384F818F4A63AE74ull},
        {"wide context ID", WithGroup([](MsgDataHandle hGroup) { PutWide(hGroup, ID_DATA_CONTEXT_ID, u"wide"); }),
         0x3C43ADFD74451006ull, 308, 0xAA3DBD40DC576F35ull},
        {"context group that is a number",
         [](MsgDataHandle h) {
             ORVA_Msg_PutUInt32(h, ID_DATA_CONFIG_MANAGER_ID, 2);
             // Has the name of the context group but is no message, so it counts as absent.
             ORVA_Msg_PutUInt32(h, ID_GROUP_BATCH_CONTEXT, 5);
             PutTextGet(h, 17);
         },
         0x14E29BDF46BE655Bull, 308, 0xAA3DBD40DC576F35ull},
        {"two context groups",
         [](MsgDataHandle h) {
             ORVA_Msg_PutUInt32(h, ID_DATA_CONFIG_MANAGER_ID, 2);
             // The first group wins as a whole: 308 + 5 for "first" + 4 for "scan" + 2 for "A" is
             // 319.
             EXPECT_EQ(PutOrvaContextGroup(h, ID_GROUP_BATCH_CONTEXT, ScanContext("first", u"A")), kOK);
             EXPECT_EQ(PutOrvaContextGroup(h, ID_GROUP_BATCH_CONTEXT, ScanContext("second", u"B")), kOK);
             PutTextGet(h, 17);
         },
         0xA43896FAC20D5697ull, 319, 0x21437BF71BEB0D80ull},
        {"context group nested deep", WithGroup([](MsgDataHandle hGroup) {
             WrittenForm("deep", "a", "b", u"c")(hGroup);
             GroupFill fill = [](MsgDataHandle) {};
             // Each step wraps the previous function in one more group. fill must be captured by
             // value; by reference the function would call itself without end. The outermost group
             // is 0x5013 and the empty innermost one 0x5000. None of them reaches the reply, whose
             // 316 bytes are 308 plus the 8 of the four texts.
             for (uint32_t i = 0; i < 20; ++i) fill = [fill, i](MsgDataHandle h) { PutGroup(h, 0x5000 + i, fill); };
             fill(hGroup);
         }),
         0xF5E773B1AE857822ull, 316, 0x51BF851CBEDBC468ull},
        // ---- commands ----
        {"every command type",
         [](MsgDataHandle h) {
             ORVA_Msg_PutUInt32(h, ID_DATA_CONFIG_MANAGER_ID, 2);
             EXPECT_EQ(PutOrvaContextGroup(h, ID_GROUP_BATCH_CONTEXT, Zero()), kOK);
             // The config ID is 100 plus the type, which ties each command in the reply to its
             // request.
             for (int32_t iType : {0, 1, 2, 3, 4, 5, 6, 9}) PutCommand(h, iType, 100 + iType, 11, TextValue(u"in"));
         },
         0xBD33C5DB5DD13468ull, 973, 0xAA3DBD40DC576F35ull},
        {"every value type",
         [](MsgDataHandle h) {
             ORVA_Msg_PutUInt32(h, ID_DATA_CONFIG_MANAGER_ID, 2);
             EXPECT_EQ(PutOrvaContextGroup(h, ID_GROUP_BATCH_CONTEXT, FullContext()), kOK);
             // The modulo below rotates through these three contents, so declared type and element
             // kind often disagree. Type 2, for example, is sent as binary in the get and as a
             // signed number in the set.
             const GroupFill numbers[] = {
                 [](MsgDataHandle v) { ORVA_Msg_PutInt32(v, ID_DATA_CONFIG_VALUE, -9); },
                 [](MsgDataHandle v) { ORVA_Msg_PutUInt32(v, ID_DATA_CONFIG_VALUE, 9); },
                 [](MsgDataHandle v) {
                     ORVA_Msg_PutBinary(v, ID_DATA_CONFIG_VALUE, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
                 },
             };
             for (int32_t iValueType = 2; iValueType <= 10; ++iValueType) {
                 PutCommand(h, CFG_CMD_GET, 200 + iValueType, iValueType, numbers[iValueType % 3]);
                 PutCommand(h, CFG_CMD_SET, 300 + iValueType, iValueType, numbers[(iValueType + 1) % 3]);
             }
             PutCommand(h, CFG_CMD_GET, 211, 11, TextValue(u"a longer text than eight units"));
             PutCommand(h, CFG_CMD_SET, 311, 11, TextValue(u""));
             // The number in the value, 0x600, is the name of the message put beside it.
             PutCommand(h, CFG_CMD_SET, 401, CFG_VALUE_COMPLEX, [](MsgDataHandle v) {
                 ORVA_Msg_PutUInt32(v, ID_DATA_CONFIG_VALUE, 0x600);
                 PutGroup(v, 0x600, [](MsgDataHandle n) { PutWide(n, 1, u"nested"); });
             });
             // nullptr becomes an empty GroupFill, so this get carries no value group.
             PutCommand(h, CFG_CMD_GET, 402, CFG_VALUE_COMPLEX, nullptr);
         },
         0x409A96C93CA3AFE5ull, 2662, 0xA47E676562F2AA50ull},
        {"odd commands",
         [](MsgDataHandle h) {
             ORVA_Msg_PutUInt32(h, ID_DATA_CONFIG_MANAGER_ID, 2);
             EXPECT_EQ(PutOrvaContextGroup(h, ID_GROUP_BATCH_CONTEXT, ScanContext("odd", u"O")), kOK);
             // Each command breaks one expectation: no result, an undeclared value type, no value,
             // twelve bytes under a numeric type, two values, an ID used twice, a number in place
             // of a command, and a command with nothing but its type. The order belongs to the
             // pinned bytes.
             PutCommand(h, CFG_CMD_SET, 1, 11, TextValue(u"no result"), false);
             PutCommand(h, CFG_CMD_SET, 2, 12, TextValue(u"unknown value type"));
             PutCommand(h, CFG_CMD_SET, 3, 11, nullptr);
             PutCommand(h, CFG_CMD_SET, 4, 5,
                        [](MsgDataHandle v) { ORVA_Msg_PutBinary(v, ID_DATA_CONFIG_VALUE, "twelve bytes", 12); });
             PutCommand(h, CFG_CMD_SET, 5, 11, [](MsgDataHandle v) {
                 PutWide(v, ID_DATA_CONFIG_VALUE, u"two");
                 PutWide(v, ID_DATA_CONFIG_VALUE, u"values");
             });
             PutCommand(h, CFG_CMD_SET, 3, 11, TextValue(u"repeated ID"));
             ORVA_Msg_PutUInt32(h, ID_GROUP_CONFIG_COMMAND, 77);
             PutGroup(h, ID_GROUP_CONFIG_COMMAND,
                      [](MsgDataHandle c) { ORVA_Msg_PutInt32(c, ID_DATA_CONFIG_COMMAND_TYPE, 2); });
         },
         0xB91224E3641AC045ull, 635, 0xD41A537E859EA193ull},
        {"many gets",
         [](MsgDataHandle h) {
             ORVA_Msg_PutUInt32(h, ID_DATA_CONFIG_MANAGER_ID, 2);
             EXPECT_EQ(PutOrvaContextGroup(h, ID_GROUP_BATCH_CONTEXT, Zero()), kOK);
             // 7919 and 1000 have no common factor, so the 300 IDs are all different, and they
             // come unsorted: 0, 919, 838, 757. Sorting or merging the commands would change the
             // digest.
             for (uint32_t i = 0; i < 300; ++i) PutTextGet(h, (i * 7919) % 1000);
         },
         0xE60806118819CEBCull, 28713, 0xAA3DBD40DC576F35ull},
    };
    return s_Cases;
}

// Only the exact value "1" switches printing on; unset or anything else leaves the comparison in
// force.
bool PrintDigests() {
    const char* psz = std::getenv("ORVA_PRINT_REPLY_DIGESTS");
    return psz != nullptr && std::strcmp(psz, "1") == 0;
}

TEST(ConfigBatchReplyBytes, RepliesKeepTheirExactBytes) {
    for (const ReplyCase& c : Cases()) {
        SCOPED_TRACE(c.pszName);
        ORVA_DataHandleWrapper request;
        CreateMsg(request, ID_GROUP_CONFIG_BATCH);
        c.build(request.m_hData);
        // Taken before any batch sees the request and compared again after all three runs, which
        // share the one message.
        const std::string strRequest = MsgBytes(request.m_hData);
        std::string strFirstReply, strFirstContext;
        for (int iRun = 0; iRun < 3; ++iRun) {
            SCOPED_TRACE("run " + std::to_string(iRun));
            // Decoded anew in each run, so that only the per-thread record carries over from one
            // run to the next.
            CConfigBatchCommands batch(request);
            ASSERT_TRUE(batch.IsValid());
            // RecordBytes makes a copy, so what run 1 reads before encoding can be compared with
            // what the other runs read afterwards. This shows that encoding does not alter the
            // context and does not depend on its having been read.
            const bool bContextFirst = iRun == 1;
            std::string strContext;
            if (bContextFirst) strContext = RecordBytes(batch.GetContext());
            CaseHandler handler;
            (void)batch.RunCommands(handler);
            ORVA_DataHandleWrapper out;
            CreateMsg(out, 0);
            (void)batch.Encode(out);  // a command without value answers a refusal; its group is still written
            const std::string strReply = MsgBytes(out.m_hData);
            if (!bContextFirst) strContext = RecordBytes(batch.GetContext());
            // Later runs are measured against run 0 and not against the table. This comes before
            // the printing branch, so cold and warm runs are compared even while digests are
            // printed.
            if (iRun > 0) {
                EXPECT_EQ(strFirstReply, strReply);
                EXPECT_EQ(strFirstContext, strContext);
                continue;
            }
            strFirstReply = strReply;
            strFirstContext = strContext;
            // Printing replaces the comparison with the table, so such a run says nothing about
            // the pinned values. The columns come in the order in which the table holds them.
            if (PrintDigests()) {
                std::printf("%s: 0x%016llXull, %zu, 0x%016llXull\n", c.pszName,
                            static_cast<unsigned long long>(Fnv1a(strReply)), strReply.size(),
                            static_cast<unsigned long long>(Fnv1a(strContext)));
                continue;
            }
            EXPECT_EQ(c.uiReplyLength, strReply.size());
            EXPECT_EQ(c.ullReply, Fnv1a(strReply));
            EXPECT_EQ(c.ullContext, Fnv1a(strContext));
        }
        EXPECT_EQ(strRequest, MsgBytes(request.m_hData)) << "the request is only read";
    }
}

// Batches built locally carry the all-zero context.
TEST(ConfigBatchReplyBytes, LocalBatchesKeepTheirExactBytes) {
    struct LocalCase {
        const char* pszName;
        std::function<void(CConfigBatchCommands&)> fill;
        uint64_t ullReply;
        uint32_t uiReplyLength;
    };
    // The empty batch, 205 bytes, is the fixed part of each reply. The text set takes 314: the 308
    // of a get answering "42", plus three more characters of two bytes each.
    const LocalCase cases[] = {
        {"empty", [](CConfigBatchCommands&) {}, 0xFED2F617439FA6EEull, 205},
        {"text set", [](CConfigBatchCommands& b) { EXPECT_EQ(b.AddTextCommand(CFG_CMD_SET, 7, u"seven"), kOK); },
         0xD0F66367F58AA04Bull, 314},
        {"gets of every value type",
         [](CConfigBatchCommands& b) {
             for (int32_t iType = 2; iType <= 11; ++iType) {
                 auto spCommand = std::make_shared<CConfigCommand>(CFG_CMD_GET, static_cast<uint32_t>(iType));
                 (void)spCommand->SetWString(u"1");
                 EXPECT_EQ(b.AddCommand(spCommand), kOK);
             }
         },
         0x2A97ED44898544F7ull, 1143},
        {"complex set",
         [](CConfigBatchCommands& b) {
             // This wrapper is gone when fill returns, before Encode runs, so the batch has to
             // keep the nested message alive without it.
             ORVA_DataHandleWrapper nested;
             CreateMsg(nested, 0x600);
             ORVA_Msg_PutWString(nested.m_hData, 1, u"n", 1);
             EXPECT_EQ(b.AddComplexCommand(CFG_CMD_SET, 9, nested), kOK);
         },
         0x2F52AD8B38E06A95ull, 336},
    };
    for (const LocalCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        // A new batch is built in each run, and both runs are compared with the table, so the
        // second also covers the warm record of context groups.
        for (int iRun = 0; iRun < 2; ++iRun) {
            CConfigBatchCommands batch(2);
            c.fill(batch);
            // Without a handle here, Encode has to create the message itself; the test above hands
            // it an existing one.
            ORVA_DataHandleWrapper out;
            EXPECT_EQ(batch.Encode(out), kOK);
            const std::string strReply = MsgBytes(out.m_hData);
            if (PrintDigests()) {
                // Printed once per case, as the second run is expected to give the same line.
                if (iRun == 0)
                    std::printf("local %s: 0x%016llXull, %zu\n", c.pszName,
                                static_cast<unsigned long long>(Fnv1a(strReply)), strReply.size());
                continue;
            }
            EXPECT_EQ(c.uiReplyLength, strReply.size());
            EXPECT_EQ(c.ullReply, Fnv1a(strReply));
        }
    }
}

}  // namespace
