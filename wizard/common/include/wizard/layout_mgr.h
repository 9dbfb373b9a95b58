// The dialog layout manager: a tree of rows, columns, tab areas and framed areas whose items are
// the child controls of a resizable window. Every pane reports its size constraints; on a resize
// each row or column shares its length out among its children and the controls are moved.
//
// The solver reads and moves controls only through a LayoutSurface, so its arithmetic runs
// without windows; the manager of a real window uses the window surface (WindowLayoutSurface).
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "afxwin.h"

// Resize-mode bits of a pane.
enum LayoutResizeMode : unsigned {
  FixedWidth = 0x001,
  PercentWidth = 0x002,
  FixedHeight = 0x004,
  PercentHeight = 0x008,
  AlignLeft = 0x010,
  AlignRight = 0x020,   // with AlignLeft: centred
  AlignTop = 0x040,
  AlignBottom = 0x080,  // with AlignTop: centred vertically
  FillWidth = 0x100,
  FillHeight = 0x200,
};

// What the solver needs of the laid-out window and its controls. Rectangles of controls are in
// the window's client coordinates.
class LayoutSurface {
 public:
  virtual ~LayoutSurface() = default;
  // The control with this dialog id, null when there is none.
  virtual HWND ControlById(int id) = 0;
  virtual RECT ControlRect(HWND h) = 0;
  // "ComboBox" or "ComboBoxEx32".
  virtual bool IsComboBox(HWND h) = 0;
  // A combo box whose selection field has its own height (drop-down or drop-down list).
  virtual bool IsDropDownCombo(HWND h) = 0;
  // Moves a control (with the item's combo-box handling) and redraws it.
  virtual void MoveControl(HWND h, const RECT& r, bool comboBox) = 0;
  // A tab control: the frame it adds to an empty display area (left, top, right, bottom
  // amounts), and its display area for a window rectangle.
  virtual RECT TabFrame(HWND tab) = 0;
  virtual RECT TabDisplayArea(HWND tab, const RECT& window) = 0;
  // Moves a framing control (a tab control, a group box) and redraws it at once.
  virtual void MoveFrame(HWND h, const RECT& r) = 0;
};

// The surface of a real window's children.
class WindowLayoutSurface : public LayoutSurface {
 public:
  explicit WindowLayoutSurface(CWnd* wnd) : wnd_(wnd) {}
  HWND ControlById(int id) override;
  RECT ControlRect(HWND h) override;
  bool IsComboBox(HWND h) override;
  bool IsDropDownCombo(HWND h) override;
  void MoveControl(HWND h, const RECT& r, bool comboBox) override;
  RECT TabFrame(HWND tab) override;
  RECT TabDisplayArea(HWND tab, const RECT& window) override;
  void MoveFrame(HWND h, const RECT& r) override;

 private:
  CWnd* wnd_;
};

class CLayoutMgr {
 public:
  class PaneBase;
  class Pane;

  // A counted handle of a pane; the last handle destroys the pane.
  class CPaneBase {
   public:
    CPaneBase() = default;
    explicit CPaneBase(PaneBase* pane);
    CPaneBase(const CPaneBase& o);
    CPaneBase& operator=(const CPaneBase& o);
    ~CPaneBase();
    PaneBase* operator->() const { return block_ ? block_->pane : nullptr; }
    PaneBase* get() const { return block_ ? block_->pane : nullptr; }
    explicit operator bool() const { return block_ != nullptr; }
    void Release();

   private:
    struct Block {
      PaneBase* pane;
      std::atomic<long> refs;
    };
    Block* block_ = nullptr;
  };

  // A handle whose pane is a row or column.
  class PaneRef : public CPaneBase {
   public:
    PaneRef() = default;
    explicit PaneRef(const CPaneBase& h) : CPaneBase(h) {}
    Pane* Get() const;
    // Appends a child.
    void AddItem(const CPaneBase& item) const;
    // Appends a sub-pane with its own mode and size across this pane (see the implementation).
    void AddPane(const CPaneBase& pane, unsigned mode, int secondary = 0) const;
  };

  class PaneBase {
   public:
    PaneBase(CLayoutMgr* mgr, unsigned mode) : mode_(mode), mgr_(mgr) {}
    virtual int ConstraintWidth(int parentWidth) const = 0;
    virtual int ConstraintHeight(int parentHeight) const = 0;
    virtual int MinWidth() const = 0;
    virtual int MaxWidth() const = 0;
    virtual int MinHeight() const = 0;
    virtual int MaxHeight() const = 0;
    virtual bool Place(RECT* cell) = 0;
    virtual ~PaneBase() = default;

    unsigned Mode() const { return mode_; }
    void SetMode(unsigned mode) { mode_ = mode; }
    // The cell of the last placement.
    const RECT& LastCell() const { return last_; }

   protected:
    unsigned mode_;
    CLayoutMgr* mgr_;
    RECT last_{};
  };

  class PaneItem : public PaneBase {
   public:
    // width/height 0 take the control's size, minima -1 likewise; a space keeps them as given.
    PaneItem(CLayoutMgr* mgr, HWND h, unsigned mode, int width, int height, int minWidth, int minHeight);
    int ConstraintWidth(int w) const override;
    int ConstraintHeight(int h) const override;
    int MinWidth() const override;
    int MaxWidth() const override;
    int MinHeight() const override;
    int MaxHeight() const override;
    bool Place(RECT* cell) override;
    HWND Window() const { return wnd_; }
    void SetMinSize(int minWidth, int minHeight) {
      minWidth_ = minWidth;
      minHeight_ = minHeight;
    }

   private:
    HWND wnd_;
    bool combo_ = false;
    int width_, minWidth_, height_, minHeight_;
  };

  class Pane : public PaneBase {
   public:
    Pane(CLayoutMgr* mgr, int orientation, unsigned mode, int border, int extraBorder, int secondary);
    int ConstraintWidth(int w) const override;
    int ConstraintHeight(int h) const override;
    int MinWidth() const override;
    int MaxWidth() const override;
    int MinHeight() const override;
    int MaxHeight() const override;
    bool Place(RECT* cell) override;

    int Orientation() const { return orientation_; }
    int Secondary() const { return secondary_; }
    void SetSecondary(int s) { secondary_ = s; }
    const std::vector<CPaneBase>& Children() const { return children_; }
    int Border() const { return border_; }
    int ExtraBorder() const { return extra_; }

    // Factories that make an item and append it in one step.
    CPaneBase AddItemById(int id, unsigned mode, int width = 0, int height = 0, int minWidth = -1, int minHeight = -1);
    CPaneBase AddSpace(int size);
    CPaneBase AddFiller();

   protected:
    friend class PaneRef;
    int MinAlong() const;
    int MinAcross() const;
    int MaxAlong() const;
    int MaxAcross() const;
    int orientation_;  // 0 a row, 1 a column
    std::vector<CPaneBase> children_;
    int secondary_, border_, extra_;
  };

  // A pane laid out inside a tab control's display area.
  class PaneTab : public Pane {
   public:
    PaneTab(CLayoutMgr* mgr, HWND tab, int orientation, unsigned mode, int border, int extraBorder, int secondary);
    int ConstraintWidth(int w) const override;
    int ConstraintHeight(int h) const override;
    int MinWidth() const override;
    int MaxWidth() const override;
    int MinHeight() const override;
    int MaxHeight() const override;
    bool Place(RECT* cell) override;

   private:
    RECT Frame() const;
    HWND tab_;
  };

  // A pane laid out inside a framing control (a group box) below its header.
  class PaneCtrl : public Pane {
   public:
    PaneCtrl(CLayoutMgr* mgr, HWND frame, int orientation, unsigned mode, int border, int extraBorder,
             int header, int secondary);
    int MinHeight() const override;
    int MaxHeight() const override;
    bool Place(RECT* cell) override;

   private:
    bool HeightIsSecondary() const;
    HWND frame_;
    int header_;
  };

  // The manager of wnd's children; `surface` null means the window's own (tests pass a fake).
  explicit CLayoutMgr(CWnd* wnd, LayoutSurface* surface = nullptr);
  virtual ~CLayoutMgr();
  CLayoutMgr(const CLayoutMgr&) = delete;
  CLayoutMgr& operator=(const CLayoutMgr&) = delete;

  virtual void GetLayoutRect(RECT* out);
  virtual void SetRootPane(const CPaneBase& root);
  virtual void UpdateLayout();
  virtual void Layout(RECT* area);

  // ---- Building the tree.
  PaneRef CreateRoot(int orientation, int border = 5, int extraBorder = 0);
  PaneRef NewPane(int orientation, unsigned mode = 0, int border = 5, int extraBorder = 0, int secondary = 0);
  PaneRef NewTab(HWND tab, int orientation, unsigned mode = 0, int border = 5, int extraBorder = 0, int secondary = 0);
  PaneRef NewCtrl(HWND frame, int orientation, unsigned mode = 0, int border = 5, int extraBorder = 0,
                  int header = 0, int secondary = 0);
  PaneRef NewCtrl(int frameId, int orientation, unsigned mode = 0, int border = 5, int extraBorder = 0,
                  int header = 0, int secondary = 0);
  CPaneBase NewItem(HWND h, unsigned mode = 0, int width = 0, int height = 0, int minWidth = -1, int minHeight = -1);
  CPaneBase NewItemById(int id, unsigned mode = 0, int width = 0, int height = 0, int minWidth = -1,
                        int minHeight = -1);
  CPaneBase NewSpace(int orientation, int size);
  CPaneBase NewFiller(int orientation);
  CPaneBase NewGap(int orientation, HWND first, HWND second);
  CPaneBase NewGap(int orientation, int firstId, int secondId);
  CPaneBase NewSizeOf(int orientation, HWND h);
  CPaneBase NewSizeOf(int orientation, int id);

  // ---- Using it.
  PaneRef Root() const { return PaneRef(root_); }
  void ReleaseRoot() { root_.Release(); }
  // The smallest and largest window size for a non-client size (window minus client size);
  // a largest of -1 in a direction means none. False without a root.
  bool MinTrackSize(SIZE nonClient, SIZE* out) const;
  bool MaxTrackSize(SIZE nonClient, SIZE* out) const;
  void EraseBackground(CDC* pDC);
  void LoadWindowPlacement(LPCWSTR section);
  void SaveWindowPlacement(LPCWSTR section);
  // A placement stored maximised and loaded while the window was hidden maximises the window
  // when it is first shown; its window calls this on WM_WINDOWPOSCHANGED.
  void WindowPosChanged(const WINDOWPOS* pos);

  LayoutSurface& Surface() { return *surface_; }
  CWnd* Window() const { return wnd_; }

  CString m_section;  // the profile section of the window placement; empty: none
  int m_borderWidth = 5;
  int m_borderHeight = 5;

 private:
  CWnd* wnd_;
  std::unique_ptr<LayoutSurface> own_;
  LayoutSurface* surface_;
  CPaneBase root_;
  bool maximizeOnShow_ = false;
};
