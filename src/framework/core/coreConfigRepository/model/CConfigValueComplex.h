// CConfigValueComplex.h - complex configuration value (type code 1): a nested
// message carried whole.
//
// Value handle after SetComplex: a message named ID_DATA_CONFIG_VALUE holding
// an unsigned 32-bit element ID_DATA_CONFIG_VALUE = the nested name ID, then a
// copy of the nested message (under its own name ID). Every scalar getter and
// setter refuses. See CConfigValue.h for the invariants every value keeps.
#ifndef ORVA_CCONFIG_VALUE_COMPLEX_H
#define ORVA_CCONFIG_VALUE_COMPLEX_H

#include "model/CConfigValue.h"

class CConfigValueComplex : public CConfigValue {
public:
    // An empty value (never set, nested name ID 0).
    CConfigValueComplex();
    ~CConfigValueComplex() override;

    // Makes `out` designate the nested message (shared with the value, no
    // copy; `out`'s previous content is released). Returns 0x20FF0000; when
    // the value holds no nested message `out` is left as it was.
    [[nodiscard]] int32_t GetComplex(ORVA_DataHandleWrapper& out) override;
    // Stores a copy of in's message. Returns 0x20FF0000, or 0xE0FF0007 (value
    // unchanged) when `in` holds no message or no message can be created.
    [[nodiscard]] int32_t SetComplex(const ORVA_DataHandleWrapper& in) override;

    // Name ID of the nested message; 0 until set.
    uint32_t GetNestedNameID() const { return m_uiNestedNameID; }
    // Used by the decoder after it shared a received value handle.
    void SetNestedNameID(uint32_t uiNameID) { m_uiNestedNameID = uiNameID; }

private:
    uint32_t m_uiNestedNameID = 0;
};

#endif // ORVA_CCONFIG_VALUE_COMPLEX_H
