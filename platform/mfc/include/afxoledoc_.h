// OLE documents in the class library: documents kept in compound files that hold embedded
// objects (COleDocument with COleClientItem), server documents and their items for objects of
// our own (COleServerDoc, COleServerItem), a CFile over a stream, and the insert-object,
// paste-special and busy dialogs.
//
// A compound-file document is a root storage with a "Contents" stream (the document's archive)
// and one storage "Embedding <n>" per client item. A document read from a file keeps the file
// open for reading; new items live in a scratch storage until the document is saved. Saving
// writes a new file beside the old one and then replaces it, so a failed save leaves the old file.
#pragma once

#include <vector>

#include "afxdoc_.h"
#include "afxfile_.h"
#include "com/oleobj.h"

class COleDocument;
class COleClientItem;
class COleServerItem;
class CView;

// A CFile over a stream (the stream's reference is the file's while it is open).
class COleStreamFile : public CFile {
  DECLARE_DYNAMIC(COleStreamFile)

 public:
  explicit COleStreamFile(LPSTREAM lpStream = nullptr);
  ~COleStreamFile() override;

  void Attach(LPSTREAM lpStream);
  LPSTREAM Detach();
  LPSTREAM GetStream() const { return m_lpStream; }
  // Opens or creates the stream lpszStreamName of the storage.
  BOOL OpenStream(LPSTORAGE lpStorage, LPCWSTR lpszStreamName, DWORD nOpenFlags = STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                  CFileException* pError = nullptr);
  BOOL CreateStream(LPSTORAGE lpStorage, LPCWSTR lpszStreamName,
                    DWORD nOpenFlags = STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE,
                    CFileException* pError = nullptr);

  UINT Read(void* lpBuf, UINT nCount) override;
  void Write(const void* lpBuf, UINT nCount) override;
  ULONGLONG Seek(LONGLONG lOff, UINT nFrom) override;
  ULONGLONG GetPosition() const override;
  ULONGLONG GetLength() const override;
  void SetLength(ULONGLONG dwNewLen) override;
  void Flush() override {}
  void Close() override;
  void Abort() override;

 private:
  LPSTREAM m_lpStream = nullptr;
};

// Something a COleDocument holds.
class CDocItem : public CCmdTarget {
  DECLARE_DYNAMIC(CDocItem)

 public:
  ~CDocItem() override;
  COleDocument* GetDocument() const { return m_pDocument; }
  virtual BOOL IsBlank() const { return FALSE; }

 protected:
  CDocItem() = default;
  COleDocument* m_pDocument = nullptr;
  friend class COleDocument;
};

// OnChange codes.
enum OLE_NOTIFICATION {
  OLE_CHANGED = 0,
  OLE_SAVED = 1,
  OLE_CLOSED = 2,
  OLE_RENAMED = 3,
  OLE_CHANGED_STATE = 4,
  OLE_CHANGED_ASPECT = 5,
};

enum OLE_OBJTYPE { OT_UNKNOWN = 0, OT_LINK = 1, OT_EMBEDDED = 2, OT_STATIC = 3 };

class COleDocument : public CDocument {
  DECLARE_DYNAMIC(COleDocument)

 public:
  COleDocument();
  ~COleDocument() override;

  // Documents are compound files when enabled (before the first item is made).
  void EnableCompoundFile(BOOL bEnable = TRUE) { m_bCompoundFile = bEnable; }
  BOOL HasCompoundFile() const { return m_bCompoundFile; }

  virtual void AddItem(CDocItem* pItem);
  virtual void RemoveItem(CDocItem* pItem);
  POSITION GetStartPosition() const;
  CDocItem* GetNextItem(POSITION& pos) const;
  COleClientItem* GetNextClientItem(POSITION& pos) const;
  COleServerItem* GetNextServerItem(POSITION& pos) const;
  // The item active in place in the view, or null.
  COleClientItem* GetInPlaceActiveItem(CWnd* pWnd) const;
  virtual COleClientItem* GetPrimarySelectedItem(CView* pView);
  // Whether any item changed since it was saved, or the document.
  BOOL IsModified() override;

  // The storage new items are made in (the scratch storage of the document).
  LPSTORAGE GetItemStorageRoot();

  BOOL OnNewDocument() override;
  BOOL OnOpenDocument(LPCWSTR lpszPathName) override;
  BOOL OnSaveDocument(LPCWSTR lpszPathName) override;
  void DeleteContents() override;
  void OnCloseDocument() override;
  // Writes (or reads) the items through the archive; derived documents call it from Serialize.
  // Items need a compound file: storing objects into a plain file fails (CNotSupportedException).
  void Serialize(CArchive& ar) override;

  // The storage being written while the document saves, else the document's own.
  LPSTORAGE m_lpRootStg = nullptr;

 protected:
  DWORD m_dwNextItemNumber = 1;
  BOOL m_bCompoundFile = FALSE;
  std::vector<CDocItem*> m_docItemList;

 private:
  friend class COleClientItem;
  LPSTORAGE ScratchStorage();
  void ReleaseStorages();
  LPSTORAGE m_lpFileStg = nullptr;     // the file the document was read from (read only)
  LPSTORAGE m_lpScratchStg = nullptr;  // items not saved yet
};

// An embedded object of a COleDocument.
class COleClientItem : public CDocItem {
  DECLARE_SERIAL(COleClientItem)

 public:
  enum ItemState { emptyState = 0, loadedState = 1, openState = 2, activeState = 3, activeUIState = 4 };

  explicit COleClientItem(COleDocument* pContainerDoc = nullptr);
  ~COleClientItem() override;

  // ---- Creation (each answers FALSE and leaves the item empty when it fails; the HRESULT is
  // in m_scLast).
  BOOL CreateNewItem(REFCLSID clsid, DWORD render = OLERENDER_DRAW, CLIPFORMAT cfFormat = 0);
  BOOL CreateFromFile(LPCWSTR lpszFileName, REFCLSID clsid = CLSID_NULL, DWORD render = OLERENDER_DRAW);
  BOOL CreateFromData(COleDataObject* pDataObject, DWORD render = OLERENDER_DRAW, CLIPFORMAT cfFormat = 0);
  BOOL CreateStaticFromData(COleDataObject* pDataObject, DWORD render = OLERENDER_DRAW, CLIPFORMAT cfFormat = 0);
  BOOL CreateFromClipboard(DWORD render = OLERENDER_DRAW, CLIPFORMAT cfFormat = 0);
  BOOL CreateCloneFrom(const COleClientItem* pSrcItem);
  static BOOL CanPaste();

  // ---- Drawing and size.
  BOOL Draw(CDC* pDC, LPCRECT lpBounds, DVASPECT nDrawAspect = static_cast<DVASPECT>(-1));
  // The extent in HIMETRIC; FALSE when the object has none.
  BOOL GetExtent(LPSIZE lpSize, DVASPECT nDrawAspect = static_cast<DVASPECT>(-1));
  BOOL SetExtent(const CSize& size, DVASPECT nDrawAspect = DVASPECT_CONTENT);
  DVASPECT GetDrawAspect() const { return m_nDrawAspect; }
  // Another aspect is drawn from now on (OnChange(OLE_CHANGED_ASPECT) tells).
  void SetDrawAspect(DVASPECT nDrawAspect);

  // ---- Activation: verbs run the object in its server; the in-place ones place it over the
  // rectangle OnGetItemPosition gives in the view's window.
  virtual void Activate(LONG nVerb, CView* pView, LPMSG lpMsg = nullptr);
  BOOL DoVerb(LONG nVerb, CView* pView, LPMSG lpMsg = nullptr);
  void Deactivate();
  void Close(DWORD dwCloseOption = OLECLOSE_SAVEIFDIRTY);
  void Release(DWORD dwCloseOption = OLECLOSE_NOSAVE);
  // Closes, removes from the document and deletes the item.
  virtual void Delete(BOOL bAutoDelete = TRUE);
  UINT GetItemState() const { return m_nItemState; }
  BOOL IsOpen() const { return m_nItemState == openState; }
  BOOL IsInPlaceActive() const { return m_nItemState == activeState || m_nItemState == activeUIState; }
  CView* GetActiveView() const { return m_pView; }
  BOOL IsRunning() const;
  BOOL UpdateLink();
  BOOL IsModified() const;
  OLE_OBJTYPE GetType() const;
  void GetClassID(CLSID* pClassID) const;
  CString GetUserType(USERCLASSTYPE nUserClassType = USERCLASSTYPE_FULL) const;
  DWORD GetItemNumber() const { return m_dwItemNumber; }
  LPOLEOBJECT GetOleObject() const { return m_lpObject; }

  // ---- Transfer.
  void CopyToClipboard(BOOL bIncludeLink = FALSE);
  // Fills the source with the object's data ("Embed Source" and its pictures).
  void GetClipboardData(COleDataSource* pDataSource, BOOL bIncludeLink = FALSE, LPPOINT lpOffset = nullptr,
                        LPSIZE lpSize = nullptr);
  // Drags the object (COleDataSource::DoDragDrop); the effect the target performed.
  DROPEFFECT DoDragDrop(LPCRECT lpItemRect, CPoint ptOffset, BOOL bIncludeLink = FALSE,
                        DWORD dwEffects = DROPEFFECT_COPY | DROPEFFECT_MOVE, LPCRECT lpRectStartDrag = nullptr);

  void Serialize(CArchive& ar) override;

  SCODE m_scLast = S_OK;

 protected:
  virtual void OnChange(OLE_NOTIFICATION nCode, DWORD dwParam);
  virtual BOOL OnChangeItemPosition(const CRect& rectPos);
  // The item's rectangle in the client area of its view (default: the view's client area).
  virtual void OnGetItemPosition(CRect& rPosition);
  virtual void OnActivate();
  virtual void OnDeactivate();
  virtual void OnDeactivateUI(BOOL bUndoable);
  virtual void OnShowItem() {}

 private:
  friend class COleDocument;
  friend class CRichEditCntrItem;
  friend class CRichEditDoc;
  friend class CRichEditView;
  BOOL FinishCreate(HRESULT hr);
  LPSTORAGE OpenItemStorage(LPSTORAGE root, BOOL create);
  void SetItemState(UINT nState);
  void Detach();

  class XSite final : public IOleClientSite, public IOleInPlaceSite, public IAdviseSink {
   public:
    explicit XSite(COleClientItem* owner) : m_pOwner(owner) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // IOleClientSite
    HRESULT SaveObject() override;
    HRESULT ShowObject() override;
    HRESULT OnShowWindow(BOOL fShow) override;
    // IOleInPlaceSite
    HRESULT GetWindow(HWND* phwnd) override;
    HRESULT CanInPlaceActivate() override;
    HRESULT OnInPlaceActivate() override;
    HRESULT GetWindowContext(RECT* lprcPosRect, RECT* lprcClipRect) override;
    HRESULT OnPosRectChange(const RECT* lprcPosRect) override;
    HRESULT OnInPlaceDeactivate() override;
    // IAdviseSink
    void OnDataChange(FORMATETC*, STGMEDIUM*) override;
    void OnViewChange(DWORD dwAspect, LONG lindex) override;
    void OnRename(IUnknown*) override {}
    void OnSave() override;
    void OnClose() override;

   private:
    COleClientItem* m_pOwner;
  };

  LPOLEOBJECT m_lpObject = nullptr;
  LPSTORAGE m_lpStorage = nullptr;
  DWORD m_dwItemNumber = 0;
  DVASPECT m_nDrawAspect = static_cast<DVASPECT>(DVASPECT_CONTENT);
  UINT m_nItemState = emptyState;
  DWORD m_dwConnection = 0;
  CView* m_pView = nullptr;
  XSite m_xSite{this};
};

// An item of a server document: what the document shows when embedded elsewhere.
class COleServerItem : public CDocItem {
  DECLARE_DYNAMIC(COleServerItem)

 public:
  explicit COleServerItem(COleDocument* pServerDoc = nullptr, BOOL bAutoDelete = TRUE);

  // Draws the item at the origin of the DC; rSize gets its size in HIMETRIC.
  virtual BOOL OnDraw(CDC* pDC, CSize& rSize) = 0;
  virtual BOOL OnGetExtent(DVASPECT nDrawAspect, CSize& rSize);
  // The item's picture as a new enhanced metafile (null when OnDraw fails).
  HENHMETAFILE RenderEnhMetaFile();
  // Offers the picture (CF_ENHMETAFILE and CF_DIB) in the data source.
  void GetClipboardData(COleDataSource* pDataSource);
  void CopyToClipboard();
  // Tells the containers of the item (the documents' views) that it changed.
  void NotifyChanged(DVASPECT nDrawAspect = static_cast<DVASPECT>(DVASPECT_CONTENT));
  BOOL m_bAutoDelete;
};

// A document that serves its contents as an embedded item.
class COleServerDoc : public COleDocument {
  DECLARE_DYNAMIC(COleServerDoc)

 public:
  // The item that stands for the whole document (made once by OnGetEmbeddedItem).
  COleServerItem* GetEmbeddedItem();
  void NotifyChanged();
  void UpdateAllItems(COleServerItem* pSender, LPARAM lHint = 0, CObject* pHint = nullptr,
                      DVASPECT nDrawAspect = static_cast<DVASPECT>(DVASPECT_CONTENT));
  BOOL IsEmbedded() const { return m_bEmbedded; }

 protected:
  virtual COleServerItem* OnGetEmbeddedItem() = 0;
  virtual void OnUpdateItems(COleServerItem* pSender, LPARAM lHint, CObject* pHint, DVASPECT nDrawAspect);
  // The container ends the document's in-place user interface (`bUndoable`: the container can
  // still undo the activation). No in-place server frame is shown here, so nothing is hidden.
  virtual void OnDeactivateUI(BOOL bUndoable) { (void)bUndoable; }
  BOOL m_bEmbedded = FALSE;
};

// The dialogs of embedding. Each runs modal with a template of its own; the test driver finds
// them by caption ("Insert Object", "Paste Special", "Server Busy").
class COleInsertDialog : public CDialog {
  DECLARE_DYNAMIC(COleInsertDialog)

 public:
  enum Selection { createNewItem = 0, insertFromFile = 1 };
  enum { IDC_TYPES = 2101, IDC_FROMFILE = 2102, IDC_FILE = 2103 };
  explicit COleInsertDialog(DWORD dwFlags = 0, CWnd* pParentWnd = nullptr);

  INT_PTR DoModal() override;
  UINT GetSelectionType() const { return m_nSelection; }
  REFCLSID GetClassID() const { return m_clsid; }
  CString GetPathName() const { return m_strFile; }
  // Makes the chosen object in the item; FALSE when it could not be made.
  BOOL CreateItem(COleClientItem* pItem);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  struct Entry {
    CLSID clsid;
    CString name;
  };
  std::vector<Entry> m_classes;
  UINT m_nSelection = createNewItem;
  CLSID m_clsid = CLSID_NULL;
  CString m_strFile;
};

class COlePasteSpecialDialog : public CDialog {
  DECLARE_DYNAMIC(COlePasteSpecialDialog)

 public:
  enum Selection { pasteLink = 1, pasteNormal = 2, pasteStatic = 3, pasteOther = 4 };
  enum { IDC_FORMATS = 2201 };
  explicit COlePasteSpecialDialog(DWORD dwFlags = 0, COleDataObject* pDataObject = nullptr, CWnd* pParentWnd = nullptr);
  ~COlePasteSpecialDialog() override;

  // A format the dialog may offer, with its name in the list and the text for the result.
  void AddFormat(CLIPFORMAT cf, DWORD tymed, LPCWSTR lpszName, LPCWSTR lpszResult = nullptr);
  // "Embed Source" (the object), then the pictures.
  void AddStandardFormats();

  INT_PTR DoModal() override;
  // pasteNormal for the object itself, pasteStatic for a picture, pasteOther for other formats.
  UINT GetSelectionType() const;
  CLIPFORMAT GetSelectedFormat() const { return m_cfSelected; }
  // Makes the item from the chosen format; FALSE when the data cannot make one.
  BOOL CreateItem(COleClientItem* pItem);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  struct Format {
    CLIPFORMAT cf;
    DWORD tymed;
    CString name;
  };
  COleDataObject* Data();
  std::vector<Format> m_formats;
  std::vector<Format> m_shown;  // offered formats the data hold, in the list's order
  COleDataObject* m_pDataObject;
  COleDataObject m_clipboard;
  CLIPFORMAT m_cfSelected = 0;
};

// Asks what to do while a server does not answer: "Switch To" (retry later), "Retry" or "Cancel".
class COleBusyDialog : public CDialog {
  DECLARE_DYNAMIC(COleBusyDialog)

 public:
  enum Selection { switchTo = 1, retry = 2, callUnblocked = 3 };
  enum { IDC_SWITCHTO = 2301, IDC_RETRY = 2302 };
  explicit COleBusyDialog(HTASK htaskBusy = nullptr, BOOL bNotResponding = FALSE, DWORD dwFlags = 0,
                          CWnd* pParentWnd = nullptr);
  INT_PTR DoModal() override;
  UINT GetSelectionType() const { return m_nSelection; }

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  BOOL m_bNotResponding;
  UINT m_nSelection = 0;
};
