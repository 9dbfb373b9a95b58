// The COM runtime of a process: GUID text forms, per-thread initialisation, and object creation
// by CLSID or ProgID through in-process registrations and the HKCR class keys.
#pragma once

#include <string>
#include <string_view>

#include "com/comerror.h"
#include "com/taskmem.h"
#include "com/unknwn.h"
#include "win32/types.h"

using LPOLESTR = WCHAR*;
using LPCOLESTR = const WCHAR*;
using OLECHAR = WCHAR;
using LPGUID = GUID*;
using LPCLSID = CLSID*;
using LPIID = IID*;
using UUID = GUID;
using RPC_STATUS = LONG;

inline constexpr RPC_STATUS RPC_S_OK = 0;

// GUID text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hex, 38 characters).
// StringFromGUID2 returns the characters written including the terminator, 0 if cchMax < 39.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// The text in task memory (CoTaskMemFree).
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
// Braced form only, hex digits in either case. CLSIDFromString also takes a ProgID, as the
// system's does; anything else gives CO_E_CLASSSTRING (IIDFromString: E_INVALIDARG). Null text
// gives GUID_NULL.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
// Random (version 4) GUIDs from the kernel's random source.
HRESULT CoCreateGuid(GUID* pguid);
RPC_STATUS UuidCreate(UUID* uuid);

// Per-thread initialisation, counted: the first call gives S_OK, later ones S_FALSE, a call with
// the other apartment model RPC_E_CHANGED_MODE (not counted). Each successful call needs one
// CoUninitialize. Creation functions give CO_E_NOTINITIALIZED on a thread that has not called it.
enum COINIT : DWORD {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
  COINIT_DISABLE_OLE1DDE = 0x4,
  COINIT_SPEED_OVER_MEMORY = 0x8,
};
HRESULT CoInitialize(LPVOID pvReserved);
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void CoUninitialize();

enum CLSCTX : DWORD {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_INPROC = 0x3,
  CLSCTX_SERVER = 0x15,
  CLSCTX_ALL = 0x17,
};
enum REGCLS : DWORD {
  REGCLS_SINGLEUSE = 0,
  REGCLS_MULTIPLEUSE = 1,
  REGCLS_MULTI_SEPARATE = 2,
  REGCLS_SUSPENDED = 4,
};

// Finds the class factory: first the classes registered in this process with
// CoRegisterClassObject, then HKCR\CLSID\{clsid}\InprocServer32, whose module is either a server
// linked into the program (com::RegisterLinkedServer) or a shared object loaded with LoadLibrary
// that exports DllGetClassObject. Only in-process contexts are served: a class without
// InprocServer32 gives REGDB_E_CLASSNOTREG.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                         LPVOID* ppv);
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv);
// The process-wide table of in-process class objects; the cookie is never 0.
HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags,
                              LPDWORD lpdwRegister);
HRESULT CoRevokeClassObject(DWORD dwRegister);
// Asks each loaded server module (DllCanUnloadNow) and unloads those that agree.
void CoFreeUnusedLibraries();

// HKCR\<ProgID>\CLSID, following HKCR\<ProgID>\CurVer when the ProgID has no CLSID of its own.
// Unknown ProgID: CO_E_CLASSSTRING.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
// HKCR\CLSID\{clsid}\ProgID in task memory; REGDB_E_CLASSNOTREG when absent.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);

template <class Q>
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, Q** pp) {
  return CoCreateInstance(rclsid, pUnkOuter, dwClsContext, IidOf<Q>(), reinterpret_cast<void**>(pp));
}

using PFN_DllGetClassObject = HRESULT (*)(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
using PFN_DllCanUnloadNow = HRESULT (*)();

namespace com {

// Declares an in-process server linked into the program under the module file name its
// registration writes into InprocServer32 (compared without folder and without ".dll", in any
// case). canUnload may be null.
void RegisterLinkedServer(const char16_t* moduleName, PFN_DllGetClassObject getClassObject,
                          PFN_DllCanUnloadNow canUnload);
void UnregisterLinkedServer(const char16_t* moduleName);

// "{...}" text of a GUID as a std::u16string.
std::u16string GuidToString(REFGUID guid);
// Parses the braced form; false on anything else.
bool GuidFromString(std::u16string_view text, GUID* guid);

}  // namespace com
