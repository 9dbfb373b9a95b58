// OLE data transfer: data objects (IDataObject with FORMATETC and STGMEDIUM), the OLE clipboard
// over the window system's clipboard, and drag and drop (drop targets registered per window, a
// modal drag loop fed by the thread's input messages).
#pragma once

#include "com/comerror.h"
#include "com/objidl.h"
#include "com/unknwn.h"
#include "win32/globalmem.h"
#include "win32/input.h"
#include "win32/windef.h"
#include "win32/winuser.h"

using CLIPFORMAT = WORD;
using DROPEFFECT = DWORD;

// Media.
inline constexpr DWORD TYMED_NULL = 0;
inline constexpr DWORD TYMED_HGLOBAL = 1;
inline constexpr DWORD TYMED_FILE = 2;
inline constexpr DWORD TYMED_ISTREAM = 4;
inline constexpr DWORD TYMED_ISTORAGE = 8;
inline constexpr DWORD TYMED_GDI = 16;
inline constexpr DWORD TYMED_MFPICT = 32;
inline constexpr DWORD TYMED_ENHMF = 64;

inline constexpr DWORD DATADIR_GET = 1;
inline constexpr DWORD DATADIR_SET = 2;

// Target devices are never rendered for here; the type exists for the FORMATETC layout.
struct DVTARGETDEVICE;

typedef struct tagFORMATETC {
  CLIPFORMAT cfFormat;
  DVTARGETDEVICE* ptd;
  DWORD dwAspect;
  LONG lindex;
  DWORD tymed;
} FORMATETC, *LPFORMATETC;

// The medium's owner releases it with ReleaseStgMedium: when pUnkForRelease is set, releasing
// that object is all it does; otherwise the handle, file name, stream or storage is freed.
typedef struct tagSTGMEDIUM {
  DWORD tymed;
  union {
    HANDLE hBitmap;
    HANDLE hMetaFilePict;
    HANDLE hEnhMetaFile;
    HGLOBAL hGlobal;
    LPOLESTR lpszFileName;
    IStream* pstm;
    IStorage* pstg;
  };
  IUnknown* pUnkForRelease;
} STGMEDIUM, *LPSTGMEDIUM;

// Key state of drag and drop (MK_* of the mouse messages, plus Alt).
inline constexpr DWORD MK_ALT = 0x20;

inline constexpr DROPEFFECT DROPEFFECT_NONE = 0;
inline constexpr DROPEFFECT DROPEFFECT_COPY = 1;
inline constexpr DROPEFFECT DROPEFFECT_MOVE = 2;
inline constexpr DROPEFFECT DROPEFFECT_LINK = 4;
inline constexpr DROPEFFECT DROPEFFECT_SCROLL = 0x80000000u;

inline constexpr HRESULT DRAGDROP_S_DROP = 0x00040100;
inline constexpr HRESULT DRAGDROP_S_CANCEL = 0x00040101;
inline constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102;
inline constexpr HRESULT DRAGDROP_E_NOTREGISTERED = static_cast<HRESULT>(0x80040100u);
inline constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = static_cast<HRESULT>(0x80040101u);
inline constexpr HRESULT DRAGDROP_E_INVALIDHWND = static_cast<HRESULT>(0x80040102u);

inline constexpr HRESULT DATA_S_SAMEFORMATETC = 0x00040130;
inline constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = static_cast<HRESULT>(0x80040003u);
inline constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);
inline constexpr HRESULT DV_E_LINDEX = static_cast<HRESULT>(0x80040068u);
inline constexpr HRESULT DV_E_TYMED = static_cast<HRESULT>(0x80040069u);
inline constexpr HRESULT DV_E_CLIPFORMAT = static_cast<HRESULT>(0x8004006Au);
inline constexpr HRESULT DV_E_DVASPECT = static_cast<HRESULT>(0x8004006Bu);
inline constexpr HRESULT CLIPBRD_E_CANT_OPEN = static_cast<HRESULT>(0x800401D0u);
inline constexpr HRESULT CLIPBRD_E_CANT_EMPTY = static_cast<HRESULT>(0x800401D1u);
inline constexpr HRESULT CLIPBRD_E_CANT_SET = static_cast<HRESULT>(0x800401D2u);
inline constexpr HRESULT CLIPBRD_E_BAD_DATA = static_cast<HRESULT>(0x800401D3u);
inline constexpr HRESULT CLIPBRD_E_CANT_CLOSE = static_cast<HRESULT>(0x800401D4u);

inline constexpr IID IID_IDataObject = {0x0000010e, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IEnumFORMATETC = {0x00000103, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDropSource = {0x00000121, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDropTarget = {0x00000122, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Data advise sinks are not supported here (DAdvise answers OLE_E_ADVISENOTSUPPORTED); the
// types exist for the interface's shape.
struct IAdviseSink;
struct IEnumSTATDATA;

struct IEnumFORMATETC : IUnknown {
  virtual HRESULT Next(ULONG celt, FORMATETC* rgelt, ULONG* pceltFetched) = 0;
  virtual HRESULT Skip(ULONG celt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFORMATETC** ppenum) = 0;

 protected:
  ~IEnumFORMATETC() = default;
};

struct IDataObject : IUnknown {
  // The caller owns the medium it receives and releases it with ReleaseStgMedium.
  virtual HRESULT GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) = 0;
  virtual HRESULT GetDataHere(FORMATETC* pformatetc, STGMEDIUM* pmedium) = 0;
  virtual HRESULT QueryGetData(FORMATETC* pformatetc) = 0;
  virtual HRESULT GetCanonicalFormatEtc(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) = 0;
  virtual HRESULT SetData(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) = 0;
  virtual HRESULT EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) = 0;
  virtual HRESULT DAdvise(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink, DWORD* pdwConnection) = 0;
  virtual HRESULT DUnadvise(DWORD dwConnection) = 0;
  virtual HRESULT EnumDAdvise(IEnumSTATDATA** ppenumAdvise) = 0;

 protected:
  ~IDataObject() = default;
};
using LPDATAOBJECT = IDataObject*;

struct IDropSource : IUnknown {
  // S_OK goes on, DRAGDROP_S_DROP drops, DRAGDROP_S_CANCEL ends without a drop.
  virtual HRESULT QueryContinueDrag(BOOL fEscapePressed, DWORD grfKeyState) = 0;
  // DRAGDROP_S_USEDEFAULTCURSORS lets the loop set the cursor for the effect.
  virtual HRESULT GiveFeedback(DWORD dwEffect) = 0;

 protected:
  ~IDropSource() = default;
};

// Points are in screen coordinates; *pdwEffect comes in as the effects the source allows and
// goes out as the one the target would perform.
struct IDropTarget : IUnknown {
  virtual HRESULT DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) = 0;
  virtual HRESULT DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) = 0;
  virtual HRESULT DragLeave() = 0;
  virtual HRESULT Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) = 0;

 protected:
  ~IDropTarget() = default;
};

DECLARE_INTERFACE_IID(IDataObject);
DECLARE_INTERFACE_IID(IEnumFORMATETC);
DECLARE_INTERFACE_IID(IDropSource);
DECLARE_INTERFACE_IID(IDropTarget);

// COM for the thread (apartment) plus what OLE keeps per thread. The last OleUninitialize of a
// thread flushes the clipboard when this thread's data object is on it.
HRESULT OleInitialize(LPVOID pvReserved);
void OleUninitialize();

void ReleaseStgMedium(STGMEDIUM* pmedium);
// A copy of a global block (any clipboard format kept in global memory); null on failure.
// uiFlags 0 means GMEM_MOVEABLE.
HANDLE OleDuplicateData(HANDLE hSrc, CLIPFORMAT cfFormat, UINT uiFlags);

// The data object goes on the clipboard: every format it offers in global memory is promised to
// the window system's clipboard and rendered from the object when someone reads it, so plain
// clipboard readers see it too. Null empties the clipboard. The clipboard holds a reference
// until another program's data replaces it or OleFlushClipboard renders it.
HRESULT OleSetClipboard(IDataObject* pDataObj);
// A data object over what the clipboard holds now (whoever put it there).
HRESULT OleGetClipboard(IDataObject** ppDataObj);
// Renders every promised format, then lets go of the data object; the data stays on the clipboard.
HRESULT OleFlushClipboard();
// S_OK when pDataObj is the object OleSetClipboard put on the clipboard, S_FALSE otherwise.
HRESULT OleIsCurrentClipboard(IDataObject* pDataObj);

// One drop target per window; the registration holds a reference until RevokeDragDrop.
HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* pDropTarget);
HRESULT RevokeDragDrop(HWND hwnd);
// Runs the drag loop on this thread until the source drops or cancels: it takes the thread's
// input messages (dispatching the rest), finds the registered target of the window under the
// pointer or of its nearest ancestor, and calls DragEnter/DragOver/DragLeave/Drop with the key
// state (MK_LBUTTON/RBUTTON/MBUTTON, MK_SHIFT, MK_CONTROL, MK_ALT). The source's
// QueryContinueDrag decides on every input. A target's effect is limited to dwOKEffects.
// Returns DRAGDROP_S_DROP (*pdwEffect the target's effect, DROPEFFECT_NONE when no target took
// it), DRAGDROP_S_CANCEL (*pdwEffect DROPEFFECT_NONE), or an error.
HRESULT DoDragDrop(IDataObject* pDataObj, IDropSource* pDropSource, DWORD dwOKEffects, DWORD* pdwEffect);

namespace com {

// QueryInterface of an object that answers IUnknown and one interface I.
template <class I>
HRESULT AnswerOneInterface(I* self, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IidOf<I>()) {
    *ppv = self;
    self->AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// An enumerator over a copy of the formats (the ptd members must be null).
HRESULT CreateFormatEnumerator(UINT cfmt, const FORMATETC* afmt, IEnumFORMATETC** ppenumFormatEtc);

// A copy of a medium that the copy's owner releases on its own: global blocks and metafiles are
// duplicated, streams and storages get a reference, a file name is copied. E_INVALIDARG for
// other media.
HRESULT CopyStgMedium(const STGMEDIUM& from, STGMEDIUM* to);

// Chooses one effect out of the target's answer: only the allowed ones count, and when several of
// copy, move and link remain the key state picks (Ctrl+Shift link, Ctrl copy, otherwise move,
// falling back to copy, then link). DROPEFFECT_SCROLL is kept.
DROPEFFECT FilterDropEffect(DROPEFFECT effect, DROPEFFECT allowed, DWORD keyState);

}  // namespace com
