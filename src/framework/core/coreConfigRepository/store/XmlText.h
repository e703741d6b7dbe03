// XmlText.h - what every store writer needs to know about the text it puts
// into an XML 1.0 file.
//
// A store file must always parse again: a value that no XML 1.0 document can
// hold (not even as a character reference) would make the next load of the
// whole file fail, so the stores refuse it before it reaches a document or a
// writer, and the writers that build their text by hand (the feature files)
// write markup characters as the predefined entities.
#ifndef ORVA_STORE_XML_TEXT_H
#define ORVA_STORE_XML_TEXT_H

#include <string>

// true when every unit of wstrText can stand in an XML 1.0 file and read back
// the same: no NUL, no other C0 control character but tab, line feed and
// carriage return, neither U+FFFE nor U+FFFF. (Unpaired surrogates are the
// converters' business: they fail the conversion to UTF-8.)
[[nodiscard]] bool IsXmlStorableText(const std::u16string& wstrText);

// The same for UTF-8 text (what a parser handed back from a character
// reference such as "&#1;", which pugixml accepts although XML 1.0 does not).
[[nodiscard]] bool IsXmlStorableText(const std::string& strUtf8);

// Appends strUtf8 to strOut with the five markup characters written as the
// predefined entities: & &amp;, < &lt;, > &gt;, " &quot;, ' &apos;. A text
// without them is appended unchanged; a parser turns the entities back, so
// the text reads back the same in element content and in either kind of
// quoted attribute. Throws std::bad_alloc.
void AppendXmlEscaped(std::string& strOut, const std::string& strUtf8);

#endif // ORVA_STORE_XML_TEXT_H
