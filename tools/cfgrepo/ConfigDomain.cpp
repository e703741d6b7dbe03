// ConfigDomain.cpp - the registry of the domains the tool knows.
#include "ConfigDomain.h"

#include <algorithm>

namespace cfgrepo {

namespace {

// Function-local so that registrations from other files' static
// initialisers find it constructed whatever their order.
std::vector<std::unique_ptr<IConfigDomain>>& Registry() {
    // The static is built on the first call and holds the only owning pointers to the domains, so
    // raw pointers handed out below stay valid even when the vector grows.
    static std::vector<std::unique_ptr<IConfigDomain>> s_Domains;
    return s_Domains;
}

} // namespace

// Cells "General", "NAME", "5" give "General\NAME". Writing the bound as i + 1 keeps a row without
// cells from wrapping size() - 1 around; such a row, or one with only a value, has an empty key.
std::string StoreRow::Key() const {
    std::string strKey;
    for (size_t i = 0; i + 1 < vecCells.size(); ++i) {
        if (i > 0) strKey += '\\';
        strKey += vecCells[i];
    }
    return strKey;
}

bool RegisterDomain(std::unique_ptr<IConfigDomain> upDomain) {
    Registry().push_back(std::move(upDomain));
    return true;
}

// Registration order across source files is not fixed, so sorting a fresh list here makes output
// and lookups repeatable.
std::vector<const IConfigDomain*> Domains() {
    std::vector<const IConfigDomain*> vec;
    for (const auto& up : Registry()) vec.push_back(up.get());
    std::sort(vec.begin(), vec.end(),
              [](const IConfigDomain* a, const IConfigDomain* b) { return a->ManagerID() < b->ManagerID(); });
    return vec;
}

const IConfigDomain* FindDomain(const std::string& strName) {
    for (const IConfigDomain* p : Domains())
        if (p->Name() == strName) return p;
    return nullptr;
}

const IConfigDomain* FindDomainByManager(uint32_t uiManagerID) {
    for (const IConfigDomain* p : Domains())
        if (p->ManagerID() == uiManagerID) return p;
    return nullptr;
}

const IConfigDomain* FindDomainByEvent(uint32_t uiEventID) {
    for (const IConfigDomain* p : Domains())
        if (p->EventID() == uiEventID) return p;
    return nullptr;
}

// Without a "sys" domain the lowest manager ID stands in, which requires at least one registered
// domain.
const IConfigDomain& DefaultDomain() {
    const IConfigDomain* p = FindDomain("sys");
    return p != nullptr ? *p : *Domains().front();
}

} // namespace cfgrepo
