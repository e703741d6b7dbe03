// Std_Utils_String.h - printf-style formatting into narrow and wide strings.
//
// Format / FormatV replace the out string with the formatted text. The wide
// variant takes a UTF-16 format and writes UTF-16; there is no 16-bit wide
// printf on this platform, so both variants share one formatter that walks the
// format itself and hands numeric directives, one at a time, to the C
// runtime's snprintf.
//
// Each call sizes its buffer first (an upper bound of the output, never short
// of it), allocates it once without throwing, then formats into it. When the
// buffer cannot be had, the level 5 record
//   "Failed to allocate memory in FormatV. Buffer length = " + length (hex)
// is written under "Util COMMON" and the out string is left unchanged.
// Buffers above 0x7FFFFFFF characters are refused the same way (the C
// runtime cannot format more than that either).
//
// Supported directives: %[flags][width][.precision][size]conversion
//   flags      - + 0 blank #
//   width      digits or * (an int argument; negative means "-" and |width|)
//   precision  . followed by digits or * (an int argument; negative: none)
//   size       hh h l ll L q j z t I I32 I64 w F N
//   conversion d i u x X o      integers; the size selects the argument's C
//                               type on this platform (l = long, 64-bit)
//              p                pointer, rendered as this C runtime does
//              e E f F g G a A  double (long double with L)
//              c C s S          characters and strings, see below
//              n                its pointer argument is skipped, nothing is
//                               written through it
//              %                a percent sign
// Characters and strings: "h" selects the narrow form, "l" or "w" the wide
// form; without a prefix the lower-case conversion (c, s) takes the form of
// the variant and the upper-case one (C, S) the other form. Narrow arguments
// are const char* / char (UTF-8), wide ones const char16_t* / char16_t. A null
// string prints "(null)". Precision limits the characters taken from the
// argument, width pads with blanks. Text crossing forms is converted
// (UTF-8 <-> UTF-16); a narrow text that is not UTF-8 is widened byte by byte,
// a wide character that cannot be encoded prints "?".
//
// Anything else after a "%" (an unknown conversion, or the format's end) is
// copied into the output literally and takes no argument, its "*"s included,
// so an unsupported directive never makes the formatter fetch an argument the
// caller did not mean for it.
//
// Thread-safe: no shared state.
#ifndef ORVA_STD_UTILS_STRING_H
#define ORVA_STD_UTILS_STRING_H

#include <cstdarg>
#include <cstddef>
#include <string>

// Replace strOut with the formatted text. Return true on success; false when
// the format is null or the buffer could not be allocated (strOut unchanged).
[[nodiscard]] bool FormatV(std::string& strOut, const char* pszFormat, va_list args);
[[nodiscard]] bool Format(std::string& strOut, const char* pszFormat, ...);
[[nodiscard]] bool FormatV(std::u16string& wstrOut, const char16_t* pwszFormat, va_list args);
[[nodiscard]] bool Format(std::u16string& wstrOut, const char16_t* pwszFormat, ...);

// Length of dArg formatted as "%*.*f" with iWidth and iPrecision + 6, an upper
// bound of the length of the "%f" item with that width and precision (the 6
// covers a precision left at its default and a sign flag's character is added
// by the caller). Formats into a buffer of max(|iWidth|, iPrecision + 318) + 1
// characters; when that buffer cannot be allocated, writes the level 5 record
// "Failed to allocate memory in GetItemLengthF. Buffer length = " + length
// and returns the buffer length.
size_t GetItemLengthF(int iWidth, int iPrecision, double dArg);

#endif // ORVA_STD_UTILS_STRING_H
