// MappingPlainItems.cpp - the plain pass over a mapping file's bytes (see
// MappingItems.h). It depends on nothing but the C library, so that the
// benchmarks can measure a process doing this reading and nothing else.
//
// The plain pass accepts exactly this, and gives up (leaving the text as it
// was) at the first byte that does not fit:
//   - an optional UTF-8 byte order mark (pugixml drops it);
//   - an optional declaration "<?xml" + whitespace ... "?>" at the very
//     start, of printable ASCII, whose "encoding", when named, is UTF-8
//     (pugixml reads any other named encoding as Latin-1 or refuses it);
//     without parse_declaration pugixml keeps no node of it;
//   - whitespace (tab, LF, CR, space), the root's start tag "<NAME"
//     [whitespace] ">" (an ASCII name, no attributes), then any number of
//     items, then "</NAME" [whitespace] ">" and whitespace to the end;
//   - an item: "<item", whitespace, "id", "=" with optional whitespace
//     around it, a quoted value, optional whitespace, ">", a text, "</item"
//     [whitespace] ">"; whitespace only between the tags (pugixml keeps no
//     node of whitespace-only text without parse_ws_pcdata);
//   - no NUL byte anywhere; in the id value and in a text no "&" (a
//     reference pugixml would decode), no "<" and no CR (parse_eol would
//     turn CR LF into LF): the texts are then exactly the bytes pugixml
//     would give, a text trimmed of leading and trailing whitespace as
//     parse_trim_pcdata trims it (a whitespace-only text is no node: "").
// Such a file is a well-formed document of depth 3 whose root's element
// children are all "item" elements with exactly one attribute, "id", and at
// most one child, a text: the loader's rules select every one of them.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "store/MappingItems.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }

bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

const char kEmptyText[] = "";

// Byte classes for the scan loops: one table load per byte.
enum : unsigned char {
    kSpace = 1,     // tab, LF, CR, space
    kTextStop = 2,  // ends or spoils a text: "<", "&", CR, NUL
    kDoubleStop = 4, // ends or spoils a "..." value: '"', "<", "&", CR, NUL
    kSingleStop = 8, // ends or spoils a '...' value: "'", "<", "&", CR, NUL
};
struct ByteClasses {
    unsigned char aClass[256] = {};
    constexpr ByteClasses() {
        for (unsigned char c : {'\t', '\n', '\r', ' '}) aClass[c] |= kSpace;
        for (unsigned char c : {'<', '&', '\r', '\0'}) aClass[c] |= kTextStop | kDoubleStop | kSingleStop;
        aClass[static_cast<unsigned char>('"')] |= kDoubleStop;
        aClass[static_cast<unsigned char>('\'')] |= kSingleStop;
    }
};
constexpr ByteClasses kClasses;

bool Is(char c, unsigned char uiClass) { return (kClasses.aClass[static_cast<unsigned char>(c)] & uiClass) != 0; }

class PlainScanner {
public:
    PlainScanner(const char* pBegin, size_t uiSize) : m_pBegin(pBegin), m_p(pBegin), m_pEnd(pBegin + uiSize) {}

    // Fills vecItems with the texts' first bytes (not yet ended: the text
    // may not change before the whole file is known to be plain; the
    // empty path is kEmptyText). false at the first byte out of shape.
    bool Scan(std::vector<MappingItemText>& vecItems) {
        if (*m_pEnd != '\0') return false; // not a std::string's buffer
        if (std::memchr(m_pBegin, '\0', static_cast<size_t>(m_pEnd - m_pBegin)) != nullptr) return false;
        static const char kBom[] = "\xEF\xBB\xBF";
        (void)Literal(kBom);
        if (Literal("<?xml") && !Declaration()) return false;
        SkipSpace();
        const char* pRoot = nullptr;
        size_t uiRootLength = 0;
        if (!Literal("<") || !Name(pRoot, uiRootLength)) return false;
        SkipSpace();
        if (!Literal(">")) return false;
        for (;;) {
            SkipSpace();
            if (Literal("</")) {
                const char* pEnd = nullptr;
                size_t uiEndLength = 0;
                if (!Name(pEnd, uiEndLength) || uiEndLength != uiRootLength ||
                    std::memcmp(pEnd, pRoot, uiRootLength) != 0)
                    return false;
                SkipSpace();
                if (!Literal(">")) return false;
                SkipSpace();
                return m_p == m_pEnd;
            }
            MappingItemText item{};
            if (!Item(item)) return false;
            vecItems.push_back(item);
        }
    }

private:
    bool AtEnd() const { return m_p == m_pEnd; }
    // The text ends in a NUL (std::string's), and holds no other: the
    // loops below stop there without a bounds test.
    void SkipSpace() {
        while (Is(*m_p, kSpace)) ++m_p;
    }
    // Consumes the literal when the input continues with it (the length is
    // known here, so the comparison is a few inlined byte tests).
    template <size_t N>
    bool Literal(const char (&szText)[N]) {
        constexpr size_t uiLength = N - 1;
        if (static_cast<size_t>(m_pEnd - m_p) < uiLength) return false;
        for (size_t i = 0; i < uiLength; ++i)
            if (m_p[i] != szText[i]) return false;
        m_p += uiLength;
        return true;
    }
    bool Name(const char*& pName, size_t& uiLength) {
        if (AtEnd() || !IsNameStart(*m_p)) return false;
        pName = m_p;
        while (m_p != m_pEnd && IsNameChar(*m_p)) ++m_p;
        uiLength = static_cast<size_t>(m_p - pName);
        return true;
    }

    // After "<?xml": whitespace, printable ASCII up to "?>", a named
    // encoding only UTF-8.
    bool Declaration() {
        if (AtEnd() || !IsSpace(*m_p)) return false;
        const char* pStart = m_p;
        for (;; ++m_p) {
            if (m_pEnd - m_p < 2) return false;
            if (m_p[0] == '?' && m_p[1] == '>') break;
            const unsigned char c = static_cast<unsigned char>(*m_p);
            if ((c < 0x20 && !IsSpace(*m_p)) || c >= 0x7F || c == '<') return false;
        }
        const std::string strBody(pStart, m_p);
        m_p += 2;
        const size_t uiEncoding = strBody.find("encoding");
        if (uiEncoding == std::string::npos) return true;
        size_t i = uiEncoding + 8;
        while (i < strBody.size() && IsSpace(strBody[i])) ++i;
        if (i >= strBody.size() || strBody[i] != '=') return false;
        ++i;
        while (i < strBody.size() && IsSpace(strBody[i])) ++i;
        if (i >= strBody.size() || (strBody[i] != '"' && strBody[i] != '\'')) return false;
        const char cQuote = strBody[i++];
        const size_t uiClose = strBody.find(cQuote, i);
        if (uiClose == std::string::npos) return false;
        std::string strValue = strBody.substr(i, uiClose - i);
        for (char& c : strValue) c = LowerAscii(c);
        return strValue == "utf-8" && strBody.find("encoding", uiClose) == std::string::npos;
    }

    // One item, from its "<" to the ">" of its end tag.
    bool Item(MappingItemText& item) {
        if (!Literal("<item") || AtEnd() || !IsSpace(*m_p)) return false;
        SkipSpace();
        if (!Literal("id")) return false;
        SkipSpace();
        if (!Literal("=")) return false;
        SkipSpace();
        if (AtEnd() || (*m_p != '"' && *m_p != '\'')) return false;
        const char cQuote = *m_p++;
        const unsigned char uiStop = cQuote == '"' ? kDoubleStop : kSingleStop;
        item.pszID = m_p;
        while (!Is(*m_p, uiStop)) ++m_p;
        if (*m_p != cQuote) return false; // a spoiling byte, or the end
        ++m_p;
        SkipSpace();
        if (!Literal(">")) return false;
        const char* pText = m_p;
        while (!Is(*m_p, kTextStop)) ++m_p;
        if (*m_p != '<' || AtEnd()) return false; // a spoiling byte, or the end
        while (pText != m_p && Is(*pText, kSpace)) ++pText;
        item.pszPath = pText == m_p ? kEmptyText : pText;
        if (!Literal("</item")) return false;
        SkipSpace();
        return Literal(">");
    }

    const char* const m_pBegin;
    const char* m_p;
    const char* const m_pEnd;
};

} // namespace

bool ReadPlainMappingItems(std::string& strText, std::vector<MappingItemText>& vecItems) {
    std::vector<MappingItemText> vecTexts;
    // Items of shipped mappings take 40 bytes and more: a size that rarely
    // needs to grow.
    vecTexts.reserve(strText.size() / 32 + 1);
    if (!PlainScanner(strText.data(), strText.size()).Scan(vecTexts)) return false;
    // The file is plain: each text is ended in place. An id ends at its
    // closing quote (the byte before it is the opening one, and the value
    // holds no other); a path at its end tag's "<", less the blanks before
    // it. Every byte written is one read already and belongs to this item.
    for (MappingItemText& item : vecTexts) {
        char* pID = const_cast<char*>(item.pszID);
        *std::strchr(pID, pID[-1]) = '\0';
        if (item.pszPath == kEmptyText) continue;
        char* pPath = const_cast<char*>(item.pszPath);
        char* pEnd = std::strchr(pPath, '<');
        while (IsSpace(pEnd[-1])) --pEnd;
        *pEnd = '\0';
    }
    vecItems.swap(vecTexts);
    return true;
}

