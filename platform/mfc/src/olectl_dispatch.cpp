// Calls through IDispatch with MFC parameter lists: argument packing by VTS_ codes, result
// unpacking by VT_ type, and the exception that reports a failed call.
#include <algorithm>
#include <cstring>

#include "afxctl.h"
#include "win32/text_buffer.h"

// Turns a typed C++ argument list into an IDispatch::Invoke call and turns every failure into a
// thrown COleDispatchException. AfxDispatchInvoke drives the sequence: AfxBuildDispArgs packs the
// arguments into VARIANTs, Invoke runs, AfxFreeDispArgs releases the arguments, and
// DispStoreResult converts the result into the caller's variable. The helpers report problems as
// HRESULTs, and AfxDispatchInvoke throws only after the VARIANTs it holds have been cleared.
IMPLEMENT_DYNAMIC(COleDispatchException, CException)

BOOL COleDispatchException::GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  if (!lpszError || nMaxError == 0) return FALSE;
  CString text = m_strDescription;
  // Without a description the code itself is shown: E_FAIL gives "The call failed (0x80004005)."
  if (text.IsEmpty()) text.Format(u"The call failed (0x%08X).", static_cast<unsigned>(m_scError));
  win32::CopyToBuffer(lpszError, nMaxError, text.Str());
  return TRUE;
}

void AfxThrowOleDispatchException(SCODE sc, LPCWSTR lpszDescription) {
  // The exception lives on the heap, so whoever catches the pointer must call Delete on it.
  throw new COleDispatchException(sc, lpszDescription ? lpszDescription : u"");
}

namespace {

// In a VTS_ list 0x40 marks a by-reference parameter (VT_BYREF is 0x4000 in a VARIANT).
constexpr BYTE kDispByRefCode = 0x40;

// Fills v from one argument according to its code. Numeric codes accept both integer and real
// arguments, while strings and interfaces accept only pointers. A mismatch of kinds ends in
// DISP_E_TYPEMISMATCH, an unlisted code in DISP_E_BADVARTYPE.
HRESULT DispArgFromCode(BYTE code, const AfxInvokeArg& a, VARIANT* v) {
  VariantInit(v);
  if (code & kDispByRefCode) {
    if (a.kind != AfxInvokeArg::kPtr || !a.p) return DISP_E_TYPEMISMATCH;
    // Code 0x43 becomes 0x4003, VT_BYREF | VT_I4. The callee then writes straight into the
    // caller's variable, and VariantClear later leaves that variable alone.
    v->vt = static_cast<VARTYPE>(VT_BYREF | (code & ~kDispByRefCode));
    v->byref = const_cast<void*>(a.p);
    return S_OK;
  }
  const bool isInt = a.kind == AfxInvokeArg::kInt;
  const bool isNum = isInt || a.kind == AfxInvokeArg::kReal;
  // Both forms are computed up front so that each case can take the one it needs; a real 2.9
  // passed for VT_I4 arrives as 2.
  const long long iv = isInt ? a.i : static_cast<long long>(a.d);
  const double dv = isInt ? static_cast<double>(a.i) : a.d;
  switch (code) {
    case VT_I2: if (!isNum) break; v->vt = VT_I2; v->iVal = static_cast<SHORT>(iv); return S_OK;
    case VT_I4: if (!isNum) break; v->vt = VT_I4; v->lVal = static_cast<LONG>(iv); return S_OK;
    case VT_ERROR: if (!isNum) break; v->vt = VT_ERROR; v->scode = static_cast<SCODE>(iv); return S_OK;
    case VT_I1: if (!isNum) break; v->vt = VT_I1; v->cVal = static_cast<char>(iv); return S_OK;
    case VT_UI1: if (!isNum) break; v->vt = VT_UI1; v->bVal = static_cast<BYTE>(iv); return S_OK;
    case VT_UI2: if (!isNum) break; v->vt = VT_UI2; v->uiVal = static_cast<USHORT>(iv); return S_OK;
    case VT_UI4: if (!isNum) break; v->vt = VT_UI4; v->ulVal = static_cast<ULONG>(iv); return S_OK;
    case VT_BOOL: if (!isNum) break; v->vt = VT_BOOL; v->boolVal = iv ? VARIANT_TRUE : VARIANT_FALSE; return S_OK;
    case VT_R4: if (!isNum) break; v->vt = VT_R4; v->fltVal = static_cast<float>(dv); return S_OK;
    case VT_R8: if (!isNum) break; v->vt = VT_R8; v->dblVal = dv; return S_OK;
    case VT_DATE: if (!isNum) break; v->vt = VT_DATE; v->date = dv; return S_OK;
    case VT_BSTR:
      if (a.kind != AfxInvokeArg::kPtr) break;
      v->vt = VT_BSTR;
      // The VARIANT gets its own BSTR, which AfxFreeDispArgs frees. A null pointer travels as a
      // null BSTR.
      v->bstrVal = a.p ? SysAllocString(static_cast<LPCWSTR>(a.p)) : nullptr;
      return S_OK;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (a.kind != AfxInvokeArg::kPtr) break;
      v->vt = code;
      v->punkVal = static_cast<IUnknown*>(const_cast<void*>(a.p));
      // This reference balances the Release that VariantClear performs when the arguments are
      // freed.
      if (v->punkVal) v->punkVal->AddRef();
      return S_OK;
    case VT_VARIANT:
      if (a.kind != AfxInvokeArg::kPtr || !a.p) break;
      // VariantCopy clears its destination first, so it relies on the VariantInit above.
      return VariantCopy(v, static_cast<const VARIANT*>(a.p));
    default:
      return DISP_E_BADVARTYPE;
  }
  return DISP_E_TYPEMISMATCH;
}

// Stores a result of type vtRet where pvRet points (the C++ type vtRet stands for).
HRESULT DispStoreResult(VARIANT* res, VARTYPE vtRet, void* pvRet) {
  if (vtRet == VT_VARIANT) {
    *static_cast<VARIANT*>(pvRet) = *res;  // ownership moves to the caller
    // Emptying the source keeps the caller's VariantClear from freeing what was just handed over.
    VariantInit(res);
    return S_OK;
  }
  HRESULT hr = VariantChangeType(res, res, 0, vtRet);
  if (FAILED(hr)) return hr;
  switch (vtRet) {
    case VT_I2: *static_cast<SHORT*>(pvRet) = res->iVal; break;
    case VT_I4: *static_cast<LONG*>(pvRet) = res->lVal; break;
    case VT_ERROR: *static_cast<SCODE*>(pvRet) = res->scode; break;
    case VT_UI1: *static_cast<BYTE*>(pvRet) = res->bVal; break;
    case VT_UI4: *static_cast<ULONG*>(pvRet) = res->ulVal; break;
    // VARIANT_TRUE is -1, so the comparison normalises it to a BOOL of 1.
    case VT_BOOL: *static_cast<BOOL*>(pvRet) = res->boolVal != 0; break;
    case VT_R4: *static_cast<float*>(pvRet) = res->fltVal; break;
    case VT_R8: *static_cast<double*>(pvRet) = res->dblVal; break;
    case VT_DATE: *static_cast<double*>(pvRet) = res->date; break;
    // The CString takes a copy of the text; the BSTR stays in res and is freed with it.
    case VT_BSTR: *static_cast<CString*>(pvRet) = res->bstrVal ? res->bstrVal : u""; break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      *static_cast<IUnknown**>(pvRet) = res->punkVal;  // the caller owns the reference
      res->vt = VT_EMPTY;
      break;
    default: return DISP_E_BADVARTYPE;
  }
  return S_OK;
}

}  // namespace

// Packs the arguments in reverse, as DISPPARAMS expects: with three arguments, the first lands in
// slot 2 and the last in slot 0. On success the caller must release the vector with
// AfxFreeDispArgs; on failure it is already empty.
HRESULT AfxBuildDispArgs(const BYTE* pbParamInfo, const AfxInvokeArg* pArgs, UINT nArgs,
                         std::vector<VARIANT>* pReversed) {
  const auto* codes = reinterpret_cast<const char*>(pbParamInfo);
  // The code list ends at a zero byte, and a null list means no parameters.
  const std::size_t count = codes ? std::strlen(codes) : 0;
  if (count != nArgs) return DISP_E_BADPARAMCOUNT;
  // Every slot starts as VT_EMPTY, so cleanup after a failure halfway can also clear the slots not
  // yet filled.
  pReversed->assign(nArgs, VARIANT{});
  for (UINT i = 0; i < nArgs; ++i) {
    VARIANT& slot = (*pReversed)[nArgs - 1 - i];
    const HRESULT hr = DispArgFromCode(static_cast<BYTE>(codes[i]), pArgs[i], &slot);
    if (FAILED(hr)) {
      AfxFreeDispArgs(pReversed);
      return hr;
    }
  }
  return S_OK;
}

void AfxFreeDispArgs(std::vector<VARIANT>* pArgs) {
  for (VARIANT& v : *pArgs) VariantClear(&v);
  pArgs->clear();
}

void AfxDispatchInvoke(IDispatch* pDisp, DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet,
                       const BYTE* pbParamInfo, const AfxInvokeArg* pArgs, UINT nArgs) {
  if (!pDisp) AfxThrowOleDispatchException(E_POINTER, u"The object has no dispatch interface.");
  std::vector<VARIANT> args;
  HRESULT hr = AfxBuildDispArgs(pbParamInfo, pArgs, nArgs, &args);
  if (FAILED(hr)) AfxThrowOleDispatchException(hr, u"The arguments do not match the parameter list.");
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, nArgs, 0};
  if (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    // A property put must name its new value DISPID_PROPERTYPUT. Named arguments come first in the
    // array, and the reversal has put the caller's last argument, the value, in slot 0; for
    // (index, value) the index follows in slot 1.
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO info{};
  UINT argErr = 0;
  hr = pDisp->Invoke(dwDispID, IID_NULL, 0, wFlags, &params, vtRet == VT_EMPTY ? nullptr : &result, &info, &argErr);
  // Freed before hr is examined, so the success and failure paths both release the arguments.
  AfxFreeDispArgs(&args);
  if (FAILED(hr)) {
    CString text = info.bstrDescription ? info.bstrDescription : u"";
    // The server's own code is preferred when it raised an exception and supplied one; with an
    // scode of 0, DISP_E_EXCEPTION itself is reported.
    const SCODE sc = hr == DISP_E_EXCEPTION && info.scode ? info.scode : hr;
    // The caller of Invoke owns these strings. The description has already been copied into text.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    VariantClear(&result);
    AfxThrowOleDispatchException(sc, text.GetString());
  }
  if (vtRet != VT_EMPTY && pvRet) hr = DispStoreResult(&result, vtRet, pvRet);
  // Must come before the throw below, which would otherwise skip it and leak the result.
  VariantClear(&result);
  if (FAILED(hr)) AfxThrowOleDispatchException(hr, u"The result has an unexpected type.");
}
