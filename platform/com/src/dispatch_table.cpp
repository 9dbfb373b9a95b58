/*
 * Late-bound calls over a table of members, for both sides of IDispatch. On the object's side a
 * name is looked up to give an id, and the id with the call flags selects a table entry whose
 * invoke callback does the work. A failing member is reported as DISP_E_EXCEPTION, with details
 * taken from the thread's error object, unless the failure concerns the arguments. On the caller's
 * side, DispatchInvoke and DispatchGetIdOfName build the argument structures for an IDispatch
 * pointer.
 */
#include <algorithm>
#include <vector>

#include "com/dispatch.h"
#include "win32/charcase.h"

namespace {

bool DispNameEquals(const OLECHAR* a, const OLECHAR* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b) {
    WCHAR x = *a, y = *b;
    CharUpperBuffW(&x, 1);
    CharUpperBuffW(&y, 1);
    if (x != y) return false;
  }
  // The loop stops at the first terminator, so the names match only when both ended together:
  // "Name" against "Names" leaves 's' on one side and fails.
  return *a == *b;
}

void DispFillException(HRESULT hr, EXCEPINFO* info) {
  if (!info) return;
  *info = EXCEPINFO{};
  info->scode = hr;
  IErrorInfo* error = nullptr;
  // GetErrorInfo takes the error object out of the thread's slot, so its reference is ours to
  // release.
  if (GetErrorInfo(0, &error) == S_OK && error) {
    error->GetSource(&info->bstrSource);
    error->GetDescription(&info->bstrDescription);
    error->GetHelpFile(&info->bstrHelpFile);
    error->GetHelpContext(&info->dwHelpContext);
    error->Release();
  }
}

}  // namespace

namespace com {

const DispMember* DispTableFind(DispTable table, DISPID dispid, WORD kind) {
  // One id may have several entries, such as a getter and a setter. One shared bit in kind is
  // enough, and the first match wins.
  for (const DispMember& m : table)
    if (m.dispid == dispid && (m.kind & kind)) return &m;
  return nullptr;
}

HRESULT DispTableGetIDsOfNames(DispTable table, LPOLESTR* rgszNames, UINT cNames, DISPID* rgDispId) {
  if (!rgszNames || !rgDispId) return E_INVALIDARG;
  if (cNames == 0) return S_OK;
  HRESULT hr = S_OK;
  rgDispId[0] = DISPID_UNKNOWN;
  for (const DispMember& m : table)
    if (DispNameEquals(m.name, rgszNames[0])) {
      rgDispId[0] = m.dispid;
      break;
    }
  if (rgDispId[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  // Names after the first would be parameter names, which the table does not hold. They make the
  // call fail even when the member itself was found and its id stored.
  for (UINT i = 1; i < cNames; ++i) {
    rgDispId[i] = DISPID_UNKNOWN;
    hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DispTableInvoke(DispTable table, void* itf, DISPID dispid, WORD wFlags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
  if (!params) return E_INVALIDARG;
  if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
  if (params->cNamedArgs > params->cArgs || (params->cNamedArgs && !params->rgdispidNamedArgs))
    return E_INVALIDARG;
  bool any = false;
  for (const DispMember& m : table) any = any || m.dispid == dispid;
  if (!any) return DISP_E_MEMBERNOTFOUND;

  const DispMember* member = nullptr;
  if (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    member = DispTableFind(table, dispid, wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF));
    if (!member) return DISP_E_MEMBERNOTFOUND;
    // The new value of a property must be the single named argument, marked DISPID_PROPERTYPUT.
    if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_PARAMNOTFOUND;
  } else {
    // Callers may set both flags when their syntax cannot tell a call from a property read; a
    // method then wins over a getter.
    if (wFlags & DISPATCH_METHOD) member = DispTableFind(table, dispid, DISPATCH_METHOD);
    if (!member && (wFlags & DISPATCH_PROPERTYGET)) member = DispTableFind(table, dispid, DISPATCH_PROPERTYGET);
    if (!member) return DISP_E_MEMBERNOTFOUND;
    if (params->cNamedArgs) {
      if (argErr) *argErr = 0;
      return DISP_E_PARAMNOTFOUND;  // members have no named parameters
    }
  }

  VARIANT local;
  VariantInit(&local);
  VARIANT* out = result ? &local : nullptr;
  HRESULT hr = member->invoke(itf, params, out, argErr);
  if (FAILED(hr)) {
    VariantClear(&local);
    // Argument errors go back unchanged so that the caller can relate them to argErr; other
    // failures become an exception.
    if (hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW ||
        hr == DISP_E_PARAMNOTFOUND)
      return hr;
    DispFillException(hr, excepInfo);
    return DISP_E_EXCEPTION;
  }
  if (result) {
    if (member->resultType != VT_EMPTY && local.vt != member->resultType) {
      // Converts in place, so a member may produce a different type than the table declares.
      HRESULT c = VariantChangeType(&local, &local, 0, member->resultType);
      if (FAILED(c)) {
        VariantClear(&local);
        return c;
      }
    }
    // The caller's old value is freed first, so result must be an initialized VARIANT. The plain
    // copy then hands over what local owns, which is why local is not cleared.
    VariantClear(result);
    *result = local;
  }
  return hr;
}

HRESULT DispatchInvoke(IDispatch* disp, DISPID dispid, WORD wFlags, const VARIANT* args, UINT cArgs,
                       VARIANT* result, EXCEPINFO* excepInfo) {
  if (!disp || (cArgs && !args)) return E_INVALIDARG;
  std::vector<VARIANT> reversed(args ? std::vector<VARIANT>(args, args + cArgs) : std::vector<VARIANT>());
  // DISPPARAMS holds arguments last to first: 1, 2, 3 is passed as 3, 2, 1. For a put, the value
  // given last lands at index 0, where the named argument belongs. The copies are shallow and the
  // caller keeps ownership.
  std::reverse(reversed.begin(), reversed.end());
  DISPID named = DISPID_PROPERTYPUT;
  bool put = wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), put ? &named : nullptr, cArgs,
                    put ? 1u : 0u};
  EXCEPINFO local{};
  UINT argErr = 0;
  HRESULT hr = disp->Invoke(dispid, IID_NULL, 0x0409, wFlags, &params, result, excepInfo ? excepInfo : &local,
                            &argErr);
  // Without a caller's structure, the strings the callee stored in the local one have no other
  // owner.
  if (!excepInfo) {
    SysFreeString(local.bstrSource);
    SysFreeString(local.bstrDescription);
    SysFreeString(local.bstrHelpFile);
  }
  return hr;
}

HRESULT DispatchGetIdOfName(IDispatch* disp, const OLECHAR* name, DISPID* dispid) {
  if (!disp || !name || !dispid) return E_INVALIDARG;
  LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
  return disp->GetIDsOfNames(IID_NULL, names, 1, 0x0409, dispid);
}

}  // namespace com
