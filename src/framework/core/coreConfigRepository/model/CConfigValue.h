// CConfigValue.h - the typed payload of one configuration command.
//
// On the wire a value travels as a message of its own (the value handle):
//   - never set: an empty message, name ID 0;
//   - scalar (codes 2..11) after a setter: a message named ID_DATA_CONFIG_VALUE
//     holding one element ID_DATA_CONFIG_VALUE of the type's kind;
//   - complex (code 1) after SetComplex: a message named ID_DATA_CONFIG_VALUE
//     holding an unsigned 32-bit element ID_DATA_CONFIG_VALUE (the nested name
//     ID), then the nested message itself.
// In memory a value keeps that content directly whenever it is one of these
// shapes: nothing (never set), or one element that is a 32-bit number, a wide
// text, or a blob of at most 8 bytes. Only a complex value, and a received
// value whose message has any other shape, holds a message; either way every
// getter reads, and WriteTo writes, exactly what the value handle would hold.
// A batch of a million commands thus carries a million values, not a million
// messages.
//
// Every value answers every typed getter and setter: it converts between its
// own type and the requested one (range checks, text rules of
// ConfigValueText.h) or refuses. Invariants:
//   1. The type code is fixed at construction; a setter of another type
//      converts into the value's own type or refuses, never changes the class.
//   2. A refused operation returns ORVA_E_REFUSED (0xE0FF0007) and leaves the
//      getter's output, or the stored value, exactly as it was.
//   3. A successful setter replaces the whole content.
//   4. No exception leaves an operation.
//   5. m_eHeld == kMessage exactly when m_pData holds the value's own
//      message; otherwise m_pData is empty or a view made by Data(), kept
//      equal to the content by every setter.
//
// Ownership: values are shared through std::shared_ptr (ConfigValuePtr); they
// are never copied. A value has no lock: it belongs to the thread that
// handles the request (one at a time).
#ifndef ORVA_CCONFIG_VALUE_H
#define ORVA_CCONFIG_VALUE_H

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "ORVA_DataHandleWrapper.h"

// Value type codes (the class of a value).
enum ORVA_CFG_VALUE_TYPE : int32_t {
    CFG_VALUE_COMPLEX = 1,
    CFG_VALUE_BOOL = 2,
    CFG_VALUE_INT8 = 3,
    CFG_VALUE_INT16 = 4,
    CFG_VALUE_INT32 = 5,
    CFG_VALUE_INT64 = 6,
    CFG_VALUE_UINT8 = 7,
    CFG_VALUE_UINT16 = 8,
    CFG_VALUE_UINT32 = 9,
    CFG_VALUE_UINT64 = 10,
    CFG_VALUE_WSTR = 11,
};

class CConfigValue : private boost::noncopyable {
public:
    virtual ~CConfigValue();

    // The type code given at construction (1..11).
    [[nodiscard]] virtual int32_t GetType() const;

    // Typed getters: 0x20FF0000 with the output filled, or 0xE0FF0007 with the
    // output untouched. The base refuses them all.
    [[nodiscard]] virtual int32_t GetWString(std::u16string& wstrOut);
    [[nodiscard]] virtual int32_t GetUInt64(uint64_t& ullOut);
    [[nodiscard]] virtual int32_t GetUInt32(uint32_t& uiOut);
    [[nodiscard]] virtual int32_t GetUInt16(uint16_t& usOut);
    [[nodiscard]] virtual int32_t GetUInt8(uint8_t& ucOut);
    [[nodiscard]] virtual int32_t GetInt64(int64_t& llOut);
    [[nodiscard]] virtual int32_t GetInt32(int32_t& iOut);
    [[nodiscard]] virtual int32_t GetInt16(int16_t& sOut);
    [[nodiscard]] virtual int32_t GetInt8(char& cOut);
    [[nodiscard]] virtual int32_t GetBool(bool& bOut);
    [[nodiscard]] virtual int32_t GetComplex(ORVA_DataHandleWrapper& out);

    // Typed setters: 0x20FF0000 with the content replaced, or 0xE0FF0007
    // with the stored value unchanged. The base refuses them all.
    [[nodiscard]] virtual int32_t SetWString(const std::u16string& wstrIn);
    [[nodiscard]] virtual int32_t SetUInt64(const uint64_t& ullIn);
    [[nodiscard]] virtual int32_t SetUInt32(const uint32_t& uiIn);
    [[nodiscard]] virtual int32_t SetUInt16(const uint16_t& usIn);
    [[nodiscard]] virtual int32_t SetUInt8(const uint8_t& ucIn);
    [[nodiscard]] virtual int32_t SetInt64(const int64_t& llIn);
    [[nodiscard]] virtual int32_t SetInt32(const int32_t& iIn);
    [[nodiscard]] virtual int32_t SetInt16(const int16_t& sIn);
    [[nodiscard]] virtual int32_t SetInt8(const char& cIn);
    [[nodiscard]] virtual int32_t SetBool(const bool& bIn);
    [[nodiscard]] virtual int32_t SetComplex(const ORVA_DataHandleWrapper& in);

    // Appends ID_DATA_CONFIG_VALUE_TYPE = the type code, then a copy of the
    // value handle, to the target (a command's handle). Returns 0x20FF0000;
    // the library's results are not examined.
    [[nodiscard]] virtual int32_t WriteTo(ORVA_DataHandleWrapper& target);
    // The same, building the value handle of content held directly in
    // hScratch (a message of the caller's, emptied first; its content
    // afterwards is of no meaning) instead of in a message of its own; an
    // empty hScratch makes one as WriteTo does. For encoders of many values.
    [[nodiscard]] int32_t WriteTo(ORVA_DataHandleWrapper& target, MsgDataHandle hScratch);

    // The value handle, owned by the value. For the codec and for tests: made
    // on first use from a value that holds its content directly, and kept
    // equal to the content from then on. Its m_hData is empty only when no
    // message could be made.
    const ORVA_DataHandleWrapper& Data() const;

    // Makes the value hold hSource's message (one more reference; none when
    // hSource is empty); the previous content is released. Used by the
    // decoder for content it keeps as a message.
    void ShareData(MsgDataHandle hSource);

    // Makes the value hold what a received value message holds: content of
    // one of the shapes above is copied out and hMessage left to the caller
    // (who may reuse it); any other is kept as the value's message, taking
    // over hMessage (emptied). False, value and hMessage unchanged, only when
    // memory is short.
    [[nodiscard]] bool TakeReceived(MsgDataHandle& hMessage);

protected:
    // REQUIRES: iType in 1..11. The value starts never set.
    explicit CConfigValue(int32_t iType);

    // Scalar storage: the value then holds one element ID_DATA_CONFIG_VALUE of
    // that kind (a blob of at most 8 bytes). Returns 0x20FF0000, or
    // 0xE0FF0007 (value unchanged) when memory is short.
    [[nodiscard]] int32_t StoreInt32(int32_t iValue);
    [[nodiscard]] int32_t StoreUInt32(uint32_t uiValue);
    [[nodiscard]] int32_t StoreBinary(const void* pBytes, uint32_t uiByteCount);
    [[nodiscard]] int32_t StoreWString(const std::u16string& wstrValue);

    // Scalar reads of element ID_DATA_CONFIG_VALUE, index 0. A missing or
    // mistyped element reads as zero / the empty text (never set); the two
    // 32-bit kinds read each other's bits.
    [[nodiscard]] int32_t ReadInt32() const;
    uint32_t ReadUInt32() const;
    // Fills exactly uiByteCount bytes: a blob of at most that many bytes is
    // copied to the front, anything else leaves zeroes.
    void ReadBinary(void* pBytes, uint32_t uiByteCount) const;
    // False only when memory is short.
    [[nodiscard]] bool ReadWString(std::u16string& wstrOut) const;

    // Makes hNew (whose reference is taken over; emptied) the value's own
    // message. False (hNew untouched) when memory is short.
    [[nodiscard]] bool AdoptData(MsgDataHandle& hNew);
    // The value's own message, or an empty handle when it holds its content
    // directly.
    MsgDataHandle HeldMessage() const;

private:
    // What the value holds.
    enum class EHeld : uint8_t {
        kNothing,  // never set
        kInt32,    // m_ullBits, low 32 bits
        kUInt32,   // m_ullBits, low 32 bits
        kBinary,   // m_ullBits, first m_uiLength bytes (at most 8)
        kWString,  // m_awcInline (m_uiLength <= kInlineUnits) or m_Heap
        kMessage,  // m_pData
    };
    static constexpr uint8_t kInlineUnits = 8;
    static constexpr uint8_t kOnHeap = 0xFF;

    // Replaces the content by a direct one (for kWString the text, else the
    // bits and, for kBinary, their count). ORVA_E_REFUSED, value unchanged,
    // when memory is short.
    [[nodiscard]] int32_t StoreDirect(EHeld eHeld, uint64_t ullBits, uint8_t uiLength, const char16_t* pwszText,
                                      size_t nTextUnits);
    // A new message holding that direct content; empty when none can be made.
    static MsgDataHandle BuildMessage(EHeld eHeld, uint64_t ullBits, uint8_t uiLength, const char16_t* pwszText,
                                      size_t nTextUnits);
    // Makes hMessage hold exactly that direct content (emptied and renamed
    // first). Returns the library's result; on failure hMessage holds part
    // of it.
    static int32_t FillMessage(MsgDataHandle hMessage, EHeld eHeld, uint64_t ullBits, uint8_t uiLength,
                               const char16_t* pwszText, size_t nTextUnits);
    // The same for the current content (REQUIRES: not kMessage).
    MsgDataHandle MakeMessage() const;
    const char16_t* Text() const noexcept;
    size_t TextLength() const noexcept;
    void ReleaseContent() noexcept;

    const int32_t m_iType; // constant after construction
    EHeld m_eHeld = EHeld::kNothing;
    uint8_t m_uiLength = 0; // blob bytes, or inline text units, or kOnHeap
    union {
        uint64_t m_ullBits;
        char16_t m_awcInline[kInlineUnits];
        struct {
            char16_t* m_pwsz;
            size_t m_nUnits;
        } m_Heap;
    };
    // The value's message (kMessage), or the view Data() made.
    mutable std::unique_ptr<ORVA_DataHandleWrapper> m_pData;
};

using ConfigValuePtr = std::shared_ptr<CConfigValue>;

#endif // ORVA_CCONFIG_VALUE_H
