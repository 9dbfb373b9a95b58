// The interfaces between an ActiveX control and its container. Embedding runs in one process
// and on one thread here, so each interface carries the members a control and its host call
// (creation, in-place activation with position and clip rectangles, resize, deactivation,
// persistence, ambient properties and property pages), not the full OLE document protocol.
#pragma once

#include "com/objidl.h"
#include "com/ocidl.h"
#include "win32/windef.h"

using OLE_COLOR = DWORD;
using OLE_HANDLE = UINT;
using OLE_XPOS_PIXELS = LONG;
using OLE_YPOS_PIXELS = LONG;

// VT_COLOR marks an OLE_COLOR property (it travels as VT_I4).
inline constexpr VARTYPE VT_COLOR = VT_I4;

// Control errors of the automation range, as FACILITY_CONTROL codes.
inline constexpr HRESULT CTL_E_ILLEGALFUNCTIONCALL = static_cast<HRESULT>(0x800A0005);
inline constexpr HRESULT CTL_E_INVALIDPROPERTYVALUE = static_cast<HRESULT>(0x800A017C);
inline constexpr HRESULT CTL_E_SETNOTSUPPORTED = static_cast<HRESULT>(0x800A017F);
inline constexpr HRESULT CTL_E_GETNOTSUPPORTED = static_cast<HRESULT>(0x800A018A);

// Stock and ambient DISPIDs.
inline constexpr DISPID DISPID_AUTOSIZE = -500;
inline constexpr DISPID DISPID_BACKCOLOR = -501;
inline constexpr DISPID DISPID_BACKSTYLE = -502;
inline constexpr DISPID DISPID_BORDERCOLOR = -503;
inline constexpr DISPID DISPID_BORDERSTYLE = -504;
inline constexpr DISPID DISPID_FONT = -512;
inline constexpr DISPID DISPID_FORECOLOR = -513;
inline constexpr DISPID DISPID_ENABLED = -514;
inline constexpr DISPID DISPID_HWND = -515;
inline constexpr DISPID DISPID_TEXT = -517;
inline constexpr DISPID DISPID_CAPTION = -518;
inline constexpr DISPID DISPID_REFRESH = -550;
inline constexpr DISPID DISPID_CLICK = -600;
inline constexpr DISPID DISPID_DBLCLICK = -601;
inline constexpr DISPID DISPID_KEYDOWN = -602;
inline constexpr DISPID DISPID_KEYPRESS = -603;
inline constexpr DISPID DISPID_KEYUP = -604;
inline constexpr DISPID DISPID_MOUSEDOWN = -605;
inline constexpr DISPID DISPID_MOUSEMOVE = -606;
inline constexpr DISPID DISPID_MOUSEUP = -607;
inline constexpr DISPID DISPID_ERROREVENT = -608;
inline constexpr DISPID DISPID_AMBIENT_BACKCOLOR = -701;
inline constexpr DISPID DISPID_AMBIENT_DISPLAYNAME = -702;
inline constexpr DISPID DISPID_AMBIENT_FONT = -703;
inline constexpr DISPID DISPID_AMBIENT_FORECOLOR = -704;
inline constexpr DISPID DISPID_AMBIENT_LOCALEID = -705;
inline constexpr DISPID DISPID_AMBIENT_USERMODE = -709;
inline constexpr DISPID DISPID_AMBIENT_UIDEAD = -710;

// Verbs.
inline constexpr LONG OLEIVERB_PRIMARY = 0;
inline constexpr LONG OLEIVERB_SHOW = -1;
inline constexpr LONG OLEIVERB_OPEN = -2;
inline constexpr LONG OLEIVERB_HIDE = -3;
inline constexpr LONG OLEIVERB_UIACTIVATE = -4;
inline constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
inline constexpr LONG OLEIVERB_PROPERTIES = -7;

inline constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
inline constexpr DWORD OLECLOSE_NOSAVE = 1;

// Misc status bits (as a control's registration lists them).
inline constexpr DWORD OLEMISC_RECOMPOSEONRESIZE = 0x1;
inline constexpr DWORD OLEMISC_CANTLINKINSIDE = 0x10;
inline constexpr DWORD OLEMISC_INSIDEOUT = 0x80;
inline constexpr DWORD OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
inline constexpr DWORD OLEMISC_SETCLIENTSITEFIRST = 0x20000;

inline constexpr HRESULT OLE_E_NOT_INPLACEACTIVE = static_cast<HRESULT>(0x80040010);
inline constexpr HRESULT OLEOBJ_S_INVALIDVERB = 0x00040180;

// Sizes in HIMETRIC (0.01 mm).
struct SIZEL {
  LONG cx;
  LONG cy;
};
using LPSIZEL = SIZEL*;

struct CAUUID {
  ULONG cElems;
  GUID* pElems;  // task memory, freed by the receiver
};

struct IDataObject;
struct IAdviseSink;
struct IEnumOLEVERB;

struct IOleClientSite : IUnknown {
  virtual HRESULT SaveObject() = 0;
  virtual HRESULT ShowObject() = 0;
  // Embedded documents: the object's window opened (TRUE) or closed in its server.
  virtual HRESULT OnShowWindow(BOOL) { return S_OK; }
  virtual HRESULT RequestNewObjectLayout() { return E_NOTIMPL; }

 protected:
  ~IOleClientSite() = default;
};

struct IOleWindow : IUnknown {
  virtual HRESULT GetWindow(HWND* phwnd) = 0;

 protected:
  ~IOleWindow() = default;
};

// The container's side of in-place activation.
struct IOleInPlaceSite : IOleWindow {
  virtual HRESULT CanInPlaceActivate() = 0;
  virtual HRESULT OnInPlaceActivate() = 0;
  // The position of the control in the parent window's client area and the visible part of it.
  virtual HRESULT GetWindowContext(RECT* lprcPosRect, RECT* lprcClipRect) = 0;
  // The control asks to move itself; the container answers with SetObjectRects.
  virtual HRESULT OnPosRectChange(const RECT* lprcPosRect) = 0;
  virtual HRESULT OnInPlaceDeactivate() = 0;

 protected:
  ~IOleInPlaceSite() = default;
};

struct IOleControlSite : IUnknown {
  virtual HRESULT OnControlInfoChanged() = 0;
  // The control wants to show its property pages; E_NOTIMPL lets the control show them itself.
  virtual HRESULT ShowPropertyFrame() = 0;

 protected:
  ~IOleControlSite() = default;
};

struct IOleObject : IUnknown {
  virtual HRESULT SetClientSite(IOleClientSite* pClientSite) = 0;
  virtual HRESULT GetClientSite(IOleClientSite** ppClientSite) = 0;
  virtual HRESULT Close(DWORD dwSaveOption) = 0;
  // hwndParent and lprcPosRect place the control for the activating verbs.
  virtual HRESULT DoVerb(LONG iVerb, IOleClientSite* pActiveSite, HWND hwndParent,
                         const RECT* lprcPosRect) = 0;
  virtual HRESULT SetExtent(DWORD dwDrawAspect, SIZEL* psizel) = 0;
  virtual HRESULT GetExtent(DWORD dwDrawAspect, SIZEL* psizel) = 0;
  virtual HRESULT GetMiscStatus(DWORD dwAspect, DWORD* pdwStatus) = 0;
  virtual HRESULT GetUserClassID(CLSID* pClsid) = 0;
  // The members of embedded documents (com/oleobj.h); a control need not answer them.
  virtual HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }
  virtual HRESULT InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }
  virtual HRESULT GetClipboardData(DWORD, IDataObject** ppDataObject) {
    if (ppDataObject) *ppDataObject = nullptr;
    return E_NOTIMPL;
  }
  virtual HRESULT EnumVerbs(IEnumOLEVERB** ppEnumOleVerb) {
    if (ppEnumOleVerb) *ppEnumOleVerb = nullptr;
    return E_NOTIMPL;
  }
  virtual HRESULT Update() { return S_OK; }
  virtual HRESULT IsUpToDate() { return S_OK; }
  virtual HRESULT GetUserType(DWORD, LPOLESTR* pszUserType) {
    if (pszUserType) *pszUserType = nullptr;
    return E_NOTIMPL;
  }
  virtual HRESULT Advise(IAdviseSink*, DWORD* pdwConnection) {
    if (pdwConnection) *pdwConnection = 0;
    return static_cast<HRESULT>(0x80040003u);  // OLE_E_ADVISENOTSUPPORTED
  }
  virtual HRESULT Unadvise(DWORD) { return static_cast<HRESULT>(0x80040003u); }

 protected:
  ~IOleObject() = default;
};

struct IOleInPlaceObject : IOleWindow {
  virtual HRESULT InPlaceDeactivate() = 0;
  virtual HRESULT SetObjectRects(const RECT* lprcPosRect, const RECT* lprcClipRect) = 0;

 protected:
  ~IOleInPlaceObject() = default;
};

struct IOleControl : IUnknown {
  virtual HRESULT OnAmbientPropertyChange(DISPID dispID) = 0;
  virtual HRESULT FreezeEvents(BOOL bFreeze) = 0;

 protected:
  ~IOleControl() = default;
};

struct IPersist : IUnknown {
  virtual HRESULT GetClassID(CLSID* pClassID) = 0;

 protected:
  ~IPersist() = default;
};

struct IPersistStreamInit : IPersist {
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* pStm) = 0;
  virtual HRESULT Save(IStream* pStm, BOOL fClearDirty) = 0;
  virtual HRESULT GetSizeMax(ULARGE_INTEGER* pCbSize) = 0;
  virtual HRESULT InitNew() = 0;

 protected:
  ~IPersistStreamInit() = default;
};

struct IErrorLog;
struct IPropertyBag : IUnknown {
  // *pVar carries the wanted type on entry (VT_EMPTY: any); E_INVALIDARG when the name is absent.
  virtual HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) = 0;
  virtual HRESULT Write(LPCOLESTR pszPropName, VARIANT* pVar) = 0;

 protected:
  ~IPropertyBag() = default;
};

struct IPersistPropertyBag : IPersist {
  virtual HRESULT InitNew() = 0;
  virtual HRESULT Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog) = 0;
  virtual HRESULT Save(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) = 0;

 protected:
  ~IPersistPropertyBag() = default;
};

struct ISpecifyPropertyPages : IUnknown {
  virtual HRESULT GetPages(CAUUID* pPages) = 0;

 protected:
  ~ISpecifyPropertyPages() = default;
};

inline constexpr IID IID_IOleClientSite = {0x00000118, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleWindow = {0x00000114, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleInPlaceSite = {0x00000119, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleObject = {0x00000112, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleInPlaceObject = {0x00000113, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IPersist = {0x0000010C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IPersistStreamInit = {0x7FD52380, 0x4E07, 0x101B, {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
inline constexpr IID IID_IPropertyBag = {0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
inline constexpr IID IID_IPersistPropertyBag = {0x37D84F60, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
inline constexpr IID IID_IOleControl = {0xB196B288, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IOleControlSite = {0xB196B289, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_ISpecifyPropertyPages = {0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

DECLARE_INTERFACE_IID(IOleClientSite);
DECLARE_INTERFACE_IID(IOleWindow);
DECLARE_INTERFACE_IID(IOleInPlaceSite);
DECLARE_INTERFACE_IID(IOleControlSite);
DECLARE_INTERFACE_IID(IOleObject);
DECLARE_INTERFACE_IID(IOleInPlaceObject);
DECLARE_INTERFACE_IID(IOleControl);
DECLARE_INTERFACE_IID(IPersist);
DECLARE_INTERFACE_IID(IPersistStreamInit);
DECLARE_INTERFACE_IID(IPropertyBag);
DECLARE_INTERFACE_IID(IPersistPropertyBag);
DECLARE_INTERFACE_IID(ISpecifyPropertyPages);
