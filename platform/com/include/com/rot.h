// Running objects: a process registers an object under its CLSID, and any process of the same
// account gets it with GetActiveObject. Within the process that is the object itself; from
// another process it is a proxy IDispatch whose GetIDsOfNames and Invoke travel over a local
// socket in $VELDRA_ROOT/run/objects-u<uid>/ (folder 0700, one socket per CLSID).
//
// Calls from other processes run on the registering thread when it is a single-threaded
// apartment (CoInitialize / COINIT_APARTMENTTHREADED): they are posted to that thread's message
// queue and run when it pumps messages, so the object needs no locking. An object registered on
// a multithreaded-apartment thread is called on the connection's service thread.
//
// What travels: VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_BOOL, VT_BSTR, VT_R8, VT_DATE, VT_ERROR,
// one-dimensional SAFEARRAYs of those and of VARIANT, and by-reference arguments of those types
// (their values come back when the call returns). Anything else fails with DISP_E_BADVARTYPE.
// Only a process of the same account (or root) is served; another gets E_ACCESSDENIED.
#pragma once

#include "com/comerror.h"
#include "com/unknwn.h"
#include "win32/types.h"

inline constexpr DWORD ACTIVEOBJECT_STRONG = 0x0;
inline constexpr DWORD ACTIVEOBJECT_WEAK = 0x1;

inline constexpr HRESULT MK_E_UNAVAILABLE = static_cast<HRESULT>(0x800401E3u);
inline constexpr HRESULT CO_E_OBJISREG = static_cast<HRESULT>(0x800401FCu);
inline constexpr HRESULT RPC_E_DISCONNECTED = static_cast<HRESULT>(0x80010108u);
inline constexpr HRESULT RPC_E_INVALID_DATA = static_cast<HRESULT>(0x8001000Fu);

// ACTIVEOBJECT_STRONG keeps a reference until RevokeActiveObject; ACTIVEOBJECT_WEAK keeps none,
// so the owner must revoke before the object goes. A CLSID already registered by a live process
// (this one included) gives CO_E_OBJISREG; the socket of a process that died is replaced. The
// thread must have called CoInitialize(Ex).
HRESULT RegisterActiveObject(IUnknown* punk, REFCLSID rclsid, DWORD dwFlags, DWORD* pdwRegister);
// Stops serving: open proxies of other processes get RPC_E_DISCONNECTED from then on (as they do
// when the serving process ends). A call that revokes its own registration still gets its
// answer. Unknown cookies give CO_E_OBJNOTREG.
HRESULT RevokeActiveObject(DWORD dwRegister, void* pvReserved);
// MK_E_UNAVAILABLE when no live process has registered the CLSID.
HRESULT GetActiveObject(REFCLSID rclsid, void* pvReserved, IUnknown** ppunk);
