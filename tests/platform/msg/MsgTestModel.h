// MsgTestModel.h - test support for the message library: an owning handle, a
// plain C++ model of a message (what was put, in order), building a message
// from a model, comparing a message with a model field by field and
// recursively, and the serialised bytes of a handle.
//
// The library has no field enumeration, so equality is checked against the
// model: every modelled field must have exactly the modelled values and kinds,
// nested messages are compared by reading them out, and a few IDs that were
// never put must be empty.
#ifndef ORVA_MSG_TEST_MODEL_H
#define ORVA_MSG_TEST_MODEL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "ORVA_Msg.h"

namespace msgtest {

// Owns one handle; destroys it when filled.
class ScopedMsg {
public:
    // Leaves the handle zeroed, so the destructor makes no library call for it.
    ScopedMsg() = default;
    // Uses EXPECT because the ASSERT macros return from the function and do not compile in a
    // constructor; a failed create is recorded and the test goes on.
    explicit ScopedMsg(uint32_t uiNameID) { EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(uiNameID, &m_h)); }
    ~ScopedMsg() {
        // A zero ullRef marks an empty handle, which must not be passed to the destroy call here.
        if (m_h.ullRef != 0) {
            EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_DestroyDataHandle(&m_h));
        }
    }
    // A copy would destroy the same reference a second time, so ownership stays with one object.
    ScopedMsg(const ScopedMsg&) = delete;
    ScopedMsg& operator=(const ScopedMsg&) = delete;

    MsgDataHandle get() const { return m_h; }
    // For library calls that write the handle. Whatever reference it holds at the end is the one
    // the destructor releases.
    MsgDataHandle* ptr() { return &m_h; }

private:
    MsgDataHandle m_h{};
};

// A type of its own, so that the variant can tell a blob from narrow text although both are held
// in a std::string.
struct ModelBlob {
    std::string m_strBytes;
};
// Declared early because ModelValue names it; a shared_ptr may point to a type that is still
// incomplete, which makes the recursive model possible.
struct MsgModel;
using ModelValue = std::variant<int32_t, uint32_t, std::string, std::u16string, ModelBlob, std::shared_ptr<MsgModel>>;

struct MsgModel {
    uint32_t m_uiNameID = 0;
    // The order matters: the n-th put with a given field ID is expected at index n (from 0) of
    // that field, whatever its kind.
    std::vector<std::pair<uint32_t, ModelValue>> m_Puts; // in put order

    // Builds the value in place (moving a whole variant trips a false
    // -Wmaybe-uninitialized in optimised g++ 12 builds).
    template <typename TValue>
    MsgModel& Add(uint32_t uiFieldID, TValue&& value) {
        // The argument's type picks the variant alternative and so the kind: int32_t{0} is
        // modelled as an int32 and uint32_t{0} as a uint32, and the two go through different put
        // calls.
        m_Puts.emplace_back(std::piecewise_construct, std::forward_as_tuple(uiFieldID),
                            std::forward_as_tuple(std::forward<TValue>(value)));
        return *this;
    }
    // Nested messages live under the field equal to their name ID.
    MsgModel& AddNested(std::shared_ptr<MsgModel> pChild) {
        // The child's name ID must be set before this call. Changing it later would leave the
        // model expecting the child under the old field, while PutModelValue creates it with the
        // new name.
        const uint32_t uiField = pChild->m_uiNameID;
        m_Puts.emplace_back(uiField, std::move(pChild));
        return *this;
    }
};

// Declared ahead because FillFromModel and PutModelValue call each other for nested messages.
inline void PutModelValue(MsgDataHandle h, uint32_t uiField, const ModelValue& value);

// Fills h (an empty message of the model's name) with the model's puts.
inline void FillFromModel(MsgDataHandle h, const MsgModel& model) {
    // A failed ASSERT in PutModelValue returns from that function only, so the remaining puts are
    // still tried.
    for (const auto& put : model.m_Puts) PutModelValue(h, put.first, put.second);
}

// Picks the put call from the alternative held by the variant. It returns void because the ASSERT
// macros need that.
inline void PutModelValue(MsgDataHandle h, uint32_t uiField, const ModelValue& value) {
    if (auto p = std::get_if<int32_t>(&value)) {
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutInt32(h, uiField, *p));
    } else if (auto p = std::get_if<uint32_t>(&value)) {
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutUInt32(h, uiField, *p));
    } else if (auto p = std::get_if<std::string>(&value)) {
        // Passes the length explicitly, so text with zero characters inside goes in whole: "a\0b"
        // is put with length 3.
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutString(h, uiField, p->data(), static_cast<uint32_t>(p->size())));
    } else if (auto p = std::get_if<std::u16string>(&value)) {
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutWString(h, uiField, p->data(), static_cast<uint32_t>(p->size())));
    } else if (auto p = std::get_if<ModelBlob>(&value)) {
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutBinary(h, uiField, p->m_strBytes.data(),
                                                  static_cast<uint32_t>(p->m_strBytes.size())));
    } else {
        // The pointer must not be null. uiField is not used in this branch, since PutData takes no
        // field ID.
        const MsgModel& child = *std::get<std::shared_ptr<MsgModel>>(value);
        // This handle is destroyed at the end of the block, so a later comparison relies on the
        // parent keeping the child's content by itself.
        ScopedMsg hChild(child.m_uiNameID);
        FillFromModel(hChild.get(), child);
        ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_PutData(h, hChild.get()));
    }
}

// Builds a new message from the model into *ph (empty before).
inline void BuildFromModel(const MsgModel& model, MsgDataHandle* ph) {
    // On failure the ASSERT returns before anything is put into an invalid handle. On success the
    // caller owns *ph and has to destroy it.
    ASSERT_EQ(ORVA_MSG_OK, ORVA_Msg_CreateDataHandle(model.m_uiNameID, ph));
    FillFromModel(*ph, model);
}

// Declared ahead because ValueMatches recurses into it. The default path may be given only once,
// so it stands here and not at the definition.
inline ::testing::AssertionResult MatchesModel(MsgDataHandle h, const MsgModel& model, const std::string& strPath = "/");

// Reads one value with the getter of the expected kind and returns the first difference, prefixed
// with strWhere. Since a getter refuses other kinds, a wrong kind shows up as a failed result,
// except between the two 32-bit kinds, which read as each other.
inline ::testing::AssertionResult ValueMatches(MsgDataHandle h, uint32_t uiField, uint32_t uiIndex,
                                               const ModelValue& expected, const std::string& strWhere) {
    auto fail = [&](const std::string& what) {
        return ::testing::AssertionFailure() << strWhere << ": " << what;
    };
    if (auto p = std::get_if<int32_t>(&expected)) {
        int32_t iValue = 0;
        int32_t iRet = ORVA_Msg_GetInt32At(h, uiField, uiIndex, &iValue);
        if (iRet != ORVA_MSG_OK) return fail("GetInt32At result " + std::to_string(iRet));
        if (iValue != *p) return fail("int32 " + std::to_string(iValue) + " != " + std::to_string(*p));
    } else if (auto p = std::get_if<uint32_t>(&expected)) {
        uint32_t uiValue = 0;
        int32_t iRet = ORVA_Msg_GetUInt32At(h, uiField, uiIndex, &uiValue);
        if (iRet != ORVA_MSG_OK) return fail("GetUInt32At result " + std::to_string(iRet));
        if (uiValue != *p) return fail("uint32 " + std::to_string(uiValue) + " != " + std::to_string(*p));
    } else if (auto p = std::get_if<std::string>(&expected)) {
        uint32_t uiLength = 0;
        // A null buffer of size 0 only asks for the length, which then sizes the buffer for the
        // real read.
        if (ORVA_Msg_GetStringAt(h, uiField, uiIndex, nullptr, 0, &uiLength) != ORVA_MSG_OK) return fail("no text");
        // One extra character takes the terminator. The 0x7F filling makes a missing terminator
        // visible: for "abc" the buffer has 4 characters and strText[3] must have turned into
        // zero.
        std::string strText(uiLength + 1, '\x7F');
        if (ORVA_Msg_GetStringAt(h, uiField, uiIndex, &strText[0], uiLength + 1, &uiLength) != ORVA_MSG_OK)
            return fail("text read");
        if (strText[uiLength] != '\0') return fail("no terminator");
        // Drops the terminator, so that the comparison covers exactly the text, including zeros
        // inside it.
        strText.resize(uiLength);
        if (strText != *p) return fail("text \"" + strText + "\" != \"" + *p + "\"");
    } else if (auto p = std::get_if<std::u16string>(&expected)) {
        uint32_t uiLength = 0;
        if (ORVA_Msg_GetWStringAt(h, uiField, uiIndex, nullptr, 0, &uiLength) != ORVA_MSG_OK)
            return fail("no wide text");
        // Same scheme as for narrow text, counted in char16_t units and not in bytes.
        std::u16string text(uiLength + 1, u'\x7F');
        if (ORVA_Msg_GetWStringAt(h, uiField, uiIndex, &text[0], uiLength + 1, &uiLength) != ORVA_MSG_OK)
            return fail("wide text read");
        if (text[uiLength] != u'\0') return fail("no wide terminator");
        text.resize(uiLength);
        if (text != *p) return fail("wide text differs (length " + std::to_string(uiLength) + ")");
    } else if (auto p = std::get_if<ModelBlob>(&expected)) {
        uint32_t uiCount = 0;
        if (ORVA_Msg_GetBinaryAt(h, uiField, uiIndex, nullptr, 0, &uiCount) != ORVA_MSG_OK) return fail("no blob");
        std::string strBytes(uiCount, '\0');
        // Blobs have no terminator, so the buffer is exactly uiCount bytes. An empty blob passes
        // null with size 0, which is the same call as the length query.
        if (ORVA_Msg_GetBinaryAt(h, uiField, uiIndex, uiCount == 0 ? nullptr : &strBytes[0], uiCount, &uiCount) !=
            ORVA_MSG_OK)
            return fail("blob read");
        if (strBytes != p->m_strBytes) return fail("blob differs");
    } else {
        const MsgModel& child = *std::get<std::shared_ptr<MsgModel>>(expected);
        // Starts as a created message with name ID 0 that ReadDataAt fills; the name is then
        // checked by MatchesModel.
        ScopedMsg hChild(0);
        int32_t iRet = ORVA_Msg_ReadDataAt(h, uiField, uiIndex, hChild.ptr());
        if (iRet != ORVA_MSG_OK) return fail("ReadDataAt result " + std::to_string(iRet));
        // The path grows with the nesting: a wrong value in field 1 of a child in field 6 is
        // reported as "/field 6[0]/field 1[0]".
        return MatchesModel(hChild.get(), child, strWhere + "/");
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult MatchesModel(MsgDataHandle h, const MsgModel& model, const std::string& strPath) {
    uint32_t uiNameID = 0;
    if (ORVA_Msg_GetNameID(h, &uiNameID) != ORVA_MSG_OK) return ::testing::AssertionFailure() << strPath << ": bad handle";
    if (uiNameID != model.m_uiNameID)
        return ::testing::AssertionFailure() << strPath << ": name " << uiNameID << " != " << model.m_uiNameID;
    // Groups the puts by field and keeps their order. Puts 1:-5, 2:0, 1:8 become field 1 with {-5,
    // 8} and field 2 with {0}. The pointers refer into model.m_Puts, which must not change
    // meanwhile.
    std::map<uint32_t, std::vector<const ModelValue*>> byField;
    for (const auto& put : model.m_Puts) byField[put.first].push_back(&put.second);
    for (const auto& entry : byField) {
        uint32_t uiCount = 0;
        // The result is not checked, but each group has at least one value, so a count left at 0
        // fails the comparison below.
        ORVA_Msg_GetSizeOf(h, entry.first, &uiCount);
        if (uiCount != entry.second.size())
            return ::testing::AssertionFailure() << strPath << "field " << entry.first << ": " << uiCount
                                                 << " values, expected " << entry.second.size();
        for (uint32_t i = 0; i < uiCount; ++i) {
            auto result = ValueMatches(h, entry.first, i, *entry.second[i],
                                       strPath + "field " + std::to_string(entry.first) + "[" + std::to_string(i) + "]");
            if (!result) return result;
        }
        // Index uiCount is one past the last value. The pattern also reveals a getter that reports
        // NOT_FOUND but still writes its output.
        uint32_t uiDummy = 0x5A5A5A5Au;
        if (ORVA_Msg_GetUInt32At(h, entry.first, uiCount, &uiDummy) != ORVA_MSG_E_NOT_FOUND || uiDummy != 0x5A5A5A5Au)
            return ::testing::AssertionFailure() << strPath << "field " << entry.first << " has a value past its end";
    }
    // IDs never put stay empty (catches values filed under the wrong field).
    for (uint32_t uiProbe : {0xFFFFFFF0u, 0xFFFFFFF1u}) {
        // A model that uses a probe ID itself has had that field checked above.
        if (byField.count(uiProbe) != 0) continue;
        uint32_t uiCount = 0;
        ORVA_Msg_GetSizeOf(h, uiProbe, &uiCount);
        if (uiCount != 0) return ::testing::AssertionFailure() << strPath << "unexpected field " << uiProbe;
    }
    return ::testing::AssertionSuccess();
}

// Copies the bytes, so the result stays valid after the message is changed or destroyed. EXPECT is
// used because ASSERT cannot return from a function with a result.
inline std::vector<uint8_t> SerialisedBytes(MsgDataHandle h) {
    const void* pStart = nullptr;
    uint32_t uiLength = 0;
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetStartAddress(h, &pStart));
    EXPECT_EQ(ORVA_MSG_OK, ORVA_Msg_GetDataLen(h, &uiLength));
    if (pStart == nullptr) return {};
    const uint8_t* p = static_cast<const uint8_t*>(pStart);
    return std::vector<uint8_t>(p, p + uiLength);
}

// A deterministic pseudo-random model: every kind, repeated fields, mixed
// kinds in one field, nesting up to uiDepth levels below the root.
inline std::shared_ptr<MsgModel> RandomModel(std::mt19937& rng, uint32_t uiNameID, uint32_t uiDepth) {
    // The model depends on the order of the draws from rng, so adding or moving a draw changes the
    // models that a given seed produces.
    auto pModel = std::make_shared<MsgModel>();
    pModel->m_uiNameID = uiNameID;
    // At depth 0 the upper bound 4 leaves out the nested kind, which ends the recursion.
    std::uniform_int_distribution<int> kindDist(0, uiDepth == 0 ? 4 : 5);
    // Up to 14 puts over only 12 field IDs make repeated fields and mixed kinds common.
    std::uniform_int_distribution<uint32_t> fieldDist(1, 12);
    std::uniform_int_distribution<int> lenDist(0, 24);
    const int nPuts = std::uniform_int_distribution<int>(0, 14)(rng);
    for (int i = 0; i < nPuts; ++i) {
        const uint32_t uiField = fieldDist(rng);
        switch (kindDist(rng)) {
        case 0: pModel->Add(uiField, static_cast<int32_t>(rng())); break;
        case 1: pModel->Add(uiField, static_cast<uint32_t>(rng())); break;
        case 2: {
            std::string s(lenDist(rng), '\0');
            // Any byte may occur, zero included, so the text need not be valid in any encoding.
            for (char& c : s) c = static_cast<char>(rng());
            pModel->Add(uiField, s);
            break;
        }
        case 3: {
            std::u16string s(lenDist(rng), u'\0');
            // Can produce zeros and unpaired surrogates as well.
            for (char16_t& c : s) c = static_cast<char16_t>(rng());
            pModel->Add(uiField, s);
            break;
        }
        case 4: {
            std::string s(lenDist(rng), '\0');
            for (char& c : s) c = static_cast<char>(rng());
            pModel->Add(uiField, ModelBlob{s});
            break;
        }
        // uiField is drawn but not used here: the child goes under its own name ID, drawn from the
        // same 1 to 12 and so able to share a field with plain values. uiDepth - 1 cannot wrap, as
        // this case is reached only with uiDepth above 0.
        default: pModel->AddNested(RandomModel(rng, fieldDist(rng), uiDepth - 1)); break;
        }
    }
    return pModel;
}

} // namespace msgtest

#endif // ORVA_MSG_TEST_MODEL_H
