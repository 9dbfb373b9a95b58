// Extends ordinary windows without deriving from them: one shared subclass procedure whose state
// lives in window properties ("Vantorel.Dnx.*"). Attached windows lay out their children by the
// alignment bits stored on each child when their size changes, and a window that carries
// "Vantorel.Dnx.EnableDocking" can be dragged by its caption to dock inside the main window.
#pragma once

#include "afxwin.h"

// Alignment bits: which edges of a child keep their distance to the parent's edges, or follow a
// sibling window.
namespace wnd_align {
inline constexpr DWORD kTop = 0x01;
inline constexpr DWORD kLeft = 0x02;
inline constexpr DWORD kBottom = 0x04;
inline constexpr DWORD kRight = 0x08;
inline constexpr DWORD kTopSibling = 0x10;
inline constexpr DWORD kLeftSibling = 0x20;
inline constexpr DWORD kBottomSibling = 0x40;
inline constexpr DWORD kRightSibling = 0x80;
inline constexpr DWORD kSiblings = 0xF0;
inline constexpr DWORD kStretchWidth = 0x0B;  // top, left and right
inline constexpr DWORD kFollowRight = 0x09;   // top and right: moves with the right edge
inline constexpr DWORD kFollowCorner = 0x0C;  // bottom and right
inline constexpr DWORD kFixed = 0x03;
inline constexpr DWORD kFill = 0x0F;
}  // namespace wnd_align

// The ids of what docking creates: the container that splits a docked window and the splitter bar.
inline constexpr UINT kDockContainerId = 4711;
inline constexpr UINT kDockSplitterId = 0xFFFF;

class WndExt {
 public:
  WndExt(HWND hWnd, BOOL bAttach);
  // Always attaches; a missing window gives a null handle.
  explicit WndExt(CWnd* pWnd);
  virtual ~WndExt() = default;

  HWND Handle() const { return m_hWnd; }
  // Subclasses the window unless it is attached already, and stores its rectangles.
  void Attach();
  static bool IsAttached(HWND hWnd);

  void SetAlignment(DWORD bits);
  DWORD GetAlignment() const;
  void SetClientProps(const RECT& rc);
  RECT GetClientProps() const;
  void SetWindowProps(const RECT& rc);
  RECT GetWindowProps() const;
  // Stores the window's rectangle in its parent's client coordinates.
  void StoreWindowRect();
  void SetDragWindow(CWnd* pWnd);
  void SetRightSibling(CWnd* pWnd);
  void SetTopSibling(CWnd* pWnd);
  void SetLeftSibling(CWnd* pWnd);
  void SetBottomSibling(CWnd* pWnd);
  void SetEnableDocking(BOOL enable);
  // Copies the alignment, the four siblings and both stored rectangles from `source`.
  void CopyDockProps(HWND source);
  // The first sibling (in z-order) other than this window whose class is "Static"; null if none.
  HWND FindSplitterSibling() const;

  static void ChangeExStyle(HWND hWnd, DWORD remove, DWORD add);
  // Sets (bClear FALSE) or clears WS_EX_NOPARENTNOTIFY on every descendant, depth first.
  static void SetNoParentNotifyTree(HWND hWnd, BOOL bClear);

  // Moves and stretches the children by their alignment bits for a client area that went from
  // `oldClient` to W x H.
  void RelayoutChildren(const RECT& oldClient, int W, int H);
  // Stores the rectangles of `root` and of every descendant as they are now.
  static void RefreshStoredRects(HWND root);

  // Docking, all points in screen coordinates.
  static HWND FindDockTarget(POINT pt);
  CRect GetDockRect(POINT pt) const;
  bool CanDockAt(POINT pt) const { return !GetDockRect(pt).IsRectEmpty(); }
  // Makes this window a child of the target at pt; returns its rectangle in its new parent.
  CRect DockInto(POINT pt);
  // Splits the existing child x with this window at d (x's parent's client coordinates).
  CRect SplitWith(HWND x, const RECT& d);
  // Makes this window a floating popup again, merging a split container back.
  void Undock();

  static LRESULT CALLBACK WindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT CallPrevProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT OnWindowPosChanged(WPARAM wParam, LPARAM lParam);
  LRESULT OnNcDestroy(WPARAM wParam, LPARAM lParam);
  LRESULT OnNcLButtonDown(WPARAM wParam, LPARAM lParam);
  LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam);
  LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam);
  LRESULT OnParentNotify(WPARAM wParam, LPARAM lParam);

  HWND m_hWnd = nullptr;
};
