// SAFEARRAY helpers of the ACD object tests: tables written as rows of VARIANTs, and arrays read
// back as rows of texts (numbers in decimal, flags as "true"/"false").
#pragma once

#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "configurator/correlation_database.h"

namespace configurator {

// Owns an array handed out by an object.
class OwnedArray {
 public:
  OwnedArray() = default;
  // Takes the array over: it is destroyed with this object, so the caller must not destroy it as
  // well.
  explicit OwnedArray(SAFEARRAY* a) : a_(a) {}
  ~OwnedArray() { Reset(); }
  // A copy would destroy the same array a second time.
  OwnedArray(const OwnedArray&) = delete;
  OwnedArray& operator=(const OwnedArray&) = delete;
  // Meant for passing the object as an out parameter. Taking the address destroys the array held
  // so far, so it must not be used just to look at the pointer.
  SAFEARRAY** operator&() {
    Reset();
    return &a_;
  }
  // Lends the array; ownership stays here.
  operator SAFEARRAY*() const { return a_; }
  void Reset() {
    if (a_) SafeArrayDestroy(a_);
    a_ = nullptr;
  }

 private:
  SAFEARRAY* a_ = nullptr;
};

inline CComVariant V(const char* text) {
  CComVariant v;
  v.vt = VT_BSTR;
  // The string is put in directly, without another copy, and the variant frees it.
  v.bstrVal = NewBstr(text);
  return v;
}
inline CComVariant V(int n) { return CComVariant(n); }
inline CComVariant Flag(bool on) {
  CComVariant v;
  v.vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so a C++ bool must not be assigned directly.
  v.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

// A 2-D VARIANT array: rows.size() entries of `fields` VARIANTs each (first dimension the field).
inline SAFEARRAY* VariantTable(ULONG fields, const std::vector<std::vector<CComVariant>>& rows) {
  // The field is the first dimension, so an element's index is {field, row}.
  SAFEARRAYBOUND bounds[2] = {{fields, 0}, {static_cast<ULONG>(rows.size()), 0}};
  SAFEARRAY* a = SafeArrayCreate(VT_VARIANT, 2, bounds);
  // A row shorter than the field count leaves its remaining cells as empty variants.
  for (LONG r = 0; r < static_cast<LONG>(rows.size()); ++r)
    for (LONG f = 0; f < static_cast<LONG>(rows[static_cast<std::size_t>(r)].size()); ++f) {
      LONG at[2] = {f, r};
      CComVariant v(rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(f)]);
      // The array stores its own copy, so v can be destroyed at the end of each round.
      SafeArrayPutElement(a, at, &v);
    }
  return a;
}

inline SAFEARRAY* LongTable(ULONG fields, const std::vector<std::vector<LONG>>& rows) {
  SAFEARRAYBOUND bounds[2] = {{fields, 0}, {static_cast<ULONG>(rows.size()), 0}};
  SAFEARRAY* a = SafeArrayCreate(VT_I4, 2, bounds);
  for (LONG r = 0; r < static_cast<LONG>(rows.size()); ++r)
    for (LONG f = 0; f < static_cast<LONG>(fields); ++f) {
      LONG at[2] = {f, r};
      LONG v = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(f)];
      SafeArrayPutElement(a, at, &v);
    }
  return a;
}

inline SAFEARRAY* VariantVector(const std::vector<CComVariant>& items) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
  for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
    CComVariant v(items[static_cast<std::size_t>(i)]);
    SafeArrayPutElement(a, &i, &v);
  }
  return a;
}

inline std::string CellText(const VARIANT& v) {
  switch (v.vt) {
    case VT_BSTR: return NarrowText(v.bstrVal);
    case VT_I4: return std::to_string(v.lVal);
    case VT_BOOL: return v.boolVal ? "true" : "false";
    // An unexpected type shows its number, for example "<vt 0>" for an empty variant, so a
    // comparison that fails names the type.
    default: return "<vt " + std::to_string(v.vt) + ">";
  }
}

// The entries of a 1-D or 2-D array (VARIANT, VT_I4 or VT_BSTR), each as its fields' texts.
inline std::vector<std::vector<std::string>> Rows(SAFEARRAY* a) {
  std::vector<std::vector<std::string>> rows;
  if (!a) return rows;
  VARTYPE vt = VT_EMPTY;
  SafeArrayGetVartype(a, &vt);
  const UINT dims = SafeArrayGetDim(a);
  // The upper bound starts at -1, so an array whose bound cannot be read counts as having no
  // entries.
  LONG fields = 1, count = 0, upper = -1;
  if (dims == 2) {
    // SafeArrayGetUBound counts dimensions from 1 and gives the last index, hence the added 1. The
    // lower bounds are taken to be 0.
    SafeArrayGetUBound(a, 1, &upper);
    fields = upper + 1;
    SafeArrayGetUBound(a, 2, &upper);
  } else {
    SafeArrayGetUBound(a, 1, &upper);
  }
  count = upper + 1;
  for (LONG r = 0; r < count; ++r) {
    std::vector<std::string> row;
    for (LONG f = 0; f < fields; ++f) {
      LONG at[2] = {f, r};
      // A one-dimensional array is indexed by the row alone, which gives rows of one text each.
      LONG* index = dims == 2 ? at : &r;
      if (vt == VT_VARIANT) {
        CComVariant v;
        SafeArrayGetElement(a, index, &v);
        row.push_back(CellText(v));
      } else if (vt == VT_I4) {
        LONG v = 0;
        SafeArrayGetElement(a, index, &v);
        row.push_back(std::to_string(v));
      } else if (vt == VT_BSTR) {
        BSTR v = nullptr;
        SafeArrayGetElement(a, index, &v);
        row.push_back(NarrowText(v));
        // SafeArrayGetElement hands out a copy of a string, and the caller has to free it.
        SysFreeString(v);
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

using Table = std::vector<std::vector<std::string>>;

}  // namespace configurator
