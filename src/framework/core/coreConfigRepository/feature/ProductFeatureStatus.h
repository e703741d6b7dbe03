// ProductFeatureStatus.h - the product feature status as "product_fs.cfg"
// and the product feature status message carry it.
#ifndef ORVA_PRODUCT_FEATURE_STATUS_H
#define ORVA_PRODUCT_FEATURE_STATUS_H

#include <cstdint>
#include <string>
#include <vector>

// One feature of one product. Status numbers are stored and returned
// unchanged; 3 is what the mapping gives a feature it adds, and a product is
// read back with only its features of status 0 or 2.
struct FeatureStatus {
    int32_t iFeatureID = 0;
    int32_t iStatus = 0;

    bool operator==(const FeatureStatus& other) const {
        return iFeatureID == other.iFeatureID && iStatus == other.iStatus;
    }
    bool operator!=(const FeatureStatus& other) const { return !(*this == other); }
};

// One product: its ID (compared exactly, case-sensitive) and its features in
// file order; several entries may carry the same feature ID.
struct ProductFS {
    std::u16string wstrProductID;
    std::vector<FeatureStatus> vecFeatures;

    bool operator==(const ProductFS& other) const {
        return wstrProductID == other.wstrProductID && vecFeatures == other.vecFeatures;
    }
    bool operator!=(const ProductFS& other) const { return !(*this == other); }
};

using ProductFSList = std::vector<ProductFS>;

#endif // ORVA_PRODUCT_FEATURE_STATUS_H
