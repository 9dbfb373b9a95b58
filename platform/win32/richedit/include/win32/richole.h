// The OLE side of the rich edit control: IRichEditOle (EM_GETOLEINTERFACE) inserts and lists the
// embedded objects, each one character of the text drawn from its presentation; the callback a
// container installs with EM_SETOLECALLBACK gives storages for objects read from RTF, is asked
// before data is pasted or an object inserted, and gives the context menu.
#pragma once

#include "com/objbase.h"
#include "com/objidl.h"
#include "com/olectl.h"
#include "com/unknwn.h"
#include "win32/richedit.h"
#include "win32/globalmem.h"
#include "win32/types.h"

using CLIPFORMAT = WORD;
struct IDataObject;
struct IOleObject;
struct IOleInPlaceFrame;
struct IOleInPlaceUIWindow;
struct OLEINPLACEFRAMEINFO;
typedef IDataObject* LPDATAOBJECT;
typedef IStorage* LPSTORAGE;
typedef IOleObject* LPOLEOBJECT;
typedef IOleInPlaceFrame* LPOLEINPLACEFRAME;
typedef IOleInPlaceUIWindow* LPOLEINPLACEUIWINDOW;
typedef OLEINPLACEFRAMEINFO* LPOLEINPLACEFRAMEINFO;

// Why the control asks (QueryAcceptData reco, GetClipboardData reco).
inline constexpr DWORD RECO_PASTE = 0, RECO_DROP = 1, RECO_COPY = 2, RECO_CUT = 3, RECO_DRAG = 4;

inline constexpr IID IID_IRichEditOleCallback = {0x00020D03, 0x0000, 0x0000,
                                                 {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IRichEditOleCallback : IUnknown {
  virtual HRESULT GetNewStorage(LPSTORAGE* lplpstg) = 0;
  virtual HRESULT GetInPlaceContext(LPOLEINPLACEFRAME* lplpFrame, LPOLEINPLACEUIWINDOW* lplpDoc,
                                    LPOLEINPLACEFRAMEINFO lpFrameInfo) = 0;
  virtual HRESULT ShowContainerUI(BOOL fShow) = 0;
  virtual HRESULT QueryInsertObject(LPCLSID lpclsid, LPSTORAGE lpstg, LONG cp) = 0;
  virtual HRESULT DeleteObject(LPOLEOBJECT lpoleobj) = 0;
  // *lpcfFormat is the format about to be pasted (0: the control's choice); the callback may
  // change it. Failure refuses the data; with fReally false the control only asks.
  virtual HRESULT QueryAcceptData(LPDATAOBJECT lpdataobj, CLIPFORMAT* lpcfFormat, DWORD reco, BOOL fReally,
                                  HGLOBAL hMetaPict) = 0;
  virtual HRESULT ContextSensitiveHelp(BOOL fEnterMode) = 0;
  virtual HRESULT GetClipboardData(CHARRANGE* lpchrg, DWORD reco, LPDATAOBJECT* lplpdataobj) = 0;
  virtual HRESULT GetDragDropEffect(BOOL fDrag, DWORD grfKeyState, LPDWORD pdwEffect) = 0;
  virtual HRESULT GetContextMenu(WORD seltype, LPOLEOBJECT lpoleobj, CHARRANGE* lpchrg, HMENU* lphmenu) = 0;

 protected:
  ~IRichEditOleCallback() = default;
};
DECLARE_INTERFACE_IID(IRichEditOleCallback);

// REOBJECT: one embedded object. sizel is in HIMETRIC (0.01 mm); zero asks the object.
inline constexpr LONG REO_CP_SELECTION = -1;
inline constexpr LONG REO_IOB_SELECTION = -1;
inline constexpr LONG REO_IOB_USE_CP = -2;
inline constexpr DWORD REO_GETOBJ_NO_INTERFACES = 0, REO_GETOBJ_POLEOBJ = 1, REO_GETOBJ_PSTG = 2,
                       REO_GETOBJ_POLESITE = 4, REO_GETOBJ_ALL_INTERFACES = 7;
inline constexpr DWORD REO_RESIZABLE = 0x1, REO_BELOWBASELINE = 0x2, REO_DYNAMICSIZE = 0x8,
                       REO_SELECTED = 0x08000000;

struct REOBJECT {
  DWORD cbStruct;
  LONG cp;
  CLSID clsid;
  IOleObject* poleobj;
  IStorage* pstg;
  IOleClientSite* polesite;
  SIZEL sizel;
  DWORD dvaspect;
  DWORD dwFlags;
  DWORD dwUser;
};

inline constexpr IID IID_IRichEditOle = {0x00020D00, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IRichEditOle : IUnknown {
  virtual HRESULT GetClientSite(IOleClientSite** lplpolesite) = 0;
  virtual LONG GetObjectCount() = 0;
  virtual LONG GetLinkCount() = 0;
  // iob: the index of the object in text order, REO_IOB_SELECTION or REO_IOB_USE_CP (lpreobject->cp).
  // The interfaces dwFlags asks for come AddRef'ed.
  virtual HRESULT GetObject(LONG iob, REOBJECT* lpreobject, DWORD dwFlags) = 0;
  // Inserts the object at lpreobject->cp (REO_CP_SELECTION: in place of the selection).
  virtual HRESULT InsertObject(REOBJECT* lpreobject) = 0;
  virtual HRESULT ConvertObject(LONG iob, REFCLSID rclsidNew, LPCSTR lpstrUserTypeNew) = 0;
  virtual HRESULT ActivateAs(REFCLSID rclsid, REFCLSID rclsidAs) = 0;
  virtual HRESULT SetHostNames(LPCSTR lpstrContainerApp, LPCSTR lpstrContainerObj) = 0;
  virtual HRESULT SetLinkAvailable(LONG iob, BOOL fAvailable) = 0;
  virtual HRESULT SetDvaspect(LONG iob, DWORD dvaspect) = 0;
  virtual HRESULT HandsOffStorage(LONG iob) = 0;
  virtual HRESULT SaveCompleted(LONG iob, LPSTORAGE lpstg) = 0;
  virtual HRESULT InPlaceDeactivate() = 0;
  virtual HRESULT ContextSensitiveHelp(BOOL fEnterMode) = 0;
  virtual HRESULT GetClipboardData(CHARRANGE* lpchrg, DWORD reco, LPDATAOBJECT* lplpdataobj) = 0;
  virtual HRESULT ImportDataObject(LPDATAOBJECT lpdataobj, CLIPFORMAT cf, HGLOBAL hMetaPict) = 0;

 protected:
  ~IRichEditOle() = default;
};
DECLARE_INTERFACE_IID(IRichEditOle);
