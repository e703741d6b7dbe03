// ConfigValueText.cpp - rendering and parsing of value texts.
//
// Values hold UTF-16 text while Boost's parser runs on narrow text. Only
// ASCII can ever form a number, so a text holding any unit above 0x7F is
// refused before parsing (it would fail to convert, or fail to parse after
// converting); the remaining texts narrow one unit to one byte, exactly as a
// UTF-8 conversion would give them.
#include "ConfigValueText.h"

#include <boost/lexical_cast.hpp>
#include <boost/lexical_cast/try_lexical_convert.hpp>

#include <new>

namespace orva_model {

namespace {

bool NarrowAscii(const std::u16string& wstrText, std::string& strOut) {
    strOut.clear();
    strOut.reserve(wstrText.size());
    for (char16_t wc : wstrText) {
        if (wc > 0x7F) return false;
        strOut.push_back(static_cast<char>(wc));
    }
    return true;
}

} // namespace

template <typename T>
bool ParseIntegerText(const std::u16string& wstrText, T& out) {
    static_assert(sizeof(T) > 1, "8-bit types are characters to lexical_cast; parse a wider type");
    try {
        std::string strText;
        if (wstrText.empty() || !NarrowAscii(wstrText, strText)) return false;
        T value{};
        if (!boost::conversion::try_lexical_convert(strText, value)) return false;
        out = value;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

template bool ParseIntegerText<short>(const std::u16string&, short&);
template bool ParseIntegerText<int>(const std::u16string&, int&);
template bool ParseIntegerText<int64_t>(const std::u16string&, int64_t&);
template bool ParseIntegerText<unsigned short>(const std::u16string&, unsigned short&);
template bool ParseIntegerText<unsigned int>(const std::u16string&, unsigned int&);
template bool ParseIntegerText<uint64_t>(const std::u16string&, uint64_t&);

bool ParseBoolText(const std::u16string& wstrText, bool& out) {
    const size_t uiLength = wstrText.size();
    if (uiLength == 0) return false;
    const char16_t wcLast = wstrText[uiLength - 1];
    if (wcLast != u'0' && wcLast != u'1') return false;
    size_t uiFirst = 0;
    if (uiLength > 1) {
        if (wstrText[0] == u'+') {
            uiFirst = 1;
        } else if (wstrText[0] == u'-') {
            if (wcLast != u'0') return false;
            uiFirst = 1;
        }
    }
    for (size_t i = uiFirst; i + 1 < uiLength; ++i) {
        if (wstrText[i] != u'0') return false;
    }
    out = wcLast == u'1';
    return true;
}

template <typename T>
bool RenderIntegerText(T value, std::u16string& out) {
    static_assert(sizeof(T) > 1, "8-bit types render as characters");
    try {
        std::string strText;
        if (!boost::conversion::try_lexical_convert(value, strText)) return false;
        out.assign(strText.begin(), strText.end());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

template bool RenderIntegerText<short>(short, std::u16string&);
template bool RenderIntegerText<int>(int, std::u16string&);
template bool RenderIntegerText<int64_t>(int64_t, std::u16string&);
template bool RenderIntegerText<unsigned short>(unsigned short, std::u16string&);
template bool RenderIntegerText<unsigned int>(unsigned int, std::u16string&);
template bool RenderIntegerText<uint64_t>(uint64_t, std::u16string&);

bool RenderCharacterText(unsigned char ucByte, std::u16string& out) {
    try {
        out.assign(1, static_cast<char16_t>(ucByte));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool RenderBoolText(bool bValue, std::u16string& out) {
    try {
        out.assign(1, bValue ? u'1' : u'0');
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace orva_model
