// ProductStatusMessage.h - one product's feature status to and from message
// handles.
//
// A product travels as one nested message 0x100B7 inside a command's input or
// output handle:
//   0x100B7 product  0x20001 = 0 (unsigned); 10 = number of features
//                    (unsigned); one nested 0x100B6 per feature, in list
//                    order; 0x27 = product ID (wide text)
//   0x100B6 feature  0x20001 = 0; 0x25 = feature ID, 0x26 = status (both
//                    unsigned 32-bit, the signed values' two's complement)
// Field 0x20001 is written but never read.
//
// Reading takes the first nested 0x100B7 of the input (always position 0, so
// reading twice gives the same product) and its features by position from
// the nested 0x100B6 messages, as many as field 10 says - but never more than
// the message holds, so a count that lies cannot make the reader allocate
// for features that are not there. A missing field leaves 0 (numbers) or an
// empty text; a position that holds no message gives a feature (0, 0).
//
// Thread safety: none needed; a wrapper belongs to one thread.
#ifndef ORVA_PRODUCT_STATUS_MESSAGE_H
#define ORVA_PRODUCT_STATUS_MESSAGE_H

#include <cstdint>

#include "ORVA_DataHandleWrapper.h"
#include "feature/ProductFeatureStatus.h"

// Message names and fields of the product feature status message.
constexpr uint32_t kMsgProductStatus = 0x100B7;
constexpr uint32_t kMsgFeatureStatus = 0x100B6;
constexpr uint32_t kFieldProductStatusReserved = 0x20001;
constexpr uint32_t kFieldFeatureCount = 10;
constexpr uint32_t kFieldFeatureID = 0x25;
constexpr uint32_t kFieldFeatureStatus = 0x26;
constexpr uint32_t kFieldProductID = 0x27;
// The two wide texts of a rename request: the product ID to look for and the
// new one.
constexpr uint32_t kFieldRenameOldProductID = 0x20649;
constexpr uint32_t kFieldRenameNewProductID = 0x20641;

// Reads the first nested 0x100B7 of input into product (replacing it). false,
// product empty, when input holds none (or no handle), or memory runs out.
// The product ID is read whole (NUL characters included). Never throws.
[[nodiscard]] bool ReadProductStatusMessage(const ORVA_DataHandleWrapper& input, ProductFS& product);

// Builds one 0x100B7 of product and puts it as a nested message into
// output.m_hData (created, name 0, when output holds no handle yet).
// 0x20FF0000; 0xE0190016 when memory runs out; the message library's
// negative code when a write fails - output then holds no part of the
// product. Never throws.
[[nodiscard]] int32_t WriteProductStatusMessage(ORVA_DataHandleWrapper& output, const ProductFS& product);

#endif // ORVA_PRODUCT_STATUS_MESSAGE_H
