// log_probe.cpp - a child process for the log library's tests.
//
// The library reads its configuration once per process, so every test of
// ORVA_LOG_FILE / ORVA_LOG_LEVEL runs this program with its own environment:
//   log_probe levels <module>...      prints the level of each module, one a line
//   log_probe cells <module>...       prints the value of each module's level cell
//   log_probe write                   writes the fixed records below
//   log_probe threads <T> <N> <tag>   T threads write N records each
// Exit code 0 on success, 2 for a bad command line, 3 for a null handle, 4
// for a module without a cell.
#include "LogLevelCell.h"
#include "OrvaLog.h"
#include "OsUtf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Test arguments are UTF-8 (module names with two-byte forms among them).
std::u16string Widen(const char* psz)
{
    return OsUtf8ToUtf16Replacing(psz);
}

int Levels(int argc, char** argv)
{
    // With every module off there is no handle; the levels are then read
    // through the null handle, which answers 0 for every module.
    LOG_HANDLE hLog = Log_GetDefaultHandle();
    for (int i = 2; i < argc; ++i)
        std::printf("%u\n", static_cast<unsigned>(Log_GetLogLevel(hLog, Widen(argv[i]).c_str())));
    return 0;
}

// Before any other call: the first cell is what makes the library read its
// configuration here.
int Cells(int argc, char** argv)
{
    for (int i = 2; i < argc; ++i) {
        const std::atomic<uint32_t>* pCell = LogGetLevelCell(Widen(argv[i]).c_str());
        if (pCell == nullptr)
            return 4;
        std::printf("%u\n", static_cast<unsigned>(pCell->load(std::memory_order_relaxed)));
    }
    return 0;
}

void Flush(LOG_HANDLE hLog, uint32_t uiLevel, const char16_t* pwszText, size_t uiChars)
{
    Log_Flush(hLog, u"Core Config Repository", uiLevel, u"ConfigRepository", 120, pwszText,
              static_cast<uint32_t>(uiChars * sizeof(char16_t)));
}

template <size_t N>
void FlushLiteral(LOG_HANDLE hLog, uint32_t uiLevel, const char16_t (&awsz)[N])
{
    Flush(hLog, uiLevel, awsz, N - 1);
}

int Write()
{
    LOG_HANDLE hLog = Log_GetDefaultHandle();
    if (hLog == nullptr)
        return 3;
    FlushLiteral(hLog, 5, u"plain text");
    Flush(hLog, 2, nullptr, 0);
    const char16_t awszBroken[] = {u'a', 0xD800, u'b', 0xDC00, u'c', 0xD83D}; // unpaired, unpaired, cut pair
    Flush(hLog, 3, awszBroken, 6);
    FlushLiteral(hLog, 4, u"line one\nline two\r\x01\tend");
    FlushLiteral(hLog, 5, u"Gr\u00fc\u00dfe \U0001F600");
    Log_Flush(hLog, nullptr, 6, nullptr, 7, u"odd", 5); // null names, odd byte count
    return 0;
}

int Threads(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const int iThreads = std::atoi(argv[2]);
    const int iRecords = std::atoi(argv[3]);
    const std::u16string wstrTag = Widen(argv[4]);
    LOG_HANDLE hLog = Log_GetDefaultHandle();
    if (hLog == nullptr)
        return 3;
    std::vector<std::thread> threads;
    for (int t = 0; t < iThreads; ++t) {
        threads.emplace_back([=] {
            for (int r = 0; r < iRecords; ++r) {
                // Lengths up to past one page, so lines longer than PIPE_BUF
                // are among them; the filler names its own thread and record.
                std::u16string wstrText = wstrTag + u" " + Widen(std::to_string(t).c_str()) + u" " +
                                          Widen(std::to_string(r).c_str()) + u" ";
                const size_t uiFill = static_cast<size_t>((r * 797 + t * 131) % 5000);
                wstrText.append(uiFill, static_cast<char16_t>(u'a' + (t + r) % 26));
                Flush(hLog, 5, wstrText.data(), wstrText.size());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return 0;
}

} // namespace

// "handle": prints "yes" when the library hands out a handle, else "no".
int Handle()
{
    std::printf("%s\n", Log_GetDefaultHandle() != nullptr ? "yes" : "no");
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    if (std::strcmp(argv[1], "levels") == 0)
        return Levels(argc, argv);
    if (std::strcmp(argv[1], "cells") == 0)
        return Cells(argc, argv);
    if (std::strcmp(argv[1], "write") == 0)
        return Write();
    if (std::strcmp(argv[1], "threads") == 0)
        return Threads(argc, argv);
    if (std::strcmp(argv[1], "handle") == 0)
        return Handle();
    return 2;
}
