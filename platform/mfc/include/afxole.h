// OLE data transfer for the class library: a data source that caches or renders formats and puts
// them on the clipboard or into a drag (COleDataSource), a reader of any data object
// (COleDataObject), a window's drop target (COleDropTarget) and the drag's source side
// (COleDropSource).
#pragma once

#include <vector>

#include "afxwin.h"
#include "com/ole2.h"
#include "win32/clipboard.h"

// OleInitialize for the calling thread; FALSE when it fails.
BOOL AfxOleInit();

class COleDropSource;

// Reads a data object: one given to a drop target, or the clipboard's.
class COleDataObject {
 public:
  COleDataObject() = default;
  ~COleDataObject();
  COleDataObject(const COleDataObject&) = delete;
  COleDataObject& operator=(const COleDataObject&) = delete;

  // With bAutoRelease the object's reference is this reader's to release.
  void Attach(LPDATAOBJECT lpDataObject, BOOL bAutoRelease = TRUE);
  LPDATAOBJECT Detach();
  void Release();
  BOOL AttachClipboard();
  LPDATAOBJECT GetIDataObject(BOOL bAddRef);

  void BeginEnumFormats();
  BOOL GetNextFormat(LPFORMATETC lpFormatEtc);

  // Without lpFormatEtc the format is asked for as content in any medium.
  BOOL IsDataAvailable(CLIPFORMAT cfFormat, LPFORMATETC lpFormatEtc = nullptr);
  // The caller releases the medium (ReleaseStgMedium).
  BOOL GetData(CLIPFORMAT cfFormat, LPSTGMEDIUM lpStgMedium, LPFORMATETC lpFormatEtc = nullptr);
  // A global block the caller owns and frees (a copy when the object keeps its own); a stream is
  // read into one. Null when the format is not there.
  HGLOBAL GetGlobalData(CLIPFORMAT cfFormat, LPFORMATETC lpFormatEtc = nullptr);
  // The data as a file the caller deletes: global memory and streams come as a CMemFile, a file
  // medium as the file opened for reading. Null when the format is not there.
  CFile* GetFileData(CLIPFORMAT cfFormat, LPFORMATETC lpFormatEtc = nullptr);

 private:
  LPDATAOBJECT m_lpDataObject = nullptr;
  IEnumFORMATETC* m_lpEnumerator = nullptr;
  BOOL m_bAutoRelease = TRUE;
};

// Data offered for the clipboard or a drag: formats cached now (the source owns their media) or
// rendered when asked (OnRender*). The source is reference counted: it starts with one reference,
// its creator's; the last InternalRelease deletes it. SetClipboard hands the creator's reference
// to the clipboard, so a source put there must be on the heap and is not deleted by its creator.
class COleDataSource : public CCmdTarget {
 public:
  COleDataSource();
  ~COleDataSource() override;

  // The source takes the block and frees it when it goes or the format is cached again.
  void CacheGlobalData(CLIPFORMAT cfFormat, HGLOBAL hGlobal, LPFORMATETC lpFormatEtc = nullptr);
  // The source takes the medium (released with ReleaseStgMedium).
  void CacheData(CLIPFORMAT cfFormat, LPSTGMEDIUM lpStgMedium, LPFORMATETC lpFormatEtc = nullptr);
  // Offers the format without data: OnRenderData (and through it OnRenderGlobalData or
  // OnRenderFileData) makes it when a reader asks.
  void DelayRenderData(CLIPFORMAT cfFormat, LPFORMATETC lpFormatEtc = nullptr);
  void DelayRenderFileData(CLIPFORMAT cfFormat, LPFORMATETC lpFormatEtc = nullptr);
  void Empty();

  // Waits until the pointer leaves lpRectStartDrag (screen coordinates; null: the pixel where
  // the drag began) or the drag delay passes, then runs the drag. Returns the effect the target
  // performed, DROPEFFECT_NONE when the drag did not start, was cancelled or found no taker.
  DROPEFFECT DoDragDrop(DWORD dwEffects = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK,
                        LPCRECT lpRectStartDrag = nullptr, COleDropSource* pDropSource = nullptr);
  void SetClipboard();
  static void FlushClipboard();
  // The data source that is on the clipboard now, or null.
  static COleDataSource* GetClipboardOwner();

  DWORD InternalAddRef();
  DWORD InternalRelease();
  // The IDataObject of this source, uncounted.
  LPDATAOBJECT GetDataObject() { return &m_xDataObject; }

 protected:
  virtual BOOL OnRenderData(LPFORMATETC lpFormatEtc, LPSTGMEDIUM lpStgMedium);
  // *phGlobal is null: allocate the block (the reader takes it).
  virtual BOOL OnRenderGlobalData(LPFORMATETC lpFormatEtc, HGLOBAL* phGlobal);
  virtual BOOL OnRenderFileData(LPFORMATETC lpFormatEtc, CFile* pFile);
  virtual BOOL OnSetData(LPFORMATETC, LPSTGMEDIUM, BOOL) { return FALSE; }
  // The last reference went: deletes the source.
  virtual void OnFinalRelease();

 private:
  struct CacheEntry {
    FORMATETC formatEtc{};
    STGMEDIUM medium{};  // TYMED_NULL for a format rendered when asked
  };
  CacheEntry* Lookup(const FORMATETC& wanted, bool* formatSeen);
  void Cache(const FORMATETC& fe, const STGMEDIUM& medium);

  class XDataObject final : public IDataObject {
   public:
    explicit XDataObject(COleDataSource* owner) : m_pOwner(owner) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return m_pOwner->InternalAddRef(); }
    ULONG Release() override { return m_pOwner->InternalRelease(); }
    HRESULT GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) override;
    HRESULT GetDataHere(FORMATETC* pformatetc, STGMEDIUM* pmedium) override;
    HRESULT QueryGetData(FORMATETC* pformatetc) override;
    HRESULT GetCanonicalFormatEtc(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) override;
    HRESULT SetData(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) override;
    HRESULT EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) override;
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

   private:
    COleDataSource* m_pOwner;
  };

  std::vector<CacheEntry> m_cache;
  DWORD m_dwRef = 1;
  XDataObject m_xDataObject{this};
};

// The source side of a drag: when it starts and how it goes on.
class COleDropSource : public CCmdTarget {
 public:
  COleDropSource();

  // Waits (pumping the thread's messages) until the pointer leaves m_rectStartDrag or the drag
  // delay passes; FALSE when the button goes up or Esc is pressed first.
  virtual BOOL OnBeginDrag(CWnd* pWnd);
  // Esc or the other button cancels; releasing the drag's button drops.
  virtual SCODE QueryContinueDrag(BOOL bEscapePressed, DWORD dwKeyState);
  virtual SCODE GiveFeedback(DROPEFFECT dropEffect);

  CRect m_rectStartDrag;       // screen coordinates
  BOOL m_bDragStarted = FALSE;
  DWORD m_dwButtonCancel = 0;  // key-state buttons that cancel
  DWORD m_dwButtonDrop = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON;  // released: drop
  DWORD m_nDragDelay = 200;    // ms on the tick clock

 private:
  friend class COleDataSource;
  class XDropSource final : public IDropSource {
   public:
    explicit XDropSource(COleDropSource* owner) : m_pOwner(owner) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++m_pOwner->m_dwRef; }
    ULONG Release() override { return --m_pOwner->m_dwRef; }
    HRESULT QueryContinueDrag(BOOL fEscapePressed, DWORD grfKeyState) override {
      return m_pOwner->QueryContinueDrag(fEscapePressed, grfKeyState);
    }
    HRESULT GiveFeedback(DWORD dwEffect) override { return m_pOwner->GiveFeedback(dwEffect); }

   private:
    COleDropSource* m_pOwner;
  };
  DWORD m_dwRef = 1;  // the owner's; references taken during a drag come back before it ends
  XDropSource m_xDropSource{this};
};

// A window's drop target. Register it on the window; the OnDrag*/OnDrop* members decide. Their
// defaults pass the call on to the window when it is a CView, and refuse otherwise. Points are in
// the window's client coordinates. A target that answers several effects gets one chosen by the
// key state (com::FilterDropEffect).
class COleDropTarget : public CCmdTarget {
 public:
  COleDropTarget();
  ~COleDropTarget() override;

  BOOL Register(CWnd* pWnd);
  virtual void Revoke();

  virtual DROPEFFECT OnDragEnter(CWnd* pWnd, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point);
  virtual DROPEFFECT OnDragOver(CWnd* pWnd, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point);
  // TRUE when the data was taken.
  virtual BOOL OnDrop(CWnd* pWnd, COleDataObject* pDataObject, DROPEFFECT dropEffect, CPoint point);
  // The effect performed, or (DROPEFFECT)-1 to have OnDrop asked with dropDefault.
  virtual DROPEFFECT OnDropEx(CWnd* pWnd, COleDataObject* pDataObject, DROPEFFECT dropDefault,
                              DROPEFFECT dropList, CPoint point);
  virtual void OnDragLeave(CWnd* pWnd);
  // DROPEFFECT_SCROLL (with the effect) while the pointer asks the window to scroll; the default
  // asks a view's OnDragScroll.
  virtual DROPEFFECT OnDragScroll(CWnd* pWnd, DWORD dwKeyState, CPoint point);

  HWND GetRegisteredWindow() const { return m_hWnd; }
  // References the window system holds on this target (0 when idle and unregistered).
  DWORD GetRefCount() const { return m_dwRef; }

 private:
  DROPEFFECT AskOver(DWORD keys, POINTL pt, DWORD allowed, bool entering);
  CWnd* Window() const { return CWnd::FromHandle(m_hWnd); }
  CPoint ClientPoint(POINTL pt) const;

  class XDropTarget final : public IDropTarget {
   public:
    explicit XDropTarget(COleDropTarget* owner) : m_pOwner(owner) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++m_pOwner->m_dwRef; }
    ULONG Release() override { return --m_pOwner->m_dwRef; }
    HRESULT DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
    HRESULT DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
    HRESULT DragLeave() override;
    HRESULT Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;

   private:
    COleDropTarget* m_pOwner;
  };

  HWND m_hWnd = nullptr;
  COleDataObject m_dataObject;  // the data of the drag over the window
  DWORD m_dwRef = 0;
  XDropTarget m_xDropTarget{this};
};

#include "afxoledoc_.h"
