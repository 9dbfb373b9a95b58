#pragma once
// Views: the panes that show a document. Included by afxframe_.h.

// The state of a print job as the view's printing members see it.
struct CPrintInfo {
  BOOL m_bDirect = FALSE;  // printing without the print dialog (ID_FILE_PRINT_DIRECT)
  BOOL m_bPreview = FALSE;
  BOOL m_bContinuePrinting = TRUE;
  UINT m_nCurPage = 1;
  UINT m_nNumPreviewPages = 1;
  CString m_strPageDesc;
  LPVOID m_lpUserData = nullptr;
  CRect m_rectDraw;
  HDC m_hPrinterDC = nullptr;  // the printer chosen by DoPreparePrinting (the job deletes it)

  void SetMinPage(UINT nMinPage) { m_nMinPage = nMinPage; }
  void SetMaxPage(UINT nMaxPage) { m_nMaxPage = nMaxPage; }
  UINT GetMinPage() const { return m_nMinPage; }
  UINT GetMaxPage() const { return m_nMaxPage; }
  UINT GetFromPage() const { return m_nFromPage ? m_nFromPage : m_nMinPage; }
  UINT GetToPage() const { return m_nToPage ? m_nToPage : m_nMaxPage; }
  void SetPageRange(UINT nFrom, UINT nTo) { m_nFromPage = nFrom, m_nToPage = nTo; }

 private:
  UINT m_nMinPage = 1;
  UINT m_nMaxPage = 0xFFFF;
  UINT m_nFromPage = 0;
  UINT m_nToPage = 0;
};

class COleDataObject;

// A child window of a frame showing its document. Views are heap objects made by the frame from
// their run-time class; each deletes itself when its window goes.
class CView : public CWnd {
  DECLARE_DYNAMIC(CView)

 public:
  ~CView() override;

  CDocument* GetDocument() const { return m_pDocument; }
  virtual BOOL IsSelected(const CObject*) const { return FALSE; }

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  // Commands go to the view, then to its document.
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  void PostNcDestroy() override;

  // ---- What derived views override.
  virtual void OnDraw(CDC* pDC) = 0;
  // Prepares a DC for OnDraw (screen) or OnPrint (pInfo set).
  virtual void OnPrepareDC(CDC* pDC, CPrintInfo* pInfo = nullptr);
  // Once, when the frame is first shown: calls OnUpdate(null, 0, null).
  virtual void OnInitialUpdate();
  // The document changed: the default repaints the whole view.
  virtual void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint);
  // The frame's active view changes: the view becoming active takes the focus when its frame is
  // the active window.
  virtual void OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView);
  virtual void OnActivateFrame(UINT, CFrameWnd*) {}

  // ---- Drop hooks: a COleDropTarget registered on the view forwards to these (afxole.h). The
  // defaults take nothing: DROPEFFECT_NONE, FALSE, and -1 from OnDropEx (then OnDrop is asked).
  virtual DWORD OnDragEnter(COleDataObject* pDataObject, DWORD dwKeyState, CPoint point);
  virtual DWORD OnDragOver(COleDataObject* pDataObject, DWORD dwKeyState, CPoint point);
  virtual void OnDragLeave();
  virtual BOOL OnDrop(COleDataObject* pDataObject, DWORD dropEffect, CPoint point);
  virtual DWORD OnDropEx(COleDataObject* pDataObject, DWORD dropDefault, DWORD dropList, CPoint point);
  virtual DWORD OnDragScroll(DWORD dwKeyState, CPoint point);

  // ---- Printing: the printer DCs come from the graphics layer; a job runs OnPreparePrinting,
  // OnBeginPrinting, OnPrepareDC + OnPrint for each page, OnEndPrinting.
  virtual BOOL OnPreparePrinting(CPrintInfo* pInfo);
  virtual void OnBeginPrinting(CDC*, CPrintInfo*) {}
  virtual void OnPrint(CDC* pDC, CPrintInfo* pInfo);
  virtual void OnEndPrinting(CDC*, CPrintInfo*) {}
  // Chooses the job's printer into pInfo->m_hPrinterDC: the default printer; FALSE (the user
  // told) when there is none.
  BOOL DoPreparePrinting(CPrintInfo* pInfo);
  // The print job of ID_FILE_PRINT and ID_FILE_PRINT_DIRECT (the command being handled says
  // which): OnPreparePrinting, then each page from the first to the last or until a page's
  // OnPrepareDC ends it, as one document named after the view's document.
  afx_msg void OnFilePrint();

 protected:
  CView();

  CDocument* m_pDocument = nullptr;

  afx_msg int OnCreate(LPCREATESTRUCT lpcs);
  afx_msg void OnDestroy();
  afx_msg void OnPaint();
  afx_msg void OnSetFocus(CWnd* pOldWnd);
  afx_msg LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

  friend class CDocument;
  friend class CFrameWnd;
};

// A view larger than its window: scroll bars move the origin OnPrepareDC gives the DC.
class CScrollView : public CView {
  DECLARE_DYNAMIC(CScrollView)

 public:
  static const SIZE sizeDefault;

  // Sizes in logical units of the mapping mode (MM_TEXT: pixels). sizePage/sizeLine default to
  // a tenth and a hundredth of the total.
  void SetScrollSizes(int nMapMode, SIZE sizeTotal, const SIZE& sizePage = sizeDefault,
                      const SIZE& sizeLine = sizeDefault);
  CPoint GetScrollPosition() const { return m_ptScroll; }
  void ScrollToPosition(POINT pt);
  CSize GetTotalSize() const { return m_totalLog; }
  void GetDeviceScrollSizes(int& nMapMode, SIZE& sizeTotal, SIZE& sizePage, SIZE& sizeLine) const;
  int GetMapMode() const { return m_nMapMode; }

  void OnPrepareDC(CDC* pDC, CPrintInfo* pInfo = nullptr) override;

 protected:
  CScrollView();
  void UpdateBars();
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
  afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
  DECLARE_MESSAGE_MAP()

  int m_nMapMode = 0;
  CSize m_totalLog, m_pageDev, m_lineDev;
  CPoint m_ptScroll;

 private:
  void ScrollAxis(int nBar, UINT nSBCode, UINT nPos);
  void UpdateBarsOnce();
};

// A view made from a dialog template (a child dialog): its controls exchange data with the
// members through DoDataExchange.
class CFormView : public CScrollView {
  DECLARE_DYNAMIC(CFormView)

 public:
  using CWnd::Create;
  BOOL Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
              UINT nID, CCreateContext* pContext = nullptr) override;
  // Moves data between controls and members; FALSE when a field was refused (the user was told
  // and the focus is on it).
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
  void OnInitialUpdate() override;
  void OnDraw(CDC*) override {}
  BOOL PreTranslateMessage(MSG* pMsg) override;
  LPCWSTR m_lpszTemplateName;

 protected:
  explicit CFormView(UINT nIDTemplate);
  explicit CFormView(LPCWSTR lpszTemplateName);
  virtual void DoDataExchange(CDataExchange*) {}
};

// A view that is a control of the given window class (list, tree, edit, rich edit): the control
// paints itself; its notifications come back to the view reflected.
class CCtrlView : public CView {
  DECLARE_DYNAMIC(CCtrlView)

 public:
  CCtrlView(LPCWSTR lpszClass, DWORD dwStyle);
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void OnDraw(CDC*) override {}

 protected:
  CString m_strClass;
  DWORD m_dwDefaultStyle;
  afx_msg void OnPaint() { Default(); }
  DECLARE_MESSAGE_MAP()
};
