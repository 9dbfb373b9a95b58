// The node of the docking framework: a frame window that holds tool frames and shows one at a
// time, with a tab strip (CFlatCtrlBar, id 777) along its bottom when it holds several. A node is
// floating (a top-most tool window), docked (a child of the docking frame bounded by four splitter
// bars, painting its own caption and close box) or a band of the rebar, and moves between these
// places without being re-created. The drop-proposal window carries the mouse while a node is
// dragged.
#pragma once

#include "afxtempl.h"
#include "afxwin.h"
#include "foundation/zyq_client.h"
#include "uicommon/new_frame.h"

class CFlatCtrlBar;
class CFloatProposalWnd;

// One frame of a node: the owner's pointer variable that holds the tool frame (the frame slot,
// cleared when the node destroys the frame) and the frame's layout id.
struct _CFrameWindowItem {
  CWnd** pSlot = nullptr;
  int nId = 0;
};

class CFloatFrameWnd : public CNewFrameWnd {
  DECLARE_DYNCREATE(CFloatFrameWnd)

 public:
  enum Place : BYTE { kFloating = 0, kDocked = 1, kReBar = 2 };
  static constexpr UINT kTabStripId = 777;
  static constexpr LONG kNoDragStart = -30000;

  CFloatFrameWnd();
  ~CFloatFrameWnd() override;

  // ---- Creation and places.
  // A new node at the screen rectangle (all zero: work area + 40, 360 x 260).
  static CFloatFrameWnd* CreateAt(const RECT& rect, BOOL visible, CWnd* parent);
  void Dock();
  void LeavePlace();
  void Float();
  void InsertIntoReBar(const RECT& rect, int index);
  void SetPos(const CWnd* insertAfter, int x, int y, int width, int height, UINT flags);
  // Moves the node to the position stored in the profile (arguments as defaults); FALSE for a
  // negative position, a size that is not positive, or a node without frames.
  BOOL RestorePosition(int x, int y, int width, int height);

  // ---- Frames and tabs.
  void AddFrame(CWnd** pSlot, int nId);
  // Takes the entry out and answers its slot (and id); an index out of range throws.
  CWnd** RemoveFrame(int index, int* pId);
  void MoveFramesFrom(CArray<_CFrameWindowItem, const _CFrameWindowItem&>& frames);
  BOOL CloseFrame(CWnd* frame);
  BOOL HasFrame(int nId) const;
  void SelectTabOfFrame(CWnd* frame);
  void UpdateTabs();
  void PaintCurSel();
  void UpdateFrameCaption(CView* view, LPCWSTR text);
  CView* GetCurrentView() const;
  void LayoutFrames();
  // The frame shown in the current tab, or none.
  CWnd* GetCurrentFrame() const;
  int GetFrameCount() const { return static_cast<int>(m_arrFrames.GetSize()); }
  CWnd* GetFrameAt(int index) const { return *m_arrFrames[index].pSlot; }

  // ---- Caption, activation, lock mode.
  // 0: a 2-pixel line, 1: small caption, 2: large caption, 3: large caption of a locked list frame.
  int GetCaptionKind() const;
  void GetCaptionRect(RECT& out) const;
  void GetCloseRect(RECT& out) const;
  void OnLockModeChanged(int mode);
  BOOL IsActive() const { return m_bActive; }

  // ---- Dragging.
  void BeginCaptionDrag(UINT hitTest, int x, int y);
  void StartDragging(int x, int y, BOOL force, const RECT* frameRect);
  void DestroyProposal();

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;

  BYTE m_nPlace = kFloating;
  BYTE m_bDragging = 0;
  int m_nNumber = 0;
  int m_nSplitLeft = -1, m_nSplitRight = -1, m_nSplitTop = -1, m_nSplitBottom = -1;
  int m_nCurTab = -1;
  int m_bPosRestored = 0;
  RECT m_rcPos{};
  CArray<_CFrameWindowItem, const _CFrameWindowItem&> m_arrFrames;
  CFlatCtrlBar* m_pTabs = nullptr;
  CFloatProposalWnd* m_pProposal = nullptr;
  CPoint m_ptDragStart{kNoDragStart, kNoDragStart};
  BYTE m_bActive = 0;
  BYTE m_bClosePressed = 0;
  CZyqClient m_log{"CFloatFrameWnd"};
  BOOL m_bAutoDelete = FALSE;  // set once CreateAt made the window: the node goes with it

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnPaint();
  afx_msg void OnMove(int x, int y);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnDestroy();
  afx_msg void OnActivateFrame();
  afx_msg void OnDeActivateFrame();
  afx_msg LRESULT OnMouseActivate(WPARAM wParam, LPARAM lParam);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg LRESULT OnNcLButtonDown(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnNcLButtonUp(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnThemeChanged(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSqueeze(WPARAM wParam, LPARAM lParam);
  afx_msg void OnTabSelChange(NMHDR* hdr, LRESULT* result);
  void PostNcDestroy() override;
  DECLARE_MESSAGE_MAP()

 private:
  bool HoldsFrames() const { return !m_arrFrames.IsEmpty(); }
  int LockMode() const;
  void TrackCloseBox(CPoint point);
  void DrawCloseBox();
  void RepaintCaption();
  void WritePosition(bool origin);
  // Destroys a frame the node holds: tells the main frame, destroys the window, clears the slot.
  void DropFrame(CWnd** slot);
};

// The window that holds the mouse while a node is dragged: it reports the cursor to the main
// frame ("ComFloatMove", wParam 1 on the release), draws the inverted outline of where the node
// would go on the screen, and goes when the drop is done. It is never shown.
class CFloatProposalWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CFloatProposalWnd)

 public:
  CFloatProposalWnd() = default;

  // The dragged rectangle relative to the cursor, the node being dragged and (for a torn-out tab)
  // the node it came from.
  void SetDragInfo(const RECT& relative, CFloatFrameWnd* dragged, CFloatFrameWnd* source = nullptr);
  // The screen rectangle the dragged node would take with the cursor at pt.
  CRect RectAt(POINT pt) const;
  // Sends "ComFloatMove" for the cursor; a drop first sends the move for the final position.
  LRESULT SendFloatMove(BOOL dropped);
  // Moves the outline to the target (or, without one or with Ctrl down, to where the node would
  // float); erase removes it. The outline is inverted on the screen, so drawing it again erases.
  void DrawProposal(BOOL erase);

  CRect m_rcTarget{0, 0, 0, 0};    // the docking target the main frame found, screen coordinates
  CRect m_rcFrameRel{0, 0, 0, 0};  // the dragged window relative to the cursor
  CRect m_rcFloat{0, 0, 0, 0};     // where the node would float
  CRect m_rcDrawn{0, 0, 0, 0};     // the outline on the screen now
  CFloatFrameWnd* m_pNode = nullptr;
  CFloatFrameWnd* m_pSource = nullptr;
  BOOL m_bAutoDelete = FALSE;
  CZyqClient m_log{"CFloatProposalWnd"};

 protected:
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  void PostNcDestroy() override;
  DECLARE_MESSAGE_MAP()

 private:
  // Inverts the outline from m_rcDrawn to `to` (either may be empty).
  void MoveOutline(const CRect& to);
};
