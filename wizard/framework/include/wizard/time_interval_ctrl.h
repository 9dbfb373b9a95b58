// A day from 00:00 to 24:00 as a bar of intervals above an hour scale, with a scroll bar for
// zoomed views. Each interval has a block type (a key with a display name and two colours) or is
// a gap. The user selects, inserts, deletes, moves, resizes, retypes and combines intervals with
// the mouse, the keyboard and a context menu; the parent hears of every change by WM_NOTIFY.
//
// The editing rules live in TimeIntervalModel, which knows no window: the control feeds it
// gestures and keys and paints what it holds.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "afxcoll.h"
#include "afxwin.h"
#include "wizard/wizard_framework.h"

// Notification codes, sent only while bit ((-code) mod 32) of the notify mask is set.
inline constexpr UINT TICN_DEFAULTTYPE = static_cast<UINT>(-2048);
inline constexpr UINT TICN_INSERTED = static_cast<UINT>(-2049);
inline constexpr UINT TICN_DELETING = static_cast<UINT>(-2050);
inline constexpr UINT TICN_TYPECHANGED = static_cast<UINT>(-2052);
inline constexpr UINT TICN_MOVED = static_cast<UINT>(-2053);
inline constexpr UINT TICN_RESIZED = static_cast<UINT>(-2054);
inline constexpr UINT TICN_PROPERTIES = static_cast<UINT>(-2055);

// Styles.
inline constexpr DWORD TICS_CONFIRMDELETE = 0x1;  // ask before a deletion
inline constexpr DWORD TICS_AUTOCOMBINE = 0x4;    // combine after a type was chosen from the menu

// Context-menu commands; the block types of the submenus get ids from kTicFirstTypeCommand up.
inline constexpr UINT kTicCommandDelete = 32787;
inline constexpr UINT kTicCommandCombine = 32788;
inline constexpr UINT kTicCommandProperties = 32789;
inline constexpr UINT kTicCommandZoomIn = 32790;
inline constexpr UINT kTicCommandZoomOut = 32791;
inline constexpr UINT kTicFirstTypeCommand = 40000;

// Menu texts of the string table.
inline constexpr UINT kTicStringDefault = 17503;
inline constexpr UINT kTicStringNone = 17504;
inline constexpr UINT kTicStringStatus = 17505;
inline constexpr UINT kTicStringCombine = 17506;
inline constexpr UINT kTicStringDelete = 17507;
inline constexpr UINT kTicStringNew = 17508;
inline constexpr UINT kTicStringZoomIn = 17509;
inline constexpr UINT kTicStringZoomOut = 17510;
inline constexpr UINT kTicStringProperties = 17511;

struct TIC_INTERVAL {
  int start = 0;      // minutes since midnight
  int length = 1440;  // covers [start, start + length)
  CString type;       // block type key; empty for a gap
  unsigned flags = 0;  // bit 0: selected
  void* data = nullptr;  // the host's; never dereferenced here
  int End() const { return start + length; }
  bool IsGap() const { return type.IsEmpty(); }
  bool Selected() const { return (flags & 1) != 0; }
};

struct TIC_BLOCKTYPE {
  CString name;
  COLORREF textColor = 0;
  COLORREF backColor = 0;
};

// WM_NOTIFY record: the header, then the interval concerned.
struct TIC_NMHDR {
  NMHDR hdr;
  TIC_INTERVAL* interval;
};

// The intervals of one day and every rule that edits them. Intervals tile [0, 1440) in order;
// typed intervals alternate with gaps, each typed interval having a gap (possibly empty) on both
// sides. Pointers to intervals stay valid until the interval leaves the list.
class TimeIntervalModel {
 public:
  // What the model asks of its window.
  struct Host {
    virtual ~Host() = default;
    virtual void Notify(UINT code, TIC_INTERVAL* interval) = 0;
    virtual bool ConfirmDelete(const CString& text) = 0;
    virtual void Refuse() = 0;   // the system's exclamation sound
    virtual void Changed() = 0;  // repaint; the scroll position or zoom may have changed too
  };

  TimeIntervalModel();
  ~TimeIntervalModel();
  TimeIntervalModel(const TimeIntervalModel&) = delete;
  TimeIntervalModel& operator=(const TimeIntervalModel&) = delete;
  void SetHost(Host* host) { m_host = host; }

  // Host operations.
  bool AddBlockType(const CString& key, const CString& name, COLORREF backColor, COLORREF textColor);
  bool SetNewIntervalType(const CString& key);
  bool SetDefaultType(const CString& key, void* data);
  TIC_INTERVAL* AddInterval(int start, int length, const CString& key, void* data);
  bool SetIntervalData(const TIC_INTERVAL* interval, void* data);
  void DeleteAllIntervals();
  void SetNotifyMask(DWORD mask) { m_mask = mask; }
  DWORD NotifyMask() const { return m_mask; }
  void SetStyle(DWORD remove, DWORD add) { m_style = add | (m_style & ~remove); }
  DWORD Style() const { return m_style; }
  void SetConfirmText(const CString& text) { m_confirmText = text; }

  const TIC_BLOCKTYPE* BlockType(const CString& key) const;
  // The block type keys in the map's enumeration order (the order of the menus and Space).
  std::vector<CString> BlockTypeKeys() const;
  const CString& DefaultType() const { return m_defaultType; }
  void* DefaultData() const { return m_defaultData; }
  const CString& NewIntervalType() const { return m_newType; }

  // The intervals in order.
  std::vector<TIC_INTERVAL*> Intervals();
  TIC_INTERVAL* Selected();
  void Select(TIC_INTERVAL* interval);  // and makes it visible
  TIC_INTERVAL* Neighbour(const TIC_INTERVAL* interval, int offset);

  // Editing; each refuses what would break the tiling (a gap is never moved, resized or deleted).
  bool Insert(TIC_INTERVAL* gap, int from, int to, const CString& key, void* data);
  bool Delete(TIC_INTERVAL* interval);
  void Move(TIC_INTERVAL* interval, int delta);
  void Resize(TIC_INTERVAL* interval, int delta);
  TIC_INTERVAL* CombinePartner(TIC_INTERVAL* interval);
  void Combine(TIC_INTERVAL* interval);
  // Gives the interval the next block type in map order (Space); false for a gap.
  bool CycleType(TIC_INTERVAL* interval);
  // Sets the type chosen from the menu: a gap gets a new interval over its whole length.
  void ChooseType(TIC_INTERVAL* interval, const CString& key);
  void Properties(TIC_INTERVAL* interval);

  // Zoom 0 to 4 shows 24 >> zoom hours; the scroll position is the first visible hour.
  int Zoom() const { return m_zoom; }
  int Page() const { return 24 >> m_zoom; }
  int ScrollPos() const { return m_pos; }
  void SetScrollPos(int hour);
  void ZoomIn();
  void ZoomOut();
  int SnapStep() const;
  int Snap(int delta) const;
  void EnsureVisible(const TIC_INTERVAL& interval, bool preferEnd);
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  bool Enabled() const { return m_enabled; }

  // Keys: the table of the control (Space, Page Up/Down, arrows with Ctrl or Shift, Insert,
  // Delete, F5). `repeat` is set when the key was already down.
  void Key(UINT vk, bool ctrl, bool shift, bool repeat);

  // Geometry over the interval bar [left, right]: minute to x and back, and the hit test
  // (2 on an interval's right edge, 1 inside it, 0 nowhere; the first match wins).
  void SetBar(int left, int right) { m_barLeft = left, m_barRight = right; }
  int MinuteToX(int minute) const;
  int XToMinute(int x) const;
  int HitTest(int x, TIC_INTERVAL** hit);
  static constexpr int kGrip = 4;

  // The context menu's items for an interval, its greying and its commands.
  struct Menu {
    std::vector<CString> types;  // the submenus' block types, in map order
    CString checkedType;         // the interval's type (Status)
    CString checkedDefault;      // the default type; empty: "(None)"
    bool statusGreyed = false, combineGreyed = false, deleteGreyed = false, newGreyed = false;
    bool zoomInGreyed = false, zoomOutGreyed = false;
    bool hasProperties = true, propertiesGreyed = false;
    // Command ids: Status types from kTicFirstTypeCommand, then New types, then "(None)", then
    // the Default types.
    UINT StatusId(std::size_t i) const { return static_cast<UINT>(kTicFirstTypeCommand + i); }
    UINT NewId(std::size_t i) const { return static_cast<UINT>(kTicFirstTypeCommand + types.size() + i); }
    UINT NoneId() const { return static_cast<UINT>(kTicFirstTypeCommand + 2 * types.size()); }
    UINT DefaultId(std::size_t i) const { return NoneId() + 1 + static_cast<UINT>(i); }
  };
  Menu MenuFor(TIC_INTERVAL* interval);
  void MenuCommand(TIC_INTERVAL* interval, const Menu& menu, UINT command);
  void SetPropertiesItem(bool shown) { m_properties = shown; }

 private:
  void Send(UINT code, TIC_INTERVAL* interval);
  void Changed();
  POSITION Find(const TIC_INTERVAL* interval) const;

  Host* m_host = nullptr;
  CList<TIC_INTERVAL, const TIC_INTERVAL&> m_intervals;
  CMapStringToPtr m_types;  // key -> TIC_BLOCKTYPE*, owned here
  CString m_defaultType;
  void* m_defaultData = nullptr;
  CString m_newType;
  CString m_confirmText;
  int m_zoom = 0;
  int m_pos = 0;
  DWORD m_mask = 0xFFFFFFFFu;
  DWORD m_style = 0;
  bool m_properties = true;
  bool m_enabled = true;
  int m_barLeft = 0, m_barRight = 1440;
};

class CTimeIntervalCtrl : public CWnd, private TimeIntervalModel::Host {
 public:
  using TIC_INTERVAL = ::TIC_INTERVAL;
  using TIC_BLOCKTYPE = ::TIC_BLOCKTYPE;

  CTimeIntervalCtrl();  // registers the window class "MFCTimeInterval" once
  ~CTimeIntervalCtrl() override;

  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

  bool AddBlockType(const CString& key, const CString& name, COLORREF backColor, COLORREF textColor);
  bool SetNewIntervalType(const CString& key) { return m_model.SetNewIntervalType(key); }
  bool SetDefaultType(const CString& key, void* data) { return m_model.SetDefaultType(key, data); }
  TIC_INTERVAL* AddInterval(int start, int length, const CString& key, void* data) {
    return m_model.AddInterval(start, length, key, data);
  }
  bool SetIntervalData(const TIC_INTERVAL* interval, void* data) { return m_model.SetIntervalData(interval, data); }
  void DeleteAllIntervals() { m_model.DeleteAllIntervals(); }
  void SetNotifyMask(DWORD mask) { m_model.SetNotifyMask(mask); }
  void SetStyle(DWORD remove, DWORD add) { m_model.SetStyle(remove, add); }

  TimeIntervalModel& Model() { return m_model; }
  const RECT& IntervalRect() const { return m_intervalRect; }
  const RECT& ScaleRect() const { return m_scaleRect; }
  CScrollBar& ScrollBar() { return m_scroll; }

  static constexpr UINT kScrollBarId = 100;

 protected:
  afx_msg void OnContextMenu(CWnd* pWnd, CPoint point);
  afx_msg void OnDestroy();
  afx_msg void OnEnable(BOOL bEnable);
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  afx_msg UINT OnGetDlgCode();
  afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
  afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnKillFocus(CWnd* pNewWnd);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg void OnPaint();
  afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
  afx_msg void OnSetFocus(CWnd* pOldWnd);
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg LRESULT OnSysColorChangeMessage(WPARAM, LPARAM);
  afx_msg void OnCaptureChanged(CWnd* pWnd);
  DECLARE_MESSAGE_MAP()

 private:
  // TimeIntervalModel::Host
  void Notify(UINT code, TIC_INTERVAL* interval) override;
  bool ConfirmDelete(const CString& text) override;
  void Refuse() override;
  void Changed() override;

  void ReadColoursAndFonts();
  void Layout();
  void SyncScrollBar();
  void EndDrag();
  void PaintScale(CDC& dc);
  void PaintInterval(CDC& dc, const TIC_INTERVAL& interval, bool focus);

  TimeIntervalModel m_model;
  CScrollBar m_scroll;
  // Drag: 0 none, 1 resizing, 2 moving.
  int m_dragMode = 0;
  TIC_INTERVAL* m_dragged = nullptr;
  int m_grabOffset = 0;
  bool m_menuTracking = false;
  HCURSOR m_dragCursor = nullptr;
  COLORREF m_face = 0, m_window = 0, m_shadow = 0, m_highlight = 0;
  int m_scrollHeight = 0;
  std::unique_ptr<CAutoFont> m_scaleFont, m_intervalFont, m_selectedFont;
  int m_labelWidth = 0, m_labelHeight = 0;
  RECT m_scaleRect{}, m_intervalRect{}, m_scrollRect{};
};
