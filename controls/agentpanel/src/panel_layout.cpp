/*
 * Arranges the controls of two dialogs in trees of panes, so that they keep their order and
 * spacing when the window is resized. Each constructor measures the controls where the dialog
 * template put them, derives borders and gaps from that, and hands the tree to mgr_; it must
 * therefore run before anything moves the controls. Afterwards Update lays the tree out,
 * MinTrackSize gives the smallest window, and LoadPlacement and SavePlacement keep the window's
 * place under the section given to the base class.
 */
#include "agentpanel/panel_layout.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "agentpanel/pane_item_max.h"
#include "win32/msgbox.h"
#include "win32/rect.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace agentpanel {

namespace {

// Children placed one over the other in the same cell: the pages below the tab.
class PaneStack : public CLayoutMgr::Pane {
 public:
  explicit PaneStack(CLayoutMgr* mgr) : Pane(mgr, 1, 0, 0, 0, 0) {}
  // The stack needs room for its neediest page: minimum widths of 120, 200 and 150 give 200.
  int MinWidth() const override { return Most(&PaneBase::MinWidth); }
  int MinHeight() const override { return Most(&PaneBase::MinHeight); }
  int MaxWidth() const override { return -1; }
  int MaxHeight() const override { return -1; }
  bool Place(RECT* cell) override {
    last_ = *cell;
    for (const CLayoutMgr::CPaneBase& c : children_) {
      // Each child gets its own copy, since Place takes a pointer and could change the cell for
      // the next one. All pages are placed, shown or hidden, so switching pages needs no new
      // layout.
      RECT r = *cell;
      c->Place(&r);
    }
    return true;
  }

 private:
  // The pointer to member still calls the child's own override. Without children the result is 0.
  int Most(int (PaneBase::*size)() const) const {
    int most = 0;
    for (const CLayoutMgr::CPaneBase& c : children_) most = std::max(most, (c.get()->*size)());
    return most;
  }
};

// A control's rectangle in the window's client coordinates. A missing control gives all zeros, so
// distances computed from it are meaningless but nothing fails.
RECT ClientRectOf(HWND window, int id) {
  RECT r{};
  const HWND h = GetDlgItem(window, id);
  if (!h) return r;
  GetWindowRect(h, &r);
  // The rectangle is converted as two points, its top left and bottom right corners.
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

}  // namespace

PanelWindowLayout::PanelWindowLayout(HWND window, const char16_t* section) : section_(section) {
  wnd_.Attach(window);
}

PanelWindowLayout::~PanelWindowLayout() {
  // The panes go first, while wnd_ still holds the window. Detach then only gives up the handle,
  // which this class did not create.
  mgr_.ReleaseRoot();
  wnd_.Detach();
}

void PanelWindowLayout::Update() { mgr_.UpdateLayout(); }

void PanelWindowLayout::LoadPlacement() { mgr_.LoadWindowPlacement(section_); }

void PanelWindowLayout::SavePlacement() { mgr_.SaveWindowPlacement(section_); }

SIZE PanelWindowLayout::MinTrackSize() const {
  RECT frame{}, client{};
  GetWindowRect(wnd_.GetSafeHwnd(), &frame);
  GetClientRect(wnd_.GetSafeHwnd(), &client);
  SIZE out{};
  // The frame's share is window size less client size; the client rectangle starts at 0,0, so
  // right and bottom are its size. A window of 416 by 339 with a client of 400 by 300 passes 16 by
  // 39.
  mgr_.MinTrackSize(SIZE{(frame.right - frame.left) - client.right,
                         (frame.bottom - frame.top) - client.bottom},
                    &out);
  return out;
}

QueueAgentLayout::QueueAgentLayout(HWND window) : PanelWindowLayout(window, kLayoutSectionPanel) {
  const int gap = 4;
  CLayoutMgr::PaneRef root = mgr_.CreateRoot(1, gap, 0);
  mgr_.m_borderWidth = mgr_.m_borderHeight = ClientRectOf(window, 1115).left;

  // A group box with its controls in a row: the header is the distance from the box's top to
  // its first control's, the inner border the distance from its left edge.
  const auto group = [&](int box, std::initializer_list<int> ids) {
    // The list must not be empty, and its first id must be the leftmost control, since inset and
    // header are both measured from it.
    const RECT frame = ClientRectOf(window, box), first = ClientRectOf(window, *ids.begin());
    const int inset = first.left - frame.left;
    CLayoutMgr::PaneRef pane = mgr_.NewCtrl(box, 0, 0, 2, 0, first.top - frame.top);
    CLayoutMgr::PaneRef inner = mgr_.NewPane(1, 0, 0, 0);
    CLayoutMgr::PaneRef row = mgr_.NewPane(0, 0, 2, 0);
    // The row's own gap of 2 makes up the difference: with the box at 7 and its first control at
    // 16 the inset is 9, made of a space of 7 and the gap of 2.
    row.AddItem(mgr_.NewSpace(0, inset - 2));
    for (int id : ids) row.AddItem(mgr_.NewItemById(id, FixedWidth | FixedHeight));
    row.AddItem(mgr_.NewSpace(0, inset - 2));
    inner.AddPane(row, FixedHeight);
    pane.AddPane(inner, 0);
    return pane;
  };
  CLayoutMgr::PaneRef top = mgr_.NewPane(0, 0, gap, 0);
  top.AddPane(group(1115, {1033, 1034, 1035}), FixedWidth);
  top.AddPane(group(1116, {1099}), FixedWidth);
  top.AddPane(group(1117, {1100}), FixedWidth);
  // Takes the spare width, so the three boxes stay together on the left.
  top.AddItem(mgr_.NewFiller(0));
  // All three boxes share one row, and the first box's template height is used for it.
  root.AddPane(top, FixedHeight, ClientRectOf(window, 1115).bottom - ClientRectOf(window, 1115).top);

  // A page row: a label of its own width, then the controls given (a 0 mode takes the rest).
  const auto line = [&](std::initializer_list<std::pair<int, unsigned>> items) {
    CLayoutMgr::PaneRef row = mgr_.NewPane(0, 0, gap, 0);
    for (const auto& [id, mode] : items) row.AddItem(mgr_.NewItemById(id, mode));
    return row;
  };
  constexpr unsigned kKeep = FixedWidth | FixedHeight;
  CLayoutMgr::PaneRef general = mgr_.NewPane(1, 0, gap, 0);
  // Only the first pair spells out its type; the list's element type is deduced from it.
  for (const auto& [label, text] : {std::pair{1301, 1300}, {1073, 1010}, {1074, 1048},
                                    {1076, 1067}, {1075, 1049}})
    general.AddPane(line({{label, kKeep}, {text, FixedHeight}}), FixedHeight);
  // Takes the spare height, so the rows stay at the top of the page at their own heights.
  general.AddItem(mgr_.NewFiller(1));
  CLayoutMgr::PaneRef call = mgr_.NewPane(1, 0, gap, 0);
  // The middle control stretches, and the last keeps its size and so stays at the right edge.
  call.AddPane(line({{1077, kKeep}, {1065, FixedHeight}, {1058, kKeep}}), FixedHeight);
  call.AddPane(line({{1078, kKeep}, {1055, FixedHeight}}), FixedHeight);
  call.AddPane(line({{1106, kKeep}, {1105, FixedHeight}}), FixedHeight);
  call.AddPane(line({{1079, kKeep}, {1056, FixedHeight}}), FixedHeight);
  call.AddPane(line({{1080, kKeep}, {1057, kKeep}, {1066, FixedHeight}}), FixedHeight);
  call.AddPane(line({{1107, kKeep}, {1121, FixedHeight}, {1122, kKeep}}), FixedHeight);
  call.AddItem(mgr_.NewFiller(1));
  CLayoutMgr::PaneRef campaign = mgr_.NewPane(1, 0, gap, 0);
  // Mode 0 lets this control grow both ways, so the page needs no filler below it.
  campaign.AddItem(mgr_.NewItemById(1098, 0));
  CLayoutMgr::PaneRef buttons = mgr_.NewPane(0, 0, gap, 0);
  for (int id : {1101, 1104, 1102, 1103}) {
    // These buttons may change width but not height, up to the maximum set on the next line; the
    // filler after them takes what is left beyond that.
    auto* item = new PaneItemMax(&mgr_, GetDlgItem(window, id), FixedHeight);
    item->SetMaxWidth(kCampaignButtonMaxWidth);
    buttons.AddItem(CLayoutMgr::CPaneBase(item));
  }
  buttons.AddItem(mgr_.NewFiller(0));
  campaign.AddPane(buttons, FixedHeight);

  // The pages below the tab's strip, inset as the template sets them.
  CLayoutMgr::PaneRef tab = mgr_.NewTab(GetDlgItem(window, 1068), 0, 0, 0, gap);
  // An ordinary pane would set the pages one after another; the stack gives each the full area
  // below the tab strip.
  CLayoutMgr::PaneRef stack(CLayoutMgr::CPaneBase(new PaneStack(&mgr_)));
  for (const CLayoutMgr::PaneRef& page : {general, call, campaign}) stack.AddItem(page);
  tab.AddPane(stack, 0);
  root.AddPane(tab, 0);

  // The indicators with their labels, above the room of the status bar.
  CLayoutMgr::PaneRef indicators = mgr_.NewPane(0, 0, gap, 0);
  // The order here is the order on screen, which is why 1063 may stand before 1062.
  for (const auto& [icon, label] :
       {std::pair{1059, 1110}, {1060, 1111}, {1061, 1112}, {1063, 1113}, {1062, 1114}}) {
    indicators.AddItem(mgr_.NewItemById(icon, kKeep));
    indicators.AddItem(mgr_.NewItemById(label, kKeep));
  }
  indicators.AddItem(mgr_.NewFiller(0));
  root.AddPane(indicators, FixedHeight);
  // The status bar itself is not part of the tree. Only its present height is reserved at the
  // bottom, so it must already have its size here.
  const RECT status = ClientRectOf(window, 1302);
  root.AddItem(mgr_.NewSpace(1, status.bottom - status.top));
}

CustomizeLayout::CustomizeLayout(HWND window)
    : PanelWindowLayout(window, kLayoutSectionCustomize) {
  const RECT list = ClientRectOf(window, 1256), add = ClientRectOf(window, 1253);
  // The template's distance between list and button becomes the gap: a list ending at 180 and a
  // button starting at 187 give 7.
  const int gap = add.left - list.right;
  mgr_.m_borderWidth = list.left;
  mgr_.m_borderHeight = list.top;
  CLayoutMgr::PaneRef root = mgr_.CreateRoot(0, gap, 0);
  root.AddItem(mgr_.NewItemById(1256, 0));
  // The distance between the first two buttons is used for the whole column.
  CLayoutMgr::PaneRef buttons = mgr_.NewPane(1, 0, ClientRectOf(window, 1254).top - add.bottom, 0);
  for (int id : {1253, 1254, 1255})
    buttons.AddItem(mgr_.NewItemById(id, FixedWidth | FixedHeight));
  // The spare height goes here, which keeps the first three buttons at the top and OK and Cancel
  // at the bottom.
  buttons.AddItem(mgr_.NewFiller(1));
  for (int id : {IDOK, IDCANCEL})
    buttons.AddItem(mgr_.NewItemById(id, FixedWidth | FixedHeight));
  // The column keeps its width, so all extra width goes to the list.
  root.AddPane(buttons, FixedWidth);
}

}  // namespace agentpanel
