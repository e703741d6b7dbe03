// PrintCache.h - a store document's printed text, kept between saves so that
// the save after a small change prints only what changed.
//
// A store saves its whole file after every change batch; printing the whole
// document (StoreFile::PrintDocument) is most of what such a save costs the
// processor, although a batch usually changes one value. A PrintCache keeps
// the text of the last print and where in it each "unit" of the document was
// printed. The store notes every change it makes to the document; the next
// Print prints again only the units noted as changed and splices them into
// the kept text. The text is always exactly what PrintDocument would give.
//
// Layout the cache relies on (pugixml's printer with the store's indent; the
// tests compare every incremental print with PrintDocument byte for byte):
// an element X at nesting level d whose children are all markup (elements,
// comments, processing instructions; at least one) and that has a name and
// no attributes prints as
//     indent*d "<X>" LF, then each child as StoreFile::PrintNode prints it
//     alone at level d+1 (always ending with LF), then indent*d "</X>" LF.
// Such an element can be a "container": every top-level element named as
// the format's root, and below such a root each group with more than the
// leaf child limit of children. The element children of a container are
// the "leaves": each is a span (offset, length) of the kept text. Everything
// else - the container's own tag lines, comments and instructions between
// leaves, other top-level nodes, a root that does not have the layout above
// - is fixed text: the stores never change it, and a change the cache cannot
// place (anywhere outside a leaf) drops the cache. A group with at most the
// limit of children is one leaf, printed again whole when any value in it
// changes (a few microseconds); a larger one is a container so that a change
// to one of its values does not print thousands of others.
//
// Invariants, while the cache is valid:
//  1. m_strText is StoreFile::PrintDocument of the document at the last
//     Print; applying the noted changes gives PrintDocument of the document
//     as it is now. A change that is not noted makes the next print stale,
//     so every change of the document must be noted, or the cache dropped.
//  2. m_mapSpans holds exactly the live leaves and the containers (by node),
//     each with its span; every one is a node of the document. A leaf's
//     removal is noted before the node is freed, so no key can be a freed
//     node whose memory a new node reuses.
//  3. m_vecOrder lists the spans of the printed leaves and one zero-length
//     span per container (its "anchor": where its closing tag line starts,
//     which is where an appended child goes) in document order; offsets
//     never decrease along it and spans do not overlap.
//  4. A leaf appended since the last Print is in m_mapSpans and in
//     m_vecPending (in the order of the appends), not yet in m_vecOrder.
//
// States: dropped (no text, the next Print is a full one) -> Print (full:
// valid) -> Note* (valid; changes noted) -> Print (the noted units printed
// again) ...; Drop at any time; DisableUntilReplaced keeps it dropped until
// NoteReplaced (the store handed out nodes that can change the document
// behind its back until the document is replaced).
//
// Thread safety: none; the owner serialises every call (SysConfigManager
// holds its m_PrintMutex around each).
#ifndef ORVA_STORE_PRINT_CACHE_H
#define ORVA_STORE_PRINT_CACHE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "store/StoreFile.h"

class PrintCache final {
public:
    // Groups with more element children than this are containers.
    static constexpr size_t kDefaultLeafChildLimit = 256;

    // Prints documents of format (its root name picks the containers);
    // dropped.
    explicit PrintCache(const StoreFileFormat& format, size_t uiLeafChildLimit = kDefaultLeafChildLimit);
    PrintCache(const PrintCache&) = delete;
    PrintCache& operator=(const PrintCache&) = delete;

    // Brings Text() up to date with doc: a full print when dropped, disabled
    // or when doc is not the document of the last print, else the noted
    // units printed again and spliced in. true: Text() is exactly
    // StoreFile::PrintDocument(doc). false when doc has no root the format
    // accepts (dropped, Text() empty). Throws std::bad_alloc (dropped).
    [[nodiscard]] bool Print(const pugi::xml_document& doc);
    // The text of the last successful Print.
    const std::string& Text() const { return m_strText; }

    // The change notes. Each keeps the cache valid or drops it (when the
    // change is outside every leaf, or when noting it runs out of memory);
    // none throws, and none does anything while the cache is dropped.
    //
    // The content below node (its text, its children, anything inside it)
    // changes or changed; node itself stays in the tree.
    void NoteChanged(const pugi::xml_node& node) noexcept;
    // child was appended as the last child of parent.
    void NoteAppended(const pugi::xml_node& parent, const pugi::xml_node& child) noexcept;
    // node is about to be removed from its parent. REQUIRES: node is still
    // in the tree (called before remove_child).
    void NoteRemoving(const pugi::xml_node& node) noexcept;

    // Forgets everything; the next Print is a full one.
    void Drop() noexcept;
    // Drops the cache and keeps every Print a full one (tracking nothing)
    // until NoteReplaced.
    void DisableUntilReplaced() noexcept;
    // The document was replaced (loaded, emptied, destroyed): drops the
    // cache and ends DisableUntilReplaced.
    void NoteReplaced() noexcept;

    // For the tests: whether the last Print was incremental (false after a
    // full one), and whether the cache is valid now.
    bool LastPrintWasIncremental() const { return m_bLastIncremental; }
    bool IsValid() const { return m_bValid; }

private:
    enum class SpanKind : uint8_t { Leaf, Anchor };
    enum class SpanState : uint8_t { Clean, Dirty, Removed };
    struct Span {
        size_t uiOffset = 0;       // in m_strText (pending leaves: none yet)
        size_t uiLength = 0;       // 0 for anchors and pending leaves
        pugi::xml_node node;       // the leaf, or the container of an anchor
        unsigned int uiDepth = 0;  // the leaf's nesting level; the container's for an anchor
        SpanKind eKind = SpanKind::Leaf;
        SpanState eState = SpanState::Clean;
        Span* pAnchor = nullptr;   // pending leaves: the anchor of their container
    };

    // Drop, keeping the memory of the containers for the next full print.
    void Forget() noexcept;
    bool PrintFull(const pugi::xml_document& doc);
    bool PrintNoted();
    void PrintContainer(const pugi::xml_node& container, unsigned int uiDepth);
    Span* NewSpan();
    Span* Find(const pugi::xml_node& node) const;
    // The leaf node is or lies in; nullptr when there is none (node is a
    // container or outside every container).
    Span* LeafOf(pugi::xml_node node) const;
    void MarkDirty(Span* pLeaf);
    // The index of pSpan in m_vecOrder. REQUIRES: it is there.
    size_t OrderIndex(const Span* pSpan) const;
    bool IsContainer(const pugi::xml_node& node) const;
    void AppendTagLine(const pugi::xml_node& container, unsigned int uiDepth, bool bClosing);

    // Constant after construction.
    const StoreFile m_file;
    const size_t m_uiLeafChildLimit;

    bool m_bValid = false;
    bool m_bDisabled = false;
    bool m_bLastIncremental = false;
    const pugi::xml_document* m_pDoc = nullptr; // the document of the last print
    std::string m_strText;
    std::string m_strSpare;                      // the next text is built here, then swapped in
    std::deque<Span> m_dequeSpans;               // owns every span (stable addresses)
    std::vector<Span*> m_vecFree;                // spans of removed leaves, for reuse
    std::vector<Span*> m_vecOrder;               // invariant 3
    std::vector<Span*> m_vecSpareOrder;
    std::unordered_map<const void*, Span*> m_mapSpans; // invariant 2, by node (internal_object)
    std::vector<Span*> m_vecNoted;               // leaves marked dirty or removed since the last Print
    std::vector<Span*> m_vecPending;             // invariant 4
};

#endif // ORVA_STORE_PRINT_CACHE_H
