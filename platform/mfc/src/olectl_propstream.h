// The stored form of a control's persistent properties: a list of named values, and its byte
// record in a stream (little-endian): a 32-bit length of what follows, a 16-bit count, then per
// property a 16-bit name length, the UTF-16 name, a 16-bit VARTYPE and the value (VT_I2 and
// VT_BOOL 2 bytes, VT_I4/VT_UI4/VT_R4 4, VT_R8 8, VT_BSTR a 32-bit length and UTF-16 units).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "afxctl.h"

struct AfxPropValue {
  std::u16string name;
  VARTYPE vt = VT_EMPTY;
  long long i = 0;
  double d = 0;
  std::u16string s;
};
using AfxPropList = std::vector<AfxPropValue>;

// The longest record a stream may hold (larger length words are refused as damage).
inline constexpr std::size_t kAfxPropRecordMax = 16u << 20;

// False for a VARIANT type the record cannot hold.
bool AfxPropFromVariant(const VARIANT& v, AfxPropValue* out);
void AfxPropToVariant(const AfxPropValue& p, VARIANT* out);
// The record including its length word.
std::vector<BYTE> AfxWritePropRecord(const AfxPropList& list);
// Reads the part after the length word; false (and *out unchanged) when the bytes are not a
// whole, well-formed record.
bool AfxReadPropRecord(const BYTE* data, std::size_t size, AfxPropList* out);

// Exchanges with a list: loading reads it, saving appends to it (in DoPropExchange's order).
class AfxListPropExchange : public CPropExchange {
 public:
  AfxListPropExchange(AfxPropList* list, BOOL bLoading) : m_list(list) { m_bLoading = bLoading; }

 protected:
  bool ReadValue(LPCWSTR pszPropName, VARIANT* pValue) override;
  bool WriteValue(LPCWSTR pszPropName, const VARIANT& value) override;

 private:
  AfxPropList* m_list;
};

// Loading with nothing stored: every property takes its default.
class AfxResetPropExchange : public CPropExchange {
 public:
  AfxResetPropExchange() { m_bLoading = TRUE; }

 protected:
  bool ReadValue(LPCWSTR, VARIANT*) override { return false; }
  bool WriteValue(LPCWSTR, const VARIANT&) override { return false; }
};

// Exchanges with a container's property bag.
class AfxBagPropExchange : public CPropExchange {
 public:
  AfxBagPropExchange(IPropertyBag* bag, BOOL bLoading) : m_bag(bag) { m_bLoading = bLoading; }

 protected:
  bool ReadValue(LPCWSTR pszPropName, VARIANT* pValue) override;
  bool WriteValue(LPCWSTR pszPropName, const VARIANT& value) override;

 private:
  IPropertyBag* m_bag;
};
