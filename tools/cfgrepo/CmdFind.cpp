// CmdFind.cpp - find: the values of a folder whose key or value holds a
// pattern, across every store (system configuration, scan options at every
// level, product statuses, the feature-component mapping, the component
// lists). Read only, like diff; no plug-in is started.
//
// A password-bearing value is never searched and never shown: its key may
// match, and the value then prints as the mask. The exit codes are grep's:
// 0 matches, 1 none, 2 trouble - a usage error (a bad regular expression),
// a folder that is not one, or a store that cannot be read, which is named on
// standard error while the other stores are still searched.
#include <algorithm>
#include <cstdio>
#include <filesystem>
// g++ 12 under -fsanitize=address reads std::function members of its own
// <regex> compiler as maybe uninitialised (a false positive inside
// libstdc++); the warning is kept off for that header alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <system_error>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "FolderValues.h"
#include "ToolStatus.h"
#include "ToolText.h"
#include "WorkFolder.h"

namespace cfgrepo {

namespace {

struct FindOptions {
    std::string strDir;
    std::string strPattern;
    std::string strDomain;
    bool bRegex = false;
    bool bJson = false;
};

std::string FoldAscii(std::string str) {
    for (char& c : str)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return str;
}

// The pattern, case-insensitive: a substring (ASCII case folding; other
// bytes compare as they are), or an ECMAScript regular expression searched
// for anywhere in the text.
class CMatcher {
public:
    // false with strError for a regular expression that does not compile.
    [[nodiscard]] bool Init(const std::string& strPattern, bool bRegex, std::string& strError) {
        m_bRegex = bRegex;
        m_strFolded = FoldAscii(strPattern);
        if (!bRegex) return true;
        try {
            m_Regex.assign(strPattern, std::regex::ECMAScript | std::regex::icase);
        } catch (const std::regex_error& e) {
            strError = e.what();
            return false;
        }
        return true;
    }
    // std::regex_error (the matcher's own limits on a text) passes through:
    // the caller reports it as trouble.
    bool Matches(const std::string& strText) const {
        if (!m_bRegex) return FoldAscii(strText).find(m_strFolded) != std::string::npos;
        return std::regex_search(strText, m_Regex);
    }

private:
    bool m_bRegex = false;
    std::string m_strFolded;
    std::regex m_Regex;
};

struct Match {
    const FolderStore* pStore;
    const FolderValue* pValue;
};

void PrintText(const std::vector<Match>& vecMatches) {
    size_t uiDomain = 0, uiKey = 0;
    for (const Match& m : vecMatches) {
        uiDomain = std::max(uiDomain, m.pStore->pDomain->Name().size());
        uiKey = std::max(uiKey, m.pValue->strKey.size());
    }
    for (const Match& m : vecMatches)
        std::printf("%-*s  %-*s  %s\n", static_cast<int>(uiDomain), m.pStore->pDomain->Name().c_str(),
                    static_cast<int>(uiKey), m.pValue->strKey.c_str(), ShownValue(*m.pValue).c_str());
}

void PrintJson(const std::vector<Match>& vecMatches) {
    nlohmann::json j = nlohmann::json::array();
    for (const Match& m : vecMatches)
        j.push_back({{"domain", m.pStore->pDomain->Name()},
                     {"file", m.pStore->strFile},
                     {"key", m.pValue->strKey},
                     {"value", m.pValue->bSecret ? std::string(kMasked) : m.pValue->strValue},
                     {"masked", m.pValue->bSecret}});
    std::printf("%s\n", j.dump(2).c_str());
}

int RunFind(const FindOptions& opts) {
    const IConfigDomain* pOnly = nullptr;
    if (const int iExit = ChooseDomainFilter(opts.strDomain, pOnly); iExit != kExitOk) return iExit;
    CMatcher matcher;
    std::string strFolder, strError;
    if (!matcher.Init(opts.strPattern, opts.bRegex, strError))
        return UsageError("find: not a valid regular expression: " + strError);
    if (!AbsolutePath(opts.strDir, strFolder, strError)) return UsageError("--dir: " + strError);
    std::error_code ec;
    if (!std::filesystem::is_directory(strFolder, ec)) return UsageError("find: '" + strFolder + "' is not a folder");

    const std::vector<FolderStore> vecStores = ReadFolderValues(strFolder, pOnly);
    bool bTrouble = false;
    std::vector<Match> vecMatches;
    for (const FolderStore& store : vecStores) {
        if (store.eState == EStoreState::Unreadable) {
            (void)UsageError("find: " + strFolder + "/" + store.strFile + ": " + store.strDetail);
            bTrouble = true;
            continue;
        }
        for (const FolderValue& value : store.vecValues) {
            try {
                if (matcher.Matches(value.strKey) || (!value.bSecret && matcher.Matches(value.strValue)))
                    vecMatches.push_back(Match{&store, &value});
            } catch (const std::regex_error& e) {
                return UsageError(std::string("find: the regular expression failed on ") + value.strKey + ": " +
                                  e.what());
            }
        }
    }
    if (opts.bJson)
        PrintJson(vecMatches);
    else
        PrintText(vecMatches);
    if (std::fflush(stdout) != 0) return UsageError("cannot write to standard output");
    if (bTrouble) return kExitUsage;
    return vecMatches.empty() ? kExitFailed : kExitOk;
}

} // namespace

void AddFindCommand(CCommandLine& commandLine, CommandRun& run) {
    auto spOpts = std::make_shared<FindOptions>();
    CCommand find = commandLine.AddCommand(
        "find", "print 'domain  key  value' for every value of a folder's stores whose key or value holds "
                "PATTERN, case-insensitive (password values are never searched and print masked; exit 0 found, "
                "1 none, 2 trouble)");
    find.Option("--dir", spOpts->strDir,
                "the folder: a working folder, an export target or a backup folder; a store file in it that "
                "cannot be read is named on standard error, the others are still searched, and the exit is 2")
        .Required();
    find.Option("PATTERN", spOpts->strPattern, "the text to look for (ASCII letters match either case)").Required();
    find.Flag("--regex", spOpts->bRegex,
              "PATTERN is an ECMAScript regular expression (case-insensitive), searched for in each key and each "
              "value; one that does not compile is a usage error (exit 2)");
    find.Option("--domain", spOpts->strDomain, "search one domain only: sys, scan or feature");
    find.Flag("--json", spOpts->bJson, "print a JSON array of {domain, file, key, value, masked}");
    find.OnParsed([spOpts, &run] { run = [spOpts] { return RunFind(*spOpts); }; });
}

} // namespace cfgrepo
