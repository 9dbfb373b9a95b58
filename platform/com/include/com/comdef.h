// Compiler-support style error handling: _com_error carries a failed HRESULT and the error object
// that came with it; _com_issue_error(ex) throws it.
#pragma once

#include <string>

#include "com/errorinfo.h"

class _com_error {
 public:
  // Takes over one reference of perrinfo (fAddRef false) or adds its own.
  explicit _com_error(HRESULT hr, IErrorInfo* perrinfo = nullptr, bool fAddRef = false) noexcept;
  _com_error(const _com_error& that) noexcept;
  _com_error& operator=(const _com_error& that) noexcept;
  virtual ~_com_error();

  HRESULT Error() const noexcept { return m_hresult; }
  // The automation code of ITF-facility errors 0x80040200..0x8004FFFF (minus 0x200), else 0.
  WORD WCode() const noexcept;
  // With a reference for the caller (null when there is none).
  IErrorInfo* ErrorInfo() const noexcept;
  // From the error object; empty BSTRs (null) when there is none.
  BSTR Description() const;
  BSTR Source() const;
  ::GUID GUID() const;
  // The system text of the HRESULT: "IDispatch error #n" for automation codes, otherwise the text
  // of known codes or "Unknown error 0xXXXXXXXX".
  const WCHAR* ErrorMessage() const;

  static HRESULT WCodeToHRESULT(WORD wCode) noexcept {
    return wCode >= 0xFE00 ? static_cast<HRESULT>(0x80040200u) : static_cast<HRESULT>(0x80040200u + wCode);
  }
  static WORD HRESULTToWCode(HRESULT hr) noexcept {
    ULONG u = static_cast<ULONG>(hr);
    return (u >= 0x80040200u && u <= 0x8004FFFFu) ? static_cast<WORD>(u - 0x80040200u) : 0;
  }

 private:
  HRESULT m_hresult;
  IErrorInfo* m_perrinfo;
  mutable std::u16string m_message;
};

[[noreturn]] void _com_issue_error(HRESULT hr);
[[noreturn]] void _com_issue_errorex(HRESULT hr, IUnknown* punk, REFIID riid);

// Throws _com_error for a failure, with the thread's error object when the object says it
// supports error information for riid.
inline HRESULT _com_util_check(HRESULT hr, IUnknown* punk = nullptr, REFIID riid = GUID_NULL) {
  if (FAILED(hr)) {
    if (punk)
      _com_issue_errorex(hr, punk, riid);
    else
      _com_issue_error(hr);
  }
  return hr;
}
