#pragma once
// The rich edit view: a view that is a rich edit control. With a CRichEditDoc it holds embedded
// objects: the control asks the view (IRichEditOleCallback) for their storages, which the
// document gives, and the document keeps one CRichEditCntrItem per object of the control.

#include <map>
#include <vector>

#include "afxcmn.h"
#include "afxfind_.h"
#include "afxole.h"
#include "afxwin.h"
#include "win32/richole.h"

class CRichEditDoc;
class CRichEditCntrItem;

class CRichEditView : public CCtrlView {
  DECLARE_DYNCREATE(CRichEditView)

 public:
  enum WordWrapType { WrapNone = 0, WrapToWindow = 1, WrapToTargetDevice = 2 };

  CRichEditView();
  ~CRichEditView() override;
  CRichEditCtrl& GetRichEditCtrl() const;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;

  // How lines wrap; WrapChanged applies a new value to the control.
  int m_nWordWrap = WrapToWindow;
  virtual void WrapChanged();
  CSize m_sizePaper{12240, 15840};  // twips
  CRect m_rectMargin{0, 0, 0, 0};
  int m_nBulletIndent = 720;

  // Find and replace from the current selection on; OnTextNotFound hears a failed search.
  virtual void OnFindNext(LPCWSTR lpszFind, BOOL bNext, BOOL bCase, BOOL bWord);
  virtual void OnReplaceSel(LPCWSTR lpszFind, BOOL bNext, BOOL bCase, BOOL bWord, LPCWSTR lpszReplace);
  virtual void OnReplaceAll(LPCWSTR lpszFind, LPCWSTR lpszReplace, BOOL bCase, BOOL bWord);
  virtual void OnTextNotFound(LPCWSTR);  // beeps
  // Selects the next match after (or before, !bNext) the selection, going round the ends of the
  // text once; FALSE when there is none.
  BOOL FindText(LPCWSTR lpszFind, BOOL bCase = TRUE, BOOL bWord = TRUE, BOOL bNext = TRUE);
  // The same without going round: to the end (or the start) only.
  BOOL FindTextSimple(LPCWSTR lpszFind, BOOL bCase = TRUE, BOOL bWord = TRUE, BOOL bNext = TRUE);
  // The modeless dialog of ID_EDIT_FIND / ID_EDIT_REPLACE, ID_EDIT_REPEAT, and its reports.
  afx_msg void OnEditFind();
  afx_msg void OnEditReplace();
  afx_msg void OnEditRepeat();
  afx_msg LRESULT OnFindReplaceCmd(WPARAM, LPARAM lParam);

  void OnInitialUpdate() override;

  // ---- Objects.
  CRichEditDoc* GetDocument() const;
  // The control's object interface (the view keeps the reference).
  IRichEditOle* GetIRichEditOle() const { return m_lpRichEditOle; }
  // The item of the one object selected, or null.
  CRichEditCntrItem* GetSelectedItem() const;
  // Puts the item's object into the text in place of the selection.
  HRESULT InsertItem(CRichEditCntrItem* pItem);
  // The format the next paste takes when the control leaves the choice (0: the control's).
  CLIPFORMAT m_nPasteType = 0;
  // Asked before data is pasted or dropped (reco RECO_PASTE or RECO_DROP); may choose the format.
  // A failure refuses the data. The default takes m_nPasteType, lets OnPasteNativeObject take an
  // object of the data and accepts the rest.
  virtual HRESULT QueryAcceptData(LPDATAOBJECT lpdataobj, CLIPFORMAT* lpcfFormat, DWORD dwReco, BOOL bReally,
                                  HGLOBAL hMetaPict);
  // The menu for the selection (null: none); the control tracks and destroys it.
  virtual HMENU GetContextMenu(WORD seltyp, LPOLEOBJECT lpoleobj, CHARRANGE* lpchrg);
  // An object of the data in its storage: TRUE when the view took it itself (nothing is pasted).
  virtual BOOL OnPasteNativeObject(LPSTORAGE lpStg);
  // Empties the control (the document's contents go).
  virtual void DeleteContents();
  // The text (RTF or plain, by the document) written to or read from the archive's file.
  virtual void Stream(CArchive& ar, BOOL bSelection);
  // Paste Special: the dialog lists the clipboard's formats; the chosen one is pasted.
  afx_msg void OnEditPasteSpecial();
  afx_msg int OnCreate(LPCREATESTRUCT lpcs);
  afx_msg void OnDestroy();
  afx_msg void OnTextChange();

  // Printing through EM_FORMATRANGE, page after page into the printer's page less m_rectMargin
  // (twips); m_aPageStart holds the first character of each page found so far.
  BOOL OnPreparePrinting(CPrintInfo* pInfo) override;
  void OnBeginPrinting(CDC* pDC, CPrintInfo* pInfo) override;
  void OnPrepareDC(CDC* pDC, CPrintInfo* pInfo = nullptr) override;
  void OnPrint(CDC* pDC, CPrintInfo* pInfo) override;
  void OnEndPrinting(CDC* pDC, CPrintInfo* pInfo) override;
  // Formats [nIndexStart, nIndexStop) (-1: to the end) into rectLayout (twips), drawing it when
  // bOutput; returns the first character that did not fit, with rectLayout's bottom moved up to
  // the bottom of the text laid out.
  long PrintInsideRect(CDC* pDC, RECT& rectLayout, long nIndexStart, long nIndexStop, BOOL bOutput);
  // One page of the print rectangle from nIndexStart; returns the next page's first character.
  long PrintPage(CDC* pDC, long nIndexStart, long nIndexStop);
  CRect GetPrintRect() const;
  CRect GetPageRect() const { return CRect(0, 0, m_sizePaper.cx, m_sizePaper.cy); }
  std::vector<long> m_aPageStart;

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  long TextLength() const;
  class XRichEditOleCallback final : public IRichEditOleCallback {
   public:
    explicit XRichEditOleCallback(CRichEditView* view) : m_pView(view) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return 2; }  // part of the view
    ULONG Release() override { return 1; }
    HRESULT GetNewStorage(LPSTORAGE* lplpstg) override;
    HRESULT GetInPlaceContext(LPOLEINPLACEFRAME*, LPOLEINPLACEUIWINDOW*, LPOLEINPLACEFRAMEINFO) override;
    HRESULT ShowContainerUI(BOOL) override { return S_OK; }
    HRESULT QueryInsertObject(LPCLSID, LPSTORAGE, LONG) override { return S_OK; }
    HRESULT DeleteObject(LPOLEOBJECT) override { return S_OK; }
    HRESULT QueryAcceptData(LPDATAOBJECT lpdataobj, CLIPFORMAT* lpcfFormat, DWORD reco, BOOL fReally,
                            HGLOBAL hMetaPict) override;
    HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
    HRESULT GetClipboardData(CHARRANGE*, DWORD, LPDATAOBJECT* lplpdataobj) override;
    HRESULT GetDragDropEffect(BOOL, DWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT GetContextMenu(WORD seltype, LPOLEOBJECT lpoleobj, CHARRANGE* lpchrg, HMENU* lphmenu) override;

   private:
    CRichEditView* m_pView;
  };
  XRichEditOleCallback m_xRichEditOleCallback{this};
  IRichEditOle* m_lpRichEditOle = nullptr;
  long PrintPage(CDC* pDC, long nIndexStart, long nIndexStop, BOOL bOutput);
  mutable CRichEditCtrl m_ctrl;
};

// An embedded object of a rich edit view's text, as an item of its document.
class CRichEditCntrItem : public COleClientItem {
  DECLARE_SERIAL(CRichEditCntrItem)

 public:
  // For the object preo describes (its object and storage referenced), or empty.
  explicit CRichEditCntrItem(REOBJECT* preo = nullptr, CRichEditDoc* pContainer = nullptr);
  // The object's aspect and flags as the control has them.
  void SyncToRichEditObject(REOBJECT& reo);
  // The object's character position in the view's control, or -1.
  LONG GetCharPos() const;

 protected:
  // A change of the object's picture invalidates its rectangle in the view.
  void OnChange(OLE_NOTIFICATION nCode, DWORD dwParam) override;
  // The object's rectangle in the view's client area.
  void OnGetItemPosition(CRect& rPosition) override;
  BOOL OnChangeItemPosition(const CRect& rectPos) override;

 private:
  friend class CRichEditDoc;
  CRichEditView* FindView() const;
  BOOL m_bMark = FALSE;
};

// A document shown by a rich edit view: its text, with the objects in it, kept as RTF (or plain
// text when m_bRTF is FALSE) in the document's file.
class CRichEditDoc : public COleServerDoc {
  DECLARE_DYNAMIC(CRichEditDoc)

 public:
  CRichEditDoc();
  BOOL m_bRTF = TRUE;
  int GetStreamFormat() const;
  // The rich edit view showing the document, or null.
  CRichEditView* GetView() const;
  // The item for an object of the control (preo) or an empty one; derived documents make their
  // own kind.
  virtual CRichEditCntrItem* CreateClientItem(REOBJECT* preo = nullptr) const;
  // A new storage for an object of the text: "Embedding <n>" of the document's item storage.
  LPSTORAGE GetNewItemStorage();
  // Brings the items in step with the control's objects: one item per object, none for an
  // object gone.
  void SyncItems();
  CRichEditCntrItem* LookupItem(LPOLEOBJECT lpobj) const;

  COleClientItem* GetPrimarySelectedItem(CView* pView) override;
  // Modified: the document's flag or the control's (its objects are saved with the text, so an
  // object changed sets the document's flag rather than counting apart).
  BOOL IsModified() override;
  void SetModifiedFlag(BOOL bModified = TRUE) override;
  void Serialize(CArchive& ar) override;
  void DeleteContents() override;

 protected:
  // The text is not served to other containers as an embedded item.
  COleServerItem* OnGetEmbeddedItem() override { return nullptr; }

 private:
  std::map<LPSTORAGE, DWORD> m_storageNumbers;  // the item numbers of storages given out
};
