// How a message keeps its values, seen through the C API: whatever the put
// pattern (interleaved fields, many fields, many values, past the sizes at
// which the storage changes form), whether nested messages are kept as
// bytes or handed out through GetDataAt, and however often a scratch message
// is read into, every value reads back as put and the bytes equal those of
// an independent reference encoder. Also the kind and field-count queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "MsgTestModel.h"
#include "ORVA_Msg.h"

using namespace msgtest;

namespace {

// ---- reference encoder: a model's canonical bytes, written from scratch ----

void U32(std::vector<uint8_t>& out, uint32_t v) {
    // Shifting instead of copying memory puts the low byte first on every host: 0x01020304 becomes
    // 4, 3, 2, 1.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Groups the puts by field, then writes name ID, field count and each field with its values,
// calling itself for nested models. Puts into fields 7, 9, 7 give two fields: 7 with two values,
// then 9 with one.
void EncodeBody(const MsgModel& model, std::vector<uint8_t>& out) {
    // Fields in first-put order, each with its values in put order.
    std::vector<std::pair<uint32_t, std::vector<const ModelValue*>>> fields;
    // Holds only where a field stands in the vector. The map has no order of its own, so the
    // output order must come from the vector.
    std::unordered_map<uint32_t, size_t> positions;
    for (const auto& put : model.m_Puts) {
        // emplace leaves an existing entry alone and returns it, so the position is right for old
        // and new fields alike. A new field gets the current size as its position, which holds
        // only because it is appended straight after.
        auto inserted = positions.emplace(put.first, fields.size());
        if (inserted.second) fields.emplace_back(put.first, std::vector<const ModelValue*>{});
        // These pointers lead into the model's own puts, which must not change until the body is
        // written.
        fields[inserted.first->second].second.push_back(&put.second);
    }
    U32(out, model.m_uiNameID);
    U32(out, static_cast<uint32_t>(fields.size()));
    for (const auto& field : fields) {
        U32(out, field.first);
        U32(out, static_cast<uint32_t>(field.second.size()));
        for (const ModelValue* pValue : field.second) {
            if (auto p = std::get_if<int32_t>(pValue)) {
                out.push_back(1);
                // The cast keeps the bits of a negative number: -2 is written as FE FF FF FF.
                U32(out, static_cast<uint32_t>(*p));
            } else if (auto p = std::get_if<uint32_t>(pValue)) {
                out.push_back(2);
                U32(out, *p);
            } else if (auto p = std::get_if<std::string>(pValue)) {
                out.push_back(3);
                // The length counts the bytes of the text, with no terminator, so an empty text is
                // just the kind byte and four zeros.
                U32(out, static_cast<uint32_t>(p->size()));
                out.insert(out.end(), p->begin(), p->end());
            } else if (auto p = std::get_if<std::u16string>(pValue)) {
                out.push_back(4);
                // Counts 16-bit units, not bytes: a length of 2 is followed by four bytes.
                U32(out, static_cast<uint32_t>(p->size()));
                for (char16_t c : *p) {
                    out.push_back(static_cast<uint8_t>(c));
                    out.push_back(static_cast<uint8_t>(c >> 8));
                }
            } else if (auto p = std::get_if<ModelBlob>(pValue)) {
                out.push_back(5);
                U32(out, static_cast<uint32_t>(p->m_strBytes.size()));
                out.insert(out.end(), p->m_strBytes.begin(), p->m_strBytes.end());
            } else {
                out.push_back(6);
                // A nested body has no header and no length of its own. Its end follows from its
                // field and value counts.
                EncodeBody(*std::get<std::shared_ptr<MsgModel>>(*pValue), out);
            }
        }
    }
}

// Writes the 12-byte header first, with zeros where the total belongs, because the size is known
// only once the body is there. An empty message comes to 12 + 8 = 20 bytes.
std::vector<uint8_t> Encode(const MsgModel& model) {
    std::vector<uint8_t> out = {'O', 'M', 'S', 'G', 1, 0, 0, 0, 0, 0, 0, 0};
    EncodeBody(model, out);
    const uint32_t uiTotal = static_cast<uint32_t>(out.size());
    // The total sits in bytes 8 to 11 and counts the header as well.
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<uint8_t>(uiTotal >> (8 * i));
    return out;
}

uint32_t DataLen(MsgDataHandle h) {
    uint32_t uiLength = 0;
    // An EXPECT, since an ASSERT returns without a value and so does not compile in a function
    // that returns one.
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataLen(h, &uiLength));
    return uiLength;
}

// The message equals the model: every value reads back, the length asked
// before the bytes exist is right, the bytes are the reference's, and they
// load back into a message that serialises the same.
::testing::AssertionResult SameAsModel(MsgDataHandle h, const MsgModel& model) {
    const std::vector<uint8_t> expected = Encode(model);
    if (auto r = MatchesModel(h, model); !r) return r;
    // Must stay ahead of SerialisedBytes. Once the bytes are cached, the length could come from
    // them, and the count made without them would go untested.
    if (DataLen(h) != expected.size()) {
        return ::testing::AssertionFailure() << "length " << DataLen(h) << " != " << expected.size();
    }
    const std::vector<uint8_t> bytes = SerialisedBytes(h);
    if (bytes != expected) return ::testing::AssertionFailure() << "bytes differ from the reference";
    // The name 0 is only a start, as Load replaces it along with the values.
    ScopedMsg hLoaded(0);
    if (ORVA_Msg_Load(hLoaded.get(), bytes.data(), static_cast<uint32_t>(bytes.size())) != ORVA_MSG_OK) {
        return ::testing::AssertionFailure() << "the bytes do not load";
    }
    if (SerialisedBytes(hLoaded.get()) != expected) return ::testing::AssertionFailure() << "reload differs";
    return MatchesModel(hLoaded.get(), model);
}

// Gives text that depends on both arguments, so a value that lands in the wrong place is likely to
// be noticed. Units run from 0x4E00 to 0x4FFF, so there is no zero unit and no surrogate: Wide(1,
// 3) is 0x4E07, 0x4E08, 0x4E09.
std::u16string Wide(uint32_t i, size_t nUnits) {
    std::u16string s(nUnits, u'a');
    for (size_t k = 0; k < nUnits; ++k) s[k] = static_cast<char16_t>(0x4E00 + (i * 7 + k) % 512);
    return s;
}

// A small nested model whose field 1 is interrupted by field 2 and then resumed, so grouping is
// tested inside nested messages too. Seed 5 gives 5, a text of five units, then -5. The text is
// empty for seeds 0, 13, 26 and so on.
std::shared_ptr<MsgModel> Nested(uint32_t uiNameID, uint32_t uiSeed) {
    auto p = std::make_shared<MsgModel>();
    p->m_uiNameID = uiNameID;
    p->Add(1, uiSeed).Add(2, Wide(uiSeed, uiSeed % 13)).Add(1, int32_t(-int32_t(uiSeed)));
    return p;
}

// A put pattern, with a function that makes the model when its row is run. Each call gives a new
// model, which a test may go on changing.
struct PatternRow {
    const char* pszName;
    std::function<MsgModel()> make;
};

// The put patterns shared by the two tests below. Each has its own root name, and its row name
// goes into the trace of a failure.
std::vector<PatternRow> PutPatterns() {
    return {
        {"empty", [] { MsgModel m; m.m_uiNameID = 3; return m; }},
        {"one field, many values", [] {
             MsgModel m; m.m_uiNameID = 4;
             for (uint32_t i = 0; i < 3000; ++i) m.Add(7, i);
             return m;
         }},
        {"eight entries, then a ninth of an earlier field", [] {
             MsgModel m; m.m_uiNameID = 5;
             // Fields 10, 11 and 12 take turns, so field 10 holds 0, 3 and 6 before the ninth
             // entry becomes its fourth value.
             for (uint32_t i = 0; i < 8; ++i) m.Add(10 + i % 3, i);
             m.Add(10, std::string("ninth"));
             return m;
         }},
        {"two fields alternating", [] {
             MsgModel m; m.m_uiNameID = 6;
             // Each put goes to another field than the one before, so no two neighbouring entries
             // belong together. Each field ends up with 250 values.
             for (uint32_t i = 0; i < 500; ++i) m.Add(i % 2 == 0 ? 0x70001u : 0x70002u, i);
             return m;
         }},
        {"three fields round robin, mixed kinds", [] {
             MsgModel m; m.m_uiNameID = 7;
             // The remainder picks both field and kind. For i = 10 it is 1, so field 2 gets a text
             // of 10 % 9 = 1 unit. For i = 11 it is 2, so field 3 gets an empty blob.
             for (uint32_t i = 0; i < 900; ++i) {
                 if (i % 3 == 0) m.Add(1, int32_t(i));
                 else if (i % 3 == 1) m.Add(2, Wide(i, i % 9));
                 else m.Add(3, ModelBlob{std::string(i % 11, char('a' + i % 26))});
             }
             return m;
         }},
        {"a run, twenty other fields, the run resumed", [] {
             MsgModel m; m.m_uiNameID = 8;
             for (uint32_t i = 0; i < 30; ++i) m.Add(99, i);
             for (uint32_t f = 0; f < 20; ++f) m.Add(200 + f, f);
             // Field 99 must keep its place as the first field and read its 60 values in put
             // order, although twenty other fields came in between.
             for (uint32_t i = 0; i < 30; ++i) m.Add(99, 1000 + i);
             return m;
         }},
        {"twenty thousand distinct fields, some given a second value", [] {
             MsgModel m; m.m_uiNameID = 9;
             for (uint32_t i = 0; i < 20000; ++i) m.Add(0x10000u + i * 3, i);
             // Steps of 997 up to 19940 give 21 of the fields a second value, of another kind and
             // far from the first.
             for (uint32_t i = 0; i < 20000; i += 997) m.Add(0x10000u + i * 3, std::string("again"));
             return m;
         }},
        {"nested messages among numbers, in one field and spread", [] {
             MsgModel m; m.m_uiNameID = 10;
             for (uint32_t i = 0; i < 40; ++i) {
                 m.Add(5, i);
                 // The name is also the field, so the nested messages alternate between two fields
                 // with 20 in each, while all 40 numbers share field 5.
                 m.AddNested(Nested(i % 2 == 0 ? 0x600u : 0x601u, i));
             }
             return m;
         }},
        {"past the size where the storage splits", [] {
             MsgModel m; m.m_uiNameID = 11;
             for (uint32_t i = 0; i < 6000; ++i) {
                 // The texts have 20 to 36 units, on average about 28 or 56 bytes, so 6000 of them
                 // bring some 336,000 bytes. The numbers in field 50 lie scattered between them.
                 m.Add(1 + i % 5, Wide(i, 20 + i % 17));
                 if (i % 7 == 0) m.Add(50, i);
             }
             return m;
         }},
    };
}

// Builds each pattern and compares it with the reference encoder, then does the same for random
// models. The fixed seed makes every run use the same sequence, so a failing case can be found
// again by its number.
TEST(MsgStorage, EveryPutPatternReadsBackAndSerialisesAsTheReference) {
    for (const PatternRow& row : PutPatterns()) {
        SCOPED_TRACE(row.pszName);
        const MsgModel model = row.make();
        ScopedMsg h;
        BuildFromModel(model, h.ptr());
        EXPECT_TRUE(SameAsModel(h.get(), model));
    }
    std::mt19937 rng(424242);
    for (int iCase = 0; iCase < 40; ++iCase) {
        SCOPED_TRACE("random " + std::to_string(iCase));
        auto pModel = RandomModel(rng, static_cast<uint32_t>(rng()), 3);
        ScopedMsg h;
        BuildFromModel(*pModel, h.ptr());
        EXPECT_TRUE(SameAsModel(h.get(), *pModel));
    }
}

// Values appended after a load (which sizes the storage exactly) and after a
// duplicate go on growing it, past the split size too.
TEST(MsgStorage, LoadedAndDuplicatedMessagesTakeMorePuts) {
    for (const PatternRow& row : PutPatterns()) {
        SCOPED_TRACE(row.pszName);
        // One model stands for both messages. It gets each further put along with them and must
        // match both at the end.
        MsgModel model = row.make();
        ScopedMsg hBuilt;
        BuildFromModel(model, hBuilt.ptr());
        const std::vector<uint8_t> bytes = SerialisedBytes(hBuilt.get());
        ScopedMsg hLoaded(0), hDup;
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_Load(hLoaded.get(), bytes.data(), static_cast<uint32_t>(bytes.size())));
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_DuplicateDataHandle(hBuilt.get(), hDup.ptr()));
        for (uint32_t i = 0; i < 1500; ++i) { // some 200 KiB more: past the split size again
            const std::u16string text = Wide(i, 64);
            // Some patterns already use one of these fields, such as 7 in the single-field row and
            // 0x70002 in the alternating one, so old fields are extended as well as new ones
            // begun. 64 units are 128 bytes, and 1500 times that is 192,000.
            model.Add(i % 4 == 0 ? 7u : 0x70002u, text);
            for (MsgDataHandle h : {hLoaded.get(), hDup.get()}) {
                ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutWString(h, i % 4 == 0 ? 7u : 0x70002u, text.data(),
                                                           static_cast<uint32_t>(text.size())));
            }
        }
        EXPECT_TRUE(SameAsModel(hLoaded.get(), model));
        EXPECT_TRUE(SameAsModel(hDup.get(), model));
    }
}

TEST(MsgStorage, KindAndFieldCountReportWhatWasPut) {
    std::mt19937 rng(777);
    for (int iCase = 0; iCase < 30; ++iCase) {
        SCOPED_TRACE("case " + std::to_string(iCase));
        auto pModel = RandomModel(rng, 1, 2);
        ScopedMsg h;
        BuildFromModel(*pModel, h.ptr());
        std::vector<uint32_t> fields;
        std::vector<std::pair<uint32_t, uint32_t>> expected; // field, kind, in put order
        for (const auto& put : pModel->m_Puts) {
            if (std::find(fields.begin(), fields.end(), put.first) == fields.end()) fields.push_back(put.first);
            // The alternatives of the variant count from 0 and the kinds from 1, so this holds
            // only while ModelValue lists its types in the order of the kind numbers.
            expected.emplace_back(put.first, static_cast<uint32_t>(put.second.index() + 1));
        }
        // A start value that no field count here comes near, so a call that returned OK without
        // writing would fail the comparison.
        uint32_t uiFields = 0xDEAD;
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetFieldCount(h.get(), &uiFields));
        EXPECT_EQ(fields.size(), uiFields);
        for (uint32_t uiField : fields) {
            // Counts the values of this field alone, as indices are per field. After the loop it
            // is one past the last value, which must be reported as not found and leave the output
            // untouched.
            uint32_t uiIndex = 0;
            for (const auto& e : expected) {
                if (e.first != uiField) continue;
                uint32_t uiKind = 0;
                ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetKindAt(h.get(), uiField, uiIndex, &uiKind));
                EXPECT_EQ(e.second, uiKind) << "field " << uiField << " index " << uiIndex;
                ++uiIndex;
            }
            uint32_t uiKind = 0x5A;
            EXPECT_EQ(ORVA_MSG_E_NOT_FOUND, ORVA_Msg_GetKindAt(h.get(), uiField, uiIndex, &uiKind));
            EXPECT_EQ(0x5Au, uiKind);
        }
    }
    // The kind numbers are those of the header.
    ScopedMsg h(1);
    ORVA_Msg_PutInt32(h.get(), 1, -1);
    ORVA_Msg_PutUInt32(h.get(), 1, 1);
    ORVA_Msg_PutString(h.get(), 1, "a", 1);
    ORVA_Msg_PutWString(h.get(), 1, u"a", 1);
    ORVA_Msg_PutBinary(h.get(), 1, "a", 1);
    // Named 1, so that PutData files it in field 1 behind the five plain values and index 5 is the
    // nested message.
    ScopedMsg hChild(1);
    ORVA_Msg_PutData(h.get(), hChild.get());
    const uint32_t kinds[] = {ORVA_MSG_KIND_INT32, ORVA_MSG_KIND_UINT32, ORVA_MSG_KIND_STRING,
                              ORVA_MSG_KIND_WSTRING, ORVA_MSG_KIND_BINARY, ORVA_MSG_KIND_MESSAGE};
    for (uint32_t i = 0; i < 6; ++i) {
        uint32_t uiKind = 0;
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetKindAt(h.get(), 1, i, &uiKind));
        EXPECT_EQ(kinds[i], uiKind);
    }
    uint32_t uiCount = 0;
    ScopedMsg hEmpty(2);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetFieldCount(hEmpty.get(), &uiCount));
    EXPECT_EQ(0u, uiCount);
    // Refusals.
    uint32_t uiOut = 9;
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_GetKindAt(h.get(), 1, 0, nullptr));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_GetFieldCount(h.get(), nullptr));
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_GetKindAt(MsgDataHandle{}, 1, 0, &uiOut));
    // Adding 1 << 32 leaves the lower 32 bits of the reference as they were, so a lookup that went
    // by those alone would still find the message. The whole reference has to match.
    EXPECT_EQ(ORVA_MSG_E_INVALIDARG, ORVA_Msg_GetFieldCount(MsgDataHandle{h.get().uiTag, 0, h.get().ullRef + (1ull << 32)}, &uiOut));
    EXPECT_EQ(ORVA_MSG_E_NOT_FOUND, ORVA_Msg_GetKindAt(h.get(), 2, 0, &uiOut));
    // None of the refused calls that were given this output may have written to it.
    EXPECT_EQ(9u, uiOut);
}

// A parent of many nested messages, built by PutData or loaded: handing
// nested messages out (in several orders, some, all) changes neither what
// the parent reads nor its bytes, and changes made through them are seen.
TEST(MsgStorage, NestedMessagesReadTheSameKeptAsBytesOrHandedOut) {
    // Being constexpr, it can be read in the lambdas below without a capture.
    constexpr uint32_t kChildren = 3000;
    struct OrderRow {
        const char* pszName;
        std::function<std::vector<uint32_t>()> indices;
    };
    const OrderRow orders[] = {
        {"none", [] { return std::vector<uint32_t>{}; }},
        {"every third", [] {
             std::vector<uint32_t> v;
             for (uint32_t i = 0; i < kChildren; i += 3) v.push_back(i);
             return v;
         }},
        {"all, last first", [] {
             std::vector<uint32_t> v;
             // The test comes before the decrement, so the unsigned index runs from 2999 down to 0
             // and stops without wrapping round.
             for (uint32_t i = kChildren; i-- > 0;) v.push_back(i);
             return v;
         }},
    };
    for (bool bLoaded : {false, true}) {
        for (const OrderRow& order : orders) {
            SCOPED_TRACE(std::string(bLoaded ? "loaded, " : "built, ") + order.pszName);
            MsgModel model;
            model.m_uiNameID = 0x70001;
            // The number takes the first place among the model's puts, so nested message i is put
            // 1 + i. The changes further down rely on that offset.
            model.Add(0x70003, uint32_t{2});
            for (uint32_t i = 0; i < kChildren; ++i) model.AddNested(Nested(0x70002, i));
            ScopedMsg hParent;
            BuildFromModel(model, hParent.ptr());
            if (bLoaded) {
                const std::vector<uint8_t> bytes = SerialisedBytes(hParent.get());
                // Loads the parent from a copy of its own bytes, so that the nested messages now
                // come from Load and no longer from PutData.
                ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_Load(hParent.get(), bytes.data(), static_cast<uint32_t>(bytes.size())));
            }
            const std::vector<uint8_t> before = SerialisedBytes(hParent.get());
            std::vector<MsgDataHandle> handed;
            for (uint32_t i : order.indices()) {
                MsgDataHandle hChild{};
                ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(0, &hChild));
                ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataAt(hParent.get(), 0x70002, i, &hChild));
                handed.push_back(hChild);
            }
            // Checked before any change is made, so a difference here can only come from handing
            // the messages out.
            EXPECT_EQ(before, SerialisedBytes(hParent.get()));
            EXPECT_TRUE(MatchesModel(hParent.get(), model));
            // Changes through every other handed-out message.
            const std::vector<uint32_t> indices = order.indices();
            // Entry k of the handles belongs to entry k of the indices. With the last first, k = 2
            // is nested message 2997 and so put 2998 of the model. Those skipped are handed out
            // but must stay as they were.
            for (size_t k = 0; k < handed.size(); k += 2) {
                ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutString(handed[k], 9, "changed", 7));
                auto& child = std::get<std::shared_ptr<MsgModel>>(model.m_Puts[1 + indices[k]].second);
                child->Add(9, std::string("changed"));
            }
            EXPECT_TRUE(SameAsModel(hParent.get(), model));
            for (MsgDataHandle& hChild : handed) ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_DestroyDataHandle(&hChild));
            // The same check once more without the handles: the changes belong to the parent and
            // must outlast them.
            EXPECT_TRUE(SameAsModel(hParent.get(), model));
        }
    }
}

// One scratch message read into again and again, with nested messages of
// every size, kept as bytes or handed out, and with the scratch in every
// relation to the parent.
TEST(MsgStorage, ReadDataAtIntoOneScratchAgainAndAgain) {
    MsgModel model;
    model.m_uiNameID = 1;
    std::vector<std::shared_ptr<MsgModel>> children;
    for (uint32_t i = 0; i < 12; ++i) {
        auto pChild = std::make_shared<MsgModel>();
        pChild->m_uiNameID = 0x600;
        // The counts run 0, 5, 10, 15, 20, 2, 7 and so on, so the scratch message has to shrink as
        // well as grow between reads.
        const uint32_t uiValues = (i * 5) % 23; // 0 to 22 values: with and without an index
        for (uint32_t v = 0; v < uiValues; ++v) pChild->Add(1 + v % 4, Wide(v, v % 10));
        if (i % 3 == 0) pChild->AddNested(Nested(0x601, i));
        // The list and the model share each child, and its place in the list is also its index in
        // field 0x600.
        children.push_back(pChild);
        model.AddNested(pChild);
    }
    ScopedMsg hParent;
    BuildFromModel(model, hParent.ptr());
    // Some handed out, so both kinds of nested message are read.
    ScopedMsg hLive(0);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataAt(hParent.get(), 0x600, 4, hLive.ptr()));
    ScopedMsg hScratch(0);
    // From the second round on, child 0, which has no plain values, is read over child 11, so
    // anything left behind would be seen.
    for (int iRound = 0; iRound < 3; ++iRound) {
        for (uint32_t i = 0; i < children.size(); ++i) {
            SCOPED_TRACE("round " + std::to_string(iRound) + " child " + std::to_string(i));
            ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ReadDataAt(hParent.get(), 0x600, i, hScratch.ptr()));
            EXPECT_TRUE(SameAsModel(hScratch.get(), *children[i]));
        }
    }
    // The scratch is the parent itself (through a share): it becomes the child.
    {
        ScopedMsg hCopy;
        // Works on a duplicate, because the read replaces the message it reads from and the blocks
        // below still need the parent.
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_DuplicateDataHandle(hParent.get(), hCopy.ptr()));
        ScopedMsg hShare;
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ShareDataHandle(hCopy.get(), hShare.ptr()));
        // Both handles stand for one message, so source and target are the same. The child must be
        // taken in full before its parent's content goes.
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ReadDataAt(hCopy.get(), 0x600, 3, hShare.ptr()));
        EXPECT_TRUE(SameAsModel(hCopy.get(), *children[3]));
    }
    // The scratch is an ancestor of the parent it reads from.
    {
        ScopedMsg hRoot;
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(9, hRoot.ptr()));
        // The parent is named 1, so it is filed in field 1 of the root, where the next lines fetch
        // it.
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(hRoot.get(), hParent.get()));
        ScopedMsg hInner(0);
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataAt(hRoot.get(), 1, 0, hInner.ptr()));
        // Overwriting the root drops the very message that is being read, which lives on through
        // its handle.
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ReadDataAt(hInner.get(), 0x600, 6, hRoot.ptr()));
        EXPECT_TRUE(SameAsModel(hRoot.get(), *children[6]));
    }
    // The scratch has nested messages handed out of its own.
    {
        ScopedMsg hHolder;
        // Child 0 is one of those with a nested message in field 0x601, which the handle below
        // takes out before the holder is overwritten.
        BuildFromModel(*children[0], hHolder.ptr());
        ScopedMsg hHeld(0);
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataAt(hHolder.get(), 0x601, 0, hHeld.ptr()));
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_ReadDataAt(hParent.get(), 0x600, 9, hHolder.ptr()));
        EXPECT_TRUE(SameAsModel(hHolder.get(), *children[9]));
        EXPECT_TRUE(MatchesModel(hHeld.get(), *Nested(0x601, 0))); // lives on by its handle
    }
}

// Lengths asked before any bytes exist, and bytes after every kind of change,
// at every depth.
TEST(MsgStorage, LengthAndBytesFollowChangesAtAnyDepth) {
    MsgModel model;
    model.m_uiNameID = 1;
    // The nested models are held by pointer, so a later change to either is seen when the root
    // model is encoded, just as changes through the handles must be seen in the root message.
    auto pChild = Nested(0x600, 1);
    auto pGrand = Nested(0x601, 2);
    pChild->AddNested(pGrand);
    model.Add(1, uint32_t{1}).AddNested(pChild);
    ScopedMsg h;
    BuildFromModel(model, h.ptr());
    ScopedMsg hChild(0), hGrand(0);
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataAt(h.get(), 0x600, 0, hChild.ptr()));
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataAt(hChild.get(), 0x601, 0, hGrand.ptr()));
    // One change, made to the message and to the model alike. The steps build on each other, so
    // their order matters.
    struct StepRow {
        const char* pszName;
        std::function<void()> change;
    };
    const StepRow steps[] = {
        {"put into the root", [&] {
             // A new field with one character adds 14 bytes: 8 for the field's ID and value count,
             // then kind, length and text with 1 + 4 + 1.
             ORVA_Msg_PutString(h.get(), 2, "r", 1);
             model.Add(2, std::string("r"));
         }},
        {"put into the child", [&] {
             ORVA_Msg_PutWString(hChild.get(), 3, u"cc", 2);
             pChild->Add(3, std::u16string(u"cc"));
         }},
        {"put into the grandchild", [&] {
             // Two levels below the root, so the lengths and cached bytes of both messages above
             // it go out of date.
             ORVA_Msg_PutInt32(hGrand.get(), 4, -4);
             pGrand->Add(4, int32_t{-4});
         }},
        {"a copy put into the child", [&] {
             ScopedMsg hNew(0x602);
             ORVA_Msg_PutUInt32(hNew.get(), 5, 5);
             // This new field adds 30 bytes: 8 for its head, 1 for the kind, 8 for the nested name
             // and field count, and 8 + 5 for the number inside.
             ORVA_Msg_PutData(hChild.get(), hNew.get());
             auto p = std::make_shared<MsgModel>();
             p->m_uiNameID = 0x602;
             p->Add(5, uint32_t{5});
             pChild->AddNested(p);
         }},
        {"the grandchild loaded with other bytes", [&] {
             MsgModel other = *Nested(0x603, 7);
             ScopedMsg hOther;
             BuildFromModel(other, hOther.ptr());
             const std::vector<uint8_t> bytes = SerialisedBytes(hOther.get());
             // Replaces everything the grandchild held, including the -4 put two steps earlier,
             // and must be seen above it as a put is.
             ORVA_Msg_Load(hGrand.get(), bytes.data(), static_cast<uint32_t>(bytes.size()));
             *pGrand = other;
         }},
    };
    for (const StepRow& step : steps) {
        SCOPED_TRACE(step.pszName);
        step.change();
        const std::vector<uint8_t> expected = Encode(model);
        EXPECT_EQ(expected.size(), DataLen(h.get())); // before the bytes are made
        EXPECT_EQ(expected, SerialisedBytes(h.get()));
        EXPECT_EQ(expected.size(), DataLen(h.get())); // from the cache
        // The child's own handle gives it as a message of its own, with header and total, and must
        // follow changes in the grandchild too.
        EXPECT_EQ(Encode(*pChild), SerialisedBytes(hChild.get()));
    }
}

} // namespace
