// ValueTestTable.h - the table machinery of the value conversion tests: a
// scalar of any of the ten typed getter/setter types, and a row runner.
#ifndef ORVA_VALUE_TEST_TABLE_H
#define ORVA_VALUE_TEST_TABLE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "model/CConfigValue.h"
#include "model/ConfigValueFactory.h"

// The alternative picks the typed getter or setter (slots 2..11 / 13..22).
using Scalar = std::variant<std::u16string, uint64_t, uint32_t, uint16_t, uint8_t, int64_t, int32_t, int16_t, char,
                            bool>;

inline const char* ScalarKind(const Scalar& s) {
    static const char* const s_Names[] = {"WString", "UInt64", "UInt32", "UInt16", "UInt8",
                                          "Int64",   "Int32",  "Int16",  "Int8",   "Bool"};
    return s_Names[s.index()];
}

template <typename V>
int32_t GetScalar(V& value, Scalar& out) {
    return std::visit(
        [&value](auto& x) -> int32_t {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::u16string>) return value.GetWString(x);
            else if constexpr (std::is_same_v<X, uint64_t>) return value.GetUInt64(x);
            else if constexpr (std::is_same_v<X, uint32_t>) return value.GetUInt32(x);
            else if constexpr (std::is_same_v<X, uint16_t>) return value.GetUInt16(x);
            else if constexpr (std::is_same_v<X, uint8_t>) return value.GetUInt8(x);
            else if constexpr (std::is_same_v<X, int64_t>) return value.GetInt64(x);
            else if constexpr (std::is_same_v<X, int32_t>) return value.GetInt32(x);
            else if constexpr (std::is_same_v<X, int16_t>) return value.GetInt16(x);
            else if constexpr (std::is_same_v<X, char>) return value.GetInt8(x);
            else return value.GetBool(x);
        },
        out);
}

template <typename V>
int32_t SetScalar(V& value, const Scalar& in) {
    return std::visit(
        [&value](const auto& x) -> int32_t {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::u16string>) return value.SetWString(x);
            else if constexpr (std::is_same_v<X, uint64_t>) return value.SetUInt64(x);
            else if constexpr (std::is_same_v<X, uint32_t>) return value.SetUInt32(x);
            else if constexpr (std::is_same_v<X, uint16_t>) return value.SetUInt16(x);
            else if constexpr (std::is_same_v<X, uint8_t>) return value.SetUInt8(x);
            else if constexpr (std::is_same_v<X, int64_t>) return value.SetInt64(x);
            else if constexpr (std::is_same_v<X, int32_t>) return value.SetInt32(x);
            else if constexpr (std::is_same_v<X, int16_t>) return value.SetInt16(x);
            else if constexpr (std::is_same_v<X, char>) return value.SetInt8(x);
            else return value.SetBool(x);
        },
        in);
}

enum class Op { Get, Set };

// One conversion: the value is created empty, given `initial` with the
// setter of initial's type (the value's own type, so stored unchanged), then:
//   Get: the getter of arg's type runs on an output preset to arg; on success
//        the output must equal `expected`, on refusal it must still be arg.
//   Set: the setter of arg's type runs with arg; afterwards the value, read in
//        initial's type, must hold `expected` on success and `initial` on
//        refusal.
struct ConversionRow {
    Scalar initial;
    Op op;
    Scalar arg;
    int32_t iCode;
    Scalar expected;
};

inline std::string RowName(const ConversionRow& row) {
    testing::Message m;
    m << (row.op == Op::Get ? "Get" : "Set") << ScalarKind(row.arg) << " on "
      << testing::PrintToString(row.initial) << " arg " << testing::PrintToString(row.arg);
    return m.GetString();
}

inline void RunConversionTable(int32_t iType, const std::vector<ConversionRow>& rows) {
    for (const ConversionRow& row : rows) {
        SCOPED_TRACE(RowName(row));
        ConfigValuePtr spValue = CreateConfigValue(iType);
        ASSERT_TRUE(spValue);
        ASSERT_EQ(SetScalar(*spValue, row.initial), 0x20FF0000);
        if (row.op == Op::Get) {
            Scalar out = row.arg;
            EXPECT_EQ(GetScalar(*spValue, out), row.iCode);
            EXPECT_EQ(out, row.iCode >= 0 ? row.expected : row.arg);
        } else {
            EXPECT_EQ(SetScalar(*spValue, row.arg), row.iCode);
            Scalar held = row.initial;
            EXPECT_EQ(GetScalar(*spValue, held), 0x20FF0000);
            EXPECT_EQ(held, row.iCode >= 0 ? row.expected : row.initial);
        }
        EXPECT_EQ(spValue->GetType(), iType) << "a setter never changes the class";
    }
}

constexpr int32_t kOK = 0x20FF0000;
constexpr int32_t kRefused = static_cast<int32_t>(0xE0FF0007);

#endif // ORVA_VALUE_TEST_TABLE_H
