// ComponentMatching.h - ties the installed components and the product
// feature status to the feature-component mapping.
//
// Free functions on the records; they keep no state of their own, so every
// call recomputes what it fills in from the lists it is given. Records are
// written under "Core Config Repository" with the source FeatureConfigManager
// (the store they belong to).
//
// REQUIRES (locks): the caller holds what guards the lists it passes. The
// feature store calls the version pass under its mapping lock (exclusive)
// and the status pass under the mapping lock, then the feature status lock,
// both exclusive. Neither function takes a lock of its own; file attributes
// and the installation folder are asked of the platform layers, which take
// none of the store's locks.
//
// Cost: each call indexes its lookup side once (components by class and
// type, mapping products by ID, features of one product by ID), so the work
// is linear in the sizes of the lists, plus at most two file attribute
// queries per installed component record that some mapping component
// matches.
#ifndef ORVA_COMPONENT_MATCHING_H
#define ORVA_COMPONENT_MATCHING_H

#include <cstdint>

#include "feature/ComponentInfo.h"
#include "feature/FeatureMappingRecords.h"
#include "feature/ProductFeatureStatus.h"

// Fills version, time, location and update location of every component C of
// the mapping, in place, from the first record R of vecComponents with R's
// class and type equal to C's (no other number is compared):
//   - R of class 13, 14 or 15: R's current version and creation time, the
//     file not checked.
//   - any other R: version "0", time 0; then R's latest copy when R's status
//     is 3, its latest version is not empty and its latest file exists; else
//     R's current copy when its current file exists.
//   - location: installation folder + "\" + R's current working folder, or
//     R's current file path when the working folder is empty.
// No matching R: version, time and location stay as they were.
// Whether or not R exists, a component of a class with an update category
// (2 engine, 3 pattern, 9 ORVA_Module, 10 3rdComponent, 13 program, 14
// patch, 15 security_patch, 16 bootstrap_helper) gets the update location
//   <installation folder>\update\<category>\c<class>t<type>l<language>
//   p<platform>r<region>o<oem>\%(version)
// (signed decimal numbers); other classes keep theirs.
// The installation folder is GetInstalledFolder's (OrvaInstall.h), asked
// once per call. When it cannot be had, locations and update locations are
// left as they were (an empty folder would make them name the root) with a
// level 5 record; versions and times are matched all the same.
// Never throws: out of memory stops the pass with a level 5 record, the
// components done so far keep their new values.
void MatchProductsF_CVersion(const ComponentInfoList& vecComponents, ProductF_CList& vecMapping);

// Reconciles the products with the mapping. For every product P of
// vecProducts whose ID equals (exactly) the ID of a mapping product M - the
// first one of that ID:
//   - each feature of P that M has: its status is copied into M's first
//     feature of that ID (duplicates in P: the last one's status wins);
//   - each feature of P that M does not have is removed from P (the others
//     keep their order);
//   - each feature of M that P then does not have is appended to P with
//     status 3, in M's order.
// Products the mapping does not know keep their features.
// bChanged is set to true when P lost or gained a feature; it is never set
// to false here (the caller starts it false).
// Returns 0x20FF0000; 0xE0190016 when out of memory (the products and the
// mapping are then consistent feature by feature, bChanged says whether any
// product changed so far). Never throws.
[[nodiscard]] int32_t MatchProductsF_CStatus(ProductF_CList& vecMapping, ProductFSList& vecProducts, bool& bChanged);

#endif // ORVA_COMPONENT_MATCHING_H
