// Persistent properties of controls: CPropExchange and the PX_ functions, the named-value
// list with its stream record, and the property-bag exchange.
#include <cstring>

#include "olectl_propstream.h"

// ---- Values.

bool AfxPropFromVariant(const VARIANT& v, AfxPropValue* out) {
  // The type is copied before it is checked, so a false return still leaves *out changed. Callers
  // must drop it then, as AfxListPropExchange::WriteValue does.
  out->vt = v.vt;
  switch (v.vt) {
    case VT_I2: out->i = v.iVal; return true;
    // The raw value is kept, so VARIANT_TRUE is held as -1 and stored as the bytes FF FF.
    case VT_BOOL: out->i = v.boolVal; return true;
    case VT_I4: out->i = v.lVal; return true;
    case VT_UI4: out->i = v.ulVal; return true;
    case VT_R4: out->d = v.fltVal; return true;
    case VT_R8: out->d = v.dblVal; return true;
    // SysStringLen gives the length, so characters after an embedded zero survive. A null BSTR
    // counts as an empty string.
    case VT_BSTR: out->s = v.bstrVal ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : std::u16string(); return true;
    default: return false;
  }
}

// *out is initialised without being cleared, so it must not own anything on entry. For VT_BSTR it
// receives a new string that the caller frees with VariantClear. A type outside the list comes
// back as VT_EMPTY, which AfxListPropExchange::ReadValue reports as not found.
void AfxPropToVariant(const AfxPropValue& p, VARIANT* out) {
  VariantInit(out);
  out->vt = p.vt;
  switch (p.vt) {
    case VT_I2: out->iVal = static_cast<SHORT>(p.i); break;
    case VT_BOOL: out->boolVal = p.i ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_I4: out->lVal = static_cast<LONG>(p.i); break;
    case VT_UI4: out->ulVal = static_cast<ULONG>(p.i); break;
    case VT_R4: out->fltVal = static_cast<float>(p.d); break;
    case VT_R8: out->dblVal = p.d; break;
    case VT_BSTR: out->bstrVal = SysAllocStringLen(p.s.data(), static_cast<UINT>(p.s.size())); break;
    default: out->vt = VT_EMPTY; break;
  }
}

// ---- The stream record.

namespace {

// Shifting makes the byte order independent of the host: 0x1234 in 2 bytes becomes 34 12. Higher
// bits of v are dropped, which is what lets negative numbers be passed as unsigned.
void PropPut(std::vector<BYTE>* b, unsigned long long v, int bytes) {
  for (int k = 0; k < bytes; ++k) b->push_back(static_cast<BYTE>(v >> (8 * k)));
}

// The length counts UTF-16 units, not bytes. "Ab" with a 2-byte length gives 02 00 41 00 62 00.
void PropPutText(std::vector<BYTE>* b, const std::u16string& s, int lenBytes) {
  PropPut(b, s.size(), lenBytes);
  for (char16_t c : s) PropPut(b, c, 2);
}

// A cursor over bytes it does not own: p is the next unread byte and left the number remaining,
// and both move together.
struct PropReader {
  const BYTE* p;
  std::size_t left;
  bool Get(int bytes, unsigned long long* v) {
    // The check comes before anything is touched, so a failed read consumes nothing and leaves *v
    // alone.
    if (left < static_cast<std::size_t>(bytes)) return false;
    *v = 0;
    for (int k = 0; k < bytes; ++k) *v |= static_cast<unsigned long long>(p[k]) << (8 * k);
    p += bytes;
    left -= static_cast<std::size_t>(bytes);
    return true;
  }
  bool Text(int lenBytes, std::u16string* s) {
    unsigned long long n = 0;
    // Get has already taken the length, so left covers only what follows it. Comparing with left /
    // 2 avoids overflow in n * 2 and stops a damaged length from causing a huge resize. With 5
    // bytes left, at most 2 units are accepted.
    if (!Get(lenBytes, &n) || n > left / 2) return false;
    s->resize(static_cast<std::size_t>(n));
    for (auto& c : *s) {
      unsigned long long u = 0;
      // This cannot fail, because the check above covered all n units.
      Get(2, &u);
      c = static_cast<char16_t>(u);
    }
    return true;
  }
};

}  // namespace

// The body is built first because its size has to precede it. An empty list gives 02 00 00 00 00
// 00: a length of 2, then a count of 0.
std::vector<BYTE> AfxWritePropRecord(const AfxPropList& list) {
  std::vector<BYTE> body;
  PropPut(&body, list.size(), 2);
  for (const AfxPropValue& p : list) {
    PropPutText(&body, p.name, 2);
    PropPut(&body, p.vt, 2);
    switch (p.vt) {
      case VT_I2:
      case VT_BOOL: PropPut(&body, static_cast<unsigned long long>(p.i), 2); break;
      case VT_I4:
      case VT_UI4: PropPut(&body, static_cast<unsigned long long>(p.i), 4); break;
      case VT_R4: {
        // The value is narrowed back to a float before its bits are copied, so 4 bytes hold it and
        // a value that came from a float is unchanged.
        const float f = static_cast<float>(p.d);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        PropPut(&body, bits, 4);
        break;
      }
      case VT_R8: {
        uint64_t bits;
        std::memcpy(&bits, &p.d, 8);
        PropPut(&body, bits, 8);
        break;
      }
      case VT_BSTR: PropPutText(&body, p.s, 4); break;
      default: break;
    }
  }
  std::vector<BYTE> out;
  PropPut(&out, body.size(), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Entries gather in a local list that is moved to *out only after the last check, so any early
// return leaves the caller's list untouched.
bool AfxReadPropRecord(const BYTE* data, std::size_t size, AfxPropList* out) {
  PropReader r{data, size};
  unsigned long long count = 0;
  if (!r.Get(2, &count)) return false;
  AfxPropList list;
  for (unsigned long long k = 0; k < count; ++k) {
    AfxPropValue p;
    unsigned long long vt = 0, v = 0;
    if (!r.Text(2, &p.name) || !r.Get(2, &vt)) return false;
    p.vt = static_cast<VARTYPE>(vt);
    switch (p.vt) {
      case VT_I2:
      case VT_BOOL:
        if (!r.Get(2, &v)) return false;
        // The cast through int16_t restores the sign: FE FF reads as 0xFFFE and becomes -2. VT_UI4
        // goes through uint32_t instead, so large values stay positive.
        p.i = static_cast<int16_t>(v);
        break;
      case VT_I4:
        if (!r.Get(4, &v)) return false;
        p.i = static_cast<int32_t>(v);
        break;
      case VT_UI4:
        if (!r.Get(4, &v)) return false;
        p.i = static_cast<uint32_t>(v);
        break;
      case VT_R4: {
        if (!r.Get(4, &v)) return false;
        const auto bits = static_cast<uint32_t>(v);
        float f;
        std::memcpy(&f, &bits, 4);
        p.d = f;
        break;
      }
      case VT_R8: {
        if (!r.Get(8, &v)) return false;
        std::memcpy(&p.d, &v, 8);
        break;
      }
      case VT_BSTR:
        if (!r.Text(4, &p.s)) return false;
        break;
      // The length of an unknown type's value is unknown too, so the reader cannot skip to the
      // next property.
      default: return false;
    }
    list.push_back(std::move(p));
  }
  // Bytes left after the counted properties mean that count and length disagree.
  if (r.left != 0) return false;
  *out = std::move(list);
  return true;
}

// ---- Exchanges.

bool AfxListPropExchange::ReadValue(LPCWSTR pszPropName, VARIANT* pValue) {
  // The first entry with the name wins, and the comparison is case-sensitive.
  for (const AfxPropValue& p : *m_list) {
    if (p.name == pszPropName) {
      AfxPropToVariant(p, pValue);
      return pValue->vt != VT_EMPTY;
    }
  }
  return false;
}

bool AfxListPropExchange::WriteValue(LPCWSTR pszPropName, const VARIANT& value) {
  AfxPropValue p;
  if (!AfxPropFromVariant(value, &p)) return false;
  p.name = pszPropName;
  // Nothing checks for an existing entry, so a name written twice is stored twice and ReadValue
  // finds the earlier one.
  m_list->push_back(std::move(p));
  return true;
}

bool AfxBagPropExchange::ReadValue(LPCWSTR pszPropName, VARIANT* pValue) {
  VariantInit(pValue);
  if (FAILED(m_bag->Read(pszPropName, pValue, nullptr))) {
    // The bag may have put something in the variant before failing, so it is cleared here.
    VariantClear(pValue);
    return false;
  }
  return true;
}

bool AfxBagPropExchange::WriteValue(LPCWSTR pszPropName, const VARIANT& value) {
  // IPropertyBag::Write takes a non-const VARIANT, so it gets a copy that is freed afterwards.
  VARIANT copy;
  VariantInit(&copy);
  VariantCopy(&copy, &value);
  const HRESULT hr = m_bag->Write(pszPropName, &copy);
  VariantClear(&copy);
  return SUCCEEDED(hr);
}

// Loading ignores bConvert and returns TRUE even when no version is stored, in which case the
// default is reported. Saving writes the default if bConvert is set, else the version that was
// loaded. With 1 loaded and a default of 2, that is 2 or 1.
BOOL CPropExchange::ExchangeVersion(DWORD& dwVersionLoaded, DWORD dwVersionDefault, BOOL bConvert) {
  ULONG v = dwVersionDefault;
  if (m_bLoading) {
    ExchangeProp(u"_Version", VT_UI4, &v, &dwVersionDefault);
    dwVersionLoaded = v;
    m_dwVersion = v;
    return TRUE;
  }
  v = bConvert ? dwVersionDefault : dwVersionLoaded;
  m_dwVersion = v;
  return ExchangeProp(u"_Version", VT_UI4, &v);
}

// vtProp decides what pvProp points to: VT_BOOL means a BOOL, not a VARIANT_BOOL, and VT_BSTR a
// CString. For VT_BSTR, pvDefault is the character pointer itself. When loading, FALSE means that
// no stored value was used, even if the default was applied.
BOOL CPropExchange::ExchangeProp(LPCWSTR pszPropName, VARTYPE vtProp, void* pvProp, const void* pvDefault) {
  if (m_bLoading) {
    VARIANT v;
    VariantInit(&v);
    // A stored value of another type is converted, so the text "12" from a property bag can load a
    // VT_I4 as 12. A failed conversion counts as a missing value.
    bool ok = ReadValue(pszPropName, &v) && SUCCEEDED(VariantChangeType(&v, &v, 0, vtProp));
    if (ok) {
      switch (vtProp) {
        case VT_I2: *static_cast<short*>(pvProp) = v.iVal; break;
        case VT_I4: *static_cast<LONG*>(pvProp) = v.lVal; break;
        case VT_UI4: *static_cast<ULONG*>(pvProp) = v.ulVal; break;
        case VT_BOOL: *static_cast<BOOL*>(pvProp) = v.boolVal != 0; break;
        case VT_R4: *static_cast<float*>(pvProp) = v.fltVal; break;
        case VT_R8: *static_cast<double*>(pvProp) = v.dblVal; break;
        case VT_BSTR: *static_cast<CString*>(pvProp) = v.bstrVal ? v.bstrVal : u""; break;
        default: ok = false; break;
      }
    }
    VariantClear(&v);
    if (ok) return TRUE;
    // Without a default the variable keeps what it held before the call.
    if (pvDefault) {
      switch (vtProp) {
        case VT_I2: *static_cast<short*>(pvProp) = *static_cast<const short*>(pvDefault); break;
        case VT_I4: *static_cast<LONG*>(pvProp) = *static_cast<const LONG*>(pvDefault); break;
        case VT_UI4: *static_cast<ULONG*>(pvProp) = *static_cast<const ULONG*>(pvDefault); break;
        case VT_BOOL: *static_cast<BOOL*>(pvProp) = *static_cast<const BOOL*>(pvDefault); break;
        case VT_R4: *static_cast<float*>(pvProp) = *static_cast<const float*>(pvDefault); break;
        case VT_R8: *static_cast<double*>(pvProp) = *static_cast<const double*>(pvDefault); break;
        case VT_BSTR: *static_cast<CString*>(pvProp) = static_cast<LPCWSTR>(pvDefault); break;
        default: break;
      }
    }
    return FALSE;
  }
  VARIANT v;
  VariantInit(&v);
  v.vt = vtProp;
  switch (vtProp) {
    case VT_I2: v.iVal = *static_cast<const short*>(pvProp); break;
    case VT_I4: v.lVal = *static_cast<const LONG*>(pvProp); break;
    case VT_UI4: v.ulVal = *static_cast<const ULONG*>(pvProp); break;
    case VT_BOOL: v.boolVal = *static_cast<const BOOL*>(pvProp) ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_R4: v.fltVal = *static_cast<const float*>(pvProp); break;
    case VT_R8: v.dblVal = *static_cast<const double*>(pvProp); break;
    case VT_BSTR: v.bstrVal = SysAllocString(static_cast<const CString*>(pvProp)->GetString()); break;
    default: return FALSE;
  }
  const bool ok = WriteValue(pszPropName, v);
  VariantClear(&v);
  return ok;
}

// ---- PX_ functions: the string default travels as LPCWSTR, the others as their own type.
#define VELDRA_PX_PAIR(Name, T, VT)                                                    \
  BOOL Name(CPropExchange* pPX, LPCWSTR pszPropName, T& value) {                       \
    return pPX->ExchangeProp(pszPropName, VT, &value);                                 \
  }                                                                                    \
  BOOL Name(CPropExchange* pPX, LPCWSTR pszPropName, T& value, T defaultValue) {       \
    return pPX->ExchangeProp(pszPropName, VT, &value, &defaultValue);                  \
  }
// The overload without a default passes none, so a missing value leaves the variable as it was.
VELDRA_PX_PAIR(PX_Bool, BOOL, VT_BOOL)
VELDRA_PX_PAIR(PX_Short, short, VT_I2)
VELDRA_PX_PAIR(PX_Long, LONG, VT_I4)
VELDRA_PX_PAIR(PX_ULong, ULONG, VT_UI4)
VELDRA_PX_PAIR(PX_Color, OLE_COLOR, VT_UI4)
VELDRA_PX_PAIR(PX_Double, double, VT_R8)
#undef VELDRA_PX_PAIR

BOOL PX_String(CPropExchange* pPX, LPCWSTR pszPropName, CString& strValue) {
  return pPX->ExchangeProp(pszPropName, VT_BSTR, &strValue);
}
BOOL PX_String(CPropExchange* pPX, LPCWSTR pszPropName, CString& strValue, LPCWSTR lpszDefault) {
  // A null default becomes an empty string, because ExchangeProp takes a null pointer to mean no
  // default.
  return pPX->ExchangeProp(pszPropName, VT_BSTR, &strValue, lpszDefault ? lpszDefault : u"");
}
