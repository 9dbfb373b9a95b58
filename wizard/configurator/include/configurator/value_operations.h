// Directory value operations offered beside the directory access: a lookup of objects by the
// leading digits of a vanity number, the registration of missing fields in a display mask, and
// the writing of a value of a multi-valued key with a value attached to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "configurator/directory.h"

namespace configurator {

// Key property bit of a multi-valued key (K, K.01 ... K.99).
inline constexpr std::uint32_t kKeyMultiValue = 0x1000;

// Appends to `result` the objects of `cls` in `domain` whose vanity numbers (keys VM_VANITY and
// VM_VANITY.01 to .99) begin with the first `prefixLength` characters of `prefix`, sorted, each
// followed by ";" ("GRP:" before the name in class GROUPATTR). With `restrictKey` an object must
// hold that key (equal to `restrictValue`, ignoring case, when one is given); with `excludeKey`
// an object must not hold that key. Stops adding once more than 10 were found. False without a
// result text. Each step is traced through CUtil_Trace.
bool VanityLookup(Directory& dir, const std::string& domain, const std::string& cls, const std::string& prefix,
                  std::size_t prefixLength, const std::string& restrictKey, const std::string& restrictValue,
                  const std::string& excludeKey, std::string* result);

// Adds the fields missing from the mask object `mask` (domain system + "/$SYSTEM", class "MASK")
// with descriptors "label;width;third;position;0" at the next positions; `width` grows to the
// longest added name + 1. False when a name has 16 characters or more (left out) or a write fails.
bool DBA_AddMaskFields(Directory& dir, const std::string& system, const std::string& mask,
                       const std::vector<std::string>& names, int& width, const std::string& third,
                       const std::string& label);

// Writes `attached` under K# (with the suffix of the value's key) for a value of the multi-valued
// key K; a value not yet present is added first (under K when `replaceFirst`, else under the
// first of K, K.01 ... K.99 that holds no value). Refused for a key without the multi-value and 0x200 properties, a value held by another
// object, or a key already holding 100 values.
bool DBA_DCorrelSetMultiEntryPair(Directory& dir, const std::string& domain, const std::string& cls,
                                  const std::string& cv, const std::string& key, const std::string& value,
                                  const std::string& attached, bool replaceFirst);

}  // namespace configurator
