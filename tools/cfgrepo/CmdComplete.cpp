// CmdComplete.cpp - __complete, the hidden helper of the shell completion
// (completion/cfgrepo.bash):
//
//   cfgrepo __complete --dir DIR keys|products|contexts|feature-products
//                      [PREFIX] [--product P]
//
// prints the folder's words of that kind that begin with PREFIX, one per
// line (see CompletionWords.h for what each kind lists). It is a helper of a
// key press, not a command: whatever goes wrong (no folder, no mapping, an
// unreadable store, an unknown kind) ends in exit 0 and no output, because a
// completion must never print into the user's command line. It starts no
// plug-in, writes nothing (not even a log record: the run's log level is 0
// whatever the environment says) and prints no value.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "CompletionWords.h"
#include "ConfigKey.h"
#include "ToolStatus.h"
#include "WorkFolder.h"

namespace cfgrepo {

namespace {

struct CompleteOptions {
    std::string strDir;
    std::string strKind;
    std::string strPrefix;
    std::string strProduct;
};

std::vector<std::string> WordsOfKind(const CompleteOptions& opts, bool bProductGiven, const std::string& strFolder) {
    if (opts.strKind == "keys") {
        // The mapping object is made once per process, from this folder.
        const CConfigKeyResolver resolver(strFolder);
        if (!resolver.Loaded() || resolver.Map() == nullptr) return {};
        const bool bDecimal = !opts.strPrefix.empty() && opts.strPrefix[0] >= '1' && opts.strPrefix[0] <= '9';
        return MappingKeyWords(*resolver.Map(), bDecimal);
    }
    if (opts.strKind == "products") return ScanProductWords(strFolder);
    if (opts.strKind == "contexts") return ScanContextWords(strFolder, bProductGiven ? &opts.strProduct : nullptr);
    if (opts.strKind == "feature-products") return FeatureProductWords(strFolder);
    return {};
}

int RunComplete(const CompleteOptions& opts, bool bProductGiven) {
    // Before the first record of the run: the log library reads its
    // settings once, then. A user's ORVA_LOG_FILE must not get records of
    // key presses, nor be created by one.
    ::setenv("ORVA_LOG_LEVEL", "0", 1);
    ::unsetenv("ORVA_LOG_FILE");
    try {
        std::string strFolder, strError;
        if (opts.strDir.empty() || !AbsolutePath(opts.strDir, strFolder, strError)) return kExitOk;
        std::string strOut;
        for (const std::string& strWord : WordsWithPrefix(WordsOfKind(opts, bProductGiven, strFolder), opts.strPrefix))
            // A word with a line break would read as two candidates.
            if (strWord.find_first_of("\r\n") == std::string::npos) strOut += strWord + "\n";
        std::fwrite(strOut.data(), 1, strOut.size(), stdout);
        std::fflush(stdout);
    } catch (const std::exception&) {
        // Quiet by design (see the file header): nothing half printed
        // matters to a completion, the words are printed in one write.
    }
    return kExitOk;
}

} // namespace

void AddCompleteCommand(CCommandLine& commandLine, CommandRun& run) {
    auto spOpts = std::make_shared<CompleteOptions>();
    CompleteOptions& opts = *spOpts;
    CCommand complete = commandLine.AddHiddenCommand(
        "__complete",
        "print the words shell completion offers for a working folder, one per line (quiet: exit 0 and no "
        "output when there are none or the folder cannot be read)");
    complete.Option("KIND", opts.strKind,
                    "keys (names, paths and IDs of the mapping), products or contexts (of scan_options.cfg), "
                    "feature-products (of product_fs.cfg)");
    complete.Option("PREFIX", opts.strPrefix, "only the words beginning with this text");
    complete.Option("--dir", opts.strDir, "the working folder");
    CCommandOption product =
        complete.Option("--product", opts.strProduct, "contexts: only those of this product (may be empty)");
    complete.OnParsed([spOpts, &run, product] {
        const bool bProductGiven = product.Count() > 0;
        run = [spOpts, bProductGiven] { return RunComplete(*spOpts, bProductGiven); };
    });
}

} // namespace cfgrepo
