// The OLE side of the rich edit control: the callback a container installs with
// EM_SETOLECALLBACK. The control asks QueryAcceptData before it pastes or drops data; the other
// methods serve embedded objects, which this control does not hold.
#pragma once

#include "com/objbase.h"
#include "com/objidl.h"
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
