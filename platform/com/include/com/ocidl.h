// Connection points (outgoing interfaces with cookies) and IObjectSafety.
#pragma once

#include "com/dispatch.h"

// Lets an object send calls out to its clients: a container is asked for the connection point of
// an outgoing interface, a client hands its sink to Advise, and the cookie it gets back later goes
// to Unadvise to end that connection. Enumerators list a container's points and a point's
// connections, and two factory functions build them from plain arrays. IObjectSafety stands apart
// and negotiates per-interface safety options as bit masks.
inline constexpr IID IID_IConnectionPointContainer = {0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IEnumConnectionPoints = {0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPoint = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IEnumConnections = {0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IObjectSafety = {0xCB5BDC81, 0x93C1, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};

// One live connection: the sink and the cookie that Unadvise takes to drop it.
struct CONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
};
using LPCONNECTDATA = CONNECTDATA*;

// Declared ahead because the point and its container name each other in their signatures.
struct IConnectionPointContainer;

struct IEnumConnections : IUnknown {
  // The caller supplies room for cConnections entries; pcFetched tells how many were filled, which
  // matters when fewer remain.
  virtual HRESULT Next(ULONG cConnections, CONNECTDATA* rgcd, ULONG* pcFetched) = 0;
  virtual HRESULT Skip(ULONG cConnections) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnections** ppEnum) = 0;

 protected:
  // Protected, so delete through an interface pointer does not compile; lifetime is ended by
  // Release.
  ~IEnumConnections() = default;
};

struct IConnectionPoint : IUnknown {
  virtual HRESULT GetConnectionInterface(IID* pIID) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
  virtual HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
  virtual HRESULT Unadvise(DWORD dwCookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** ppEnum) = 0;

 protected:
  ~IConnectionPoint() = default;
};

struct IEnumConnectionPoints : IUnknown {
  virtual HRESULT Next(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) = 0;
  virtual HRESULT Skip(ULONG cConnections) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnectionPoints** ppEnum) = 0;

 protected:
  ~IEnumConnectionPoints() = default;
};

struct IConnectionPointContainer : IUnknown {
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
  virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

// Each option is its own bit, so they combine with |: both FOR_UNTRUSTED options give 0x3.
inline constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_CALLER = 0x00000001;
inline constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_DATA = 0x00000002;
inline constexpr DWORD INTERFACE_USES_DISPEX = 0x00000004;
inline constexpr DWORD INTERFACE_USES_SECURITY_MANAGER = 0x00000008;

struct IObjectSafety : IUnknown {
  virtual HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* pdwSupportedOptions,
                                            DWORD* pdwEnabledOptions) = 0;
  // The mask picks the bits to change and the second argument gives their values: mask 0x3 with
  // enabled 0x1 turns the first on and the second off.
  virtual HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD dwOptionSetMask,
                                            DWORD dwEnabledOptions) = 0;

 protected:
  ~IObjectSafety() = default;
};

DECLARE_INTERFACE_IID(IConnectionPointContainer);
DECLARE_INTERFACE_IID(IEnumConnectionPoints);
DECLARE_INTERFACE_IID(IConnectionPoint);
DECLARE_INTERFACE_IID(IEnumConnections);
DECLARE_INTERFACE_IID(IObjectSafety);

namespace com {
// Snapshot enumerators: each CONNECTDATA handed out carries its own reference (the receiver
// releases pUnk), each connection point likewise.
HRESULT CreateConnectionsEnum(const CONNECTDATA* items, ULONG count, IEnumConnections** ppEnum);
HRESULT CreateConnectionPointsEnum(IConnectionPoint* const* items, ULONG count,
                                   IEnumConnectionPoints** ppEnum);
}  // namespace com
