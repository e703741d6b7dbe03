// FeatureMappingRecords.h - the feature-component mapping: for each product
// its features, for each feature the components that make it up.
//
// Read from a ProductsF_C document (versions, paths and times empty, every
// status 3); the matching against the installed components fills in
// versions, paths, times and statuses in place.
#ifndef ORVA_FEATURE_MAPPING_RECORDS_H
#define ORVA_FEATURE_MAPPING_RECORDS_H

#include <cstdint>
#include <string>
#include <vector>

struct ComponentF_C {
    int32_t iClass = 0;
    int32_t iType = 0;
    std::u16string wstrVersion;
    int32_t iLanguage = 0;
    int32_t iRegion = 0;
    int32_t iOem = 0;
    int32_t iPlatform = 0;
    std::u16string wstrPath;       // where the installed component lies
    std::u16string wstrUpdatePath; // the update location template
    bool bOptional = false;
    int64_t llTime = 0;            // creation time of the matched copy

    bool operator==(const ComponentF_C& other) const {
        return iClass == other.iClass && iType == other.iType && wstrVersion == other.wstrVersion &&
               iLanguage == other.iLanguage && iRegion == other.iRegion && iOem == other.iOem &&
               iPlatform == other.iPlatform && wstrPath == other.wstrPath &&
               wstrUpdatePath == other.wstrUpdatePath && bOptional == other.bOptional && llTime == other.llTime;
    }
    bool operator!=(const ComponentF_C& other) const { return !(*this == other); }
};

struct FeatureF_C {
    int32_t iFeatureID = 0;
    int32_t iStatus = 3;
    std::vector<ComponentF_C> vecComponents;

    bool operator==(const FeatureF_C& other) const {
        return iFeatureID == other.iFeatureID && iStatus == other.iStatus && vecComponents == other.vecComponents;
    }
    bool operator!=(const FeatureF_C& other) const { return !(*this == other); }
};

// A product of the mapping. Its ID is matched without regard to case when a
// document is merged into the mapping, and exactly (case-sensitive) when the
// mapping is matched with the product feature status.
struct ProductF_C {
    std::u16string wstrProductID;
    std::vector<FeatureF_C> vecFeatures;

    bool operator==(const ProductF_C& other) const {
        return wstrProductID == other.wstrProductID && vecFeatures == other.vecFeatures;
    }
    bool operator!=(const ProductF_C& other) const { return !(*this == other); }
};

using ProductF_CList = std::vector<ProductF_C>;

#endif // ORVA_FEATURE_MAPPING_RECORDS_H
