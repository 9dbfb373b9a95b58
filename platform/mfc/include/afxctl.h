// ActiveX controls: the COleControl base (a window object that is also a COM object with a
// dispatch interface built from a dispatch map, events from an event map, persistent properties
// through DoPropExchange, stock properties, in-place activation and property pages), the class
// factory macros, and the typed dispatch machinery that dispatch maps and event sink maps share.
#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>
#include <vector>

#include "afxdlgs.h"
#include "afxwin.h"
#include "com/dispatch.h"
#include "com/objbase.h"
#include "com/olectl.h"

// ---- Parameter lists (VTS_ codes) as MFC writes them: string literals that concatenate.
#define VTS_NONE ""
#define VTS_I2 "\x02"
#define VTS_I4 "\x03"
#define VTS_R4 "\x04"
#define VTS_R8 "\x05"
#define VTS_CY "\x06"
#define VTS_DATE "\x07"
#define VTS_BSTR "\x08"  // LPCWSTR
#define VTS_DISPATCH "\x09"
#define VTS_SCODE "\x0A"
#define VTS_BOOL "\x0B"
#define VTS_VARIANT "\x0C"  // const VARIANT*
#define VTS_UNKNOWN "\x0D"
#define VTS_I1 "\x10"
#define VTS_UI1 "\x11"
#define VTS_UI2 "\x12"
#define VTS_UI4 "\x13"
#define VTS_PI2 "\x42"
#define VTS_PI4 "\x43"
#define VTS_PR8 "\x45"
#define VTS_PBSTR "\x48"
#define VTS_PBOOL "\x4B"  // VARIANT_BOOL*
#define VTS_PVARIANT "\x4C"
#define VTS_COLOR VTS_I4
#define VTS_HANDLE VTS_I4
#define VTS_XPOS_PIXELS VTS_I4
#define VTS_YPOS_PIXELS VTS_I4
#define EVENT_PARAM(vtsParams) reinterpret_cast<const BYTE*>(vtsParams)

// A failed call through a dispatch interface (thrown by InvokeHelper and by ThrowError).
class COleDispatchException : public CException {
  DECLARE_DYNAMIC(COleDispatchException)

 public:
  COleDispatchException(SCODE sc, LPCWSTR lpszDescription) : m_scError(sc), m_strDescription(lpszDescription) {}
  BOOL GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;
  SCODE m_scError;
  CString m_strDescription;
  CString m_strSource;
};
[[noreturn]] void AfxThrowOleDispatchException(SCODE sc, LPCWSTR lpszDescription = nullptr);

// Calls a member through an IDispatch as CWnd::InvokeHelper does (pvRet receives a value of the
// C++ type of vtRet: short, LONG, BOOL, double, CString, IDispatch*, VARIANT). Throws
// COleDispatchException on failure.
void AfxDispatchInvoke(IDispatch* pDisp, DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet,
                       const BYTE* pbParamInfo, const AfxInvokeArg* pArgs, UINT nArgs);
// The VARIANT arguments for a parameter list, last one first as DISPPARAMS wants them;
// DISP_E_BADVARTYPE/DISP_E_BADPARAMCOUNT when the list and the arguments do not match.
HRESULT AfxBuildDispArgs(const BYTE* pbParamInfo, const AfxInvokeArg* pArgs, UINT nArgs,
                         std::vector<VARIANT>* pReversed);
// Clears what AfxBuildDispArgs made.
void AfxFreeDispArgs(std::vector<VARIANT>* pArgs);

// ---- Typed calls of member functions with VARIANT arguments (dispatch maps, event sinks).
namespace afxdisp {

// An argument converted to the C++ parameter type T; what the conversion made lives in the holder.
template <class T>
HRESULT ReadArg(VARIANT* arg, com::dispdetail::Holder& h, T& out) {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, LPCWSTR> || std::is_same_v<U, CString>) {
    HRESULT hr = VariantChangeType(&h.v, arg, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    out = h.v.bstrVal ? h.v.bstrVal : u"";
    return S_OK;
  } else if constexpr (std::is_integral_v<U> && sizeof(U) >= 4) {
    // A VT_BOOL into a BOOL or LONG parameter is TRUE or FALSE.
    if (arg->vt == VT_BOOL) {
      out = arg->boolVal ? 1 : 0;
      return S_OK;
    }
    return com::dispdetail::GetArg(arg, h, out);
  } else {
    return com::dispdetail::GetArg(arg, h, out);
  }
}

// Moves a C++ result into *result as vtRet says (VT_BOOL from an integer, VT_BSTR from a BSTR
// or CString, VT_VARIANT/VT_EMPTY as the value comes).
template <class R>
HRESULT WriteResult(VARIANT* result, R& value, VARTYPE vtRet) {
  if (!result) {
    // Nobody asked for the result: what it owns goes.
    if constexpr (std::is_same_v<R, BSTR> || std::is_same_v<R, VARIANT> || com::dispdetail::kIsInterfacePtr<R>)
      com::dispdetail::FreeResult(value);
    return S_OK;
  }
  VARIANT tmp;
  VariantInit(&tmp);
  if constexpr (std::is_same_v<R, CString>) {
    tmp.vt = VT_BSTR;
    tmp.bstrVal = SysAllocString(value.GetString());
  } else if constexpr (std::is_same_v<R, bool>) {
    tmp.vt = VT_BOOL;
    tmp.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  } else {
    com::dispdetail::PutResult(&tmp, value);
  }
  if (vtRet == VT_BOOL && tmp.vt != VT_BOOL) {
    const bool b = tmp.vt == VT_I4 ? tmp.lVal != 0 : tmp.vt == VT_I2 ? tmp.iVal != 0 : tmp.vt == VT_UI4 ? tmp.ulVal != 0 : false;
    VariantClear(&tmp);
    tmp.vt = VT_BOOL;
    tmp.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (vtRet != VT_EMPTY && vtRet != VT_VARIANT && vtRet != tmp.vt) {
    HRESULT hr = VariantChangeType(&tmp, &tmp, 0, vtRet);
    if (FAILED(hr)) {
      VariantClear(&tmp);
      return hr;
    }
  }
  *result = tmp;
  return S_OK;
}

template <auto Pmf>
struct Call;
template <class C, class R, class... A, R (C::*Pmf)(A...)>
struct Call<Pmf> {
  using Class = C;
  static constexpr std::size_t kArgs = sizeof...(A);
  static HRESULT Run(CCmdTarget* target, DISPPARAMS* params, VARIANT* result, VARTYPE vtRet, UINT* argErr) {
    return RunIdx(static_cast<C*>(target), params, result, vtRet, argErr, std::index_sequence_for<A...>{});
  }
  template <std::size_t... I>
  static HRESULT RunIdx(C* obj, DISPPARAMS* params, VARIANT* result, VARTYPE vtRet, UINT* argErr,
                        std::index_sequence<I...>) {
    constexpr UINT n = sizeof...(A);
    if (params->cArgs != n) return DISP_E_BADPARAMCOUNT;
    std::tuple<std::remove_cvref_t<A>...> args{};
    com::dispdetail::Holder holders[n + 1];
    HRESULT hr = S_OK;
    auto convert = [&](auto index) {
      constexpr std::size_t i = decltype(index)::value;
      const UINT slot = n - 1 - static_cast<UINT>(i);
      hr = ReadArg(&params->rgvarg[slot], holders[i], std::get<i>(args));
      if (FAILED(hr) && argErr) *argErr = slot;
      return SUCCEEDED(hr);
    };
    (void)convert;
    if (!(convert(std::integral_constant<std::size_t, I>{}) && ...)) return hr;
    try {
      if constexpr (std::is_void_v<R>) {
        (obj->*Pmf)(std::get<I>(args)...);
        return S_OK;
      } else {
        R value = (obj->*Pmf)(std::get<I>(args)...);
        return WriteResult(result, value, vtRet);
      }
    } catch (COleDispatchException* e) {
      const HRESULT sc = e->m_scError;
      e->Delete();
      return sc;
    }
  }
};

}  // namespace afxdisp

// ---- Dispatch maps.
struct AFX_DISPMAP_ENTRY {
  LPCWSTR lpszName;
  DISPID lDispID;  // DISPID_UNKNOWN: the entry's position in its map, counted from 1
  WORD wFlags;     // DISPATCH_METHOD, or DISPATCH_PROPERTYGET|DISPATCH_PROPERTYPUT for properties
  VARTYPE vt;      // the result or property type
  HRESULT (*pfn)(CCmdTarget* target, WORD wFlags, DISPPARAMS* params, VARIANT* result, UINT* argErr);
};
struct AFX_DISPMAP {
  const AFX_DISPMAP* (*pfnGetBaseMap)();
  const AFX_DISPMAP_ENTRY* lpEntries;
};

namespace afxdisp {

template <auto Pmf, VARTYPE Vt>
HRESULT Method(CCmdTarget* t, WORD wFlags, DISPPARAMS* p, VARIANT* r, UINT* argErr) {
  if (!(wFlags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  return Call<Pmf>::Run(t, p, r, Vt, argErr);
}

// A property with get and set functions; a setter without parameters (SetNotSupported) makes it
// read-only and a getter that returns nothing (GetNotSupported) write-only.
template <auto Get, auto Set, VARTYPE Vt>
HRESULT PropEx(CCmdTarget* t, WORD wFlags, DISPPARAMS* p, VARIANT* r, UINT* argErr) {
  if (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    if constexpr (Call<Set>::kArgs == 0) return CTL_E_SETNOTSUPPORTED;
    else {
      if (p->cNamedArgs != 1 || p->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) return DISP_E_PARAMNOTOPTIONAL;
      DISPPARAMS one{p->rgvarg, nullptr, 1, 0};
      if (p->cArgs != 1) return DISP_E_BADPARAMCOUNT;
      return Call<Set>::Run(t, &one, nullptr, VT_EMPTY, argErr);
    }
  }
  if (wFlags & DISPATCH_PROPERTYGET) {
    using G = Call<Get>;
    if constexpr (std::is_void_v<decltype((std::declval<typename G::Class*>()->*Get)())>) return CTL_E_GETNOTSUPPORTED;
    else return G::Run(t, p, r, Vt, argErr);
  }
  return DISP_E_MEMBERNOTFOUND;
}

// A property kept in a member variable; Notify (or nullptr) runs after each put.
template <auto Member, auto Notify, VARTYPE Vt>
HRESULT PropMember(CCmdTarget* t, WORD wFlags, DISPPARAMS* p, VARIANT* r, UINT* argErr);
template <class C, class T, T C::*Member, auto Notify, VARTYPE Vt>
struct PropMemberImpl {
  static HRESULT Run(CCmdTarget* t, WORD wFlags, DISPPARAMS* p, VARIANT* r, UINT* argErr) {
    C* obj = static_cast<C*>(t);
    if (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
      if (p->cArgs != 1) return DISP_E_BADPARAMCOUNT;
      com::dispdetail::Holder h;
      T value{};
      HRESULT hr;
      if constexpr (std::is_same_v<T, CString>) {
        LPCWSTR s = nullptr;
        hr = ReadArg(&p->rgvarg[0], h, s);
        if (SUCCEEDED(hr)) value = s;
      } else {
        hr = ReadArg(&p->rgvarg[0], h, value);
      }
      if (FAILED(hr)) {
        if (argErr) *argErr = 0;
        return hr;
      }
      obj->*Member = value;
      if constexpr (!std::is_null_pointer_v<decltype(Notify)>) (obj->*Notify)();
      return S_OK;
    }
    if (wFlags & DISPATCH_PROPERTYGET) {
      if (p->cArgs != 0) return DISP_E_BADPARAMCOUNT;
      T copy = obj->*Member;
      return WriteResult(r, copy, Vt);
    }
    return DISP_E_MEMBERNOTFOUND;
  }
};
template <auto Member>
struct MemberOf;
template <class C, class T, T C::*M>
struct MemberOf<M> {
  using Class = C;
  using Type = T;
};
template <auto Member, auto Notify, VARTYPE Vt>
HRESULT PropMember(CCmdTarget* t, WORD wFlags, DISPPARAMS* p, VARIANT* r, UINT* argErr) {
  using M = MemberOf<Member>;
  return PropMemberImpl<typename M::Class, typename M::Type, Member, Notify, Vt>::Run(t, wFlags, p, r, argErr);
}

}  // namespace afxdisp

#define DECLARE_DISPATCH_MAP()                      \
 protected:                                         \
  static const AFX_DISPMAP* GetThisDispatchMap();   \
  const AFX_DISPMAP* GetDispatchMap() const override;

#define BEGIN_DISPATCH_MAP(theClass, baseClass)                                        \
  const AFX_DISPMAP* theClass::GetDispatchMap() const { return GetThisDispatchMap(); } \
  const AFX_DISPMAP* theClass::GetThisDispatchMap() {                                  \
    using ThisDispClass [[maybe_unused]] = theClass;                                   \
    using TheDispBase = baseClass;                                                     \
    static const AFX_DISPMAP_ENTRY _dispatchEntries[] = {
#define END_DISPATCH_MAP()                                                       \
  {nullptr, 0, 0, 0, nullptr}};                                                  \
  static const AFX_DISPMAP map = {&TheDispBase::GetThisDispatchMap, _dispatchEntries}; \
  return &map;                                                                   \
  }

#define DISP_FUNCTION_ID(theClass, szExternalName, dispid, pfnMember, vtRetVal, vtsParams) \
  {u"" szExternalName, dispid, DISPATCH_METHOD, vtRetVal, &::afxdisp::Method<&theClass::pfnMember, vtRetVal>},
#define DISP_FUNCTION(theClass, szExternalName, pfnMember, vtRetVal, vtsParams) \
  DISP_FUNCTION_ID(theClass, szExternalName, DISPID_UNKNOWN, pfnMember, vtRetVal, vtsParams)
#define DISP_PROPERTY_EX_ID(theClass, szExternalName, dispid, pfnGet, pfnSet, vtPropType)        \
  {u"" szExternalName, dispid, DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, vtPropType,         \
   &::afxdisp::PropEx<&theClass::pfnGet, &theClass::pfnSet, vtPropType>},
#define DISP_PROPERTY_EX(theClass, szExternalName, pfnGet, pfnSet, vtPropType) \
  DISP_PROPERTY_EX_ID(theClass, szExternalName, DISPID_UNKNOWN, pfnGet, pfnSet, vtPropType)
#define DISP_PROPERTY_NOTIFY_ID(theClass, szExternalName, dispid, memberName, pfnAfterSet, vtPropType) \
  {u"" szExternalName, dispid, DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, vtPropType,                \
   &::afxdisp::PropMember<&theClass::memberName, &theClass::pfnAfterSet, vtPropType>},
#define DISP_PROPERTY_NOTIFY(theClass, szExternalName, memberName, pfnAfterSet, vtPropType) \
  DISP_PROPERTY_NOTIFY_ID(theClass, szExternalName, DISPID_UNKNOWN, memberName, pfnAfterSet, vtPropType)
#define DISP_PROPERTY_ID(theClass, szExternalName, dispid, memberName, vtPropType)   \
  {u"" szExternalName, dispid, DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, vtPropType, \
   &::afxdisp::PropMember<&theClass::memberName, nullptr, vtPropType>},
#define DISP_PROPERTY(theClass, szExternalName, memberName, vtPropType) \
  DISP_PROPERTY_ID(theClass, szExternalName, DISPID_UNKNOWN, memberName, vtPropType)

#define DISP_STOCKPROP_BACKCOLOR() \
  DISP_PROPERTY_EX_ID(COleControl, "BackColor", DISPID_BACKCOLOR, GetBackColor, SetBackColor, VT_COLOR)
#define DISP_STOCKPROP_FORECOLOR() \
  DISP_PROPERTY_EX_ID(COleControl, "ForeColor", DISPID_FORECOLOR, GetForeColor, SetForeColor, VT_COLOR)
#define DISP_STOCKPROP_ENABLED() \
  DISP_PROPERTY_EX_ID(COleControl, "Enabled", DISPID_ENABLED, GetEnabled, SetEnabled, VT_BOOL)
#define DISP_STOCKPROP_CAPTION() \
  DISP_PROPERTY_EX_ID(COleControl, "Caption", DISPID_CAPTION, GetText, SetText, VT_BSTR)
#define DISP_STOCKPROP_TEXT() \
  DISP_PROPERTY_EX_ID(COleControl, "Text", DISPID_TEXT, GetText, SetText, VT_BSTR)
#define DISP_STOCKPROP_BORDERSTYLE() \
  DISP_PROPERTY_EX_ID(COleControl, "BorderStyle", DISPID_BORDERSTYLE, GetBorderStyle, SetBorderStyle, VT_I2)
#define DISP_STOCKPROP_HWND() \
  DISP_PROPERTY_EX_ID(COleControl, "hWnd", DISPID_HWND, GetHwnd, SetNotSupported, VT_I4)
#define DISP_STOCKFUNC_REFRESH() \
  DISP_FUNCTION_ID(COleControl, "Refresh", DISPID_REFRESH, Refresh, VT_EMPTY, VTS_NONE)

// ---- Event maps (the control's outgoing dispatch interface).
struct AFX_EVENTMAP_ENTRY {
  LPCWSTR lpszName;
  DISPID dispid;  // DISPID_UNKNOWN: the position in the map, from 1
  const char* pbParams;
};
struct AFX_EVENTMAP {
  const AFX_EVENTMAP* (*pfnGetBaseMap)();
  const AFX_EVENTMAP_ENTRY* lpEntries;
};
#define DECLARE_EVENT_MAP()                    \
 protected:                                    \
  static const AFX_EVENTMAP* GetThisEventMap(); \
  const AFX_EVENTMAP* GetEventMap() const override;
#define BEGIN_EVENT_MAP(theClass, baseClass)                                     \
  const AFX_EVENTMAP* theClass::GetEventMap() const { return GetThisEventMap(); } \
  const AFX_EVENTMAP* theClass::GetThisEventMap() {                              \
    using TheEventBase = baseClass;                                              \
    static const AFX_EVENTMAP_ENTRY _eventEntries[] = {
#define END_EVENT_MAP()                                                          \
  {nullptr, 0, nullptr}};                                                        \
  static const AFX_EVENTMAP map = {&TheEventBase::GetThisEventMap, _eventEntries}; \
  return &map;                                                                   \
  }
#define EVENT_CUSTOM(szName, pfnFire, vtsParams) {u"" szName, DISPID_UNKNOWN, vtsParams},
#define EVENT_CUSTOM_ID(szName, dispid, pfnFire, vtsParams) {u"" szName, dispid, vtsParams},
#define EVENT_STOCK_CLICK() {u"Click", DISPID_CLICK, VTS_NONE},
#define EVENT_STOCK_DBLCLICK() {u"DblClick", DISPID_DBLCLICK, VTS_NONE},
#define EVENT_STOCK_KEYPRESS() {u"KeyPress", DISPID_KEYPRESS, VTS_PI2},

// ---- Event sink maps (a container's handlers of its controls' events).
struct AFX_EVENTSINKMAP_ENTRY {
  UINT nCtrlID;
  DISPID dispid;
  HRESULT (*pfn)(CCmdTarget* target, DISPPARAMS* params, BOOL* pbHandled);
};
struct AFX_EVENTSINKMAP {
  const AFX_EVENTSINKMAP* (*pfnGetBaseMap)();
  const AFX_EVENTSINKMAP_ENTRY* lpEntries;
};
namespace afxdisp {
template <auto Pmf>
HRESULT SinkHandler(CCmdTarget* t, DISPPARAMS* p, BOOL* pbHandled) {
  VARIANT r;
  VariantInit(&r);
  const HRESULT hr = Call<Pmf>::Run(t, p, &r, VT_EMPTY, nullptr);
  // A handler that returns BOOL says whether it handled the event.
  if (SUCCEEDED(hr) && r.vt != VT_EMPTY) *pbHandled = (r.vt == VT_I4 ? r.lVal : r.vt == VT_BOOL ? r.boolVal : 1) != 0;
  VariantClear(&r);
  return hr;
}
}  // namespace afxdisp
#define DECLARE_EVENTSINK_MAP()                           \
 protected:                                               \
  static const AFX_EVENTSINKMAP* GetThisEventSinkMap();   \
  const AFX_EVENTSINKMAP* GetEventSinkMap() const override;
#define BEGIN_EVENTSINK_MAP(theClass, baseClass)                                          \
  const AFX_EVENTSINKMAP* theClass::GetEventSinkMap() const { return GetThisEventSinkMap(); } \
  const AFX_EVENTSINKMAP* theClass::GetThisEventSinkMap() {                               \
    static const AFX_EVENTSINKMAP_ENTRY _sinkEntries[] = {
#define END_EVENTSINK_MAP()                                  \
  {0, 0, nullptr}};                                          \
  static const AFX_EVENTSINKMAP map = {nullptr, _sinkEntries}; \
  return &map;                                               \
  }
#define ON_EVENT(theClass, id, dispid, pfnHandler, vtsParams) \
  {static_cast<UINT>(id), dispid, &::afxdisp::SinkHandler<&theClass::pfnHandler>},

// ---- Persistent properties.
class CPropExchange {
 public:
  virtual ~CPropExchange() = default;
  BOOL IsLoading() const { return m_bLoading; }
  // The version of the properties being loaded (after ExchangeVersion), or being saved.
  DWORD GetVersion() const { return m_dwVersion; }
  // Loading: the stored version (dwVersionDefault when none); saving: stores dwVersionDefault.
  virtual BOOL ExchangeVersion(DWORD& dwVersionLoaded, DWORD dwVersionDefault, BOOL bConvert);
  // One property: pvProp holds a value of vtProp's C++ type (VT_I2 short, VT_I4 LONG, VT_UI4
  // ULONG/OLE_COLOR, VT_BOOL BOOL, VT_R4 float, VT_R8 double, VT_BSTR CString). Loading a
  // property that is missing or unreadable gives the default (when there is one) and FALSE;
  // loading continues either way.
  BOOL ExchangeProp(LPCWSTR pszPropName, VARTYPE vtProp, void* pvProp, const void* pvDefault = nullptr);
  virtual BOOL IsAsynchronous() { return FALSE; }

 protected:
  // The stored value of a property (false when there is none) / stores one.
  virtual bool ReadValue(LPCWSTR pszPropName, VARIANT* pValue) = 0;
  virtual bool WriteValue(LPCWSTR pszPropName, const VARIANT& value) = 0;
  BOOL m_bLoading = FALSE;
  DWORD m_dwVersion = 0;
};

BOOL PX_Bool(CPropExchange* pPX, LPCWSTR pszPropName, BOOL& bValue);
BOOL PX_Bool(CPropExchange* pPX, LPCWSTR pszPropName, BOOL& bValue, BOOL bDefault);
BOOL PX_Short(CPropExchange* pPX, LPCWSTR pszPropName, short& sValue);
BOOL PX_Short(CPropExchange* pPX, LPCWSTR pszPropName, short& sValue, short sDefault);
BOOL PX_Long(CPropExchange* pPX, LPCWSTR pszPropName, LONG& lValue);
BOOL PX_Long(CPropExchange* pPX, LPCWSTR pszPropName, LONG& lValue, LONG lDefault);
BOOL PX_ULong(CPropExchange* pPX, LPCWSTR pszPropName, ULONG& ulValue);
BOOL PX_ULong(CPropExchange* pPX, LPCWSTR pszPropName, ULONG& ulValue, ULONG ulDefault);
BOOL PX_Color(CPropExchange* pPX, LPCWSTR pszPropName, OLE_COLOR& clrValue);
BOOL PX_Color(CPropExchange* pPX, LPCWSTR pszPropName, OLE_COLOR& clrValue, OLE_COLOR clrDefault);
BOOL PX_Double(CPropExchange* pPX, LPCWSTR pszPropName, double& dValue);
BOOL PX_Double(CPropExchange* pPX, LPCWSTR pszPropName, double& dValue, double dDefault);
BOOL PX_String(CPropExchange* pPX, LPCWSTR pszPropName, CString& strValue);
BOOL PX_String(CPropExchange* pPX, LPCWSTR pszPropName, CString& strValue, LPCWSTR lpszDefault);

// ---- Property pages named by a control.
#define DECLARE_PROPPAGEIDS(class_name) \
 protected:                             \
  const CLSID* GetPropPageIDs(ULONG& cPropPages) override;
#define BEGIN_PROPPAGEIDS(class_name, count)                 \
  const CLSID* class_name::GetPropPageIDs(ULONG& cPropPages) { \
    static const CLSID _propPages[count + 1] = {
#define PROPPAGEID(clsid) clsid,
#define END_PROPPAGEIDS(class_name)                        \
  GUID_NULL};                                              \
  cPropPages = sizeof(_propPages) / sizeof(CLSID) - 1;     \
  return _propPages;                                       \
  }

// ---- The control base.
struct AfxControlInterfaces;

class COleControl : public CWnd {
  DECLARE_DYNAMIC(COleControl)

 public:
  COleControl();
  ~COleControl() override;

  // ---- COM identity. The object lives while it has references; the last Release destroys
  // its window (if any) and deletes it.
  DWORD ExternalAddRef();
  DWORD ExternalRelease();
  HRESULT ExternalQueryInterface(const IID* iid, void** ppv);
  IUnknown* GetControllingUnknown();
  IDispatch* GetIDispatch(BOOL bAddRef);
  // Further interfaces a derived control answers (for example IObjectSafety); not AddRef'ed.
  virtual IUnknown* GetInterfaceHook(const IID& iid);
  // The dispatch interface and the event interface of the control's type.
  void InitializeIIDs(const IID* piidPrimary, const IID* piidEvents);
  // The CLSID the control's factory creates it under.
  virtual const CLSID& GetClassID() const;

  // ---- Persistent properties.
  virtual void DoPropExchange(CPropExchange* pPX);
  // Sets every property to its default (DoPropExchange with nothing stored).
  virtual void OnResetState();
  void SetModifiedFlag(BOOL bModified = TRUE) { m_bModified = bModified; }
  BOOL IsModified() const { return m_bModified; }
  BOOL ExchangeVersion(CPropExchange* pPX, DWORD dwVersionDefault, BOOL bConvert = TRUE);
  BOOL ExchangeExtent(CPropExchange* pPX);
  void ExchangeStockProps(CPropExchange* pPX);
  // Saving and loading as IPersistStreamInit does, for hosts and tests.
  HRESULT SaveToStream(IStream* pStm, BOOL fClearDirty);
  HRESULT LoadFromStream(IStream* pStm);

  // ---- Size and drawing.
  void SetInitialSize(int cx, int cy);
  BOOL GetControlSize(int* pcx, int* pcy) const;
  BOOL SetControlSize(int cx, int cy);
  virtual void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid);
  void InvalidateControl(LPCRECT lpRect = nullptr, BOOL bErase = TRUE);
  void Refresh();
  BOOL GetRectInContainer(LPRECT lpRect) const;

  // ---- Activation. The control's window is made at in-place activation, as a child of the
  // container's window at the site's position.
  virtual HRESULT OnActivateInPlace(BOOL bUIActivate, LPMSG pMsg);
  virtual BOOL OnSetExtent(LPSIZEL lpSizeL);
  virtual BOOL OnSetObjectRects(LPCRECT lpRectPos, LPCRECT lpRectClip);
  virtual void OnClose(DWORD dwSaveOption);
  virtual void OnSetClientSite();
  virtual DWORD GetMiscStatus() const;
  BOOL IsInPlaceActive() const { return m_bInPlaceActive; }
  IOleClientSite* GetClientSite() const { return m_pClientSite; }
  virtual BOOL OnProperties(LPMSG lpMsg, HWND hWndParent, LPCRECT lpRect);
  virtual const CLSID* GetPropPageIDs(ULONG& cPropPages);

  // ---- Ambient properties of the container.
  BOOL GetAmbientProperty(DISPID dispid, VARTYPE vtProp, void* pvProp);
  virtual void OnAmbientPropertyChange(DISPID dispid);
  BOOL AmbientUserMode();
  OLE_COLOR AmbientBackColor();
  OLE_COLOR AmbientForeColor();
  CString AmbientDisplayName();
  LCID AmbientLocaleID();
  BOOL AmbientUIDead();

  // ---- Stock properties.
  OLE_COLOR GetBackColor() { return m_clrBackColor; }
  void SetBackColor(OLE_COLOR clr);
  OLE_COLOR GetForeColor() { return m_clrForeColor; }
  void SetForeColor(OLE_COLOR clr);
  BOOL GetEnabled() { return m_bEnabled; }
  void SetEnabled(BOOL bEnabled);
  BSTR GetText();
  void SetText(LPCWSTR pszText);
  const CString& InternalGetText() const { return m_strText; }
  short GetBorderStyle() { return m_sBorderStyle; }
  void SetBorderStyle(short sBorderStyle);
  LONG GetHwnd();
  // An OLE_COLOR (RGB, or 0x80000000 | system colour index) as a COLORREF.
  COLORREF TranslateColor(OLE_COLOR clr, HPALETTE hpal = nullptr);
  virtual void OnBackColorChanged() { InvalidateControl(); }
  virtual void OnForeColorChanged() { InvalidateControl(); }
  virtual void OnEnabledChanged();
  virtual void OnTextChanged() { InvalidateControl(); }
  virtual void OnBorderStyleChanged() { InvalidateControl(); }
  void SetNotSupported();
  void GetNotSupported();
  [[noreturn]] void ThrowError(SCODE sc, LPCWSTR pszDescription = nullptr);

  // ---- Events: each connected sink receives the call; frozen events are dropped.
  template <class... A>
  void FireEvent(DISPID dispid, const BYTE* pbParams, const A&... args) {
    const AfxInvokeArg list[] = {AfxInvokeArg(args)..., AfxInvokeArg()};
    FireEventV(dispid, pbParams, list, sizeof...(A));
  }
  void FireEventV(DISPID dispid, const BYTE* pbParams, const AfxInvokeArg* pArgs, UINT nArgs);
  void FireClick() { FireEvent(DISPID_CLICK, EVENT_PARAM(VTS_NONE)); }
  void FireDblClick() { FireEvent(DISPID_DBLCLICK, EVENT_PARAM(VTS_NONE)); }
  BOOL IsEventFrozen() const { return m_nFreezeEvents > 0; }

  // ---- The maps, looked up by DISPID and name (for the dispatch interface and its events).
  virtual const AFX_DISPMAP* GetDispatchMap() const { return GetThisDispatchMap(); }
  virtual const AFX_EVENTMAP* GetEventMap() const { return GetThisEventMap(); }
  static const AFX_DISPMAP* GetThisDispatchMap();
  static const AFX_EVENTMAP* GetThisEventMap();
  const AFX_DISPMAP_ENTRY* FindDispEntry(DISPID dispid) const;
  HRESULT InvokeDispatch(DISPID dispid, WORD wFlags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excepInfo, UINT* argErr);
  HRESULT GetDispIdOfName(LPCWSTR name, DISPID* pdispid) const;

  BOOL CreateControlWindow(HWND hWndParent, const CRect& rcPos, LPCRECT prcClipped = nullptr);

 protected:
  afx_msg void OnPaint();
  afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
  void PostNcDestroy() override {}
  DECLARE_MESSAGE_MAP()

  OLE_COLOR m_clrBackColor;
  OLE_COLOR m_clrForeColor;
  BOOL m_bEnabled = TRUE;
  CString m_strText;
  short m_sBorderStyle = 0;

 private:
  friend struct AfxControlInterfaces;
  bool EventInMap(DISPID dispid) const;
  void ReleaseClientSite();
  DWORD m_dwRef = 0;
  AfxControlInterfaces* m_pInterfaces;
  IID m_iidPrimary;
  IID m_iidEvents;
  IOleClientSite* m_pClientSite = nullptr;
  IOleInPlaceSite* m_pInPlaceSite = nullptr;
  BOOL m_bModified = TRUE;
  BOOL m_bInPlaceActive = FALSE;
  BOOL m_bFinalRelease = FALSE;
  int m_nFreezeEvents = 0;
  SIZEL m_cxExtent{0, 0};  // HIMETRIC
  CRect m_rcPos;
  DWORD m_dwVersionLoaded = 0;
  CString m_strLastError;  // the description ThrowError gave, for the caller's EXCEPINFO
};

// ---- Class factories. A control class names its factory with DECLARE_OLECREATE_EX in its
// declaration and IMPLEMENT_OLECREATE_EX beside its maps; COleObjectFactory::RegisterAll
// makes every such class creatable by CLSID (CoCreateInstance) in this process.
class COleObjectFactory {
 public:
  COleObjectFactory(REFCLSID clsid, CRuntimeClass* pRuntimeClass, BOOL bMultiInstance, LPCWSTR lpszProgID);
  virtual ~COleObjectFactory();
  // Writes or removes the class's registry entries (derived factories of controls call
  // AfxOleRegisterControlClass / AfxOleUnregisterClass).
  virtual BOOL UpdateRegistry(BOOL bRegister);
  // A new object of the class with one reference on the asked interface.
  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv);
  BOOL Register();
  void Revoke();
  static BOOL RegisterAll();
  static void RevokeAll();
  static BOOL UpdateRegistryAll(BOOL bRegister = TRUE);
  // The factory object (IClassFactory) of a registered class, for DllGetClassObject.
  static HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
  // The runtime class of a CLSID that has a factory, or null.
  static CRuntimeClass* FindRuntimeClass(REFCLSID clsid);
  const CLSID& m_clsid;
  CRuntimeClass* m_pRuntimeClass;
  LPCWSTR m_lpszProgID;

 private:
  IUnknown* m_pClassObject = nullptr;
  DWORD m_dwRegister = 0;
  COleObjectFactory* m_pNextFactory;
};

#define DECLARE_OLECREATE_EX(class_name)                                    \
 public:                                                                    \
  class class_name##Factory : public COleObjectFactory {                   \
   public:                                                                  \
    using COleObjectFactory::COleObjectFactory;                             \
    BOOL UpdateRegistry(BOOL bRegister) override;                           \
  };                                                                        \
  static class_name##Factory factory;                                       \
  static const GUID guid;                                                   \
  const CLSID& GetClassID() const override { return guid; }

#define IMPLEMENT_OLECREATE_EX(class_name, external_name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  const GUID class_name::guid = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};                      \
  class_name::class_name##Factory class_name::factory(class_name::guid, RUNTIME_CLASS(class_name), FALSE, \
                                                      u"" external_name);

// What a control module's DllGetClassObject and DllCanUnloadNow answer: the class object of a
// class with a factory, and S_OK only while no control object lives and no class object is
// locked (IClassFactory::LockServer).
HRESULT AfxDllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
HRESULT AfxDllCanUnloadNow();
// The process's count of live control objects and server locks.
LONG AfxOleGetObjectCount();
// Each control object counts itself while it lives.
void AfxOleLockApp();
void AfxOleUnlockApp();

// The registry entries of a control class under HKCR: CLSID\{clsid} with its name, ProgID,
// InprocServer32 (the module's file, ThreadingModel Apartment when afxRegApartmentThreading),
// Control, MiscStatus\1, ToolboxBitmap32, TypeLib and Version; and the ProgID's CLSID key.
inline constexpr int afxRegApartmentThreading = 0x0001;
inline constexpr int afxRegInsertable = 0x0002;
BOOL AfxOleRegisterControlClass(HINSTANCE hInstance, REFCLSID clsid, LPCWSTR pszProgID, UINT idTypeName,
                                UINT idBitmap, int nRegFlags, DWORD dwMiscStatus, REFGUID tlid,
                                WORD wVerMajor, WORD wVerMinor);
// Removes what AfxOleRegisterControlClass wrote for that class.
BOOL AfxOleUnregisterClass(REFCLSID clsid, LPCWSTR pszProgID);

// ---- Property pages of controls. A page is a property page of the frame a control shows for
// its "Properties" verb; DDP_ functions bind a page member to a property of the controls the
// page edits (read when the page loads, written to every control when the page applies), and
// go before the DDX_ call of the same member.
class COlePropertyPage : public CPropertyPage {
  DECLARE_DYNAMIC(COlePropertyPage)

 public:
  COlePropertyPage(UINT idDlg, UINT idCaption) : CPropertyPage(idDlg, idCaption) {}
  ~COlePropertyPage() override;
  // The objects the page edits (their IDispatch is kept while the page has them).
  void SetObjects(ULONG nObjects, IUnknown** ppObjects);
  IDispatch** GetObjectArray(ULONG* pnObjects);
  virtual const CLSID& GetClassID() const;
  BOOL OnApply() override;

  // Used by the DDP_ functions.
  BOOL GetPropertyValue(LPCWSTR pszPropName, VARTYPE vt, void* pvValue);
  void SetPropertyValue(LPCWSTR pszPropName, const VARIANT& value);
  void AddPendingWrite(std::function<void()> write) { m_pendingWrites.push_back(std::move(write)); }

 private:
  std::vector<IDispatch*> m_objects;
  std::vector<std::function<void()>> m_pendingWrites;
};

void DDP_Text(CDataExchange* pDX, int id, CString& member, LPCWSTR pszPropName);
void DDP_Text(CDataExchange* pDX, int id, LONG& member, LPCWSTR pszPropName);  // LONG is int
void DDP_Check(CDataExchange* pDX, int id, int& member, LPCWSTR pszPropName);

// Shows the property pages of a control in a modal property sheet captioned
// "<name> Properties" over hWndParent; FALSE when no page could be made. Pages are found among
// the classes with an object factory (IMPLEMENT_OLECREATE_EX).
BOOL AfxShowControlPropertyFrame(IDispatch* pControl, LPCWSTR pszName, const CLSID* pPages, ULONG nPages,
                                 HWND hWndParent);

// Lets dialogs hold ActiveX controls named in their templates (CONTROL items whose class is
// "{CLSID}"). Call once, as an application does at start-up.
void AfxEnableControlContainer();
