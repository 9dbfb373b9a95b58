// The docking frame: the main window of the client's docking framework. It owns every node
// (CFloatFrameWnd: docked between splitter bars, floating on the desktop or a band of the rebar),
// the splitter bars, the lock mode and the rebar pointer, registers the framework's messages, and
// reaches the main frame (which derives from it) through six virtual operations.
#pragma once

#include <vector>

#include "afxext.h"
#include "afxtempl.h"
#include "afxwin.h"
#include "docking/dock_theme.h"
#include "docking/float_frame.h"
#include "docking/splitter_geometry.h"
#include "foundation/zyq_client.h"
#include "uicommon/new_frame.h"
#include "uicommon/registry_keys.h"

class CDockFrame : public CNewFrameWnd {
  DECLARE_DYNAMIC(CDockFrame)

 public:
  // One splitter bar. Indexes 0-3 of the list are the border bars of the docking area (top,
  // bottom, left, right); inner bars follow. The arithmetic on them is SplitterGeometry's.
  using Splitter = DockSplitter;

  // Lock modes and the commands of the layout menu that set them.
  enum LockMode { kUnlocked = 0, kLocked = 1, kLockedNoCaption = 2, kLockedFixed = 3, kLockedFixedNoCaption = 4 };
  static constexpr UINT kCmdUnlock = 33182, kCmdLock = 33168, kCmdLockNoCaption = 33170, kCmdLockFixed = 33813,
                        kCmdLockFixedNoCaption = 33814;
  // WM_COMMAND ids a node answers: activate and deactivate.
  static constexpr UINT kCmdActivateNode = 40, kCmdDeactivateNode = 39;

  CDockFrame();
  ~CDockFrame() override;

  // The docking frame of the process (there is one), or none.
  static CDockFrame* GetInstance() { return s_pInstance; }

  // ---- The six operations of the main frame, in slot order.
  virtual void ShowReBar(int height, BOOL show);
  virtual void HideReBar();
  virtual void LoadLastLayout(BOOL saveCurrent);
  // Creates the tool frame of that layout id; answers the frame slot that now holds it, or none.
  virtual CWnd** CreateLayoutFrame(int frameId, CAppKey& key) = 0;
  virtual void SaveLayoutFrame(int frameId, CAppKey& key, CWnd** frameSlot) = 0;
  // Called just before a frame that a node holds is destroyed: drop every reference to it.
  virtual void OnFrameRemoved(CWnd* frame) = 0;

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void RecalcLayout(BOOL bNotify = TRUE) override;

  // A new node at that screen rectangle (all zero: the default place), appended to the nodes.
  CFloatFrameWnd* AddFloatFrame(int left, int top, int right, int bottom, BOOL visible);
  // The first node marked active, or none.
  CFloatFrameWnd* GetActiveFrame() override;
  // The tool frame in the current tab of the active node, or none.
  CWnd* GetActiveToolFrame();
  // TRUE for the first node that holds a frame of that layout id (stored in out when given);
  // FALSE, out untouched, when none does.
  BOOL FindFloatFrameOf(int frameId, CFloatFrameWnd** out) const;
  // Offers the frame to every node until one holds and closes it.
  void DetachFromFloatFrames(CWnd* frame);
  void SetLockMode(int mode);
  int GetLockMode() const { return m_nLockMode; }
  const CString& GetLayoutName() const { return m_strLayout; }
  CWnd* GetReBar() const { return m_pReBar; }
  // Shows the node around the view (or the node itself) as the active one.
  LRESULT UpdateCaption(CWnd* view);
  // Takes a docked node out of the splitter tree (one of its bars is dissolved into the
  // neighbours that take its space) and out of the node list.
  void RemoveNode(CFloatFrameWnd* node);
  // Destroys every node and frees the splitters.
  void ResetLayout();

  // ---- Splitter layout.
  // The node's bar on that side (0 left, 1 right, 2 top, 3 bottom), -1 for another side number.
  int GetNodeSplitter(int node, int side) const;
  // Moves every docked node to the rectangle its bars give it.
  void ApplySplitters();
  // Follows a new size of the docking area: rescales the bars or rebuilds the border bars.
  void DoSizeChanged();
  // The bars and nodes as a geometry model (node i of the list is cell i), and back: the bars
  // and bar indexes are taken over and docked nodes moved to their cells.
  SplitterGeometry Geometry();
  void Adopt(const SplitterGeometry& geometry);

  // ---- Docking by drag and drop (the drop-proposal window reports the cursor).
  // The rebar slot under pt: -1 outside the rebar, -2 inside without a slot, else the band index
  // to insert at. rect comes in as the dragged window's rectangle and goes out as the outline.
  int RebarHitTest(POINT pt, RECT& rect);
  // Target split in two on that side (0 left, 1 right, 2 top, 3 bottom), the dragged node taking
  // that half; without the drop only the outline is shown.
  void SplitDrop(CFloatFrameWnd* target, CFloatProposalWnd* proposal, BOOL dropped, int side);
  // The dragged node's frames join the target as tabs; the emptied node closes.
  void JoinDrop(CFloatFrameWnd* target, CFloatProposalWnd* proposal, BOOL dropped);
  // The bar between two docked nodes (first: left or top); existing is the one whose outer bars
  // both share (TRUE: the first).
  void SplitBetween(CFloatFrameWnd* first, CFloatFrameWnd* second, BOOL horizontal, BOOL firstExisting);
  // Border bars 0 and 1 around area (client coordinates); the bar list is grown unless mustExist.
  void MakeTopBottomBorders(const RECT& area, BOOL mustExist);
  // The zone of a docked node under pt (screen): 0-3 the sides to split, 4 the caption, -1 none.
  int DropZone(CFloatFrameWnd* node, POINT pt);

  // ---- Layouts in the registry, below the application key's "Layout".
  BOOL SaveLayout(LPCTSTR shortName);
  BOOL LoadLayout(LPCTSTR name, BOOL saveCurrentFirst);
  // Saves the current layout and, when that worked, records it as "lastLayout".
  void SaveLayoutAsLast();
  // Saves the current layout, removes every node and starts the empty layout name, unlocked.
  void NewLayout(LPCTSTR name);
  // Saves the current layout and appends its registry keys as text to the file.
  BOOL ExportLayout(LPCTSTR path, LPCTSTR shortName);
  // The client area that the control bars leave free.
  CRect GetDockingArea();

  // Bookkeeping that the nodes do on the frame.
  void ForgetNode(CFloatFrameWnd* node);
  BOOL IsDestroying() const { return m_bDestroying; }
  BOOL IsResetting() const { return m_bResetting; }

  CArray<CFloatFrameWnd*, CFloatFrameWnd*> m_arrNodes;
  CArray<Splitter, const Splitter&> m_arrSplitters;
  CWnd* m_pReBar = nullptr;
  ThemeHandle m_hTheme;
  CString m_strShortName;
  int m_nVersion = 0;
  CStatusBar m_wndStatusBar;
  CToolBar m_wndToolBar;
  BYTE m_bResetting = 0;
  int m_nLockMode = 0;
  CPoint m_ptDragLast{0, 0};
  CPoint m_ptDragLimit{0, 0};
  int m_nDragSplitter = -1;
  HCURSOR m_hCursorNS = nullptr;
  HCURSOR m_hCursorWE = nullptr;
  BYTE m_bDestroying = 0;
  CString m_strLayout;
  CZyqClient m_log{"CDockFrame"};
  CFloatFrameWnd* m_pActiveNode = nullptr;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnClose();
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);
  afx_msg void OnDestroy();
  afx_msg LRESULT OnThemeChanged(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnFloatMove(WPARAM wParam, LPARAM lParam);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  static CDockFrame* s_pInstance;
  // The docking area at the last layout, from which resize factors are taken.
  static RECT s_rcReference;
  // The node's index in the node list, -1 when it is not there.
  int IndexOfNode(const CFloatFrameWnd* node) const;
  // The dragged node docked alone, filling the empty docking area (client coordinates).
  void DockFirst(CFloatFrameWnd* node, const RECT& area);
  // Loads the nodes of a layout key; FALSE when a node key or its frame count is bad.
  BOOL LoadLayoutNodes(const CString& base, const std::vector<int>& numbers);
};

// What "ComFloatMove" points to: the cursor in screen coordinates and the proposal window.
class CFloatProposalWnd;
struct FloatMoveInfo {
  POINT pt;
  CFloatProposalWnd* pProposal;
};
