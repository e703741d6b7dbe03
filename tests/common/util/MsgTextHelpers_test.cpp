// Tests of the message text getters and of the base64 text of messages.
#include "MsgTextHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base64Text.h"
#include "ORVA_DataHandleWrapper.h"
#include "ORVA_Msg.h"
#include "OrvaResult.h"

namespace {

// Checks that texts put into a message come back whole through GetMsgString and GetMsgWString, and
// that a message survives the trip to base64 text and back. The encoder is judged against a second
// one built here from StandardBase64 and StoredBase64. Decoding is tried first on bare text, then
// through DecodeDataHandle, where the bytes must also load as a message. The message tests share
// MessageFixture: Fill builds the content, Bytes takes a snapshot of the serialised form, and two
// messages count as equal when their snapshots are equal.
constexpr uint32_t kNameID = 0x70001;
constexpr uint32_t kFieldText = 0x10;
constexpr uint32_t kFieldNumber = 0x11;
constexpr uint32_t kFieldBlob = 0x12;

// A wrapper holding a new message.
class MessageFixture : public ::testing::Test {
protected:
    // EXPECT is needed here because the ASSERT macros return from the function, which a
    // constructor does not allow. A failed create is reported, but the test body still runs.
    MessageFixture() { EXPECT_EQ(ORVA_Msg_CreateDataHandle(kNameID, &m_Wrapper.m_hData), ORVA_MSG_OK); }

    // Returns a copy, so a snapshot taken before an operation can be compared with the message
    // after it. The checks are EXPECT because ASSERT only works in functions returning void.
    std::vector<uint8_t> Bytes(const ORVA_DataHandleWrapper& wrapper) {
        const void* pStart = nullptr;
        uint32_t uiCount = 0;
        EXPECT_EQ(ORVA_Msg_GetStartAddress(wrapper.m_hData, &pStart), ORVA_MSG_OK);
        EXPECT_EQ(ORVA_Msg_GetDataLen(wrapper.m_hData, &uiCount), ORVA_MSG_OK);
        const auto* p = static_cast<const uint8_t*>(pStart);
        return std::vector<uint8_t>(p, p + uiCount);
    }

    ORVA_DataHandleWrapper m_Wrapper;
};

using GetMsgStringTest = MessageFixture;

// Lengths around the fixed buffer's 1025 characters, and the empty text.
TEST_F(GetMsgStringTest, TextsOfEveryLengthRoundTrip) {
    // 1024 characters and a terminator make exactly 1025, so 1024 and 1025 lie on either side of
    // that limit.
    for (uint32_t uiLength : {0u, 1u, 1023u, 1024u, 1025u, 1026u, 5000u}) {
        SCOPED_TRACE(uiLength);
        ORVA_DataHandleWrapper wrapper;
        ASSERT_EQ(ORVA_Msg_CreateDataHandle(kNameID, &wrapper.m_hData), ORVA_MSG_OK);
        std::string strText;
        std::u16string wstrText;
        for (uint32_t i = 0; i < uiLength; ++i) {
            strText.push_back(static_cast<char>('a' + i % 26));
            // Runs from U+0430 to U+044F, so a getter that lost the high byte of a character would
            // fail the comparison.
            wstrText.push_back(static_cast<char16_t>(u'\u0430' + i % 32));
        }
        ASSERT_EQ(ORVA_Msg_PutString(wrapper.m_hData, kFieldText, strText.data(), uiLength), ORVA_MSG_OK);
        // kFieldText + 1 equals kFieldNumber, 0x11. The field is free here because no number is
        // put into this message.
        ASSERT_EQ(ORVA_Msg_PutWString(wrapper.m_hData, kFieldText + 1, wstrText.data(), uiLength), ORVA_MSG_OK);

        // The old content must be replaced. At length 0 only this start value tells an emptied
        // string from an untouched one.
        std::string str = "previous";
        EXPECT_EQ(GetMsgString(wrapper, kFieldText, str), ORVA_MSG_OK);
        EXPECT_EQ(str, strText);
        std::u16string wstr = u"previous";
        EXPECT_EQ(GetMsgWString(wrapper, kFieldText + 1, wstr), ORVA_MSG_OK);
        EXPECT_EQ(wstr, wstrText);
    }
}

TEST_F(GetMsgStringTest, FailuresPassTheLibraryResultWithTheStringEmpty) {
    ASSERT_EQ(ORVA_Msg_PutUInt32(m_Wrapper.m_hData, kFieldNumber, 7), ORVA_MSG_OK);
    ASSERT_EQ(ORVA_Msg_PutString(m_Wrapper.m_hData, kFieldText, "narrow", 6), ORVA_MSG_OK);
    ORVA_DataHandleWrapper empty;
    struct Case {
        const char* pszName;
        const ORVA_DataHandleWrapper* pWrapper;
        uint32_t uiField;
        int32_t iNarrow;
        int32_t iWide;
    };
    // The getters differ only in the third row: a narrow text satisfies GetMsgString but is a type
    // mismatch for GetMsgWString, which does not convert it.
    const Case cases[] = {
        {"field never put", &m_Wrapper, 0x99, ORVA_MSG_E_NOT_FOUND, ORVA_MSG_E_NOT_FOUND},
        {"number field", &m_Wrapper, kFieldNumber, ORVA_MSG_E_TYPE_MISMATCH, ORVA_MSG_E_TYPE_MISMATCH},
        {"narrow text read wide", &m_Wrapper, kFieldText, ORVA_MSG_OK, ORVA_MSG_E_TYPE_MISMATCH},
        {"no message", &empty, kFieldText, ORVA_MSG_E_INVALIDARG, ORVA_MSG_E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::string str = "previous";
        EXPECT_EQ(GetMsgString(*c.pWrapper, c.uiField, str), c.iNarrow);
        // Failure codes are negative, so the sign selects the expected text. A new row that
        // succeeds must also hold "narrow".
        EXPECT_EQ(str, c.iNarrow < 0 ? "" : "narrow");
        std::u16string wstr = u"previous";
        EXPECT_EQ(GetMsgWString(*c.pWrapper, c.uiField, wstr), c.iWide);
        // The wide getter fails in each row, so a row with wide success would need an expected
        // text of its own.
        EXPECT_EQ(wstr, u"");
    }
}

TEST_F(GetMsgStringTest, TextEndsAtItsFirstNul) {
    // The explicit length 5 hands the NUL and the "cd" behind it to the library; a length taken
    // with strlen would stop at 2.
    ASSERT_EQ(ORVA_Msg_PutString(m_Wrapper.m_hData, kFieldText, "ab\0cd", 5), ORVA_MSG_OK);
    // The escape ends before the x, which is no octal digit, so the literal is a NUL followed by
    // x, y and z: 4 characters.
    ASSERT_EQ(ORVA_Msg_PutWString(m_Wrapper.m_hData, kFieldText + 1, u"\0xyz", 4), ORVA_MSG_OK);
    std::string str;
    EXPECT_EQ(GetMsgString(m_Wrapper, kFieldText, str), ORVA_MSG_OK);
    EXPECT_EQ(str, "ab");
    std::u16string wstr = u"previous";
    EXPECT_EQ(GetMsgWString(m_Wrapper, kFieldText + 1, wstr), ORVA_MSG_OK);
    EXPECT_EQ(wstr, u"");
}

TEST_F(GetMsgStringTest, ReadsIndexZeroOfARepeatedField) {
    ASSERT_EQ(ORVA_Msg_PutWString(m_Wrapper.m_hData, kFieldText, u"first", 5), ORVA_MSG_OK);
    // The second put under the same field must not replace the first value, which stays at index
    // 0.
    ASSERT_EQ(ORVA_Msg_PutWString(m_Wrapper.m_hData, kFieldText, u"second", 6), ORVA_MSG_OK);
    std::u16string wstr;
    EXPECT_EQ(GetMsgWString(m_Wrapper, kFieldText, wstr), ORVA_MSG_OK);
    EXPECT_EQ(wstr, u"first");
}

// Standard base64, written independently of the encoder under test: a bit
// accumulator over the whole input.
std::string StandardBase64(const std::vector<uint8_t>& vBytes) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string str;
    uint32_t uiAcc = 0;
    int iBits = 0;
    for (uint8_t b : vBytes) {
        // At most 4 bits are left over from the previous byte, so no more than 12 are pending.
        // Older bits are shifted out at the top or masked off by 0x3F, so the accumulator needs no
        // clearing.
        uiAcc = (uiAcc << 8) | b;
        iBits += 8;
        while (iBits >= 6) {
            iBits -= 6;
            str.push_back(kChars[(uiAcc >> iBits) & 0x3F]);
        }
    }
    // The 2 or 4 bits left are moved to the top of a last character and filled with zeros. For the
    // single byte 0x41 the loop emits index 16, Q, and keeps 2 bits; (0x41 << 4) & 0x3F is 16
    // again, giving "QQ" and then "==".
    if (iBits > 0) str.push_back(kChars[(uiAcc << (6 - iBits)) & 0x3F]);
    while (str.size() % 4 != 0) str.push_back('=');
    return str;
}

// The stored form: CR LF after every 76 characters of the complete groups.
std::string StoredBase64(const std::vector<uint8_t>& vBytes) {
    const std::string strPlain = StandardBase64(vBytes);
    // The division comes first and drops the incomplete group: 58 bytes give 19 * 4 = 76
    // characters, and the tail of 4 is appended after the loop without being counted for breaks.
    const size_t uiGroupChars = vBytes.size() / 3 * 4;
    std::string str;
    for (size_t i = 0; i < uiGroupChars; ++i) {
        str.push_back(strPlain[i]);
        if ((i + 1) % 76 == 0) str += "\r\n";
    }
    return str + strPlain.substr(uiGroupChars);
}

// Repeatable bytes: the same count and seed give the same content, so a failure can be reproduced.
// The unsigned arithmetic wraps by definition, and the byte comes from bits 16 to 23 because the
// low bits of such a generator repeat quickly.
std::vector<uint8_t> PatternBytes(size_t uiCount, uint32_t uiSeed) {
    std::vector<uint8_t> v(uiCount);
    for (size_t i = 0; i < uiCount; ++i) {
        uiSeed = uiSeed * 1103515245u + 12345u;
        v[i] = static_cast<uint8_t>(uiSeed >> 16);
    }
    return v;
}

TEST(Base64TextTest, LineBreakingMatchesTheReferenceForEveryLength) {
    // Covers tails of 0, 1 and 2 bytes and the breaks completed at 57, 114 and 171 bytes. At 0 the
    // data pointer may be null, and encoding must still succeed with an empty text.
    for (size_t n = 0; n <= 200; ++n) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> vBytes = PatternBytes(n, static_cast<uint32_t>(n));
        std::string str = "previous";
        ASSERT_TRUE(Base64EncodeLines(vBytes.data(), n, str));
        EXPECT_EQ(str, StoredBase64(vBytes));
        // The predicted length has to include the line breaks, not just the base64 characters.
        EXPECT_EQ(str.size(), Base64EncodedLength(n));
        std::vector<uint8_t> vBack;
        ASSERT_TRUE(Base64DecodeLenient(str.data(), str.size(), vBack));
        EXPECT_EQ(vBack, vBytes);
    }
}

TEST(Base64TextTest, LineBreakExamples) {
    struct Case {
        size_t uiBytes;
        size_t uiChars;                 // total length of the text
        std::vector<size_t> vBreaks;    // offsets of every CR LF
    };
    // For 116 bytes, 38 complete groups give 152 characters, two breaks add 4 and the tail adds 4:
    // 160. The second break is at 76 + 2 + 76 = 154.
    const Case cases[] = {
        {3, 4, {}},                  // one group, no break
        {56, 76, {}},                // 72 + 4: the tail never breaks
        {57, 78, {76}},              // a complete line ends with CR LF
        {58, 82, {76}},              // ... and the tail follows it
        {114, 156, {76, 154}},
        {116, 160, {76, 154}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uiBytes);
        std::string str;
        // The temporary vector lives until the end of the full expression, so its pointer stays
        // valid during the call.
        ASSERT_TRUE(Base64EncodeLines(PatternBytes(c.uiBytes, 1).data(), c.uiBytes, str));
        EXPECT_EQ(str.size(), c.uiChars);
        std::vector<size_t> vBreaks;
        for (size_t i = str.find("\r\n"); i != std::string::npos; i = str.find("\r\n", i + 2)) vBreaks.push_back(i);
        EXPECT_EQ(vBreaks, c.vBreaks);
        // The search above sees only complete pairs; counting each character alone also catches a
        // stray CR or LF.
        EXPECT_EQ(std::count(str.begin(), str.end(), '\r'), static_cast<long>(c.vBreaks.size()));
        EXPECT_EQ(std::count(str.begin(), str.end(), '\n'), static_cast<long>(c.vBreaks.size()));
    }
}

TEST(Base64TextTest, DecodingIsLenient) {
    struct Case {
        const char* pszName;
        std::string strText;
        std::string strBytes;
    };
    // "QUI" carries 18 bits, which make two bytes with 2 bits dropped, while "Q" has only 6 and
    // makes none. Rows with a NUL pass an explicit length, since the string would otherwise end
    // there.
    const Case cases[] = {
        {"plain", "QUJD", "ABC"},
        {"fill", "QUI=", "AB"},
        {"fill missing", "QUI", "AB"},
        {"two characters give one byte", "QQ", "A"},
        {"one character gives none", "Q", ""},
        {"extra fill", "QQ==== ==", "A"},
        {"CR LF and blanks", "Q U\r\nJ\tD\r\n", "ABC"},
        {"other characters are skipped", "Q!U-J*D", "ABC"},
        {"fill inside is skipped", "QU=JD", "ABC"},
        {"NUL where a group begins ends the text", std::string("QUJD\0QUJD", 9), "ABC"},
        {"NUL inside a group is skipped", std::string("QU\0JD", 5), "ABC"},
        {"nothing of the alphabet", "====\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Starts filled so that the rows expecting no bytes prove the vector is cleared. Those
        // rows still return true; it is DecodeDataHandle that refuses an empty result.
        std::vector<uint8_t> v = {1, 2, 3};
        ASSERT_TRUE(Base64DecodeLenient(c.strText.data(), c.strText.size(), v));
        EXPECT_EQ(std::string(v.begin(), v.end()), c.strBytes);
    }
}

class MessageTextTest : public MessageFixture {
protected:
    // A message with a text, numbers, a nested message and a blob of
    // uiBlobBytes bytes.
    void Fill(ORVA_DataHandleWrapper& wrapper, uint32_t uiBlobBytes) {
        // The count 20 is the length of the literal without its terminator and must change with
        // it.
        ASSERT_EQ(ORVA_Msg_PutWString(wrapper.m_hData, kFieldText, u"ORVA_CFG_IMPORT_MODE", 20), ORVA_MSG_OK);
        ASSERT_EQ(ORVA_Msg_PutInt32(wrapper.m_hData, kFieldNumber, -5), ORVA_MSG_OK);
        // Same field as the line above, so the field holds two values of different types.
        ASSERT_EQ(ORVA_Msg_PutUInt32(wrapper.m_hData, kFieldNumber, 0x20FF0000u), ORVA_MSG_OK);
        MsgDataHandle hNested{};
        ASSERT_EQ(ORVA_Msg_CreateDataHandle(0x70002, &hNested), ORVA_MSG_OK);
        ASSERT_EQ(ORVA_Msg_PutString(hNested, kFieldText, "nested", 6), ORVA_MSG_OK);
        ASSERT_EQ(ORVA_Msg_PutData(wrapper.m_hData, hNested), ORVA_MSG_OK);
        ORVA_Msg_DestroyDataHandle(&hNested);
        const std::vector<uint8_t> vBlob = PatternBytes(uiBlobBytes, uiBlobBytes);
        ASSERT_EQ(ORVA_Msg_PutBinary(wrapper.m_hData, kFieldBlob, vBlob.data(), uiBlobBytes), ORVA_MSG_OK);
    }
};

TEST_F(MessageTextTest, EncodeThenDecodeGivesAnEqualMessage) {
    for (uint32_t uiBlob : {0u, 1u, 2u, 57u, 100u, 4096u, 100000u}) {
        SCOPED_TRACE(uiBlob);
        ORVA_DataHandleWrapper source;
        ASSERT_EQ(ORVA_Msg_CreateDataHandle(kNameID, &source.m_hData), ORVA_MSG_OK);
        Fill(source, uiBlob);
        const std::vector<uint8_t> vSource = Bytes(source);

        std::u16string wstrText = u"previous";
        ASSERT_TRUE(EncodeDataHandle(source, wstrText));
        std::string strExpected = StoredBase64(vSource);
        // Base64 text is plain ASCII, so widening it character by character is exact.
        EXPECT_EQ(wstrText, std::u16string(strExpected.begin(), strExpected.end()));

        ORVA_DataHandleWrapper target;
        // Created with name 0, so finding kNameID afterwards proves that decoding replaced the
        // name too.
        ASSERT_EQ(ORVA_Msg_CreateDataHandle(0, &target.m_hData), ORVA_MSG_OK);
        ASSERT_TRUE(DecodeDataHandle(target, wstrText));
        EXPECT_EQ(Bytes(target), vSource);
        uint32_t uiName = 0;
        EXPECT_EQ(ORVA_Msg_GetNameID(target.m_hData, &uiName), ORVA_MSG_OK);
        EXPECT_EQ(uiName, kNameID);
        std::u16string wstr;
        EXPECT_EQ(GetMsgWString(target, kFieldText, wstr), ORVA_MSG_OK);
        EXPECT_EQ(wstr, u"ORVA_CFG_IMPORT_MODE");
    }
}

// Texts edited by hand or by other writers: line breaks removed or changed,
// fill dropped or doubled, blanks added.
TEST_F(MessageTextTest, DecodingToleratesReformattedText) {
    Fill(m_Wrapper, 300);
    const std::vector<uint8_t> vSource = Bytes(m_Wrapper);
    std::u16string wstrText;
    ASSERT_TRUE(EncodeDataHandle(m_Wrapper, wstrText));
    std::u16string wstrNoBreaks, wstrNoFill, wstrLfOnly;
    for (char16_t ch : wstrText) {
        if (ch != u'\r' && ch != u'\n') wstrNoBreaks.push_back(ch);
        if (ch != u'=') wstrNoFill.push_back(ch);
        if (ch != u'\r') wstrLfOnly.push_back(ch);
    }
    const std::u16string texts[] = {
        wstrNoBreaks, wstrNoFill, wstrLfOnly, u"  " + wstrText + u"==\r\n\r\n", wstrText + u"=",
    };
    for (const std::u16string& wstr : texts) {
        // Narrowing is exact for these ASCII texts, and each must have at least 20 characters.
        SCOPED_TRACE(std::string(wstr.begin(), wstr.begin() + 20));
        ORVA_DataHandleWrapper target;
        ASSERT_EQ(ORVA_Msg_CreateDataHandle(0, &target.m_hData), ORVA_MSG_OK);
        ASSERT_TRUE(DecodeDataHandle(target, wstr));
        EXPECT_EQ(Bytes(target), vSource);
    }
}

// A NUL in the text is skipped like any other character outside the
// alphabet, except where a group begins: there the text ends, and what came
// before it is all that is loaded.
TEST_F(MessageTextTest, NulIsSkippedInsideAGroupAndEndsTheTextAtAGroupStart) {
    Fill(m_Wrapper, 300);
    const std::vector<uint8_t> vSource = Bytes(m_Wrapper);
    std::u16string wstrText;
    ASSERT_TRUE(EncodeDataHandle(m_Wrapper, wstrText));
    ASSERT_EQ(wstrText.substr(76, 2), u"\r\n"); // offsets below rely on the first line
    struct Case {
        const char* pszName;
        size_t uiAt; // where the NUL is inserted
        bool bLoads;
    };
    // The first line takes offsets 0 to 75 and its break 76 and 77, so groups start at 78 and 82,
    // and 80 falls inside one. A NUL at 76 leaves 19 groups, or 57 bytes.
    const Case cases[] = {
        {"inside the first group", 2, true},
        {"inside a group after a line break", 80, true},
        {"after the last character", wstrText.size(), true},
        {"at the second group", 4, false},          // three bytes: not a message
        {"before the first line break", 76, false}, // one line: a truncated message
        {"between CR and LF", 77, false},            // breaks are skipped: still a group start
        {"after the first line break", 78, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::u16string wstr = wstrText;
        wstr.insert(c.uiAt, 1, u'\0');
        ORVA_DataHandleWrapper target;
        ASSERT_EQ(ORVA_Msg_CreateDataHandle(0, &target.m_hData), ORVA_MSG_OK);
        // A failed load must leave the newly created message as it was, so its own bytes are the
        // expected value for those rows.
        const std::vector<uint8_t> vBefore = Bytes(target);
        EXPECT_EQ(DecodeDataHandle(target, wstr), c.bLoads);
        EXPECT_EQ(Bytes(target), c.bLoads ? vSource : vBefore);
    }
}

// "No bytes" with this library is a wrapper without a message: every created
// message serialises to at least its header.
TEST_F(MessageTextTest, EncodeWithoutAMessageFails) {
    ORVA_DataHandleWrapper empty;
    std::u16string wstr = u"previous";
    EXPECT_FALSE(EncodeDataHandle(empty, wstr));
    EXPECT_EQ(wstr, u"");
    // An empty message still has bytes and encodes.
    EXPECT_TRUE(EncodeDataHandle(m_Wrapper, wstr));
    EXPECT_FALSE(wstr.empty());
}

TEST_F(MessageTextTest, DecodeFailuresLeaveTheMessageUnchanged) {
    Fill(m_Wrapper, 10);
    const std::vector<uint8_t> vBefore = Bytes(m_Wrapper);
    std::u16string wstrValid;
    ASSERT_TRUE(EncodeDataHandle(m_Wrapper, wstrValid));
    struct Case {
        const char* pszName;
        std::u16string wstrText;
    };
    // The rows fail for different reasons: no text, text that is not valid UTF-16, no bytes
    // decoded, or bytes that do not load. The surrogate row shows that one bad character rejects
    // even a complete valid text before it.
    const Case cases[] = {
        {"empty", u""},
        {"unpaired surrogate", wstrValid + u"\xD800"},
        {"nothing of the alphabet", u"====\r\n"},
        {"NUL first", std::u16string(u"\0", 1) + wstrValid},
        {"not a message", u"AAECAwQFBgcICQ=="},
        {"truncated message", wstrValid.substr(0, wstrValid.size() / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // All rows decode into the same message, so damage done by one would also show in the rows
        // after it.
        EXPECT_FALSE(DecodeDataHandle(m_Wrapper, c.wstrText));
        EXPECT_EQ(Bytes(m_Wrapper), vBefore);
    }
    ORVA_DataHandleWrapper empty;
    // The text is valid here; decoding fails because the wrapper has no message to load into.
    EXPECT_FALSE(DecodeDataHandle(empty, wstrValid));
}

} // namespace
