// FeatureDomain.h - the product feature domain: manager 7, interface 55,
// event 0x40016003, and its three store files:
//   "product_fs.cfg"                 a status number per feature of every product
//   "feature_component_mapping.cfg"  the components each feature of a product is made of
//   "component_info.cfg"             the numbered lists of installed components
//
// The readers below take a file as the plug-in's own loaders read it (the
// same parsers, linked from the plug-in's sources), read only: nothing is
// written, no lock file is made. They decrypt with the process's cipher
// password.
//
// As rows (dump, watch, the changes of an import) every file has the
// columns record / id / field / value:
//   product_fs.cfg     "product", P, "feature F", status (signed decimal);
//                      a product without features: "product", P, "", ""
//   mapping            "mapping", P, "feature F", its components
//                      ("c3t1l9p2r0o0, c2t1l9p2r0o0 (optional)"); a product
//                      without features: "mapping", P, "", ""
//   component_info.cfg "list N", "#k" (1-based position), the record's
//                      member as the components command's JSON names it
//                      ("auKlass", "current.version", ...), its value
#ifndef CFGREPO_FEATURE_DOMAIN_H
#define CFGREPO_FEATURE_DOMAIN_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ConfigDomain.h"
#include "HostEvent.h"
#include "ORVA_DataHandleWrapper.h"
#include "PluginSession.h"
#include "feature/ComponentInfo.h"
#include "feature/FeatureMappingRecords.h"
#include "feature/ProductFeatureStatus.h"

namespace cfgrepo {

constexpr const char* kProductFsFile = "product_fs.cfg";
constexpr const char* kFeatureMappingFile = "feature_component_mapping.cfg";
constexpr const char* kComponentInfoFile = "component_info.cfg";

// Each reader: Read with the file's content; Missing (no such file); or
// Unreadable with strDetail saying why (cannot be read or decrypted, or not
// a document of that file: a wrong password or a damaged file).
//
// The products of folder\product_fs.cfg in file order. A document whose root
// holds no product reads as none.
[[nodiscard]] EStoreState ReadProductStatusFile(const std::string& strFolder, ProductFSList& vecProducts,
                                                std::string& strDetail);
// The mapping of folder\feature_component_mapping.cfg (every status 3, no
// versions or paths: the file holds none).
[[nodiscard]] EStoreState ReadMappingFile(const std::string& strFolder, ProductF_CList& vecMapping,
                                          std::string& strDetail);
// The component lists of folder\component_info.cfg as the plug-in loads
// them: every list when list 0 holds a record, else none (the plug-in then
// keeps no list of the file).
[[nodiscard]] EStoreState ReadComponentInfoFile(const std::string& strFolder, ComponentInfoMap& mapLists,
                                                std::string& strDetail);

// "c3t1l9p2r0o0": class, type, language, platform, region, OEM.
std::string ComponentDescriptor(int32_t iClass, int32_t iType, int32_t iLanguage, int32_t iPlatform, int32_t iRegion,
                                int32_t iOem);
std::string ComponentDescriptor(const ComponentF_C& component);
// The class a product ID names (its "c" segment); 0 without one.
int32_t ProductClassOf(const std::u16string& wstrProductID);

// A component record in the JSON form of the components command (the
// members named as the file's elements) and its two-line text form.
nlohmann::json ComponentRecordJson(const ComponentInfo& info);
std::string ComponentRecordText(size_t uiPosition, const ComponentInfo& info);

// The mapping as the commands show it: products, features and components
// (descriptor, optional flag); with pInstalled (the list it was matched
// against) also each feature's status and each component's installed record
// (1-based position of the first record of its class and type, or none),
// version, time, path and update path. The optional flags come from vecFile
// (the mapping of the file) where its products, features and components
// stand in the same places - the mapping message does not carry them; pass
// vecMapping itself for the file's own mapping.
nlohmann::json MappingJson(const ProductF_CList& vecMapping, const ProductF_CList& vecFile,
                           const ComponentInfoList* pInstalled);
std::string MappingText(const ProductF_CList& vecMapping, const ProductF_CList& vecFile,
                        const ComponentInfoList* pInstalled);

// ---- one command of the feature domain through the host ----
//
// A feature command carries its input as a complex value (a message holding
// the records of the item: a product feature status message, a component
// list, a ProductsF_C document) and gets the handler's reply message back in
// the same place. The batch's context record names the product of the
// product feature status commands.

// "product feature status" (0x01F70001), "component lists" (0x01E70001),
// "feature-component mapping" (0x01F70002); "item 0x..." for others.
std::string FeatureItemName(uint32_t uiConfigID);

// What a change event of the feature domain reports of one command: the
// command, its result and what its reply message carries.
struct FeatureChange {
    int32_t iCommandType = 0;
    uint32_t uiConfigID = 0;
    int32_t iResult = 0;
    std::u16string wstrProduct;  // the product of the batch's context record
    bool bHasProduct = false;    // the reply holds a product feature status
    ProductFS product;
    bool bHasList = false;  // the reply holds a component list
    ComponentInfoList list;
};

struct FeatureEvent {
    uint32_t uiEventID = 0;
    std::vector<FeatureChange> vecChanges;
};

struct FeatureReply {
    uint32_t nFuncID = 0;  // 0x2011 for a get, else 0x2012
    int32_t iBatchResult = 0;
    int32_t iCommandResult = 0;           // the batch's failure when the reply lacks the command
    bool bHasMessage = false;             // the command came back with a reply message
    ORVA_DataHandleWrapper message;       // that message (owned)
    std::vector<FeatureEvent> vecEvents;  // the events the batch caused
};

// Sends one command (type, configuration ID, input message hValue - may be
// empty: no value) as a batch for manager 7, its context record naming
// wstrProduct (empty: none), as host command 0x2011 for a get and 0x2012
// otherwise, and collects the reply and the events of that batch (events
// queued before are dropped). Returns the batch result (also in reply).
// false-like results are in reply; nothing throws but std::bad_alloc.
// REQUIRES: the plug-in runs in the session; wstrProduct fits the record
// (at most 127 UTF-16 units).
[[nodiscard]] int32_t SendFeatureCommand(CPluginSession& session, int32_t iCommandType, uint32_t uiConfigID,
                                         const ORVA_DataHandleWrapper& value, const std::u16string& wstrProduct,
                                         FeatureReply& reply);

// Component list iListID through the host: a get (0x2011) or a set (0x2012)
// of 0x01E70001 with the components ID 0x70017 = iListID. The get fills list
// from the reply (empty when none came). Both return the command's result
// (0xE01E0001 for a list the store does not hold); reply holds the rest. The
// message library's code, nothing sent, when the request cannot be built.
[[nodiscard]] int32_t GetComponentList(CPluginSession& session, int32_t iListID, ComponentInfoList& list,
                                       FeatureReply& reply);
[[nodiscard]] int32_t SetComponentList(CPluginSession& session, int32_t iListID, const ComponentInfoList& list,
                                       FeatureReply& reply);

// The product class: function 0x206A of interface 55, obtained through the
// host, into iClass. Returns its result (ORVA_E_INTERFACE_NOT_OBTAINABLE when
// the plug-in does not hand the interface out).
[[nodiscard]] int32_t QueryProductClass(CPluginSession& session, int32_t& iClass);

// The mapping get (0x2011 of 0x01F70002): with a ProductsF_C document
// (DeliverMapping: merged into the mapping and saved) or with a component
// list (MatchMapping: versions, paths and statuses filled in). vecMapping
// is the mapping of the reply (empty when none came). Both return the
// command's result; the message library's code, nothing sent, when the
// request cannot be built.
[[nodiscard]] int32_t DeliverMapping(CPluginSession& session, const std::u16string& wstrDocument,
                                     ProductF_CList& vecMapping, FeatureReply& reply);
[[nodiscard]] int32_t MatchMapping(CPluginSession& session, const ComponentInfoList& list, ProductF_CList& vecMapping,
                                   FeatureReply& reply);

// The events of the session's queue, decoded (the queue is emptied).
std::vector<FeatureEvent> TakeFeatureEvents(CPluginSession& session);

nlohmann::json ToJson(const FeatureEvent& event);
// "event 0x40016003 (product features changed), N command(s):" and one
// indented line per command.
std::string ToText(const FeatureEvent& event, const std::string& strIndent);
// "feature 5 = 0, feature 8 = 2" ("no features" for none).
std::string FeaturesText(const ProductFS& product);
nlohmann::json FeaturesJson(const ProductFS& product);

} // namespace cfgrepo

#endif // CFGREPO_FEATURE_DOMAIN_H
