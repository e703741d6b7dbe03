// LogLevelTable.cpp - parsing and lookup of per-module levels (see LogLevelTable.h).
#include "LogLevelTable.h"

#include "OsCodePage.h"

#include <string_view>

namespace {

// The result is a view into the caller's text, not a copy; a text of blanks only gives an empty
// view.
std::string_view Trim(std::string_view sv)
{
    const char* kSpace = " \t";
    const size_t uiFirst = sv.find_first_not_of(kSpace);
    if (uiFirst == std::string_view::npos)
        return {};
    const size_t uiLast = sv.find_last_not_of(kSpace);
    return sv.substr(uiFirst, uiLast - uiFirst + 1);
}

bool ParseLevel(std::string_view sv, uint32_t& uiLevel)
{
    if (sv.empty())
        return false;
    uint64_t ullValue = 0;
    for (char ch : sv) {
        if (ch < '0' || ch > '9')
            return false;
        ullValue = ullValue * 10 + static_cast<uint64_t>(ch - '0');
        // Checked after each digit, so the value is at most 4294967295 before the next
        // multiplication and cannot wrap 64 bits; "4294967296" fails at its last digit.
        if (ullValue > UINT32_MAX)
            return false;
    }
    uiLevel = static_cast<uint32_t>(ullValue);
    return true;
}

bool Utf8ToUtf16(std::string_view sv, std::u16string& wstrOut)
{
    const int iLength = static_cast<int>(sv.size());
    // The first call only measures. The length is passed because the view is not terminated, so no
    // terminator is counted in the result either.
    const int iWide = OsMultiByteToWideChar(CP_UTF8, sv.data(), iLength, nullptr, 0);
    if (iWide <= 0)
        return false;
    wstrOut.assign(static_cast<size_t>(iWide), u'\0');
    return OsMultiByteToWideChar(CP_UTF8, sv.data(), iLength, &wstrOut[0], iWide) == iWide;
}

} // namespace

void CLogLevelTable::Parse(const char* pszLevels)
{
    m_uiDefault = kDefaultLevel;
    m_Entries.clear();
    if (pszLevels == nullptr)
        return;
    std::string_view svRest(pszLevels);
    while (!svRest.empty()) {
        const size_t uiComma = svRest.find(',');
        const std::string_view svEntry = svRest.substr(0, uiComma);
        // Without a further comma the rest becomes empty, which ends the loop after this entry.
        svRest = uiComma == std::string_view::npos ? std::string_view() : svRest.substr(uiComma + 1);

        const size_t uiEquals = svEntry.find('=');
        uint32_t uiLevel = 0;
        if (uiEquals == std::string_view::npos) {
            if (ParseLevel(Trim(svEntry), uiLevel))
                m_uiDefault = uiLevel;
            continue;
        }
        const std::string_view svName = Trim(svEntry.substr(0, uiEquals));
        // The level is parsed before the name is used, so "Core=x" leaves an earlier "Core=3" in
        // force.
        if (!ParseLevel(Trim(svEntry.substr(uiEquals + 1)), uiLevel))
            continue; // also catches a second "="
        if (svName.empty()) {
            m_uiDefault = uiLevel;
            continue;
        }
        std::u16string wstrName;
        if (!Utf8ToUtf16(svName, wstrName))
            continue;
        bool bReplaced = false;
        // Overwriting in place keeps every name unique, which lets Lookup return at its first
        // match.
        for (Entry& entry : m_Entries) {
            if (entry.wstrModule == wstrName) {
                entry.uiLevel = uiLevel;
                bReplaced = true;
            }
        }
        if (!bReplaced)
            m_Entries.push_back(Entry{std::move(wstrName), uiLevel});
    }
}

uint32_t CLogLevelTable::Lookup(const char16_t* pwszModule) const
{
    for (const Entry& entry : m_Entries) {
        // Compared in place: the caller's name is terminated, ours is not
        // read past its size, and a shorter caller name stops at its
        // terminator (which differs from every character of ours).
        const char16_t* pwszName = entry.wstrModule.data();
        const size_t uiSize = entry.wstrModule.size();
        size_t i = 0;
        while (i < uiSize && pwszModule[i] == pwszName[i])
            ++i;
        // Matching all of our characters is not enough: for entry "Core" and caller "CoreX" i
        // reaches 4, but the caller's unit there is X, not the terminator.
        if (i == uiSize && pwszModule[i] == 0)
            return entry.uiLevel;
    }
    return m_uiDefault;
}

// A named entry can keep logging on by itself: "0,Core=5" gives false. So does "Core=0", because
// the default stays 5.
bool CLogLevelTable::AllOff() const
{
    if (m_uiDefault != 0)
        return false;
    for (const Entry& entry : m_Entries) {
        if (entry.uiLevel != 0)
            return false;
    }
    return true;
}
