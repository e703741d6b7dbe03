// PrintCache.cpp - see PrintCache.h.
#include "store/PrintCache.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

bool IsMarkup(pugi::xml_node_type eType) {
    return eType == pugi::node_element || eType == pugi::node_comment || eType == pugi::node_pi;
}

} // namespace

PrintCache::PrintCache(const StoreFileFormat& format, size_t uiLeafChildLimit)
    : m_file(format), m_uiLeafChildLimit(uiLeafChildLimit) {}

void PrintCache::Forget() noexcept {
    m_bValid = false;
    m_pDoc = nullptr;
    m_strText.clear();
    m_strSpare.clear();
    m_dequeSpans.clear();
    m_vecFree.clear();
    m_vecOrder.clear();
    m_vecSpareOrder.clear();
    m_mapSpans.clear();
    m_vecNoted.clear();
    m_vecPending.clear();
}

void PrintCache::Drop() noexcept {
    m_bValid = false;
    m_pDoc = nullptr;
    // Swapped out rather than cleared, so that a dropped cache holds no
    // memory (a store that never saves again keeps none of it).
    std::string().swap(m_strText);
    std::string().swap(m_strSpare);
    std::deque<Span>().swap(m_dequeSpans);
    std::vector<Span*>().swap(m_vecFree);
    std::vector<Span*>().swap(m_vecOrder);
    std::vector<Span*>().swap(m_vecSpareOrder);
    std::unordered_map<const void*, Span*>().swap(m_mapSpans);
    std::vector<Span*>().swap(m_vecNoted);
    std::vector<Span*>().swap(m_vecPending);
}

void PrintCache::DisableUntilReplaced() noexcept {
    Drop();
    m_bDisabled = true;
}

void PrintCache::NoteReplaced() noexcept {
    Drop();
    m_bDisabled = false;
}

PrintCache::Span* PrintCache::Find(const pugi::xml_node& node) const {
    const auto it = m_mapSpans.find(node.internal_object());
    return it == m_mapSpans.end() ? nullptr : it->second;
}

PrintCache::Span* PrintCache::LeafOf(pugi::xml_node node) const {
    for (; node && node.type() != pugi::node_document; node = node.parent()) {
        if (Span* pSpan = Find(node)) return pSpan->eKind == SpanKind::Leaf ? pSpan : nullptr;
    }
    return nullptr;
}

void PrintCache::MarkDirty(Span* pLeaf) {
    if (pLeaf->eState != SpanState::Clean) return; // dirty already, or pending (printed anyway)
    m_vecNoted.push_back(pLeaf);                    // may throw: the state changes only after it
    pLeaf->eState = SpanState::Dirty;
}

PrintCache::Span* PrintCache::NewSpan() {
    if (!m_vecFree.empty()) {
        Span* pSpan = m_vecFree.back();
        m_vecFree.pop_back();
        *pSpan = Span();
        return pSpan;
    }
    m_dequeSpans.emplace_back();
    return &m_dequeSpans.back();
}

void PrintCache::NoteChanged(const pugi::xml_node& node) noexcept {
    if (!m_bValid) return;
    try {
        Span* pLeaf = LeafOf(node);
        if (pLeaf == nullptr) {
            Drop();
            return;
        }
        MarkDirty(pLeaf);
    } catch (...) {
        Drop();
    }
}

void PrintCache::NoteAppended(const pugi::xml_node& parent, const pugi::xml_node& child) noexcept {
    if (!m_bValid) return;
    try {
        Span* pParent = Find(parent);
        if (pParent == nullptr || pParent->eKind == SpanKind::Leaf) {
            // Inside a leaf (or a leaf itself): that leaf is printed again.
            Span* pLeaf = pParent != nullptr ? pParent : LeafOf(parent);
            if (pLeaf == nullptr) {
                Drop();
                return;
            }
            MarkDirty(pLeaf);
            return;
        }
        // A new child of a container. Only elements are leaves; the stores
        // append nothing else, and anything else would be fixed text that
        // is not in the kept text yet.
        if (child.type() != pugi::node_element || child.parent() != parent || child.next_sibling()) {
            Drop();
            return;
        }
        m_vecPending.reserve(m_vecPending.size() + 1);
        Span* pLeaf = NewSpan();
        pLeaf->node = child;
        pLeaf->uiDepth = pParent->uiDepth + 1;
        pLeaf->eState = SpanState::Dirty;
        pLeaf->pAnchor = pParent;
        m_mapSpans.emplace(child.internal_object(), pLeaf);
        m_vecPending.push_back(pLeaf); // reserved: cannot throw
    } catch (...) {
        Drop();
    }
}

void PrintCache::NoteRemoving(const pugi::xml_node& node) noexcept {
    if (!m_bValid) return;
    try {
        Span* pSpan = Find(node);
        if (pSpan == nullptr) {
            // Something inside a leaf: that leaf is printed again.
            Span* pLeaf = LeafOf(node.parent());
            if (pLeaf == nullptr) {
                Drop();
                return;
            }
            MarkDirty(pLeaf);
            return;
        }
        // A container going, or a container's last child (the container
        // would then print as an empty element tag): not tracked.
        if (pSpan->eKind == SpanKind::Anchor || (!node.previous_sibling() && !node.next_sibling())) {
            Drop();
            return;
        }
        m_vecNoted.push_back(pSpan);
        // From here nothing throws. The node is freed next: it leaves the map
        // now (invariant 2).
        m_mapSpans.erase(node.internal_object());
        pSpan->eState = SpanState::Removed;
    } catch (...) {
        Drop();
    }
}

bool PrintCache::IsContainer(const pugi::xml_node& node) const {
    if (node.type() != pugi::node_element || node.name()[0] == '\0' || node.first_attribute() || !node.first_child())
        return false;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (!IsMarkup(child.type())) return false;
    }
    return true;
}

void PrintCache::AppendTagLine(const pugi::xml_node& container, unsigned int uiDepth, bool bClosing) {
    for (unsigned int i = 0; i < uiDepth; ++i) m_strText += kStorePrintIndent;
    m_strText += bClosing ? "</" : "<";
    m_strText += container.name();
    m_strText += ">\n";
}

void PrintCache::PrintContainer(const pugi::xml_node& container, unsigned int uiDepth) {
    AppendTagLine(container, uiDepth, false);
    for (pugi::xml_node child = container.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) {
            m_file.PrintNode(child, uiDepth + 1, m_strText); // a comment or instruction: fixed text
            continue;
        }
        if (uiDepth == 0 && IsContainer(child)) {
            size_t uiChildren = 0;
            for (pugi::xml_node value = child.first_child(); value && uiChildren <= m_uiLeafChildLimit;
                 value = value.next_sibling())
                ++uiChildren;
            if (uiChildren > m_uiLeafChildLimit) {
                PrintContainer(child, uiDepth + 1);
                continue;
            }
        }
        Span* pLeaf = NewSpan();
        pLeaf->node = child;
        pLeaf->uiDepth = uiDepth + 1;
        pLeaf->uiOffset = m_strText.size();
        m_vecOrder.push_back(pLeaf);
        m_mapSpans.emplace(child.internal_object(), pLeaf);
        m_file.PrintNode(child, uiDepth + 1, m_strText);
        pLeaf->uiLength = m_strText.size() - pLeaf->uiOffset;
    }
    Span* pAnchor = NewSpan();
    pAnchor->node = container;
    pAnchor->uiDepth = uiDepth;
    pAnchor->eKind = SpanKind::Anchor;
    pAnchor->uiOffset = m_strText.size();
    m_vecOrder.push_back(pAnchor);
    m_mapSpans.emplace(container.internal_object(), pAnchor);
    AppendTagLine(container, uiDepth, true);
}

bool PrintCache::PrintFull(const pugi::xml_document& doc) {
    m_bLastIncremental = false;
    Forget(); // keeps the memory: the new text is about as long as the old
    if (!m_file.Root(doc)) return false;
    if (m_bDisabled) return m_file.PrintDocument(doc, m_strText);

    // PrintDocument's walk, with the root elements printed unit by unit.
    const char* pszRootName = m_file.Format().pszRootName;
    m_file.PrintDeclaration(m_strText);
    for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_declaration) continue;
        if (pszRootName != nullptr && node.type() == pugi::node_element && std::strcmp(node.name(), pszRootName) == 0 &&
            IsContainer(node)) {
            PrintContainer(node, 0);
        } else {
            m_file.PrintNode(node, 0, m_strText);
        }
    }
    m_pDoc = &doc;
    m_bValid = true;
    return true;
}

size_t PrintCache::OrderIndex(const Span* pSpan) const {
    auto it = std::lower_bound(m_vecOrder.begin(), m_vecOrder.end(), pSpan->uiOffset,
                               [](const Span* p, size_t uiOffset) { return p->uiOffset < uiOffset; });
    while (*it != pSpan) ++it; // spans of one offset (anchors) stand side by side
    return static_cast<size_t>(it - m_vecOrder.begin());
}

bool PrintCache::PrintNoted() {
    m_bLastIncremental = true;
    if (m_vecNoted.empty() && m_vecPending.empty()) return true;

    // One leaf changed and nothing came or went - the common batch: print it
    // again in place; only the spans after it move.
    Span* pOnly = m_vecNoted.empty() ? nullptr : m_vecNoted.front();
    const bool bOneLeaf = pOnly != nullptr && m_vecPending.empty() && pOnly->eState == SpanState::Dirty &&
                          std::all_of(m_vecNoted.begin(), m_vecNoted.end(), [pOnly](Span* p) { return p == pOnly; });
    if (bOneLeaf) {
        m_strSpare.clear();
        m_file.PrintNode(pOnly->node, pOnly->uiDepth, m_strSpare);
        m_strText.replace(pOnly->uiOffset, pOnly->uiLength, m_strSpare);
        if (m_strSpare.size() != pOnly->uiLength) {
            const size_t uiFrom = OrderIndex(pOnly) + 1;
            for (size_t i = uiFrom; i < m_vecOrder.size(); ++i) {
                m_vecOrder[i]->uiOffset = m_vecOrder[i]->uiOffset - pOnly->uiLength + m_strSpare.size();
            }
        }
        pOnly->uiLength = m_strSpare.size();
        pOnly->eState = SpanState::Clean;
        m_vecNoted.clear();
        return true;
    }

    // The appended leaves by the position of their container's anchor, in
    // the order of their appends.
    std::vector<std::pair<size_t, size_t>> vecAppends; // (anchor's index in m_vecOrder, index in m_vecPending)
    vecAppends.reserve(m_vecPending.size());
    for (size_t i = 0; i < m_vecPending.size(); ++i) {
        if (m_vecPending[i]->eState != SpanState::Removed)
            vecAppends.emplace_back(OrderIndex(m_vecPending[i]->pAnchor), i);
    }
    std::sort(vecAppends.begin(), vecAppends.end());
    m_vecFree.reserve(m_vecFree.size() + m_vecNoted.size() + m_vecPending.size());

    // One pass over the kept text: unchanged stretches copied, changed
    // leaves printed again, removed ones left out, appended ones printed in
    // front of their container's closing line. uiCursor is how far the old
    // text has been accounted for.
    m_strSpare.clear();
    m_strSpare.reserve(m_strText.size() + m_strText.size() / 16);
    m_vecSpareOrder.clear();
    m_vecSpareOrder.reserve(m_vecOrder.size() + vecAppends.size());
    size_t uiCursor = 0;
    auto copyTo = [this, &uiCursor](size_t uiOldOffset) {
        m_strSpare.append(m_strText, uiCursor, uiOldOffset - uiCursor);
        uiCursor = uiOldOffset;
    };
    auto reprint = [this](Span* pLeaf) {
        pLeaf->uiOffset = m_strSpare.size();
        m_file.PrintNode(pLeaf->node, pLeaf->uiDepth, m_strSpare);
        pLeaf->uiLength = m_strSpare.size() - pLeaf->uiOffset;
        pLeaf->eState = SpanState::Clean;
        pLeaf->pAnchor = nullptr;
        m_vecSpareOrder.push_back(pLeaf);
    };
    size_t uiNextAppend = 0;
    for (size_t i = 0; i < m_vecOrder.size(); ++i) {
        Span* pSpan = m_vecOrder[i];
        for (; uiNextAppend < vecAppends.size() && vecAppends[uiNextAppend].first == i; ++uiNextAppend) {
            copyTo(pSpan->uiOffset);
            reprint(m_vecPending[vecAppends[uiNextAppend].second]);
        }
        const size_t uiOldOffset = pSpan->uiOffset;
        switch (pSpan->eState) {
        case SpanState::Clean:
            // Not copied yet: it lands where the old text after the cursor lands.
            pSpan->uiOffset = m_strSpare.size() + (uiOldOffset - uiCursor);
            m_vecSpareOrder.push_back(pSpan);
            break;
        case SpanState::Dirty: {
            const size_t uiOldLength = pSpan->uiLength;
            copyTo(uiOldOffset);
            reprint(pSpan);
            uiCursor = uiOldOffset + uiOldLength;
            break;
        }
        case SpanState::Removed:
            copyTo(uiOldOffset);
            uiCursor = uiOldOffset + pSpan->uiLength;
            m_vecFree.push_back(pSpan); // reserved
            break;
        }
    }
    copyTo(m_strText.size());
    for (Span* pPending : m_vecPending) {
        if (pPending->eState == SpanState::Removed) m_vecFree.push_back(pPending); // reserved
    }
    m_strText.swap(m_strSpare);
    m_vecOrder.swap(m_vecSpareOrder);
    m_vecNoted.clear();
    m_vecPending.clear();
    return true;
}

bool PrintCache::Print(const pugi::xml_document& doc) {
    try {
        if (!m_bValid || m_pDoc != &doc || m_bDisabled) return PrintFull(doc);
        // A document that lost its root was emptied, which is always noted
        // (NoteReplaced); the check costs a look at the top-level nodes and
        // keeps a missed note from saving the old text as the empty one.
        if (!m_file.Root(doc)) {
            Forget();
            return false;
        }
        return PrintNoted();
    } catch (...) {
        Drop();
        throw;
    }
}
