// ProductDescriptor.h - a product ID read as a component descriptor:
// c20t1l9p2r0o0v6.5 is class 20, type 1, language 9, platform 2, region 0,
// OEM 0, version 6.5.
#ifndef ORVA_PRODUCT_DESCRIPTOR_H
#define ORVA_PRODUCT_DESCRIPTOR_H

#include <cstdint>
#include <string>

struct ORVA_AUIdentifier {
    int32_t iClass = 0;    // key letter c
    int32_t iType = 0;     // t
    std::u16string wstrVersion; // v
    int32_t iLanguage = 0; // l
    int32_t iPlatform = 0; // p
    int32_t iRegion = 0;   // r
    int32_t iOem = 0;      // o

    bool operator==(const ORVA_AUIdentifier& other) const {
        return iClass == other.iClass && iType == other.iType && wstrVersion == other.wstrVersion &&
               iLanguage == other.iLanguage && iPlatform == other.iPlatform && iRegion == other.iRegion &&
               iOem == other.iOem;
    }
};

// Parses wstrProductID into identifier: segments begin at the seven key
// letters (and the text's first character), numbers with _wtoi semantics
// (leading digits, 0 when none, no undefined behaviour on overflow), the
// version through the ANSI code page round trip; a segment of another key is
// skipped, a key that occurs twice overwrites. Fields whose key does not
// occur keep their value. Traced under "Util COMMON" (util_StrConvert).
// Never throws; an allocation failure stops the parse with the fields set so
// far.
void ConvertProductID(const std::u16string& wstrProductID, ORVA_AUIdentifier& identifier);

#endif // ORVA_PRODUCT_DESCRIPTOR_H
