/*
 * Pairs an HRESULT with an optional IErrorInfo in an exception object and turns both into text. An
 * object with error info holds one reference on it, taken over or added at construction and given
 * back on destruction or assignment. The two functions at the end throw it, the longer one after
 * asking the failing object whether the thread's error info applies to the interface in question.
 */
#include <cstdio>
#include <utility>

#include "com/comdef.h"

// With fAddRef false the new object takes over the caller's reference, and its destructor releases
// it.
_com_error::_com_error(HRESULT hr, IErrorInfo* perrinfo, bool fAddRef) noexcept
    : m_hresult(hr), m_perrinfo(perrinfo) {
  if (m_perrinfo && fAddRef) m_perrinfo->AddRef();
}

_com_error::_com_error(const _com_error& that) noexcept : m_hresult(that.m_hresult), m_perrinfo(that.m_perrinfo) {
  if (m_perrinfo) m_perrinfo->AddRef();
}

_com_error& _com_error::operator=(const _com_error& that) noexcept {
  if (this != &that) {
    if (that.m_perrinfo) that.m_perrinfo->AddRef();
    if (m_perrinfo) m_perrinfo->Release();
    m_hresult = that.m_hresult;
    m_perrinfo = that.m_perrinfo;
    // The cached text belongs to the old code, so ErrorMessage has to build it again.
    m_message.clear();
  }
  return *this;
}

_com_error::~_com_error() {
  if (m_perrinfo) m_perrinfo->Release();
}

WORD _com_error::WCode() const noexcept { return HRESULTToWCode(m_hresult); }

// The caller gets a reference of its own to release, or null when there is no error info.
IErrorInfo* _com_error::ErrorInfo() const noexcept {
  if (m_perrinfo) m_perrinfo->AddRef();
  return m_perrinfo;
}

// The caller owns the returned string and frees it with SysFreeString; without error info it is
// null.
BSTR _com_error::Description() const {
  BSTR s = nullptr;
  if (m_perrinfo) m_perrinfo->GetDescription(&s);
  return s;
}

BSTR _com_error::Source() const {
  BSTR s = nullptr;
  if (m_perrinfo) m_perrinfo->GetSource(&s);
  return s;
}

::GUID _com_error::GUID() const {
  ::GUID g = GUID_NULL;
  if (m_perrinfo) m_perrinfo->GetGUID(&g);
  return g;
}

// The text is built on the first call and kept in m_message, so the pointer lasts until this
// object is assigned to or destroyed.
const WCHAR* _com_error::ErrorMessage() const {
  if (!m_message.empty()) return m_message.c_str();
  static const std::pair<HRESULT, const char*> kTexts[] = {
      {S_OK, "The operation completed successfully."},
      {E_NOTIMPL, "Not implemented"},
      {E_NOINTERFACE, "No such interface supported"},
      {E_POINTER, "Invalid pointer"},
      {E_FAIL, "Unspecified error"},
      {E_UNEXPECTED, "Catastrophic failure"},
      {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
      {E_INVALIDARG, "The parameter is incorrect."},
      {E_ACCESSDENIED, "Access is denied."},
      {CLASS_E_NOAGGREGATION, "Class does not support aggregation (or class object is remote)"},
      {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class"},
      {REGDB_E_CLASSNOTREG, "Class not registered"},
      {CO_E_NOTINITIALIZED, "CoInitialize has not been called."},
      {CO_E_CLASSSTRING, "Invalid class string"},
      {DISP_E_MEMBERNOTFOUND, "Member not found."},
      {DISP_E_TYPEMISMATCH, "Type mismatch."},
      {DISP_E_UNKNOWNNAME, "Unknown name."},
      {DISP_E_EXCEPTION, "Exception occurred."},
      {DISP_E_OVERFLOW, "Out of present range."},
      {DISP_E_BADINDEX, "Invalid index."},
      {DISP_E_BADPARAMCOUNT, "Invalid number of parameters."},
      {DISP_E_PARAMNOTFOUND, "Parameter not found."},
  };
  char buf[64];
  const char* text = nullptr;
  for (const auto& [hr, t] : kTexts)
    if (hr == m_hresult) text = t;
  // A code outside the table is shown by its WCode if that is nonzero, otherwise as eight hex
  // digits.
  if (!text) {
    if (WORD w = WCode())
      std::snprintf(buf, sizeof buf, "IDispatch error #%u", static_cast<unsigned>(w));
    else
      std::snprintf(buf, sizeof buf, "Unknown error 0x%08X", static_cast<unsigned>(m_hresult));
    text = buf;
  }
  // The texts are plain ASCII, so widening each char gives correct UTF-16.
  for (const char* p = text; *p; ++p) m_message += static_cast<char16_t>(static_cast<unsigned char>(*p));
  return m_message.c_str();
}

void _com_issue_error(HRESULT hr) { throw _com_error(hr); }

void _com_issue_errorex(HRESULT hr, IUnknown* punk, REFIID riid) {
  IErrorInfo* info = nullptr;
  ISupportErrorInfo* support = nullptr;
  if (punk && SUCCEEDED(punk->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)))) {
    // Both calls are compared with S_OK because S_FALSE, their "no" answer, would pass SUCCEEDED.
    if (support->InterfaceSupportsErrorInfo(riid) == S_OK && GetErrorInfo(0, &info) != S_OK) info = nullptr;
    support->Release();
  }
  // GetErrorInfo already handed over a reference, so passing false avoids counting it twice.
  throw _com_error(hr, info, false);
}
