// GUIDs and IUnknown: the base every COM interface derives from.
#pragma once

#include <cstdint>

#include "win32/errors.h"
#include "win32/types.h"

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
constexpr bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
constexpr bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Objects delete themselves on their last Release; nobody deletes through this base.
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

  // Typed form: QueryInterface(&pFoo) asks for IidOf<Foo>().
  template <class Q>
  HRESULT QueryInterface(Q** pp);

 protected:
  ~IUnknown() = default;
};

// The interface id of an interface type, for the templates that need one (smart pointers, typed
// QueryInterface). DECLARE_INTERFACE_IID(IFoo) binds IFoo to the constant IID_IFoo; it is written
// once, at global scope, after both are declared.
template <class I>
struct InterfaceIid {
  static constexpr const IID* value = nullptr;
};
#define DECLARE_INTERFACE_IID(I)                     \
  template <>                                        \
  struct InterfaceIid<I> {                           \
    static constexpr const IID* value = &IID_##I;    \
  }
template <class I>
constexpr const IID& IidOf() {
  static_assert(InterfaceIid<I>::value != nullptr, "no DECLARE_INTERFACE_IID for this interface");
  return *InterfaceIid<I>::value;
}

DECLARE_INTERFACE_IID(IUnknown);

template <class Q>
HRESULT IUnknown::QueryInterface(Q** pp) {
  return QueryInterface(IidOf<Q>(), reinterpret_cast<void**>(pp));
}

inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT LockServer(BOOL fLock) = 0;

 protected:
  ~IClassFactory() = default;
};
DECLARE_INTERFACE_IID(IClassFactory);
