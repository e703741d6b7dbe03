// TestRecords.h - exact log record assertions for the plug-in's tests.
//
// CcrRecords(capture) gives the records of module "Core Config Repository"
// as (level, source, text) triples, so a test compares the whole sequence
// with one EXPECT_EQ and a failure prints every record.
#ifndef ORVA_TEST_RECORDS_H
#define ORVA_TEST_RECORDS_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "LogRecord.h"

struct Rec {
    uint32_t uiLevel;
    std::u16string wstrSource;
    std::u16string wstrText;
    bool operator==(const Rec& other) const {
        return uiLevel == other.uiLevel && wstrSource == other.wstrSource && wstrText == other.wstrText;
    }
};

// Readable form of UTF-16 test text (non-ASCII as \uXXXX).
inline std::string Printable(const std::u16string& wstr) {
    std::string str;
    for (char16_t wch : wstr) {
        if (wch >= 0x20 && wch < 0x7F) {
            str.push_back(static_cast<char>(wch));
        } else {
            static const char kHex[] = "0123456789abcdef";
            str += "\\u";
            for (int iShift = 12; iShift >= 0; iShift -= 4) str.push_back(kHex[(wch >> iShift) & 0xF]);
        }
    }
    return str;
}

inline void PrintTo(const Rec& rec, std::ostream* os) {
    *os << "{L" << rec.uiLevel << " " << Printable(rec.wstrSource) << " \"" << Printable(rec.wstrText) << "\"}";
}

inline std::vector<Rec> CcrRecords(const LogCapture& capture) {
    std::vector<Rec> vec;
    for (const CapturedLogRecord& record : capture.Records(LOG_MODULE_CCR))
        vec.push_back(Rec{record.uiLevel, record.wstrSource, record.wstrText});
    return vec;
}

// Records of one source only.
inline std::vector<Rec> CcrRecords(const LogCapture& capture, const std::u16string& wstrSource) {
    std::vector<Rec> vec;
    for (const Rec& rec : CcrRecords(capture))
        if (rec.wstrSource == wstrSource) vec.push_back(rec);
    return vec;
}

#endif // ORVA_TEST_RECORDS_H
