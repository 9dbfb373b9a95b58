/*
 * Searches and updates directory entries whose keys may hold several values, and adds field
 * definitions to a mask. Several values of one key lie under numbered names, the plain key first
 * and then ".01" to ".99", and both the lookup and the pair writer walk these names in order. The
 * functions keep no state between calls: everything is read from and written to the directory
 * passed in. A write that fails partway is reported, but what was written before it stays.
 */
#include "configurator/value_operations.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "cutil/trace_hook.h"

namespace configurator {

namespace {

// The search goes on while the count is at most this value, so it stops at the eleventh name.
constexpr std::size_t kVanityMaxFound = 10;
// The trace bits of the lookup; the checks of a candidate trace with the key name's bit.
constexpr int kTraceVanityExcluded = 8, kTraceVanityError = 16, kTraceVanityStart = 32, kTraceVanityKey = 64,
              kTraceVanityMatch = 256;
// Indexes run from 0 to 99, which the two digits of MultiKey's suffix can hold.
constexpr int kMultiValueMax = 100;

bool ValueEqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // The casts matter: toupper is undefined for negative values, which plain char can give for
  // characters beyond ASCII.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// "K" for index 0, "K.nn" after it.
std::string MultiKey(const std::string& key, int index) {
  // "K" with index 3 gives "K.03". An empty key gives just the suffix, which the pair writer uses.
  if (index == 0) return key;
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, ".%02d", index);
  return key + suffix;
}

}  // namespace

// Appends the names found to *result, each followed by ";", without clearing it first. It returns
// false only when result is null; finding nothing is a success.
bool VanityLookup(Directory& dir, const std::string& domain, const std::string& cls, const std::string& prefix,
                  std::size_t prefixLength, const std::string& restrictKey, const std::string& restrictValue,
                  const std::string& excludeKey, std::string* result) {
  if (!result) {
    CUtil_Trace(kTraceVanityError, nullptr, "Result var not allocatted");
    return false;
  }
  const std::string lead = prefix.substr(0, prefixLength);
  std::set<std::string> found;
  CUtil_Trace(kTraceVanityStart, nullptr, "VanityLookup: Class <%s> Key Name <%s> (step 1)", cls.c_str(), "VM_VANITY");
  for (int n = 0; n < kMultiValueMax; ++n) {
    const std::string keyName = n == 0 ? "VM_VANITY" : MultiKey("VM_VANITY", n);
    CUtil_Trace(kTraceVanityKey, nullptr, "VanityLookup: Class <%s> Key Name <%s> used", cls.c_str(), keyName.c_str());
    // The value range of the key from the leading digits on.
    std::string cv, value = lead;
    bool any = false;
    // cv and value are the cursor as well as the result: each call moves them to the next holder.
    while (found.size() <= kVanityMaxFound && dir.FindNextObject(domain, cls, cv, keyName, value)) {
      // Values come in order, so the first one without the leading digits ends the range: for
      // "12", the value "129" still counts and "13" stops the walk.
      if (value.compare(0, lead.size(), lead) != 0) break;
      any = true;
      std::string held;
      if (!restrictKey.empty()) {
        CUtil_Trace(kTraceVanityKey, nullptr, "VanityLookup: check a given restriction <%s> <%s> of the item <%s>",
                    restrictKey.c_str(), restrictValue.c_str(), cv.c_str());
        // With an empty restrictValue it is enough that the object has the key; otherwise its
        // value must match, ignoring case.
        if (!dir.Read(domain, cls, cv, restrictKey, held) ||
            (!restrictValue.empty() && (held.empty() || !ValueEqualsNoCase(held, restrictValue))))
          continue;
      }
      if (!excludeKey.empty()) {
        CUtil_Trace(kTraceVanityKey, nullptr, "VanityLookup: check a second given restriction <%s>", excludeKey.c_str());
        CUtil_Trace(kTraceVanityKey, nullptr,
                    "VanityLookup: ... extended parameter required Class Name <%s> Class <%s> Key Name - ex <%s>",
                    cls.c_str(), cv.c_str(), excludeKey.c_str());
        // The mere presence of the key excludes the object, whatever its value.
        if (dir.Read(domain, cls, cv, excludeKey, held)) {
          CUtil_Trace(kTraceVanityExcluded, nullptr, "VanityLookup: Invalid user <%s> extended parameter <%s> found",
                      cv.c_str(), excludeKey.c_str());
          continue;
        }
        CUtil_Trace(kTraceVanityKey, nullptr, "VanityLookup: Valid user <%s> extended parameter <%s> not found",
                    cv.c_str(), excludeKey.c_str());
      }
      CUtil_Trace(kTraceVanityMatch, nullptr, "VanityLookup: possible match...");
      // The set keeps an object once even if several of its numbered values match, and sorts the
      // names for the result.
      found.insert(cls == "GROUPATTR" ? "GRP:" + cv : cv);
    }
    // The flag is set before the restrictions, so a key whose matches were all refused does not
    // end the search. A key without a value in the range does, and so does a full set.
    if (!any) break;
  }
  for (const std::string& name : found) *result += name + ";";
  return true;
}

// Adds definitions for the names the mask does not have yet. A name of 16 or more characters is
// skipped and makes the result false, but the others are still added.
bool DBA_AddMaskFields(Directory& dir, const std::string& system, const std::string& mask,
                       const std::vector<std::string>& names, int& width, const std::string& third,
                       const std::string& label) {
  bool ok = true;
  std::set<std::string> missing;
  for (const std::string& name : names) {
    if (name.size() >= 16)
      ok = false;
    else
      missing.insert(name);
  }
  const std::string domain = system + "/$SYSTEM";
  int highest = 1;
  std::string key, value;
  std::uint32_t update = 0;
  while (dir.NextEntry(domain, "MASK", mask, key, value, update)) {
    missing.erase(key);
    // The position is the fourth ";"-separated part.
    std::size_t at = 0;
    // Steps over three semicolons: in "Name;12;x;7;0" this lands on the 7. An entry with fewer
    // parts is left out of the maximum.
    for (int part = 0; part < 3 && at != std::string::npos; ++part) {
      at = value.find(';', at);
      if (at != std::string::npos) ++at;
    }
    if (at != std::string::npos) highest = std::max(highest, std::atoi(value.c_str() + at));
  }
  // The width is settled before the first write so that all new entries carry the same one. The
  // caller gets the widened value back.
  for (const std::string& name : missing) width = std::max(width, static_cast<int>(name.size()) + 1);
  for (const std::string& name : missing) {
    // The position is raised before use: after a highest of 7 the first new field gets 8. On an
    // empty mask it gets 2.
    const std::string descriptor =
        label + ";" + std::to_string(width) + ";" + third + ";" + std::to_string(++highest) + ";0";
    if (!dir.Write(domain, "MASK", mask, name, descriptor)) ok = false;
  }
  return ok;
}

// Stores a value together with its attached text, the value under "K.nn" and the text under
// "K#.nn". Keys that are not both multi-valued and localized are refused.
bool DBA_DCorrelSetMultiEntryPair(Directory& dir, const std::string& domain, const std::string& cls,
                                  const std::string& cv, const std::string& key, const std::string& value,
                                  const std::string& attached, bool replaceFirst) {
  const std::uint32_t flags = dir.KeyProperties(key, cls);
  if ((flags & kKeyMultiValue) == 0 || (flags & kKeyLocalized) == 0) return false;
  int firstFree = -1;  // a value is added at the lowest index that holds none, also in a gap
  for (int i = 0; i < kMultiValueMax; ++i) {
    std::string held;
    if (!dir.Read(domain, cls, cv, MultiKey(key, i), held)) {
      if (firstFree < 0) firstFree = i;
      continue;
    }
    // The value is there already, so only its attached text is replaced, at the same index.
    if (held == value) {
      const std::string suffix = i == 0 ? std::string() : MultiKey("", i);
      return dir.Write(domain, cls, cv, key + "#" + suffix, attached);
    }
  }
  // Reached only when this object does not hold the value itself; one held by another object is
  // refused.
  if (dir.ValueHeldByOther(domain, cls, cv, key, value)) return false;
  if (replaceFirst) return dir.Write(domain, cls, cv, key, value) && dir.Write(domain, cls, cv, key + "#", attached);
  if (firstFree < 0) return false;
  if (!dir.Write(domain, cls, cv, MultiKey(key, firstFree), value)) return false;
  // If "K" and "K.02" are taken, the free index is 1, so the value goes to "K.01" and its text to
  // "K#.01".
  return dir.Write(domain, cls, cv, key + "#" + (firstFree == 0 ? std::string() : MultiKey("", firstFree)), attached);
}

}  // namespace configurator
