#pragma once
// Frame windows and the layout of their control bars. Included by afxwin.h.

#include <vector>

class CControlBar;
class CView;
class CDocument;
class CDocTemplate;

// Ids of the framework's bars and panes.
inline constexpr UINT AFX_IDW_CONTROLBAR_FIRST = 0xE800;
inline constexpr UINT AFX_IDW_CONTROLBAR_LAST = 0xE8FF;
inline constexpr UINT AFX_IDW_TOOLBAR = 0xE800;
inline constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;
inline constexpr UINT AFX_IDW_PREVIEW_BAR = 0xE802;
inline constexpr UINT AFX_IDW_RESIZE_BAR = 0xE803;
inline constexpr UINT AFX_IDW_REBAR = 0xE804;
inline constexpr UINT AFX_IDW_DIALOGBAR = 0xE805;
inline constexpr UINT AFX_IDW_DOCKBAR_TOP = 0xE81B;
inline constexpr UINT AFX_IDW_DOCKBAR_LEFT = 0xE81C;
inline constexpr UINT AFX_IDW_DOCKBAR_RIGHT = 0xE81D;
inline constexpr UINT AFX_IDW_DOCKBAR_BOTTOM = 0xE81E;
inline constexpr UINT AFX_IDW_DOCKBAR_FLOAT = 0xE81F;
inline constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
inline constexpr UINT AFX_IDW_PANE_LAST = 0xE9FF;

// Commands that show and hide the standard bars.
inline constexpr UINT ID_VIEW_TOOLBAR = 0xE800;
inline constexpr UINT ID_VIEW_STATUS_BAR = 0xE801;
inline constexpr UINT ID_VIEW_REBAR = 0xE804;

// Frame styles (FWS_ADDTOTITLE: the document's title goes into the caption).
inline constexpr DWORD FWS_ADDTOTITLE = 0x00008000;
inline constexpr DWORD FWS_PREFIXTITLE = 0x00004000;
inline constexpr DWORD FWS_SNAPTOBARS = 0x00002000;

// Docking sides of EnableDocking / CControlBar::EnableDocking.
inline constexpr DWORD CBRS_ALIGN_LEFT = 0x1000;
inline constexpr DWORD CBRS_ALIGN_TOP = 0x2000;
inline constexpr DWORD CBRS_ALIGN_RIGHT = 0x4000;
inline constexpr DWORD CBRS_ALIGN_BOTTOM = 0x8000;
inline constexpr DWORD CBRS_ALIGN_ANY = 0xF000;

// Private messages of the layout and the status line.
inline constexpr UINT WM_SIZEPARENT = 0x0361;        // lParam AFX_SIZEPARENTPARAMS*
inline constexpr UINT WM_SETMESSAGESTRING = 0x0362;  // wParam string id, or lParam text
inline constexpr UINT WM_RECALCPARENT = 0x0368;

// What WM_SIZEPARENT hands each bar: the bar takes its strip off rect (and adds its size to
// sizeTotal); with bStretch the bar spans the whole side. Bars are placed with SetWindowPos as
// they answer when hDWP is not null (no deferred positioning here); a query leaves it null.
struct AFX_SIZEPARENTPARAMS {
  void* hDWP = nullptr;
  RECT rect{};
  SIZE sizeTotal{};
  BOOL bStretch = TRUE;
};

// A top-level window hosting control bars and a client pane (AFX_IDW_PANE_FIRST).
class CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)

 public:
  CFrameWnd();
  ~CFrameWnd() override;

  static const CRect rectDefault;

  using CWnd::Create;

  BOOL Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle = WS_OVERLAPPEDWINDOW,
              const RECT& rect = rectDefault, CWnd* pParentWnd = nullptr, LPCWSTR lpszMenuName = nullptr,
              DWORD dwExStyle = 0, CCreateContext* pContext = nullptr);

  // Places the bars (RepositionBars over the control-bar ids) and gives the pane the rest.
  virtual void RecalcLayout(BOOL bNotify = TRUE);

  // ---- Control bars of this frame.
  void AddControlBar(CControlBar* pBar);
  void RemoveControlBar(CControlBar* pBar);
  CControlBar* GetControlBar(UINT nID);
  void ShowControlBar(CControlBar* pBar, BOOL bShow, BOOL bDelay);
  void EnableDocking(DWORD dwDockStyle);
  void DockControlBar(CControlBar* pBar, UINT nDockBarID = 0, LPCRECT lpRect = nullptr);
  // Takes the bar out into a tool window of its own at point (screen); DockControlBar puts it back.
  void FloatControlBar(CControlBar* pBar, CPoint point, DWORD dwStyle = CBRS_ALIGN_TOP);
  // ID_VIEW_TOOLBAR / ID_VIEW_STATUS_BAR: toggles the bar of that id; its menu item is checked
  // while the bar shows.
  afx_msg BOOL OnBarCheck(UINT nID);
  afx_msg void OnUpdateControlBarMenu(CCmdUI* pCmdUI);
  // The status line (pane 0 of the message bar).
  virtual CWnd* GetMessageBar();
  virtual void SetMessageText(LPCWSTR lpszText);
  void SetMessageText(UINT nID);

  std::vector<CControlBar*> m_listControlBars;
  DWORD m_dwDockStyle = 0;
  BOOL m_bInRecalcLayout = FALSE;

 protected:
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg LRESULT OnSetMessageString(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

  // ---- Loading, the client pane and its views, activation, routing and the caption.
 public:
  // Creates the frame from the resources of nIDResource: the caption is the first "\n" field of
  // the string of that id, the menu and accelerator table of that id when they exist (not for
  // child frames), the icon of that id in the window class. A frame made this way deletes itself
  // when its window goes (frames of the framework are heap objects).
  virtual BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                         CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr);
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  // Makes the view pContext names as the pane nID; null when it could not be made.
  CWnd* CreateView(CCreateContext* pContext, UINT nID = AFX_IDW_PANE_FIRST);

  CView* GetActiveView() const { return m_pViewActive; }
  // Makes pViewNew the active view; with bNotify both views hear OnActivateView.
  void SetActiveView(CView* pViewNew, BOOL bNotify = TRUE);
  virtual CDocument* GetActiveDocument();
  virtual CFrameWnd* GetActiveFrame() { return this; }

  // Shows the frame (nCmdShow -1: as it should first appear) and brings it to the top.
  virtual void ActivateFrame(int nCmdShow = -1);
  // After the document and views exist: picks the active view, sends WM_INITIALUPDATE to the
  // views and, with bMakeVisible, shows the frame.
  void InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible);
  // Sets the caption: "Doc - App" (FWS_PREFIXTITLE, set for FWS_ADDTOTITLE frames), else
  // "App - Doc"; just the frame's title without a document. A frame without FWS_ADDTOTITLE
  // keeps the text it has.
  virtual void OnUpdateFrameTitle(BOOL bAddToTitle);
  void UpdateFrameTitleForDocument(LPCWSTR lpszDocName);
  CString GetTitle() const { return m_strTitle; }
  void SetTitle(LPCWSTR lpszTitle) { m_strTitle = lpszTitle; }

  // Commands go to the active view (which hands them on to its document), then to the frame,
  // then to the application.
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  // The frame's accelerators translate keys for the frame and its views.
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void PostNcDestroy() override;

  CString m_strTitle;
  HACCEL m_hAccelTable = nullptr;
  UINT m_nIDHelp = 0;
  BOOL m_bAutoMenuEnable = TRUE;  // menu items without a handler are greyed

 protected:
  // Called from WM_CREATE with the creation context: makes the view it names.
  virtual BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext);
  afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg void OnClose();
  afx_msg void OnDestroy();
  afx_msg void OnSetFocus(CWnd* pOldWnd);
  afx_msg void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu);
  afx_msg LRESULT OnMenuSelect(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
  // WM_COMMANDHELP: help on lParam, or when it is 0 on the current context (the menu item under
  // the highlight while a menu is open, else the frame's HID_BASE_RESOURCE + m_nIDHelp). TRUE
  // when a context was found and help asked for.
  afx_msg LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam);

  CView* m_pViewActive = nullptr;
  UINT m_nIDTracking = 0;  // the menu item under the highlight

 private:
  BOOL m_bDeleteWithWindow = FALSE;  // set by LoadFrame
  BOOL m_bMenuOpen = FALSE;
};

// What a frame needs to make its view: the view's class, the document it shows, the template
// that made them, and (for a second frame of a document) the frame it copies.
struct CCreateContext {
  CRuntimeClass* m_pNewViewClass = nullptr;
  CDocument* m_pCurrentDoc = nullptr;
  CDocTemplate* m_pNewDocTemplate = nullptr;
  CView* m_pLastView = nullptr;
  CFrameWnd* m_pCurrentFrame = nullptr;
};

// The framework's standard commands.
inline constexpr UINT ID_FILE_NEW = 0xE100;
inline constexpr UINT ID_FILE_OPEN = 0xE101;
inline constexpr UINT ID_FILE_CLOSE = 0xE102;
inline constexpr UINT ID_FILE_SAVE = 0xE103;
inline constexpr UINT ID_FILE_SAVE_AS = 0xE104;
inline constexpr UINT ID_FILE_PAGE_SETUP = 0xE105;
inline constexpr UINT ID_FILE_PRINT_SETUP = 0xE106;
inline constexpr UINT ID_FILE_PRINT = 0xE107;
inline constexpr UINT ID_FILE_PRINT_DIRECT = 0xE108;
inline constexpr UINT ID_FILE_PRINT_PREVIEW = 0xE109;
inline constexpr UINT ID_FILE_MRU_FILE1 = 0xE110;
inline constexpr UINT ID_FILE_MRU_FILE16 = 0xE11F;
inline constexpr UINT ID_EDIT_CLEAR = 0xE120;
inline constexpr UINT ID_EDIT_CLEAR_ALL = 0xE121;
inline constexpr UINT ID_EDIT_COPY = 0xE122;
inline constexpr UINT ID_EDIT_CUT = 0xE123;
inline constexpr UINT ID_EDIT_FIND = 0xE124;
inline constexpr UINT ID_EDIT_PASTE = 0xE125;
inline constexpr UINT ID_EDIT_PASTE_SPECIAL = 0xE127;
inline constexpr UINT ID_EDIT_REPEAT = 0xE128;
inline constexpr UINT ID_EDIT_REPLACE = 0xE129;
inline constexpr UINT ID_EDIT_SELECT_ALL = 0xE12A;
inline constexpr UINT ID_EDIT_UNDO = 0xE12B;
inline constexpr UINT ID_EDIT_REDO = 0xE12C;
inline constexpr UINT ID_APP_ABOUT = 0xE140;
inline constexpr UINT ID_APP_EXIT = 0xE141;

// The framework's strings.
inline constexpr UINT AFX_IDS_APP_TITLE = 0xE000;
inline constexpr UINT AFX_IDS_IDLEMESSAGE = 0xE001;  // "Ready"
inline constexpr UINT AFX_IDS_UNTITLED = 0xF000;     // "Untitled"
inline constexpr UINT AFX_IDS_SAVEFILE = 0xF001;
inline constexpr UINT AFX_IDS_SAVEFILECOPY = 0xF002;
inline constexpr UINT AFX_IDS_ALLFILTER = 0xF003;
inline constexpr UINT AFX_IDS_OPENFILE = 0xF004;

// The style of a view pane.
inline constexpr DWORD AFX_WS_DEFAULT_VIEW = WS_CHILD | WS_VISIBLE | WS_BORDER;

class CMDIChildWnd;

// A main frame whose client pane (AFX_IDW_PANE_FIRST) holds child frames, one per document
// window. Commands go to the active child (its view, document and the child itself) first.
class CMDIFrameWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CMDIFrameWnd)

 public:
  HWND m_hWndMDIClient = nullptr;

  // Makes the client pane that holds the child frames.
  virtual BOOL CreateClient(LPCREATESTRUCT lpCreateStruct, CMenu* pWindowMenu);
  CMDIChildWnd* MDIGetActive(BOOL* pbMaximized = nullptr) const;
  // Brings the child to the top of the others and makes it (and its view) active.
  void MDIActivate(CWnd* pWndActivate);
  // Activates the child below the active one.
  void MDINext();
  CFrameWnd* GetActiveFrame() override;
  CDocument* GetActiveDocument() override;
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

 protected:
  BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext) override;

 private:
  CMDIChildWnd* m_pActiveChild = nullptr;
  friend class CMDIChildWnd;
};

// A document window inside the client pane of the application's CMDIFrameWnd.
class CMDIChildWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CMDIChildWnd)

 public:
  // Creates the child in the client pane of pParentWnd (or of the main window) with the caption
  // of its document; no menu of its own.
  BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                 CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr) override;
  CMDIFrameWnd* GetMDIFrame() const { return m_pMDIFrame; }
  void MDIActivate();
  void MDIDestroy() { DestroyWindow(); }
  void ActivateFrame(int nCmdShow = -1) override;
  // View, document, then this frame: the MDI frame and the application come after it.
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  void OnUpdateFrameTitle(BOOL bAddToTitle) override;
  // A button pressed anywhere in the child activates it; keys are the main frame's to translate.
  BOOL PreTranslateMessage(MSG* pMsg) override;

 protected:
  afx_msg LRESULT OnMouseActivate(WPARAM wParam, LPARAM lParam);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  CMDIFrameWnd* m_pMDIFrame = nullptr;
};

#include "afxdoc_.h"
#include "afxview_.h"
