// IDispatch without type libraries: each dispatch interface publishes a static table of its
// members (DISPID, name, kind, typed invoker), and one generic Invoke converts the VARIANT
// arguments to the C++ parameter types of the member. Also IEnumVARIANT over a snapshot.
#pragma once

#include <cstddef>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "com/errorinfo.h"
#include "com/oleauto.h"

using DISPID = LONG;
using MEMBERID = DISPID;

inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;
inline constexpr DISPID DISPID_EVALUATE = -5;
inline constexpr DISPID DISPID_CONSTRUCTOR = -6;
inline constexpr DISPID DISPID_DESTRUCTOR = -7;
inline constexpr DISPID DISPID_COLLECT = -8;
inline constexpr DISPID DISPID_ABOUTBOX = -552;

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

// rgvarg holds the arguments in reverse order (the last one first); named arguments come first.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};
using LPEXCEPINFO = EXCEPINFO*;

struct ITypeInfo;

inline constexpr IID IID_NULL = GUID_NULL;
inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IEnumVARIANT = {0x00020404, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                DISPID* rgDispId) = 0;
  virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                         DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                         UINT* puArgErr) = 0;

 protected:
  ~IDispatch() = default;
};

struct IEnumVARIANT : IUnknown {
  virtual HRESULT Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) = 0;
  virtual HRESULT Skip(ULONG celt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumVARIANT** ppEnum) = 0;

 protected:
  ~IEnumVARIANT() = default;
};

DECLARE_INTERFACE_IID(IDispatch);
DECLARE_INTERFACE_IID(IEnumVARIANT);

namespace com {

// An enumerator over copies of `items` taken now; Next hands out further copies (S_FALSE when
// fewer than celt remain), Clone keeps the position.
HRESULT CreateVariantEnum(const VARIANT* items, ULONG count, IEnumVARIANT** ppEnum);

// One member of a dispatch interface. A property with get and put has two entries with the same
// DISPID. `resultType` (when not VT_EMPTY) converts the result, e.g. a SHORT flag to VT_BOOL or a
// double to VT_DATE.
struct DispMember {
  DISPID dispid;
  const OLECHAR* name;
  WORD kind;
  HRESULT (*invoke)(void* itf, DISPPARAMS* params, VARIANT* result, UINT* argErr);
  VARTYPE resultType = VT_EMPTY;
};
using DispTable = std::span<const DispMember>;

// Names compare without case; only the member name is known (no parameter names), so a further
// name gives DISP_E_UNKNOWNNAME with DISPID_UNKNOWN in its slot.
HRESULT DispTableGetIDsOfNames(DispTable table, LPOLESTR* rgszNames, UINT cNames, DISPID* rgDispId);
// Finds the member of that DISPID and kind (METHOD|PROPERTYGET, as script hosts send, prefers the
// method); a put needs exactly one named argument, DISPID_PROPERTYPUT. A member that fails with a
// HRESULT gives DISP_E_EXCEPTION with EXCEPINFO filled from that HRESULT and the thread's error
// object.
HRESULT DispTableInvoke(DispTable table, void* itf, DISPID dispid, WORD wFlags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);
// The first entry of `dispid`, or null.
const DispMember* DispTableFind(DispTable table, DISPID dispid, WORD kind);

// Calls through IDispatch: args in declaration order (they are reversed for the call). For puts
// the value is the last argument. result may be null.
HRESULT DispatchInvoke(IDispatch* disp, DISPID dispid, WORD wFlags, const VARIANT* args, UINT cArgs,
                       VARIANT* result, EXCEPINFO* excepInfo = nullptr);
HRESULT DispatchGetIdOfName(IDispatch* disp, const OLECHAR* name, DISPID* dispid);

// ---- typed invokers --------------------------------------------------------------------------

namespace dispdetail {

// Owns what an argument conversion produced until the call returns.
struct Holder {
  VARIANT v;
  IUnknown* extra = nullptr;
  Holder() { VariantInit(&v); }
  ~Holder() {
    VariantClear(&v);
    if (extra) extra->Release();
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
};

template <class T>
struct Scalar {
  static constexpr bool ok = false;
};
#define VELDRA_DISP_SCALAR(T, VT, field) \
  template <>                            \
  struct Scalar<T> {                     \
    static constexpr bool ok = true;     \
    static constexpr VARTYPE vt = VT;    \
    static T Read(const VARIANT& v) { return static_cast<T>(v.field); } \
    static void Write(VARIANT& v, T x) { v.vt = VT; v.field = x; }       \
  }
VELDRA_DISP_SCALAR(char, VT_I1, cVal);
VELDRA_DISP_SCALAR(signed char, VT_I1, cVal);
VELDRA_DISP_SCALAR(unsigned char, VT_UI1, bVal);
VELDRA_DISP_SCALAR(short, VT_I2, iVal);
VELDRA_DISP_SCALAR(unsigned short, VT_UI2, uiVal);
VELDRA_DISP_SCALAR(int, VT_I4, lVal);
VELDRA_DISP_SCALAR(unsigned int, VT_UI4, ulVal);
VELDRA_DISP_SCALAR(long long, VT_I8, llVal);
VELDRA_DISP_SCALAR(unsigned long long, VT_UI8, ullVal);
VELDRA_DISP_SCALAR(float, VT_R4, fltVal);
VELDRA_DISP_SCALAR(double, VT_R8, dblVal);
VELDRA_DISP_SCALAR(CY, VT_CY, cyVal);
#undef VELDRA_DISP_SCALAR
// `long` is 64 bits here but 32 in automation: it travels as VT_I4.
template <>
struct Scalar<long> {
  static constexpr bool ok = true;
  static constexpr VARTYPE vt = VT_I4;
  static long Read(const VARIANT& v) { return v.lVal; }
  static void Write(VARIANT& v, long x) {
    v.vt = VT_I4;
    v.lVal = static_cast<LONG>(x);
  }
};
template <>
struct Scalar<unsigned long> {
  static constexpr bool ok = true;
  static constexpr VARTYPE vt = VT_UI4;
  static unsigned long Read(const VARIANT& v) { return v.ulVal; }
  static void Write(VARIANT& v, unsigned long x) {
    v.vt = VT_UI4;
    v.ulVal = static_cast<ULONG>(x);
  }
};

template <class T>
constexpr bool kIsInterfacePtr =
    std::is_pointer_v<T> && std::is_base_of_v<IUnknown, std::remove_pointer_t<T>>;

// An [in] argument of C++ type T from a VARIANT.
template <class T>
HRESULT GetArg(VARIANT* arg, Holder& h, T& out) {
  if constexpr (Scalar<T>::ok) {
    HRESULT hr = VariantChangeType(&h.v, arg, 0, Scalar<T>::vt);
    if (FAILED(hr)) return hr;
    out = Scalar<T>::Read(h.v);
    return S_OK;
  } else if constexpr (std::is_same_v<T, BSTR>) {
    HRESULT hr = VariantChangeType(&h.v, arg, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    out = h.v.bstrVal;
    return S_OK;
  } else if constexpr (std::is_same_v<T, VARIANT>) {
    out = (arg->vt == (VT_BYREF | VT_VARIANT) && arg->pvarVal) ? *arg->pvarVal : *arg;
    return S_OK;
  } else if constexpr (std::is_same_v<T, VARIANT*> || std::is_same_v<T, const VARIANT*>) {
    out = (arg->vt == (VT_BYREF | VT_VARIANT) && arg->pvarVal) ? arg->pvarVal : arg;
    return S_OK;
  } else if constexpr (std::is_same_v<T, IDispatch*>) {
    HRESULT hr = VariantChangeType(&h.v, arg, 0, VT_DISPATCH);
    if (FAILED(hr)) return hr;
    out = h.v.pdispVal;
    return S_OK;
  } else if constexpr (std::is_same_v<T, IUnknown*>) {
    HRESULT hr = VariantChangeType(&h.v, arg, 0, VT_UNKNOWN);
    if (FAILED(hr)) return hr;
    out = h.v.punkVal;
    return S_OK;
  } else if constexpr (kIsInterfacePtr<T>) {
    HRESULT hr = VariantChangeType(&h.v, arg, 0, VT_UNKNOWN);
    if (FAILED(hr)) return hr;
    if (!h.v.punkVal) {
      out = nullptr;
      return S_OK;
    }
    void* p = nullptr;
    if (FAILED(h.v.punkVal->QueryInterface(IidOf<std::remove_pointer_t<T>>(), &p)))
      return DISP_E_TYPEMISMATCH;
    h.extra = static_cast<IUnknown*>(static_cast<std::remove_pointer_t<T>*>(p));
    out = static_cast<T>(p);
    return S_OK;
  } else if constexpr (std::is_pointer_v<T>) {
    // [out] or [in,out] parameter: the caller passes a reference of exactly that type.
    using P = std::remove_pointer_t<T>;
    VARTYPE want;
    if constexpr (Scalar<P>::ok)
      want = Scalar<P>::vt;
    else if constexpr (std::is_same_v<P, BSTR>)
      want = VT_BSTR;
    else if constexpr (std::is_same_v<P, IDispatch*>)
      want = VT_DISPATCH;
    else if constexpr (std::is_same_v<P, IUnknown*>)
      want = VT_UNKNOWN;
    else
      static_assert(sizeof(P) == 0, "unsupported by-reference parameter type");
    if (arg->vt != (VT_BYREF | want) || !arg->byref) return DISP_E_TYPEMISMATCH;
    out = static_cast<T>(arg->byref);
    return S_OK;
  } else {
    static_assert(sizeof(T) == 0, "unsupported dispatch parameter type");
  }
}

// Moves a [retval] value of C++ type T into *result (which owns it afterwards).
template <class T>
void PutResult(VARIANT* result, T& value) {
  if constexpr (Scalar<T>::ok) {
    Scalar<T>::Write(*result, value);
  } else if constexpr (std::is_same_v<T, BSTR>) {
    result->vt = VT_BSTR;
    result->bstrVal = value;
    value = nullptr;
  } else if constexpr (std::is_same_v<T, VARIANT>) {
    *result = value;
    value.vt = VT_EMPTY;
  } else if constexpr (std::is_same_v<T, IDispatch*>) {
    result->vt = VT_DISPATCH;
    result->pdispVal = value;
    value = nullptr;
  } else if constexpr (kIsInterfacePtr<T>) {
    if (!value) {
      result->vt = VT_DISPATCH;
      result->pdispVal = nullptr;
      return;
    }
    IDispatch* d = nullptr;
    if (SUCCEEDED(value->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)))) {
      value->Release();
      result->vt = VT_DISPATCH;
      result->pdispVal = d;
    } else {
      result->vt = VT_UNKNOWN;
      result->punkVal = value;
    }
    value = nullptr;
  } else {
    static_assert(sizeof(T) == 0, "unsupported dispatch result type");
  }
}

template <class T>
void FreeResult(T& value) {
  if constexpr (std::is_same_v<T, BSTR>)
    SysFreeString(value);
  else if constexpr (std::is_same_v<T, VARIANT>)
    VariantClear(&value);
  else if constexpr (kIsInterfacePtr<T>) {
    if (value) value->Release();
  }
}

template <class... A>
struct TypeList {};

template <class Tuple, class Seq>
struct TakeFirst;
template <class Tuple, std::size_t... I>
struct TakeFirst<Tuple, std::index_sequence<I...>> {
  using type = TypeList<std::tuple_element_t<I, Tuple>...>;
};
template <class... A>
struct SplitLast {
  using Tuple = std::tuple<A...>;
  using Init = typename TakeFirst<Tuple, std::make_index_sequence<sizeof...(A) - 1>>::type;
  using Last = std::tuple_element_t<sizeof...(A) - 1, Tuple>;
};

template <class Itf, auto Pmf, class In, class Ret>
struct Caller;

template <class Itf, auto Pmf, class... In, class Ret>
struct Caller<Itf, Pmf, TypeList<In...>, Ret> {
  static HRESULT Call(void* itf, DISPPARAMS* params, VARIANT* result, UINT* argErr) {
    return Run(static_cast<Itf*>(itf), params, result, argErr, std::index_sequence_for<In...>{});
  }

  template <std::size_t... I>
  static HRESULT Run(Itf* obj, DISPPARAMS* params, VARIANT* result, UINT* argErr,
                     std::index_sequence<I...>) {
    constexpr UINT n = sizeof...(In);
    if (params->cArgs != n) return DISP_E_BADPARAMCOUNT;
    std::tuple<std::remove_cv_t<In>...> args{};
    Holder holders[n + 1];
    HRESULT hr = S_OK;
    auto convert = [&](auto index) {
      constexpr std::size_t i = decltype(index)::value;
      UINT slot = n - 1 - static_cast<UINT>(i);
      hr = GetArg(&params->rgvarg[slot], holders[i], std::get<i>(args));
      if (FAILED(hr) && argErr) *argErr = slot;
      return SUCCEEDED(hr);
    };
    (void)convert;  // unused by members without parameters
    if (!(convert(std::integral_constant<std::size_t, I>{}) && ...)) return hr;
    if constexpr (std::is_void_v<Ret>) {
      return (obj->*Pmf)(std::get<I>(args)...);
    } else {
      Ret value{};
      hr = (obj->*Pmf)(std::get<I>(args)..., &value);
      if (SUCCEEDED(hr) && result)
        PutResult(result, value);
      else
        FreeResult(value);
      return hr;
    }
  }
};

template <class Itf, auto Pmf, bool HasRetval>
struct Invoker;
template <class Itf, class C, class... A, HRESULT (C::*Pmf)(A...), bool HasRetval>
struct Invoker<Itf, Pmf, HasRetval> {
  static_assert(std::is_base_of_v<C, Itf>, "member of another interface");
  static HRESULT Call(void* itf, DISPPARAMS* params, VARIANT* result, UINT* argErr) {
    if constexpr (HasRetval) {
      static_assert(sizeof...(A) > 0, "a [retval] member needs a parameter");
      using Split = SplitLast<A...>;
      using R = typename Split::Last;
      static_assert(std::is_pointer_v<R>, "the [retval] parameter must be a pointer");
      return Caller<Itf, Pmf, typename Split::Init, std::remove_pointer_t<R>>::Call(itf, params, result,
                                                                                   argErr);
    } else {
      return Caller<Itf, Pmf, TypeList<A...>, void>::Call(itf, params, result, argErr);
    }
  }
};

}  // namespace dispdetail
}  // namespace com

// The member table of a dispatch interface, written once at global scope:
//   BEGIN_DISP_TABLE(IFoo)
//     DISP_PROPGET(1, u"Name", get_Name)          // HRESULT get_Name(BSTR*)
//     DISP_PROPPUT(1, u"Name", put_Name)          // HRESULT put_Name(BSTR)
//     DISP_METHOD(2, u"Clear", Clear)             // no result
//     DISP_METHOD_RET(3, u"Add", Add)             // last parameter is the [retval]
//     DISP_METHOD_RET_VT(4, u"IsOpen", IsOpen, VT_BOOL)
//   END_DISP_TABLE()
template <class Itf>
struct DispTableOf {
  static constexpr bool defined = false;
};
#define BEGIN_DISP_TABLE(Itf)                                                    \
  template <>                                                                    \
  struct DispTableOf<Itf> {                                                      \
    static constexpr bool defined = true;                                        \
    using DispItf = Itf;                                                         \
    static ::com::DispTable Get() {                                              \
      static const ::com::DispMember table[] = {
#define VELDRA_DISP_ENTRY(id, name, kind, member, retval, vt) \
  {id, name, kind, &::com::dispdetail::Invoker<DispItf, &DispItf::member, retval>::Call, vt},
#define DISP_METHOD(id, name, member) VELDRA_DISP_ENTRY(id, name, DISPATCH_METHOD, member, false, VT_EMPTY)
#define DISP_METHOD_RET(id, name, member) VELDRA_DISP_ENTRY(id, name, DISPATCH_METHOD, member, true, VT_EMPTY)
#define DISP_METHOD_RET_VT(id, name, member, vt) VELDRA_DISP_ENTRY(id, name, DISPATCH_METHOD, member, true, vt)
#define DISP_PROPGET(id, name, member) VELDRA_DISP_ENTRY(id, name, DISPATCH_PROPERTYGET, member, true, VT_EMPTY)
#define DISP_PROPGET_VT(id, name, member, vt) VELDRA_DISP_ENTRY(id, name, DISPATCH_PROPERTYGET, member, true, vt)
#define DISP_PROPPUT(id, name, member) VELDRA_DISP_ENTRY(id, name, DISPATCH_PROPERTYPUT, member, false, VT_EMPTY)
#define DISP_PROPPUTREF(id, name, member) VELDRA_DISP_ENTRY(id, name, DISPATCH_PROPERTYPUTREF, member, false, VT_EMPTY)
#define END_DISP_TABLE() \
  };                     \
  return table;          \
  }                      \
  }
