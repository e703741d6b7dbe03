// ComponentMatching.cpp - versions, locations and statuses of the mapping.
#include "feature/ComponentMatching.h"

#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "LogRecord.h"
#include "OrvaInstall.h"
#include "OrvaResult.h"
#include "OsError.h"
#include "OsFile.h"

namespace {

const char16_t kSource[] = u"FeatureConfigManager";
const char16_t kVersionName[] = u"FeatureConfigManager::MatchProductsF_CVersion";
const char16_t kStatusName[] = u"FeatureConfigManager::MatchProductsF_CStatus";

// The status a feature gets when the mapping adds it to a product.
constexpr int32_t kStatusAddedByMapping = 3;
// The status of a record whose latest copy is the one to take.
constexpr int32_t kStatusLatestReady = 3;

// The update category of a component class; null for a class without one.
const char16_t* UpdateCategory(int32_t iClass) {
    switch (iClass) {
    case 2: return u"engine";
    case 3: return u"pattern";
    case 9: return u"ORVA_Module";
    case 10: return u"3rdComponent";
    case 13: return u"program";
    case 14: return u"patch";
    case 15: return u"security_patch";
    case 16: return u"bootstrap_helper";
    default: return nullptr;
    }
}

// Classes whose current copy is taken as it is, without a look at its file.
bool TakesCurrentUnchecked(int32_t iClass) { return iClass >= 13 && iClass <= 15; }

void AppendDecimal(std::u16string& wstr, int32_t iValue) {
    const std::string str = std::to_string(iValue);
    wstr.append(str.begin(), str.end());
}

// "%s\%s\%s\c%dt%dl%dp%dr%do%d\%%(version)" with the installation folder,
// "update", the category and the six numbers.
std::u16string UpdateLocation(const std::u16string& wstrInstallFolder, const char16_t* pwszCategory,
                              const ComponentF_C& component) {
    std::u16string wstr;
    wstr.reserve(wstrInstallFolder.size() + 64);
    wstr.append(wstrInstallFolder).append(u"\\update\\").append(pwszCategory).append(u"\\c");
    AppendDecimal(wstr, component.iClass);
    wstr.push_back(u't');
    AppendDecimal(wstr, component.iType);
    wstr.push_back(u'l');
    AppendDecimal(wstr, component.iLanguage);
    wstr.push_back(u'p');
    AppendDecimal(wstr, component.iPlatform);
    wstr.push_back(u'r');
    AppendDecimal(wstr, component.iRegion);
    wstr.push_back(u'o');
    AppendDecimal(wstr, component.iOem);
    wstr.append(u"\\%(version)");
    return wstr;
}

// A file exists when its attributes can be read.
bool FileExists(const std::u16string& wstrPath) {
    return OsGetFileAttributes(wstrPath) != OS_INVALID_FILE_ATTRIBUTES;
}

uint64_t ClassTypeKey(int32_t iClass, int32_t iType) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(iClass)) << 32) | static_cast<uint32_t>(iType);
}

// What a mapping component takes from the record it matches. Computed once
// per record: several mapping components (one per product and feature that
// uses it) often match the same record, and the computation asks the file
// system.
struct MatchedCopy {
    const std::u16string* pwstrVersion = nullptr; // null: "0"
    int64_t llTime = 0;
    std::u16string wstrLocation;                  // valid when bHasLocation
    bool bHasLocation = false;
};

MatchedCopy ComputeMatch(const ComponentInfo& record, const std::u16string* pwstrInstallFolder) {
    MatchedCopy match;
    if (TakesCurrentUnchecked(record.auKlass)) {
        match.pwstrVersion = &record.current.version;
        match.llTime = record.current.createTime;
    } else if (record.status == kStatusLatestReady && !record.latest.version.empty() &&
               FileExists(record.latest.wstrFilePath)) {
        match.pwstrVersion = &record.latest.version;
        match.llTime = record.latest.createTime;
    } else if (FileExists(record.current.wstrFilePath)) {
        match.pwstrVersion = &record.current.version;
        match.llTime = record.current.createTime;
    }
    if (pwstrInstallFolder != nullptr) {
        const std::u16string& wstrFolder = record.current.wstrWorkingFolder.empty() ? record.current.wstrFilePath
                                                                                      : record.current.wstrWorkingFolder;
        match.wstrLocation.reserve(pwstrInstallFolder->size() + 1 + wstrFolder.size());
        match.wstrLocation.append(*pwstrInstallFolder).append(u"\\").append(wstrFolder);
        match.bHasLocation = true;
    }
    return match;
}

} // namespace

void MatchProductsF_CVersion(const ComponentInfoList& vecComponents, ProductF_CList& vecMapping) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, kVersionName);
    try {
        std::u16string wstrInstallFolder;
        const bool bHasFolder = GetInstalledFolder(wstrInstallFolder);
        if (!bHasFolder) {
            ORVA_LOG(5, LOG_MODULE_CCR, kSource)
                << u"MatchProductsF_CVersion: GetInstalledFolder failed, dwErr = " << OsGetLastError()
                << u". Locations are left as they were.";
        }
        const std::u16string* pwstrInstallFolder = bHasFolder ? &wstrInstallFolder : nullptr;

        // (class, type) -> index of the first record with them.
        std::unordered_map<uint64_t, size_t> mapFirstRecord;
        mapFirstRecord.reserve(vecComponents.size());
        for (size_t uiIndex = 0; uiIndex < vecComponents.size(); ++uiIndex)
            mapFirstRecord.emplace(ClassTypeKey(vecComponents[uiIndex].auKlass, vecComponents[uiIndex].auType),
                                   uiIndex);
        std::vector<std::optional<MatchedCopy>> vecMatches(vecComponents.size());

        for (ProductF_C& product : vecMapping) {
            for (FeatureF_C& feature : product.vecFeatures) {
                for (ComponentF_C& component : feature.vecComponents) {
                    const auto it = mapFirstRecord.find(ClassTypeKey(component.iClass, component.iType));
                    if (it != mapFirstRecord.end()) {
                        std::optional<MatchedCopy>& match = vecMatches[it->second];
                        if (!match) match = ComputeMatch(vecComponents[it->second], pwstrInstallFolder);
                        if (match->pwstrVersion != nullptr)
                            component.wstrVersion = *match->pwstrVersion;
                        else
                            component.wstrVersion = u"0";
                        component.llTime = match->llTime;
                        if (match->bHasLocation) component.wstrPath = match->wstrLocation;
                    }
                    const char16_t* pwszCategory = UpdateCategory(component.iClass);
                    if (pwszCategory != nullptr && bHasFolder)
                        component.wstrUpdatePath = UpdateLocation(wstrInstallFolder, pwszCategory, component);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"MatchProductsF_CVersion: out of memory.";
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, kVersionName);
}

int32_t MatchProductsF_CStatus(ProductF_CList& vecMapping, ProductFSList& vecProducts, bool& bChanged) {
    ORVA_TRACE_IN(LOG_MODULE_CCR, kSource, kStatusName);
    int32_t iRetCode = ORVA_S_OK;
    try {
        // Product ID -> index of the first mapping product with it.
        std::unordered_map<std::u16string, size_t> mapFirstProduct;
        mapFirstProduct.reserve(vecMapping.size());
        for (size_t uiIndex = 0; uiIndex < vecMapping.size(); ++uiIndex)
            mapFirstProduct.emplace(vecMapping[uiIndex].wstrProductID, uiIndex);

        std::unordered_map<int32_t, size_t> mapFirstFeature; // of the mapping product at hand
        std::unordered_set<int32_t> setHeld;                 // feature IDs the product holds
        std::vector<size_t> vecTarget; // per held feature: its mapping feature, or kNoFeature
        constexpr size_t kNoFeature = static_cast<size_t>(-1);
        for (ProductFS& product : vecProducts) {
            const auto itProduct = mapFirstProduct.find(product.wstrProductID);
            if (itProduct == mapFirstProduct.end()) continue;
            std::vector<FeatureF_C>& vecMapped = vecMapping[itProduct->second].vecFeatures;

            mapFirstFeature.clear();
            for (size_t uiIndex = 0; uiIndex < vecMapped.size(); ++uiIndex)
                mapFirstFeature.emplace(vecMapped[uiIndex].iFeatureID, uiIndex);
            setHeld.clear();
            setHeld.reserve(product.vecFeatures.size() + vecMapped.size());

            // First the lookups (which may allocate), then the changes (which
            // cannot fail), so running out of memory leaves the product whole.
            std::vector<FeatureStatus>& vecHeld = product.vecFeatures;
            vecTarget.assign(vecHeld.size(), kNoFeature);
            for (size_t uiIndex = 0; uiIndex < vecHeld.size(); ++uiIndex) {
                const auto itFeature = mapFirstFeature.find(vecHeld[uiIndex].iFeatureID);
                if (itFeature == mapFirstFeature.end()) continue;
                vecTarget[uiIndex] = itFeature->second;
                setHeld.insert(vecHeld[uiIndex].iFeatureID);
            }
            // Statuses into the mapping; features the mapping does not give
            // the product go (the others move up, in order).
            size_t uiKept = 0;
            for (size_t uiIndex = 0; uiIndex < vecHeld.size(); ++uiIndex) {
                if (vecTarget[uiIndex] == kNoFeature) {
                    bChanged = true;
                    continue;
                }
                vecMapped[vecTarget[uiIndex]].iStatus = vecHeld[uiIndex].iStatus;
                if (uiKept != uiIndex) vecHeld[uiKept] = vecHeld[uiIndex];
                ++uiKept;
            }
            vecHeld.resize(uiKept);

            // Features the product lacks, in the mapping's order.
            for (const FeatureF_C& mapped : vecMapped) {
                if (!setHeld.insert(mapped.iFeatureID).second) continue;
                vecHeld.push_back(FeatureStatus{mapped.iFeatureID, kStatusAddedByMapping});
                bChanged = true;
            }
        }
    } catch (const std::bad_alloc&) {
        ORVA_LOG(5, LOG_MODULE_CCR, kSource) << u"MatchProductsF_CStatus: out of memory.";
        iRetCode = ORVA_E_OUT_OF_MEMORY;
    }
    ORVA_TRACE_OUT(LOG_MODULE_CCR, kSource, kStatusName) << u"bChanged = " << bChanged;
    return iRetCode;
}
