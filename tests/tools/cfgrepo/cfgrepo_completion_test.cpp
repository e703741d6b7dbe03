// Shell completion: the bash script (completion/cfgrepo.bash) run in bash
// with COMP_WORDS / COMP_CWORD set as bash sets them, its replies checked
// against the tool's --help and against fixture folders; and the hidden
// helper it asks for a folder's words, `cfgrepo __complete`, run directly.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FeatureFixture.h"
#include "ScanFixture.h"
#include "TestWorkDir.h"
#include "ToolRunner.h"

namespace {

namespace fs = std::filesystem;

using Words = std::vector<std::string>;
using WordSet = std::set<std::string>;

// The script lies in the source tree; this file's path leads there (the
// build gives the compiler absolute source paths).
fs::path ScriptPath() {
    // The parent path is tests/tools/cfgrepo, so three steps up reach the root of the source tree,
    // and the rest leads down to the script. lexically_normal removes the `..` parts from the text
    // alone, without looking at the disk.
    return (fs::path(__FILE__).parent_path() / ".." / ".." / ".." / "tools" / "cfgrepo" / "completion" /
            "cfgrepo.bash")
        .lexically_normal();
}

// Inside single quotes the shell changes nothing, so only a single quote needs care: it closes the
// string, adds an escaped quote and opens a new one, turning it's into 'it'\''s'. Backslashes in
// test words therefore reach bash exactly as given, and an empty word stays a word, ''.
std::string ShellQuoted(const std::string& str) {
    std::string strQuoted = "'";
    for (char c : str) strQuoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return strQuoted + "'";
}

// A closing line break adds no extra entry, but empty lines in between are kept. The argument
// table test depends on that, because an empty line there stands for an unset slot.
std::vector<std::string> Lines(const std::string& strText) {
    std::vector<std::string> vecLines;
    std::istringstream in(strText);
    for (std::string strLine; std::getline(in, strLine);) vecLines.push_back(strLine);
    return vecLines;
}

// Runs strBody in a bash that has sourced the script (no rc files), in
// folder cwd; its standard output.
std::string RunBash(const fs::path& cwd, const std::string& strBody) {
    // The script file lies in cwd while bash runs, so it is visible to completions of names in
    // that folder until it is removed below.
    const fs::path script = cwd / "completion-case.sh";
    {
        // The inner block closes the stream, which flushes the script to disk before bash opens
        // it.
        std::ofstream out(script);
        // If sourcing fails, bash stops before strBody and prints none of its output. The exit
        // status is not looked at here; callers notice through the number of lines or replies they
        // get back.
        out << "source " << ShellQuoted(ScriptPath().string()) << " || exit 99\n" << strBody;
    }
    // popen hands this to a shell, so both paths are quoted. Because of `&&`, bash does not start
    // when the folder cannot be entered.
    const std::string strCommand =
        "cd " + ShellQuoted(cwd.string()) + " && bash --norc --noprofile " + ShellQuoted(script.string());
    // Only standard output comes through the pipe; messages bash writes to standard error appear
    // in the test's own.
    FILE* pPipe = ::popen(strCommand.c_str(), "r");
    if (pPipe == nullptr) return std::string();
    std::string strOut;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof(buf), pPipe)) > 0;) strOut.append(buf, n);
    ::pclose(pPipe);
    // pclose has waited for bash to end, so the script is no longer being read. Removing it leaves
    // the folder with what the test put there.
    fs::remove(script);
    return strOut;
}

// Completes each line (the words after "cfgrepo"; the last one is the word
// under the cursor) in one bash, and gives each line's COMPREPLY.
std::vector<Words> Complete(const fs::path& cwd, const std::vector<Words>& vecLines) {
    // Plays bash's part for one line: all arguments become COMP_WORDS and the last is the word
    // under the cursor, so `_case cfgrepo get --` has three words and COMP_CWORD 2. COMPREPLY is
    // emptied first, or a line with no answer would show the previous one's. The end mark is
    // printed even for an empty reply, which keeps replies and lines in step.
    std::string strBody =
        "_case() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(( $# - 1 )); COMPREPLY=(); _cfgrepo;\n"
        "  local w; for w in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$w\"; done; echo '@@end'; }\n";
    for (const Words& line : vecLines) {
        // Word 0 is the command word, as in bash; here it is the full path of the built tool.
        strBody += "_case " + ShellQuoted(CFGREPO_PATH);
        for (const std::string& strWord : line) strBody += " " + ShellQuoted(strWord);
        strBody += "\n";
    }
    // One reply is open from the start and each end mark opens the next, so two lines leave three
    // entries, the last of them empty.
    std::vector<Words> vecReplies(1);
    for (const std::string& strLine : Lines(RunBash(cwd, strBody))) {
        if (strLine == "@@end") vecReplies.emplace_back();
        else vecReplies.back().push_back(strLine);
    }
    vecReplies.pop_back();  // after the last end mark
    EXPECT_EQ(vecReplies.size(), vecLines.size()) << "the script did not answer every line";
    // The count check above does not stop the test, so the list is brought to the expected length
    // and callers can index a reply for each line they asked about, even after a failure.
    vecReplies.resize(vecLines.size());
    return vecReplies;
}

// Drops order and duplicates. Tests that compare through it check which words are offered; those
// that compare Words directly also pin the order.
WordSet SetOf(const Words& words) { return WordSet(words.begin(), words.end()); }

std::string Joined(const Words& words) {
    std::string str;
    for (const std::string& s : words) str += (str.empty() ? "" : " ") + s;
    return str;
}

// ---- what --help says (read independently of the script) ----

std::vector<std::string> HelpSection(const std::string& strHelp, const std::string& strTitle) {
    // Collects the lines below the one that starts with strTitle, up to the first empty line. A
    // title that is not found gives an empty section and no error, so callers check for a minimum
    // count where an empty result would make a test pass unnoticed.
    std::vector<std::string> vecSection;
    bool bIn = false;
    for (const std::string& strLine : Lines(strHelp)) {
        if (strLine.rfind(strTitle, 0) == 0) {
            bIn = true;
            continue;
        }
        if (bIn && strLine.empty()) break;
        if (bIn) vecSection.push_back(strLine);
    }
    return vecSection;
}

// Entry lines of a help section (indented by two spaces), whole.
std::vector<std::string> EntryLines(const std::vector<std::string>& vecSection) {
    // The third character must not be a space, so deeper indented continuation lines are left out
    // and an entry holds only the first line of its help text. The size test comes first because
    // it guards that character.
    std::vector<std::string> vecEntries;
    for (const std::string& strLine : vecSection)
        if (strLine.size() > 2 && strLine.compare(0, 2, "  ") == 0 && strLine[2] != ' ') vecEntries.push_back(strLine);
    return vecEntries;
}

// For `  get   Print` the next space is at 5, so three characters from 2 give `get`. Without a
// later space the rest of the line is taken. The entry must have the two-space indent that
// EntryLines has checked.
std::string FirstWord(const std::string& strEntry) { return strEntry.substr(2, strEntry.find(' ', 2) - 2); }

// One command's help in the form the tests compare with the script. An option with several names
// appears once under each name, all with the same entry line.
struct CommandHelp {
    std::map<std::string, std::string> mapOptions;  // name -> its entry line
    std::vector<std::string> vecPositionals;        // entry lines in order
};

// A failing run is reported but not fatal here; the parts that could not be read stay empty and
// the comparisons that use them fail in turn.
CommandHelp ReadCommandHelp(const std::string& strCommand) {
    CommandHelp help;
    ToolResult r = RunTool({strCommand, "--help"});
    EXPECT_EQ(r.iExit, 0) << strCommand << ": " << r.strErr;
    for (const std::string& strEntry : EntryLines(HelpSection(r.strOut, "Options:"))) {
        // The names of an option stand together without spaces, as in `-h,--help`, so the first
        // word is split at commas and gives two keys, `-h` and `--help`.
        std::istringstream names(FirstWord(strEntry));
        for (std::string strName; std::getline(names, strName, ',');) help.mapOptions[strName] = strEntry;
    }
    // The order matters: entry i is compared with the script's slot for argument i.
    help.vecPositionals = EntryLines(HelpSection(r.strOut, "Positionals:"));
    return help;
}

// Short names such as -h are left out because they begin with one dash only, which matches what
// the script offers after `--`.
WordSet LongOptions(const CommandHelp& help) {
    WordSet set;
    for (const auto& option : help.mapOptions)
        if (option.first.rfind("--", 0) == 0) set.insert(option.first);
    return set;
}

// Takes the command list from the tool itself, so the tests follow commands being added or renamed
// without a second list to maintain. GoogleTest builds a new object for each test, so every test
// has its own folder and starts with an empty help cache.
class CfgrepoCompletionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so a missing script is reported once and
        // clearly instead of as a row of empty replies.
        ASSERT_TRUE(fs::exists(ScriptPath())) << ScriptPath();
        ToolResult top = RunTool({"--help"});
        ASSERT_EQ(top.iExit, 0) << top.strErr;
        for (const std::string& strEntry : EntryLines(HelpSection(top.strOut, "Subcommands:")))
            m_vecCommands.push_back(FirstWord(strEntry));
        // A lower bound, not an exact count. If the help changed its layout and no entry was
        // recognised, the loops over m_vecCommands would run zero times and pass.
        ASSERT_GE(m_vecCommands.size(), 20u) << top.strOut;
    }

    // The help of a command, read on first use (each costs a run of the
    // tool, and most tests need a few).
    const CommandHelp& Help(const std::string& strCommand) {
        auto it = m_mapHelp.find(strCommand);
        // The returned reference stays valid while other commands are read, because std::map does
        // not move its elements on insertion.
        if (it == m_mapHelp.end()) it = m_mapHelp.emplace(strCommand, ReadCommandHelp(strCommand)).first;
        return it->second;
    }

    TestWorkDir m_Dir;
    std::vector<std::string> m_vecCommands;

private:
    std::map<std::string, CommandHelp> m_mapHelp;
};

TEST_F(CfgrepoCompletionTest, CommandsAreThoseOfTheHelpAndNoHiddenOne) {
    // The five lines are answered by one bash. An empty word means the cursor stands after a space
    // with nothing typed; in the fourth line a flag precedes the command name and must not be
    // taken for it.
    const std::vector<Words> vecReplies = Complete(m_Dir.Path(), {{""}, {"pro"}, {"_"}, {"-v", "wat"}, {"--"}});
    // The drift check: exactly the commands --help lists, whatever they are.
    EXPECT_EQ(SetOf(vecReplies[0]), SetOf(m_vecCommands));
    EXPECT_EQ(SetOf(vecReplies[1]), (WordSet{"product-class", "product-status", "products"}));
    EXPECT_TRUE(vecReplies[2].empty()) << Joined(vecReplies[2]);  // __complete stays hidden
    EXPECT_EQ(vecReplies[3], Words{"watch"});
    EXPECT_EQ(SetOf(vecReplies[4]), (WordSet{"--help", "--version", "--verbose"}));
}

TEST_F(CfgrepoCompletionTest, EveryCommandCompletesTheLongOptionsOfItsHelp) {
    std::vector<Words> vecLines;
    // The bare `--` under the cursor asks for the long options alone.
    for (const std::string& strCommand : m_vecCommands) vecLines.push_back({strCommand, "--"});
    const std::vector<Words> vecReplies = Complete(m_Dir.Path(), vecLines);
    for (size_t i = 0; i < m_vecCommands.size(); ++i) {
        SCOPED_TRACE(m_vecCommands[i]);
        // Set equality works in both directions: it fails for an option the script has missed and
        // for one it offers that the help does not list.
        EXPECT_EQ(SetOf(vecReplies[i]), LongOptions(Help(m_vecCommands[i])));
    }
}

TEST_F(CfgrepoCompletionTest, OptionsGivenAreNotOfferedAgainUnlessRepeatable) {
    // In the first line --dir, --manager and --json are already used, and `--` asks what may still
    // follow. The second asks with a single dash, which brings in the short names too; the third
    // asks with a partly typed name.
    const std::vector<Words> vecReplies =
        Complete(m_Dir.Path(), {{"export", "--dir", "d", "--manager", "1", "--json", "t", "--"},
                                {"decrypt", "f", "-"},
                                {"get", "--dir", "d", "--js"}});
    // Only chosen names are counted in this reply, so export can gain other options without
    // breaking the test.
    const WordSet offered = SetOf(vecReplies[0]);
    EXPECT_EQ(offered.count("--dir"), 0u);
    EXPECT_EQ(offered.count("--json"), 0u);
    EXPECT_EQ(offered.count("--manager"), 1u);  // "UINT ..." in the help: repeatable
    EXPECT_EQ(offered.count("--scope"), 1u);
    EXPECT_EQ(SetOf(vecReplies[1]), (WordSet{"-h", "--help", "-o", "--output"}));
    EXPECT_EQ(vecReplies[2], Words{"--json"});
}

TEST_F(CfgrepoCompletionTest, TypeValuesAreThoseTheHelpLists) {
    // "--type TEXT  value type: wstr (default), bool, ..., complex; ..."
    const std::string strLine = Help("get").mapOptions.at("--type");
    const size_t uiAt = strLine.find("value type: ");
    ASSERT_NE(uiAt, std::string::npos) << strLine;
    // The list starts 12 characters after uiAt, the length of the marker text, and ends before the
    // semicolon. `wstr (default), bool; more` is thus cut to `wstr (default), bool`.
    Words types;
    std::istringstream list(strLine.substr(uiAt + 12, strLine.find(';', uiAt) - uiAt - 12));
    for (std::string strType; std::getline(list, strType, ',');) {
        // Pieces after the first begin with the space that followed the comma, so that is removed
        // first. Cutting at the next space then reduces `wstr (default)` to `wstr`; in the other
        // order ` bool` would become empty.
        strType = strType.substr(strType.find_first_not_of(' '));
        types.push_back(strType.substr(0, strType.find(' ')));
    }
    // Makes sure the parsing found a real list before the script's reply is compared with it.
    ASSERT_GE(types.size(), 10u);
    const std::vector<Words> vecReplies = Complete(
        m_Dir.Path(), {{"get", "--type", ""}, {"set", "--type", "ui"}, {"batch", "--type=in"}, {"add", "--type", "=", "b"}});
    // Compared as Words, so the script must offer the types in the order of the help.
    EXPECT_EQ(vecReplies[0], types);
    EXPECT_EQ(vecReplies[1], (Words{"uint8", "uint16", "uint32", "uint64"}));
    // "--type=in" is one word where COMP_WORDBREAKS lacks "="; bash's
    // default splits it into "--type" "=" "in".
    EXPECT_EQ(vecReplies[2], (Words{"--type=int8", "--type=int16", "--type=int32", "--type=int64"}));
    EXPECT_EQ(vecReplies[3], Words{"bool"});
}

TEST_F(CfgrepoCompletionTest, FixedValuesAreNamedByEachOptionsHelp) {
    // Every option with fixed values, for every command that has it: each
    // value offered is a word of that option's help line (a renamed value
    // fails here), and --domain offers only the domains the command names.
    const Words kOptions = {"--level", "--scope", "--mode", "--domain"};
    std::vector<Words> vecLines;
    std::vector<std::pair<std::string, std::string>> vecAsked;
    for (const std::string& strCommand : m_vecCommands)
        for (const std::string& strOption : kOptions)
            if (Help(strCommand).mapOptions.count(strOption) != 0) {
                // Both vectors grow together, so reply i belongs to the command and option in
                // vecAsked[i].
                vecLines.push_back({strCommand, strOption, ""});
                vecAsked.emplace_back(strCommand, strOption);
            }
    // Guards against passing on nothing: if no option were recognised, the loop below would have
    // no case to check.
    ASSERT_GE(vecLines.size(), 8u);
    const std::vector<Words> vecReplies = Complete(m_Dir.Path(), vecLines);
    for (size_t i = 0; i < vecAsked.size(); ++i) {
        SCOPED_TRACE(vecAsked[i].first + " " + vecAsked[i].second);
        EXPECT_GE(vecReplies[i].size(), 2u);
        // A copy, because the next step overwrites its punctuation and the cached help must stay
        // intact.
        std::string strHelp = Help(vecAsked[i].first).mapOptions.at(vecAsked[i].second);
        // With punctuation turned into spaces, and a space added at both ends below, a search for
        // ` scan ` finds the word in `sys, scan)` but not inside `scanner`. The cast is needed
        // because isalnum is undefined for negative char values.
        for (char& c : strHelp)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = ' ';
        for (const std::string& strValue : vecReplies[i])
            EXPECT_NE((" " + strHelp + " ").find(" " + strValue + " "), std::string::npos) << strValue;
    }
    // These replies are exact: both domains in order when nothing is typed, and only the value
    // starting with `p` for a level.
    const std::vector<Words> vecDomain = Complete(m_Dir.Path(), {{"get", "--domain", ""}, {"rm", "--level", "p"}});
    EXPECT_EQ(vecDomain[0], (Words{"sys", "scan"}));
    EXPECT_EQ(vecDomain[1], Words{"product"});
}

TEST_F(CfgrepoCompletionTest, ArgumentTableAgreesWithThePositionalsOfTheHelp) {
    // The script's table of arguments against each command's Positionals:
    // a KEY is a key, FILE / IN a file, TARGET / SOURCE and diff's A / B a
    // folder; a fixed word list names words of the argument's help; no
    // command gets more arguments than it has.
    const std::map<std::string, std::string> kKindOfName = {{"KEY", "key"},    {"FILE", "file"},  {"IN", "file"},
                                                            {"TARGET", "dir"}, {"SOURCE", "dir"}, {"A", "dir"},
                                                            {"B", "dir"}};
    // Asks the script for slots 0 to 3 of each command, in the form `get:0`. An unset slot still
    // prints an empty line, so positions in the output stay fixed.
    std::string strBody;
    for (const std::string& strCommand : m_vecCommands)
        for (int i = 0; i < 4; ++i)
            strBody += "printf '%s\\n' \"${_cfgrepo_argument_of[" + strCommand + ":" + std::to_string(i) + "]}\"\n";
    const std::vector<std::string> vecKinds = Lines(RunBash(m_Dir.Path(), strBody));
    // Fatal, because the loops below index the lines by position; a script that failed to load
    // would leave them short.
    ASSERT_EQ(vecKinds.size(), m_vecCommands.size() * 4);
    for (size_t c = 0; c < m_vecCommands.size(); ++c) {
        const std::vector<std::string>& vecPositionals = Help(m_vecCommands[c]).vecPositionals;
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(m_vecCommands[c] + " argument " + std::to_string(i));
            const std::string& strKind = vecKinds[c * 4 + i];
            // A slot beyond the command's last positional must be unset, or the script would
            // complete an argument the tool refuses.
            if (i >= vecPositionals.size()) {
                EXPECT_EQ(strKind, "");
                continue;
            }
            const std::string strName = FirstWord(vecPositionals[i]);
            auto it = kKindOfName.find(strName);
            if (it != kKindOfName.end()) {
                EXPECT_EQ(strKind, it->second) << strName;
            } else if (strKind.rfind("words:", 0) == 0) {
                // After the six characters of `words:` the words are separated by spaces, and each
                // must appear in the argument's entry line.
                std::istringstream words(strKind.substr(6));
                for (std::string strWord; words >> strWord;)
                    EXPECT_NE(vecPositionals[i].find(strWord), std::string::npos) << strWord;
            } else {
                // A positional with neither a known name nor a word list must have no kind in the
                // table.
                EXPECT_EQ(strKind, "") << strName;
            }
        }
    }
}

TEST_F(CfgrepoCompletionTest, OptionTablesNameOptionsTheToolHas) {
    // `${!name[@]}` expands to the keys of an array, here the option names, and not to its values.
    const std::vector<std::string> vecNames = Lines(RunBash(
        m_Dir.Path(), "printf '%s\\n' \"${!_cfgrepo_values_of[@]}\" \"${!_cfgrepo_path_of[@]}\"\n"));
    // A failed script gives no lines at all, and the loop would then pass without checking a name.
    ASSERT_GE(vecNames.size(), 10u);
    for (const std::string& strName : vecNames) {
        SCOPED_TRACE(strName);
        // It is enough that one command has the option, since the tables are keyed by name alone.
        // The check runs one way: an option absent from the tables is not noticed here. Once a
        // name is found, no further help is read for it.
        bool bKnown = false;
        for (const std::string& strCommand : m_vecCommands)
            bKnown = bKnown || Help(strCommand).mapOptions.count(strName) != 0;
        EXPECT_TRUE(bKnown) << "no command of --help has " << strName;
    }
}

TEST_F(CfgrepoCompletionTest, FolderWordsForKeysProductsAndContexts) {
    scanfixture::Write(m_Dir.Path());
    // The feature fixture goes into a subfolder of its own, so strDir and strFeatures answer for
    // different stores.
    featurefixture::Write(m_Dir / "features");
    const std::string strDir = m_Dir.Path().string();
    const std::string strFeatures = (m_Dir / "features").string();
    // The number beside each line is the index of its reply in the checks below.
    const std::vector<Words> vecReplies = Complete(
        m_Dir.Path(),
        {
            {"get", "--dir", strDir, "ORVA_CFG_UPDATE"},                 // 0: bare names
            {"set", "--dir", strDir, "Upd"},                             // 1: paths, quoted for the line
            {"rm", "--dir=" + strDir, "0x0108"},                         // 2: IDs; --dir=DIR
            {"get", "--dir", strDir, "--type", "int32", "ORVA_CFG_D"},  // 3: a name two paths end in
            {"get", "--dir", strDir, "A\\\\"},                           // 4: typed A\\ (a backslash)
            {"get", "--dir", strDir, "--product", ""},                   // 5: products
            {"get", "--dir", strDir, "--context", ""},                   // 6: every context
            {"get", "--dir", strDir, "--product", "P2", "--context", ""},  // 7: contexts of P2
            {"rm-context", "--dir", strDir, "--product=P1", "--context", "CTX-"},  // 8
            {"get", "ORVA_CFG_UPDATE"},                                  // 9: no --dir: nothing to read
            {"product-status", "get", "--dir", strFeatures, "--product", "c"},  // 10: product_fs.cfg
            {"get", "--dir", strDir, "--explain", "ORVA_CFG_SCAN_L"},   // 11: after a flag
        });
    EXPECT_EQ(vecReplies[0], (Words{"ORVA_CFG_UPDATE_INTERVAL", "ORVA_CFG_UPDATE_SERVER"}));
    // Each pair of backslashes in the reply is what has to stand on the command line; the shell
    // reduces it to the single one in the path.
    EXPECT_EQ(vecReplies[1], (Words{"Update\\\\ORVA_CFG_UPDATE_INTERVAL", "Update\\\\ORVA_CFG_UPDATE_SERVER"}));
    EXPECT_EQ(vecReplies[2], Words{"0x01080001"});
    // ORVA_CFG_DUP exists under both A and B, so the bare name would be ambiguous and is not
    // offered. The next reply shows that the full path still is.
    EXPECT_TRUE(vecReplies[3].empty()) << Joined(vecReplies[3]);
    EXPECT_EQ(vecReplies[4], Words{"A\\\\ORVA_CFG_DUP"});
    EXPECT_EQ(vecReplies[5], (Words{"P1", "P2"}));
    EXPECT_EQ(vecReplies[6], (Words{"CTX-A", "CTX-B"}));
    // Without a product both contexts are offered; naming P2 narrows them to the one it has.
    EXPECT_EQ(vecReplies[7], Words{"CTX-A"});
    EXPECT_EQ(vecReplies[8], (Words{"CTX-A", "CTX-B"}));
    EXPECT_TRUE(vecReplies[9].empty()) << Joined(vecReplies[9]);
    // The order is checked too, and it is not alphabetical: c20t1 comes before c12t2.
    EXPECT_EQ(vecReplies[10], (Words{"c20t1", "c12t2"}));
    EXPECT_EQ(vecReplies[11], Words{"ORVA_CFG_SCAN_LEVEL"});
}

TEST_F(CfgrepoCompletionTest, PathsAndFixedArgumentWords) {
    // Two folders and one file share the first letter, so the same typed path shows whether an
    // argument accepts folders only or files as well.
    fs::create_directories(m_Dir / "alpha");
    fs::create_directories(m_Dir / "another");
    TestWorkDir::WriteBytes(m_Dir / "afile.xml", "<x/>");
    const std::string strA = (m_Dir / "a").string();
    const std::vector<Words> vecReplies = Complete(m_Dir.Path(), {{"dump", "--dir", strA},
                                                                  {"decrypt", strA},
                                                                  {"encrypt", "in.xml", "-o", strA},
                                                                  {"export", "--dir", "d", strA},
                                                                  {"product-status", "r"},
                                                                  {"get", "--dir", "d", "--plugin", strA},
                                                                  {"ids", ""}});
    // The typed word is an absolute path, so the replies are expected as absolute paths too.
    const WordSet kFolders = {(m_Dir / "alpha").string(), (m_Dir / "another").string()};
    const WordSet kAll = {(m_Dir / "alpha").string(), (m_Dir / "another").string(), (m_Dir / "afile.xml").string()};
    EXPECT_EQ(SetOf(vecReplies[0]), kFolders);
    EXPECT_EQ(SetOf(vecReplies[1]), kAll);
    EXPECT_EQ(SetOf(vecReplies[2]), kAll);
    EXPECT_EQ(SetOf(vecReplies[3]), kFolders);  // TARGET
    // These come from the fixed word list of the argument, narrowed by the typed `r`, and not from
    // the disk.
    EXPECT_EQ(SetOf(vecReplies[4]), (WordSet{"rename", "rm"}));
    EXPECT_EQ(SetOf(vecReplies[5]), kAll);
    // No argument to name: the options are offered.
    EXPECT_EQ(SetOf(vecReplies[6]), (WordSet{"-h", "--help", "--dir", "--json"}));
}

// ---- the helper itself ----

struct FileState {
    // Size, modification time in nanoseconds and mode together reveal a rewrite, a touch or a
    // change of permissions. The access time is left out, since merely reading a file may change
    // it.
    uintmax_t uiSize;
    int64_t iModified;
    unsigned int uiMode;
    bool operator==(const FileState& o) const {
        return uiSize == o.uiSize && iModified == o.iModified && uiMode == o.uiMode;
    }
};

// Keyed by path, so a created or deleted entry changes the map itself. The starting folder has no
// entry of its own.
std::map<std::string, FileState> FolderState(const fs::path& dir) {
    std::map<std::string, FileState> map;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // lstat describes a symbolic link itself and not its target.
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        // Folders are given size 0 and are compared by time and mode. Seconds are widened to 64
        // bits before the multiplication: 1 s and 5 ns become 1000000005.
        map[entry.path().string()] = {entry.is_regular_file() ? entry.file_size() : 0,
                                      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                                      static_cast<unsigned int>(st.st_mode)};
    }
    return map;
}

TEST(CfgrepoCompleteHelperTest, PrintsTheFolderWordsOfEachKind) {
    TestWorkDir dir;
    scanfixture::Write(dir.Path());
    featurefixture::Write(dir / "features");
    const std::string strDir = dir.Path().string();
    // args is what follows `__complete --dir DIR`; expected lists the output lines in order, so
    // sorting and duplicates are checked as well.
    struct Case {
        Words args;
        Words expected;
    };
    // The prefix decides the notation of IDs: 0x01020001 is 16908289 in decimal, so `0x0102` and
    // `1690` find the same two items, each answered in the form typed.
    const std::vector<Case> kCases = {
        // Every path and name held by one item, every ID in hex; sorted.
        {{"keys"},
         {"0x00080001", "0x00080002", "0x00080003", "0x01010002", "0x01010004", "0x01020001", "0x01020002",
          "0x01030004", "0x01080001", "0x02000001", "0x02000002", "A\\ORVA_CFG_DUP", "B\\ORVA_CFG_DUP",
          "General\\ORVA_CFG_PRODUCT_LANGUAGE", "General\\ORVA_CFG_SCAN_ARCHIVES", "ORVA_CFG_NURAX_FR_PROXY_AUTHPWD",
          "ORVA_CFG_PRODUCT_LANGUAGE", "ORVA_CFG_SCAN_ARCHIVES", "ORVA_CFG_SCAN_DEPTH", "ORVA_CFG_SCAN_LEVEL",
          "ORVA_CFG_SCAN_NEW", "ORVA_CFG_SCAN_SCHEDULE", "ORVA_CFG_UPDATE_INTERVAL", "ORVA_CFG_UPDATE_SERVER",
          "Proxy\\ORVA_CFG_NURAX_FR_PROXY_AUTHPWD", "Schedule\\ORVA_CFG_SCAN_SCHEDULE",
          "Update\\ORVA_CFG_UPDATE_INTERVAL", "Update\\ORVA_CFG_UPDATE_SERVER"}},
        {{"keys", "ORVA_CFG_SCAN_"},
         {"ORVA_CFG_SCAN_ARCHIVES", "ORVA_CFG_SCAN_DEPTH", "ORVA_CFG_SCAN_LEVEL", "ORVA_CFG_SCAN_NEW",
          "ORVA_CFG_SCAN_SCHEDULE"}},
        {{"keys", "ORVA_CFG_DUP"}, {}},               // ambiguous: the resolver refuses it
        {{"keys", "1690"}, {"16908289", "16908290"}},  // decimal IDs for a decimal prefix
        {{"keys", "0x0102"}, {"0x01020001", "0x01020002"}},
        {{"products"}, {"P1", "P2"}},
        {{"contexts"}, {"CTX-A", "CTX-B"}},
        {{"contexts", "CTX-B"}, {"CTX-B"}},
        {{"contexts", "--product", "P2"}, {"CTX-A"}},
        {{"contexts", "--product", "NOPE"}, {}},
        {{"contexts", "--product", ""}, {}},  // the products of no product hold none here
        {{"feature-products"}, {}},           // no product_fs.cfg in this folder
        {{"no-such-kind"}, {}},
    };
    // Taken before the first run and compared after the last, so one comparison covers the whole
    // table.
    const auto before = FolderState(dir.Path());
    for (const Case& c : kCases) {
        SCOPED_TRACE(Joined(c.args));
        Words args = {"__complete", "--dir", strDir};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolResult r = RunTool(args);
        // Having nothing to offer is a normal answer: unknown kinds and unknown products also end
        // with 0.
        EXPECT_EQ(r.iExit, 0);
        EXPECT_EQ(Lines(r.strOut), c.expected);
        EXPECT_EQ(r.strErr, "");
        // Names and IDs only: the password of the fixture is no word.
        EXPECT_EQ(r.strOut.find("fixture-Secret-9"), std::string::npos);
    }
    EXPECT_EQ(FolderState(dir.Path()), before) << "a completion changed the folder";

    // The subfolder is asked separately because the table's folder has no feature products to
    // list.
    ToolResult features = RunTool({"__complete", "--dir", (dir / "features").string(), "feature-products"});
    EXPECT_EQ(features.iExit, 0);
    EXPECT_EQ(Lines(features.strOut), (Words{"c20t1", "c12t2"}));
}

TEST(CfgrepoCompleteHelperTest, QuietWhateverGoesWrongAndHiddenFromHelp) {
    TestWorkDir dir;
    // An empty folder with two uses: a store with nothing to read, and the place the log file is
    // directed to. It must still be empty at the end.
    const fs::path noMapping = dir / "no-mapping";
    fs::create_directories(noMapping);
    const fs::path damaged = dir / "damaged";
    // A whole fixture is written first and three files are then replaced, so the damage is limited
    // to those.
    scanfixture::Write(damaged);
    TestWorkDir::WriteBytes(damaged / "id_mapping.xml", "<map><item id=");  // not XML
    TestWorkDir::WriteBytes(damaged / "scan_options.cfg", "not sealed at all");
    TestWorkDir::WriteBytes(damaged / "product_fs.cfg", "not sealed either");
    const std::vector<Words> kCases = {
        {"__complete", "keys"},  // no --dir
        {"__complete", "--dir", (dir / "missing").string(), "keys"},
        {"__complete", "--dir", noMapping.string(), "keys"},
        {"__complete", "--dir", noMapping.string(), "products"},
        {"__complete", "--dir", damaged.string(), "keys"},
        {"__complete", "--dir", damaged.string(), "products"},
        {"__complete", "--dir", damaged.string(), "contexts", "--product", "P1"},
        {"__complete", "--dir", damaged.string(), "feature-products"},
        {"__complete", "--dir", "a\\b", "keys"},  // a path the platform would misread
        {"__complete", "--dir", damaged.string()},  // no kind
    };
    for (const Words& args : kCases) {
        SCOPED_TRACE(Joined(args));
        // Logging asked for, into the folder: a key press still writes nothing.
        ToolResult r = RunTool(args, "", {"ORVA_LOG_LEVEL=2", "ORVA_LOG_FILE=" + (noMapping / "log.txt").string()});
        // Exit 0 and silence on both streams: an error printed during completion would land in the
        // middle of the line being typed.
        EXPECT_EQ(r.iExit, 0);
        EXPECT_EQ(r.strOut, "");
        EXPECT_EQ(r.strErr, "");
    }
    EXPECT_FALSE(fs::exists(noMapping / "log.txt"));
    // Wider than the check for log.txt: a file of any name left behind fails here.
    EXPECT_TRUE(fs::is_empty(noMapping));

    ToolResult top = RunTool({"--help"});
    EXPECT_EQ(top.iExit, 0);
    EXPECT_EQ(top.strOut.find("__complete"), std::string::npos);
    // Hidden means absent from the command list only; asked by name, the helper still explains
    // itself.
    ToolResult own = RunTool({"__complete", "--help"});
    EXPECT_EQ(own.iExit, 0);
    EXPECT_NE(own.strOut.find("Usage: cfgrepo __complete"), std::string::npos) << own.strOut;
}

} // namespace
