// What the log library writes to its sink: whole UTF-8 lines, appended, from
// any number of threads and processes. Each case runs log_probe as a child,
// because the library reads ORVA_LOG_FILE once per process.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "LogProbe.h"
#include "TestWorkDir.h"

namespace {

// Runs the probe through RunLogProbe, then reads back the log file or the captured standard error
// and takes it apart. ParseLines checks the shape of the time stamp and splits off the thread
// number, since both differ from run to run; what remains is compared exactly. The fixed records
// of "write" are compared with kWrittenRecords, while the concurrent case recomputes each record's
// filler from the numbers in its own line.
struct ParsedLine {
    std::string strThread;
    std::string strRest; // from the level on
};

// Parses "2026-12-22 17:54:47.123 [4711] " and the rest of the record. By
// hand: std::regex recurses per character and lines here are long.
bool ParseLine(const std::string& strLine, ParsedLine& parsed)
{
    // In this pattern 'd' stands for any digit and every other character for itself. Only the
    // shape is checked, so a month of 99 would pass.
    const std::string strShape = "dddd-dd-dd dd:dd:dd.ddd [";
    // Keeps strLine[i] in range in the loop below.
    if (strLine.size() < strShape.size())
        return false;
    for (size_t i = 0; i < strShape.size(); ++i) {
        const bool bDigit = strLine[i] >= '0' && strLine[i] <= '9';
        if (strShape[i] == 'd' ? !bDigit : strLine[i] != strShape[i])
            return false;
    }
    // The first "] " after the prefix ends the thread number, so a later one in the text does no
    // harm. A hit right at the start means the number is empty.
    const size_t uiClose = strLine.find("] ", strShape.size());
    if (uiClose == std::string::npos || uiClose == strShape.size())
        return false;
    parsed.strThread = strLine.substr(strShape.size(), uiClose - strShape.size());
    if (parsed.strThread.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Skips "] ". With thread 4711 the bracket is at 25 + 4 = 29, so the rest starts at 31.
    parsed.strRest = strLine.substr(uiClose + 2);
    return true;
}

// Splits every line into thread and rest; fails the test on a line that does
// not have the prefix.
std::vector<ParsedLine> ParseLines(const std::string& strText)
{
    bool bEndsWithNewline = false;
    std::vector<ParsedLine> parsed;
    for (const std::string& strLine : SplitLines(strText, &bEndsWithNewline)) {
        ParsedLine line;
        if (!ParseLine(strLine, line)) {
            // ASSERT macros need a void function, so the failure is recorded here and the loop
            // goes on. The bad line is left out of the result, which then also upsets the callers'
            // line counts.
            ADD_FAILURE() << "not a whole record line: " << strLine.substr(0, 200);
            continue;
        }
        parsed.push_back(std::move(line));
    }
    // Empty text counts as ending properly, so a missing log shows up only in the callers' counts.
    EXPECT_TRUE(bEndsWithNewline) << "the last line has no line end";
    return parsed;
}

std::string ReadText(const std::filesystem::path& p)
{
    const std::vector<uint8_t> bytes = TestWorkDir::ReadBytes(p);
    return std::string(bytes.begin(), bytes.end());
}

// The records log_probe "write" produces, as the rest of each line.
const std::vector<std::string> kWrittenRecords = {
    "L5 Core Config Repository ConfigRepository:120 plain text",
    "L2 Core Config Repository ConfigRepository:120 ",
    "L3 Core Config Repository ConfigRepository:120 a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD",
    "L4 Core Config Repository ConfigRepository:120 line one\\nline two\\r\\x01\tend",
    "L5 Core Config Repository ConfigRepository:120 Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80",
    "L6  :7 od",
};

void ExpectWrittenRecords(const std::string& strText)
{
    const std::vector<ParsedLine> lines = ParseLines(strText);
    // Must stop here on a mismatch, because the loop indexes both lists with the same i. It leaves
    // only this helper; the calling test runs on.
    ASSERT_EQ(lines.size(), kWrittenRecords.size()) << strText;
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].strRest, kWrittenRecords[i]);
        EXPECT_EQ(lines[i].strThread, lines[0].strThread); // one thread wrote them all
    }
}

TEST(OrvaLogFile, WritesEachRecordAsOneUtf8LineWithBrokenTextRepaired)
{
    TestWorkDir dir;
    const std::filesystem::path logPath = dir / "records.log";
    // With ORVA_LOG_LEVEL unset the modules report level 5, yet the L6 record is expected too:
    // Log_Flush writes what it is given, and the level check is left to its callers.
    const LogProbeResult result = RunLogProbe(dir, {"write"}, {logPath.string(), std::nullopt});
    ASSERT_EQ(result.iExitCode, 0) << result.strStderr;
    EXPECT_EQ(result.strStderr, "");
    ExpectWrittenRecords(ReadText(logPath));

    struct stat st {};
    ASSERT_EQ(::stat(logPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(OrvaLogFile, AppendsToAnExistingFile)
{
    TestWorkDir dir;
    const std::filesystem::path logPath = dir / "records.log";
    TestWorkDir::WriteBytes(logPath, "earlier line\n");
    ASSERT_EQ(RunLogProbe(dir, {"write"}, {logPath.string(), std::nullopt}).iExitCode, 0);
    ASSERT_EQ(RunLogProbe(dir, {"write"}, {logPath.string(), std::nullopt}).iExitCode, 0);

    const std::string strText = ReadText(logPath);
    const std::string strEarlier = "earlier line\n";
    // A text shorter than the earlier line fails here, which keeps the substr below in range. That
    // line has no time stamp and must be cut off before ParseLines sees it.
    ASSERT_EQ(strText.compare(0, strEarlier.size(), strEarlier), 0);
    const std::vector<ParsedLine> lines = ParseLines(strText.substr(strEarlier.size()));
    // Two runs give 12 lines, and index 6 is the first of the second run. ExpectWrittenRecords
    // does not fit here, as it wants one run from a single thread.
    ASSERT_EQ(lines.size(), 2 * kWrittenRecords.size());
    EXPECT_EQ(lines[kWrittenRecords.size()].strRest, kWrittenRecords[0]);
}

TEST(OrvaLogFile, StandardErrorWhenNoFileIsConfigured)
{
    TestWorkDir dir;
    // An empty ORVA_LOG_FILE must act like an unset one.
    for (const auto& env : {LogProbeEnv{std::nullopt, std::nullopt}, LogProbeEnv{std::string(), std::nullopt}}) {
        SCOPED_TRACE(env.strLogFile ? "ORVA_LOG_FILE empty" : "ORVA_LOG_FILE unset");
        const LogProbeResult result = RunLogProbe(dir, {"write"}, env);
        ASSERT_EQ(result.iExitCode, 0);
        EXPECT_EQ(result.strStdout, "");
        ExpectWrittenRecords(result.strStderr);
    }
}

TEST(OrvaLogFile, UnopenableFileFallsBackToStandardErrorWithANote)
{
    TestWorkDir dir;
    // The parent folder does not exist, so the file cannot be created.
    const std::string strPath = (dir / "no-such-folder" / "records.log").string();
    const LogProbeResult result = RunLogProbe(dir, {"write"}, {strPath, std::nullopt});
    ASSERT_EQ(result.iExitCode, 0);
    const std::string strNote = "orva_log: cannot open ORVA_LOG_FILE \"" + strPath + "\"; writing to standard error\n";
    ASSERT_EQ(result.strStderr.compare(0, strNote.size(), strNote), 0) << result.strStderr;
    // The note may appear only once, at the front: a second one would lack the record prefix and
    // fail in ParseLines.
    ExpectWrittenRecords(result.strStderr.substr(strNote.size()));
    EXPECT_FALSE(std::filesystem::exists(strPath));
}

TEST(OrvaLogFile, ConcurrentThreadsAndProcessesWriteOnlyWholeLines)
{
    TestWorkDir dir;
    const std::filesystem::path logPath = dir / "records.log";
    constexpr int kThreads = 4;
    constexpr int kRecords = 40;
    const std::vector<std::string> tags = {"alpha", "beta"};

    // Sized before the threads start, so each writes its own element without a lock and nothing is
    // reallocated under them.
    std::vector<LogProbeResult> results(tags.size());
    std::vector<std::thread> parents;
    for (size_t p = 0; p < tags.size(); ++p) {
        // p is copied because the loop goes on changing it; the other captures are references,
        // which stay valid until the joins below.
        parents.emplace_back([&, p] {
            results[p] = RunLogProbe(dir, {"threads", std::to_string(kThreads), std::to_string(kRecords), tags[p]},
                                     {logPath.string(), std::nullopt});
        });
    }
    for (std::thread& parent : parents)
        parent.join();
    // Checked only after both joins: an ASSERT that returned earlier would destroy joinable
    // threads and end the process.
    for (const LogProbeResult& result : results)
        ASSERT_EQ(result.iExitCode, 0) << result.strStderr;

    // Every line is one record exactly as its writer built it:
    // "<tag> <thread> <record> <fill>", the fill one letter of a known length.
    const std::string strHead = "L5 Core Config Repository ConfigRepository:120 ";
    std::map<std::tuple<std::string, int, int>, int> seen;
    for (const ParsedLine& line : ParseLines(ReadText(logPath))) {
        ASSERT_EQ(line.strRest.compare(0, strHead.size(), strHead), 0) << line.strRest.substr(0, 200);
        std::istringstream fields(line.strRest.substr(strHead.size()));
        std::string strTag, strFill;
        int t = -1, r = -1;
        // Extraction stops before the space in front of the filler, so getline still finds that
        // space when the filler is empty, as for thread 0, record 0.
        fields >> strTag >> t >> r;
        std::getline(fields, strFill);
        ASSERT_FALSE(strFill.empty()) << line.strRest.substr(0, 200);
        strFill.erase(0, 1); // the separating space
        // Same formula as in log_probe's Threads; change both together. Thread 1, record 7 gives
        // 5579 + 131 = 5710, so 710 letters, each 'a' + 8 = 'i'. A line mixed from two records
        // would break the length or the letter.
        EXPECT_EQ(strFill.size(), static_cast<size_t>((r * 797 + t * 131) % 5000));
        EXPECT_EQ(strFill.find_first_not_of(static_cast<char>('a' + (t + r) % 26)), std::string::npos);
        ++seen[{strTag, t, r}];
    }
    // 2 tags x 4 threads x 40 records make 320 different keys, so a lost record shows here and a
    // doubled one in the loop below.
    EXPECT_EQ(seen.size(), tags.size() * kThreads * kRecords);
    for (const auto& entry : seen)
        EXPECT_EQ(entry.second, 1);
}

} // namespace
