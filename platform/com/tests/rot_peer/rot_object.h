// The object that the running-object tests publish: a document hand-off with a BSTR and an I4,
// an [out] argument, a failure with error information, an echo of any VARIANT, and a method
// that ends its own registration.
#pragma once

#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "com/dispatch.h"
#include "com/errorinfo.h"
#include "com/rot.h"
#include "win32/message.h"
#include "win32/thread.h"

inline constexpr CLSID CLSID_RotPeerObject = {0x5E0C7A11, 0x2B3D, 0x4E5F, {0x90, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70}};
inline constexpr IID IID_IRotPeerObject = {0x5E0C7A12, 0x2B3D, 0x4E5F, {0x90, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70}};

struct IRotPeerObject : IDispatch {
  virtual HRESULT SendDocument(BSTR path, LONG copies, BSTR* result) = 0;
  virtual HRESULT IsLoggedIn(LONG* state) = 0;
  virtual HRESULT Fail(BSTR why) = 0;
  virtual HRESULT Echo(VARIANT value, VARIANT* result) = 0;
  virtual HRESULT Rename(BSTR* name) = 0;
  virtual HRESULT Quit() = 0;
};

DECLARE_INTERFACE_IID(IRotPeerObject);
BEGIN_DISP_TABLE(IRotPeerObject)
DISP_METHOD_RET(1, u"SendDocument", SendDocument)
DISP_METHOD(2, u"IsLoggedIn", IsLoggedIn)
DISP_METHOD(3, u"Fail", Fail)
DISP_METHOD_RET(4, u"Echo", Echo)
DISP_METHOD(5, u"Rename", Rename)
DISP_METHOD(6, u"Quit", Quit)
END_DISP_TABLE();

class ATL_NO_VTABLE CRotPeerObject : public CComObjectRootEx<CComSingleThreadModel>,
                                     public IDispatchImpl<IRotPeerObject> {
 public:
  BEGIN_COM_MAP(CRotPeerObject)
  COM_INTERFACE_ENTRY(IRotPeerObject)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // "<path> x<copies> home|away": home when the call runs on the thread that made the object.
  HRESULT SendDocument(BSTR path, LONG copies, BSTR* result) override {
    std::u16string text = path ? path : u"";
    for (char c : " x" + std::to_string(copies) + (GetCurrentThreadId() == home_ ? " home" : " away"))
      text += static_cast<char16_t>(c);
    *result = SysAllocString(text.c_str());
    return S_OK;
  }
  HRESULT IsLoggedIn(LONG* state) override {
    *state = 1;
    return S_OK;
  }
  HRESULT Fail(BSTR why) override { return com::ReportError(E_FAIL, why, u"RotPeer"); }
  HRESULT Echo(VARIANT value, VARIANT* result) override { return VariantCopy(result, &value); }
  HRESULT Rename(BSTR* name) override {
    std::u16string text = *name ? *name : u"";
    SysFreeString(*name);
    *name = SysAllocString((text + u".done").c_str());
    return S_OK;
  }
  // Ends the registration from inside a call, as a program that quits on request does.
  HRESULT Quit() override {
    if (cookie) RevokeActiveObject(cookie, nullptr);
    cookie = 0;
    PostQuitMessage(0);
    return S_OK;
  }

  DWORD cookie = 0;

 private:
  DWORD home_ = GetCurrentThreadId();
};
