// CompletionWords.h - the words shell completion offers for a working
// folder: the KEY forms of its mapping, the products and contexts of its
// scan options, the products of its product feature status.
//
// Guarantees:
//   1. Read only. Every reader opens files for reading and nothing else: no
//      store object is made (a store's load may sweep stale temporary files
//      and takes lock files), so a completion leaves the folder as it was.
//   2. No value is ever read into a word: the words are names and IDs, so a
//      password-bearing value cannot reach a candidate.
//   3. Only words the commands accept: a KEY word resolves to exactly one
//      configuration ID by the rules of CConfigKeyResolver (a name or path
//      that several items share is left out).
// A folder without the file, or with a file that does not read, yields no
// words: completion has nothing to say then, and says nothing.
#ifndef CFGREPO_COMPLETION_WORDS_H
#define CFGREPO_COMPLETION_WORDS_H

#include <string>
#include <vector>

class OrvaConfigIdMap;

namespace cfgrepo {

// The KEY forms of the mapping: every path "Group\Name" held by one item,
// every bare name held by one item, every ID as "0x%08X" (HexId); with
// bDecimal also every ID in decimal. Sorted, without repeats.
std::vector<std::string> MappingKeyWords(const OrvaConfigIdMap& map, bool bDecimal);

// The product IDs of scan_options.cfg in strFolder (absolute path), in file
// order, without repeats; the empty ID (the products of no product) is left
// out.
std::vector<std::string> ScanProductWords(const std::string& strFolder);

// The context IDs of scan_options.cfg in strFolder: those of product
// *pProduct, or of every product when pProduct is null; in file order,
// without repeats.
std::vector<std::string> ScanContextWords(const std::string& strFolder, const std::string* pProduct);

// The product IDs of product_fs.cfg in strFolder, in file order, without
// repeats.
std::vector<std::string> FeatureProductWords(const std::string& strFolder);

// The words of vecWords that begin with strPrefix (byte-wise, as typed), in
// their order.
std::vector<std::string> WordsWithPrefix(const std::vector<std::string>& vecWords, const std::string& strPrefix);

} // namespace cfgrepo

#endif // CFGREPO_COMPLETION_WORDS_H
