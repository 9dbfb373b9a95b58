/*
 * Shows a call-centre agent's panel as a Win32 dialog with three tab pages, owner-drawn buttons
 * and indicators, and the smaller windows that go with it. QueueAgentWindow holds no agent state:
 * Proc turns window messages into calls on panel_, and Sync then copies the panel's texts, enabled
 * states, lists and page back into the controls. AgentPanelWindows opens and closes the message,
 * wrap-up, reschedule and customize windows, which share DialogProc and are told apart by their
 * stored handles. Layouts and attached control objects are released while their window still
 * exists, and the stored handle is cleared before DestroyWindow, so late messages find nothing to
 * act on.
 */
#include "agentpanel/agent_panel_window.h"
#include "agentpanel/panel_layout.h"
#include "agentpanel/panel_texts.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "win32/button.h"
#include "win32/commctrl.h"
#include "win32/dialog.h"
#include "win32/input.h"
#include "win32/listview.h"
#include "win32/menu.h"
#include "win32/module.h"
#include "win32/message.h"
#include "win32/msgbox.h"
#include "win32/progress.h"
#include "win32/sysmsg.h"
#include "win32/updown.h"
#include "win32/windowpos.h"
#include "win32/edit.h"
#include "win32/syscolor.h"
#include "win32/window.h"
#include "win32/combobox.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_image.h"
#include "win32/gdi_objects.h"
#include "win32/imagelist_load.h"
#include "win32/paint.h"
#include "win32/rect.h"
#include "win32/gdi_text.h"
#include "win32/ownerdraw.h"
#include "win32/resources.h"
#include "win32/scoped_gdi.h"
#include "win32/static.h"
#include "win32/statusbar.h"
#include "win32/sysmetrics.h"
#include "win32/tabctrl.h"
#include "win32/tooltip.h"

#include "client_framework/about_dlg.h"
#include "tpxclient/tpx_connection.h"
#include "../res/agentpanel_res.h"
#include "../res/agentpanel_images.h"

namespace agentpanel {

namespace {

// The controls of each page (the Active Call page's progress bar only while the call's class
// is allowed).
constexpr int kPageGeneral[] = {1301, kIdStateText, 1073, 1010, 1074, 1048, 1076, 1067, 1075, 1049};
// ShowPage shows and hides the controls by these arrays, so a control added to a page's template
// must also be listed here or it stays visible on the other pages.
constexpr int kPageCall[] = {1077, 1065, 1078, 1055, 1079, 1056, 1080, 1057, 1066,
                             kIdDirectionIcon, 1105, 1106, 1107, kIdClassList, kIdClassSend};
constexpr int kIdCampaignList = 1098;
constexpr int kPageCampaign[] = {kIdCampaignList, kIdDial, kIdReschedule, kIdFinished, kIdFailed};
constexpr int kIdPageTab = 1068;
constexpr int kIdPriorityBar = 1066;
constexpr int kStateButtons[] = {kIdReady, kIdNotReady, kIdWrapUp};
constexpr int kCampaignButtons[] = {kIdDial, kIdReschedule, kIdFinished, kIdFailed};
constexpr int kIndicators[] = {kIdFaxIndicator, kIdVoiceIndicator, kIdMailIndicator,
                               kIdCampaignIndicator, kIdAcdIndicator};
// Controls whose tooltip the panel gives: the indicators with their labels and the direction.
constexpr int kTooltipControls[] = {kIdFaxIndicator, kIdVoiceIndicator, kIdMailIndicator,
                                    kIdCampaignIndicator, kIdAcdIndicator, 1110, 1111, 1112,
                                    1113, 1114, kIdDirectionIcon, kIdClassSend};
// Width in pixels of the status bar's second part, where the animation is drawn; PlaceStatusBar
// subtracts it from the client width.
constexpr int kSyncPaneWidth = 16;
constexpr int kAnimationFrames = 8;

// Finds the object for a window handle in Proc. It is per thread because a window's messages are
// handled by the thread that created it. WM_INITDIALOG adds the entry and Close erases it before
// the window is destroyed.
thread_local std::map<HWND, QueueAgentWindow*> tls_panel_windows;

// The system uses the low four bits of a WM_SYSCOMMAND value itself, so an own system menu id
// keeps them clear and stays below 0xF000; 16 is 0x10, which lets Proc compare the value directly.
constexpr UINT kPanelAboutCommand = 16;
constexpr unsigned long kPanelVersion[] = {1, 0, 0};
constexpr int kPanelReleaseBuild = 1;

}  // namespace

// A window the panel opens stays above the panel, also when the panel is top-most.
void KeepAboveOwner(HWND h, HWND owner) {
  // Without an owner, or with one that is not top-most, the window keeps its place in the z-order.
  // SWP_NOACTIVATE leaves the activation as it was.
  if (owner && (GetWindowLongW(owner, GWL_EXSTYLE) & static_cast<LONG>(WS_EX_TOPMOST)))
    SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

namespace {

// Reads at most 255 characters, since the buffer's last place is the terminator. An empty caption
// and a failed read both give an empty string.
std::u16string WindowText(HWND h) {
  char16_t text[256] = {};
  const int n = GetWindowTextW(h, text, 256);
  return std::u16string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// ---- Pictures of the buttons, indicators and the animation (drawn, not loaded).

void FillBox(HDC dc, const RECT& r, COLORREF c) {
  const win32::ScopedGdiObject b(CreateSolidBrush(c));
  FillRect(dc, &r, b.get());
}

// Selects a pen and a brush, draws, and restores the device context.
template <typename Draw>
void WithPenAndBrush(HDC dc, COLORREF pen, COLORREF brush, Draw draw) {
  // The order of declarations matters: the selections are destroyed first and put the old objects
  // back, and the pen and brush are deleted after that. GDI does not delete an object that is
  // still selected into a device context.
  const win32::ScopedGdiObject p(CreatePen(PS_SOLID, 1, pen)), b(CreateSolidBrush(brush));
  const win32::ScopedSelectObject with_pen(dc, p.get()), with_brush(dc, b.get());
  draw();
}

// A check mark of two strokes in the box.
void DrawCheck(HDC dc, const RECT& r, COLORREF c) {
  // The points are fractions of the box, so the mark scales with it. In a 12 by 12 box the stroke
  // starts at (2, 6), turns at (4, 10) and ends at (10, 2), counted from the top left corner.
  const win32::ScopedGdiObject p(CreatePen(PS_SOLID, 2, c));
  const win32::ScopedSelectObject with_pen(dc, p.get());
  const int h = r.bottom - r.top, w = r.right - r.left;
  MoveToEx(dc, r.left + w / 6, r.top + h / 2, nullptr);
  LineTo(dc, r.left + w * 2 / 5, r.bottom - h / 5);
  LineTo(dc, r.right - w / 6, r.top + h / 5);
}

// Used by DrawIndicator when there is no bitmap strip. A value outside the listed ones gets the
// grey of kNotLoggedIn.
COLORREF IndicatorColour(IndicatorImage image) {
  switch (image) {
    case IndicatorImage::kWaiting: return RGB(0, 160, 0);
    case IndicatorImage::kAlarm: return RGB(220, 0, 0);
    case IndicatorImage::kNone: return RGB(70, 110, 170);
    case IndicatorImage::kDisabled: return RGB(190, 190, 190);
    case IndicatorImage::kNotLoggedIn: default: return RGB(110, 110, 110);
  }
}

// An indicator's image in the strip: five per kind, in the order of IndicatorImage.
int IndicatorSlot(int id, IndicatorImage image) {
  // The order of this array is the order of the groups in the bitmap strip, so the two change
  // together. The mail indicator has index 2, so its images take the slots 10 to 14.
  constexpr int kKinds[] = {kIdFaxIndicator, kIdVoiceIndicator, kIdMailIndicator, kIdCampaignIndicator,
                            kIdAcdIndicator};
  const int kind = static_cast<int>(std::find(std::begin(kKinds), std::end(kKinds), id) - std::begin(kKinds));
  // An id that is not in the array gives index 5, which is cut to 4, the ACD's group.
  // DrawIndicator's default case makes the same choice.
  return std::min(kind, 4) * 5 + static_cast<int>(image);
}

// One indicator's picture: its kind's shape in the colour of its image.
void DrawIndicator(HDC dc, RECT r, int id, IndicatorImage image) {
  const COLORREF c = IndicatorColour(image);
  const COLORREF edge = RGB(40, 40, 40);
  // Leaves a one-pixel margin, so that the shapes do not touch the control's border; the
  // coordinates below are relative to the smaller box.
  InflateRect(&r, -1, -1);
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  WithPenAndBrush(dc, edge, c, [&] {
    switch (id) {
      case kIdMailIndicator: {  // an envelope
        Rectangle(dc, r.left, r.top, r.right, r.bottom);
        MoveToEx(dc, r.left, r.top, nullptr);
        LineTo(dc, cx, cy);
        // GDI's rectangles leave out their right and bottom edges, so the last drawn column is
        // r.right - 1 and the flap has to end there.
        LineTo(dc, r.right - 1, r.top);
        break;
      }
      case kIdFaxIndicator: {  // a sheet in a machine
        Rectangle(dc, r.left, cy - 1, r.right, r.bottom);
        Rectangle(dc, r.left + 3, r.top, r.right - 3, cy + 1);
        break;
      }
      case kIdVoiceIndicator: {  // a cassette
        Rectangle(dc, r.left, r.top, r.right, r.bottom);
        Ellipse(dc, r.left + 2, cy - 2, r.left + 6, cy + 2);
        Ellipse(dc, r.right - 6, cy - 2, r.right - 2, cy + 2);
        break;
      }
      case kIdCampaignIndicator: {  // a list
        Rectangle(dc, r.left + 1, r.top, r.right - 1, r.bottom);
        // One line every three pixels, stopping short of the bottom edge. In a 16-pixel control
        // the box runs from 1 to 15, which gives lines at 4, 7 and 10.
        for (int y = r.top + 3; y < r.bottom - 2; y += 3) {
          MoveToEx(dc, r.left + 3, y, nullptr);
          LineTo(dc, r.right - 3, y);
        }
        break;
      }
      default: {  // the ACD: a handset
        RoundRect(dc, r.left, r.top, r.right, r.bottom, 6, 6);
        Rectangle(dc, r.left + 4, cy - 1, r.right - 4, r.bottom);
        break;
      }
    }
  });
  // The stroke is drawn after the shape has been finished, with a pen of its own, so it lies on
  // top of the picture.
  if (image == IndicatorImage::kDisabled) {  // crossed out
    const win32::ScopedGdiObject p(CreatePen(PS_SOLID, 1, RGB(160, 0, 0)));
    const win32::ScopedSelectObject with_pen(dc, p.get());
    MoveToEx(dc, r.left, r.top, nullptr);
    LineTo(dc, r.right, r.bottom);
  }
}

// The direction of the active call: an arrow into (incoming) or out of (outgoing) the box.
void DrawDirection(HDC dc, RECT r, int direction) {
  // Zero stands for no active call, as OnDrawItem passes it, and leaves the cleared background.
  // The value 1 draws the incoming arrow and any other value the outgoing one.
  if (direction == 0) return;
  const int cy = (r.top + r.bottom) / 2, h = (r.bottom - r.top) / 2;
  // Seven corners of an arrow pointing left: the shaft's right end, then the head, whose length is
  // half the box's height, and back along the lower side of the shaft.
  POINT in[] = {{r.right - 2, cy - 1}, {r.left + h + 1, cy - 1}, {r.left + h + 1, r.top + 1},
                {r.left + 1, cy},      {r.left + h + 1, r.bottom - 1}, {r.left + h + 1, cy + 1},
                {r.right - 2, cy + 1}};
  POINT out[std::size(in)];
  // Reflects each x about the middle of the box. With left 0 and right 16, the tip at x = 1 moves
  // to 14 and the shaft's end at 14 moves to 1; the y values stay.
  for (std::size_t i = 0; i < std::size(in); ++i)
    out[i] = {r.left + r.right - 1 - in[i].x, in[i].y};  // mirrored
  WithPenAndBrush(dc, RGB(40, 40, 40), direction == 1 ? RGB(0, 160, 0) : RGB(0, 90, 200),
                  [&] { Polygon(dc, direction == 1 ? in : out, static_cast<int>(std::size(in))); });
}

// The synchronisation animation: a dot running round a ring, one place per frame.
void DrawAnimation(HDC dc, RECT r, int frame, bool running) {
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  constexpr POINT kRing[kAnimationFrames] = {{0, -5}, {4, -4}, {5, 0}, {4, 4},
                                             {0, 5},  {-4, 4}, {-5, 0}, {-4, -4}};
  for (int i = 0; i < kAnimationFrames; ++i) {
    // The remainder keeps the place within the ring whatever the frame count has reached: frame 10
    // lights dot 2. While not running, no dot is lit and the ring is plain grey.
    const bool lit = running && i == frame % kAnimationFrames;
    const COLORREF c = lit ? RGB(0, 150, 0) : RGB(150, 150, 150);
    WithPenAndBrush(dc, c, c, [&] {
      const int x = cx + kRing[i].x, y = cy + kRing[i].y;
      // An ellipse's right and bottom bounds are exclusive, so the lit dot spans five pixels, from
      // x - 2 to x + 2, and the others span three.
      Ellipse(dc, x - (lit ? 2 : 1), y - (lit ? 2 : 1), x + (lit ? 3 : 2), y + (lit ? 3 : 2));
    });
  }
}

// The only column of a list as wide as the list's client area.
void FitColumnToList(HWND list) {
  // The client area leaves out a visible vertical scroll bar, so a column of this width needs no
  // horizontal scrolling. It has to be called again after a change of size.
  RECT r{};
  GetClientRect(list, &r);
  ListView_SetColumnWidth(list, 0, r.right - r.left);
}

// An icon of the program's resources at a size (null when the program lacks the panel's images).
HICON PanelIcon(int id, int size) {
  // Loaded without LR_SHARED, so the caller owns the icon and has to destroy it: Close does so for
  // the panel's icons and ~AgentPanelWindows for the message window's.
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
}

// A button of the panel's button kit: face, frame, image (state light, check mark) and text;
// a menu button gets its drop arrow. The images come from the kit's strip when there is one.
void DrawKitButton(const DRAWITEMSTRUCT& d, int id, bool active, HIMAGELIST kit) {
  // Paints from the back to the front: face, edge, image, arrow, text, focus frame. The rectangle
  // r shrinks on the way, so what is left of it after the image and the arrow is the room for the
  // text.
  HDC dc = d.hDC;
  RECT r = d.rcItem;
  const bool pressed = d.itemState & ODS_SELECTED;
  const bool disabled = d.itemState & ODS_DISABLED;
  FillBox(dc, r, GetSysColor(COLOR_BTNFACE));
  // Without BF_ADJUST the edge does not change r, hence the explicit inset that follows.
  DrawEdge(dc, &r, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  InflateRect(&r, -3, -2);
  // Moving the contents by one pixel, together with the sunken edge, makes the button look pushed
  // in. The image box and the text derive from r, so they move along.
  if (pressed) OffsetRect(&r, 1, 1);
  const int cy = (r.top + r.bottom) / 2;
  RECT image{r.left, cy - 5, r.left + 10, cy + 5};
  if (kit) {
    // Positions in the kit's strip: 0 to 2 are the light off, on and disabled, 3 to 5 the check
    // box empty, ticked and ticked but disabled, and 6 and 7 the tick enabled and disabled.
    int slot = disabled ? 2 : active ? 1 : 0;  // a state light
    if (id == kIdClassSend) {
      slot = disabled ? 7 : 6;
      image = {(r.left + r.right) / 2 - 6, cy - 6, (r.left + r.right) / 2 + 6, cy + 6};
    } else if (id == kIdMessages || id == kIdCampaigns) {
      // The empty box is tested first, so an unticked box looks the same whether it is enabled or
      // disabled; the grey text still tells the two apart.
      slot = !active ? 3 : disabled ? 5 : 4;
    }
    // Lights and boxes are 10 pixels inside their 12-pixel pictures; the tick fills its own.
    const int inset = id == kIdClassSend ? 0 : 1;
    // The strip's cells are 12 pixels wide and image is 10, so starting one pixel up and left
    // centres the cell on the box. The class button's image is already 12 by 12 and needs no
    // shift.
    ImageList_Draw(kit, slot, dc, image.left - inset, image.top - inset, ILD_TRANSPARENT);
  } else if (id == kIdClassSend) {
    image = {(r.left + r.right) / 2 - 6, cy - 6, (r.left + r.right) / 2 + 6, cy + 6};
    DrawCheck(dc, image, disabled ? GetSysColor(COLOR_GRAYTEXT) : RGB(0, 140, 0));
  } else if (id == kIdMessages || id == kIdCampaigns) {
    // A check box: ticked while on.
    WithPenAndBrush(dc, RGB(60, 60, 60), RGB(255, 255, 255),
                    [&] { Rectangle(dc, image.left, image.top, image.right, image.bottom); });
    if (active) DrawCheck(dc, image, disabled ? GetSysColor(COLOR_GRAYTEXT) : RGB(0, 0, 0));
  } else {
    // The state's light: green while the state is current.
    const COLORREF light = disabled ? RGB(200, 200, 200) : active ? RGB(0, 190, 0) : RGB(150, 150, 150);
    WithPenAndBrush(dc, RGB(60, 60, 60), light,
                    [&] { Ellipse(dc, image.left, image.top, image.right, image.bottom); });
  }
  if (id == kIdNotReady) {
    POINT arrow[] = {{r.right - 7, cy - 1}, {r.right - 1, cy - 1}, {r.right - 4, cy + 2}};
    const COLORREF c = disabled ? GetSysColor(COLOR_GRAYTEXT) : RGB(0, 0, 0);
    WithPenAndBrush(dc, c, c, [&] { Polygon(dc, arrow, 3); });
    // Keeps the text clear of the arrow, which takes the rightmost seven pixels.
    r.right -= 8;
  }
  if (id != kIdClassSend) {
    // The class button shows its tick and nothing else; the other buttons put their caption three
    // pixels to the right of the image.
    r.left = image.right + 3;
    const std::u16string text = WindowText(d.hwndItem);
    // The button's own font (the dialog's), not the device context's default.
    const HGDIOBJ font = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(d.hwndItem, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    DrawTextW(dc, reinterpret_cast<LPCWSTR>(text.c_str()), static_cast<int>(text.size()), &r,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    // The device context belongs to whoever sent the draw message, so the font it came with is put
    // back.
    if (font) SelectObject(dc, font);
  }
  if (d.itemState & ODS_FOCUS) {
    RECT f = d.rcItem;
    InflateRect(&f, -3, -3);
    DrawFocusRect(dc, &f);
  }
}

}  // namespace

QueueAgentWindow::QueueAgentWindow(CQueueAgentDlg& panel) : panel_(panel) {}

// After a Close there is no window, and closing again would save a layout read from a null handle.
QueueAgentWindow::~QueueAgentWindow() {
  if (!window_) return;
  Close();
}

// Saves what can be read from the live window, then takes it down. Settings and layout come first
// because they need the window and its list. The images, font and icons go last because the
// controls refer to them until they are destroyed. The campaign list's own image list is absent
// here, as the list view frees it.
void QueueAgentWindow::Close() {
  // The window's place and the list's column widths go to the panel's settings record.
  WINDOWPLACEMENT place{};
  place.length = sizeof place;
  // Stays empty when the placement cannot be read. The normal position is used, so a minimised
  // panel stores the place it would be restored to.
  std::optional<std::pair<int, int>> position;
  if (GetWindowPlacement(window_, &place))
    position = std::pair{static_cast<int>(place.rcNormalPosition.left),
                         static_cast<int>(place.rcNormalPosition.top)};
  std::vector<int> widths;
  const HWND list = GetDlgItem(window_, kIdCampaignList);
  for (int c = 0; c < 4; ++c) widths.push_back(ListView_GetColumnWidth(list, c));
  panel_.SetWindowLayout(position, std::move(widths));
  if (layout_) layout_->SavePlacement();
  layout_.reset();
  tab_.Detach();
  // From here on Proc finds no object for the handle, so the messages sent during destruction get
  // the default handling instead of reaching a half-closed panel.
  tls_panel_windows.erase(window_);
  // The member is already null when DestroyWindow runs, so Sync and Repaint return at once if
  // something calls them meanwhile.
  DestroyWindow(std::exchange(window_, nullptr));
  if (page_images_) ImageList_Destroy(std::exchange(page_images_, nullptr));
  if (indicator_images_) ImageList_Destroy(std::exchange(indicator_images_, nullptr));
  if (kit_images_) ImageList_Destroy(std::exchange(kit_images_, nullptr));
  if (direction_images_) ImageList_Destroy(std::exchange(direction_images_, nullptr));
  font_.reset();
  for (HICON& icon : icons_)
    if (icon) DestroyIcon(std::exchange(icon, nullptr));
}

// Dialog procedure of the panel. Messages that arrive before WM_INITDIALOG or after Close have no
// entry in the map and go to the default handling. TRUE means handled, FALSE leaves the message to
// the dialog manager.
INT_PTR CALLBACK QueueAgentWindow::Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_INITDIALOG) {
    auto* self = reinterpret_cast<QueueAgentWindow*>(l);
    // Sets window_ while CreateDialogParamW is still running; Create tests this member and not the
    // function's result.
    self->window_ = h;
    tls_panel_windows[h] = self;
    return FALSE;  // the focus stays where the owner puts it
  }
  auto it = tls_panel_windows.find(h);
  if (it == tls_panel_windows.end()) return FALSE;
  QueueAgentWindow& self = *it->second;
  switch (m) {
    case WM_SYSCOMMAND:
      if (w == kPanelAboutCommand) {
        self.ShowAbout();
        return TRUE;
      }
      // The system keeps own bits in the low four, so they are masked off before the comparison.
      // TRUE swallows the command, which also covers Alt+F4; the greyed menu entry alone would not
      // show that rule here.
      return (w & 0xFFF0) == SC_CLOSE;  // the panel is not closed from its system menu
    case WM_TIMER:
      // Both timers reach the panel under their own ids. Repaint follows because the indicators
      // and the animation can change with a tick, while the costlier Sync is left out.
      if (w == static_cast<WPARAM>(kTimerSecond) || w == static_cast<WPARAM>(kTimerAnimation)) {
        self.panel_.OnTimer(static_cast<int>(w));  // each does nothing while not due
        self.Repaint();
        return TRUE;
      }
      return FALSE;
    case WM_KEYDOWN:
      if (w != VK_ESCAPE) return FALSE;
      self.OnCancel();
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(w) == IDCANCEL) {
        self.OnCancel();
        return TRUE;
      }
      if (LOWORD(w) == kIdClassList && HIWORD(w) == CBN_SELCHANGE) {
        // For a control's notification lParam is the control's handle. CB_GETCURSEL gives -1 when
        // nothing is chosen, and then the panel's class is left as it is.
        const int chosen = static_cast<int>(SendMessageW(reinterpret_cast<HWND>(l), CB_GETCURSEL, 0, 0));
        if (chosen >= 0) self.panel_.SelectCallClass(chosen);
        self.Sync();
        return TRUE;
      }
      // An owner-drawn button reports a second quick click as a double click: the kit's
      // buttons act on it as on a click.
      if (HIWORD(w) == BN_CLICKED || HIWORD(w) == BN_DOUBLECLICKED) {
        self.OnCommand(LOWORD(w));
        return TRUE;
      }
      return FALSE;
    case WM_SIZE:
      // Sizes also change while the dialog is being created, before Create has made the layout;
      // those messages are left to the default handling.
      if (!self.layout_) return FALSE;
      self.layout_->Update();
      self.PlaceStatusBar();
      return TRUE;
    case WM_GETMINMAXINFO:
      if (!self.layout_) return FALSE;
      // Keeps the user from dragging the window smaller than the layout's controls need. Create
      // applies the same minimum to the starting size.
      reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = POINT{self.layout_->MinTrackSize().cx,
                                                                self.layout_->MinTrackSize().cy};
      return TRUE;
    case WM_DRAWITEM:
      self.OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(l));
      return TRUE;
    case WM_NOTIFY: {
      const NMHDR& n = *reinterpret_cast<const NMHDR*>(l);
      if (n.code == TTN_GETDISPINFOW) {
        // The cast drops const because the handler answers by writing into the notification's
        // structure.
        self.OnTooltip(const_cast<NMTTDISPINFOW&>(reinterpret_cast<const NMTTDISPINFOW&>(n)));
        return TRUE;
      }
      // The tab sends this when the user picks a page and not when TCM_SETCURSEL is used, which is
      // why Sync calls ShowPage itself.
      if (n.idFrom == static_cast<UINT_PTR>(kIdPageTab) && n.code == TCN_SELCHANGE) {
        const int page = static_cast<int>(SendMessageW(n.hwndFrom, TCM_GETCURSEL, 0, 0));
        if (page >= 0) self.panel_.SetPage(page);
        self.ShowPage();
        return TRUE;
      }
      return FALSE;
    }
    default: return FALSE;
  }
}

// With the constants above, the version line reads "Version 1.00.0 (WIN-NT) Release Build 1": the
// middle number is padded to two digits.
void QueueAgentWindow::ShowAbout() {
  char version[96];
  std::snprintf(version, sizeof version, "Version %lu.%02lu.%lu (WIN-%s) Release Build %i", kPanelVersion[0],
                kPanelVersion[1], kPanelVersion[2], "NT", kPanelReleaseBuild);
  client::CAboutDlg about(CWnd::FromHandle(window_));
  about.m_strTitle = AgentWide(AgentText(kTextTitle)).c_str();
  about.m_strVersion = AgentWide(version).c_str();
  about.m_strLegal = AgentWide(AgentText(kTextNotice)).c_str();
  // The edition code is the first seven characters of the installation's product flavour.
  about.m_nMode = client::EditionModeOf(tpx::product_flavor().substr(0, 7));
  about.DoModal();
}

// The panel decides: when its OnCancel returns false the window stays open and nothing is saved.
void QueueAgentWindow::OnCancel() {
  if (!panel_.OnCancel()) return;
  Close();
}

// Runs the box modally, so the object can live on the caller's stack while Proc uses its address.
// The result is IDYES or IDNO, or -1 when the dialog cannot be created.
INT_PTR CConfirmCloseDlg::DoModal() {
  return DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_AGENT_CONFIRM_CLOSE), owner_, &Proc,
                         reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CConfirmCloseDlg::Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_INITDIALOG) {
    auto* self = reinterpret_cast<CConfirmCloseDlg*>(l);
    // Later messages get the object back from here. It is null until WM_INITDIALOG has run, hence
    // the test before the check box is read.
    SetWindowLongPtrW(h, DWLP_USER, l);
    KeepAboveOwner(h, self->owner_);
    CheckDlgButton(h, IDC_AGENT_NEVER_SHOW, self->m_bNeverShow ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
  }
  if (m != WM_COMMAND) return FALSE;
  const int id = LOWORD(w);
  if (id != IDYES && id != IDNO && id != IDCANCEL) return FALSE;
  auto* self = reinterpret_cast<CConfirmCloseDlg*>(GetWindowLongPtrW(h, DWLP_USER));
  // Read before EndDialog and for all three answers, so ticking the box counts even when the agent
  // then answers No or cancels.
  if (self) self->m_bNeverShow = IsDlgButtonChecked(h, IDC_AGENT_NEVER_SHOW) == BST_CHECKED;
  // Cancelling counts as No, so the caller has two answers to tell apart.
  EndDialog(h, id == IDYES ? IDYES : IDNO);
  return TRUE;
}

// A box that could not be shown must not close the panel or switch later questions off: on -1 both
// parts of the answer are false. Without a panel window the box has no owner.
ConfirmCloseAnswer AgentPanelWindows::ConfirmClose() {
  CConfirmCloseDlg dlg(figures_ ? figures_->Handle() : nullptr);
  const INT_PTR result = dlg.DoModal();
  return {result == IDYES, result != -1 && dlg.m_bNeverShow};
}

// Acts on a button. The campaign list's selection is handed over first because the commands and
// the enabled states of the menu entries may depend on it. A button with a menu shows that menu
// and passes on the chosen entry's id; the others pass on their own id.
void QueueAgentWindow::OnCommand(int id) {
  // The list's selection is the panel's selected item.
  const HWND list = GetDlgItem(window_, kIdCampaignList);
  const int row = static_cast<int>(
      SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  // Sync fills the list in the order of the panel's items, so the row number is the item's index.
  // No selection gives -1, which becomes an empty option.
  panel_.SelectCampaignItem(row >= 0 ? std::optional<std::size_t>(row) : std::nullopt);
  const std::vector<MenuEntry>* entries = id == kIdNotReady  ? &panel_.NotReadyMenu()
                                          : id == kIdFinished ? &panel_.FinishedMenu()
                                          : id == kIdFailed   ? &panel_.FailedMenu()
                                                              : nullptr;
  if (!entries) {
    panel_.OnCommand(id);
    // A command can lead to Close, which clears window_; the controls are then gone and must not
    // be updated.
    if (window_) Sync();
    return;
  }
  // A menu button drops its menu under itself; only a chosen entry acts.
  HMENU menu = CreatePopupMenu();
  // An entry with id 0 is a separator. Entries of the not-ready menu are enabled without asking,
  // while those of the other two menus are greyed when the panel does not allow their command.
  for (const MenuEntry& e : *entries) {
    if (e.id == 0)
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    else
      AppendMenuW(menu,
                  MF_STRING | (panel_.MenuChecked(e.id) ? MF_CHECKED : MF_UNCHECKED) |
                      (panel_.CommandEnabled(e.id) || id == kIdNotReady ? MF_ENABLED : MF_GRAYED),
                  static_cast<UINT_PTR>(e.id),
                  reinterpret_cast<LPCWSTR>(AgentWide(e.text).c_str()));
  }
  RECT r{};
  GetWindowRect(GetDlgItem(window_, id), &r);
  // With TPM_RETURNCMD the chosen id is returned and no WM_COMMAND is sent, so a choice does not
  // run twice. Leaving the menu without a choice returns 0 and does nothing. The menu's corner is
  // the button's lower left corner.
  const UINT chosen = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, r.left, r.bottom, 0,
                     window_, nullptr));
  DestroyMenu(menu);
  if (chosen) panel_.OnCommand(static_cast<int>(chosen));
  if (window_) Sync();
}

// Builds the window and returns false when it exists already or the dialog cannot be made. The
// order matters: the tabs come before the layout that measures them, the size before the position
// that is clamped with it, and Sync last, when the controls, images and captions it uses are in
// place.
bool QueueAgentWindow::Create(int x, int y) {
  if (window_) return false;
  InitCommonControls();  // the tab, list, progress and status bar classes
  CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_AGENT_PANEL), nullptr, &QueueAgentWindow::Proc,
                     reinterpret_cast<LPARAM>(this));
  if (!window_) return false;
  // The pages from their names (the tab's strip is part of what the layout measures).
  const HWND page_tab = GetDlgItem(window_, kIdPageTab);
  const std::u16string pages = AgentWide(AgentText(kTextPages));
  std::size_t from = 0;
  // Cuts the names at the bars. The last name ends at the string's end, which puts from one past
  // it and stops the loop. The page number also serves as the image index; the images themselves
  // are attached further down.
  for (int i = 0; from <= pages.size(); ++i) {
    std::size_t at = pages.find(u'|', from);
    if (at == std::u16string::npos) at = pages.size();
    std::u16string name = pages.substr(from, at - from);
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_IMAGE;
    item.pszText = const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(name.c_str()));
    item.iImage = i;
    SendMessageW(page_tab, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    from = at + 1;
  }
  // The layout over the template's controls; the window starts no smaller than they need.
  layout_ = std::make_unique<QueueAgentLayout>(window_);
  RECT made{};
  GetWindowRect(window_, &made);
  const SIZE least = layout_->MinTrackSize();
  // Each side grows on its own and none shrinks: a window made 300 by 200 with a minimum of 320 by
  // 180 becomes 320 by 200.
  if (made.right - made.left < least.cx || made.bottom - made.top < least.cy)
    SetWindowPos(window_, nullptr, 0, 0, std::max<int>(made.right - made.left, least.cx),
                 std::max<int>(made.bottom - made.top, least.cy),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const AgentPanelSettings& settings = panel_.Settings();
  // The stored place, pushed back into the work area; else the caller's.
  RECT frame{};
  GetWindowRect(window_, &frame);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  // A stored position replaces the caller's x and y. SPI_GETWORKAREA describes the primary
  // monitor, so a place outside it is pulled back there: with a work area ending at 1920 and a
  // width of 300, a stored x of 1800 becomes 1620.
  if (settings.position) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    x = settings.position->first;
    y = settings.position->second;
    if (x < work.left) x = work.left;
    else if (x + width > work.right) x = work.right - width;
    if (y < work.top) y = work.top;
    else if (y + height > work.bottom) y = work.bottom - height;
  }
  // SWP_NOZORDER would make the call ignore HWND_TOPMOST, so the flag is set just when the panel
  // is not to be top-most.
  SetWindowPos(window_, settings.always_on_top ? HWND_TOPMOST : nullptr, x, y, 0, 0,
               SWP_NOSIZE | SWP_NOACTIVATE | (settings.always_on_top ? 0 : SWP_NOZORDER));
  icons_[0] = PanelIcon(IDI_AGENT_PANEL, 32);
  icons_[1] = PanelIcon(IDI_AGENT_PANEL, 16);
  // WM_SETICON does not hand over ownership; Close destroys both icons after the window.
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons_[0]));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons_[1]));
  // FALSE returns this window's own copy of the system menu, so the changes do not affect other
  // windows.
  HMENU system = GetSystemMenu(window_, FALSE);
  AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(system, MF_STRING, kPanelAboutCommand,
              reinterpret_cast<LPCWSTR>(AgentWide(AgentText(kTextAbout)).c_str()));
  EnableMenuItem(system, static_cast<UINT>(SC_CLOSE), MF_BYCOMMAND | MF_GRAYED);
  // Proc recognises the timers by these ids. No KillTimer is needed, as the system removes a
  // window's timers together with the window.
  SetTimer(window_, kTimerSecond, 1000, nullptr);
  SetTimer(window_, kTimerAnimation, 200, nullptr);
  // Must be read before the first Sync, which may replace the caption by off_text_. The template's
  // caption is then the text shown for "on" on both check-box buttons.
  on_text_ = WindowText(GetDlgItem(window_, kIdMessages));
  off_text_ = AgentWide(AgentText(kTextOff));

  // Every control in the system's menu font.
  font_.reset(CreateMenuFont());
  for (HWND c = GetWindow(window_, GW_CHILD); c && font_; c = GetWindow(c, GW_HWNDNEXT))
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);

  // The tab taken over.
  const HWND tab = GetDlgItem(window_, kIdPageTab);
  // The page and item images from the module's bitmap strips; the list keeps its own.
  direction_images_ = ImageList_LoadBitmap(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_AGENT_DIRECTION),
                                           16, 0, CLR_DEFAULT);
  kit_images_ = ImageList_LoadBitmap(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_AGENT_BUTTON_KIT), 12, 0,
                                     CLR_DEFAULT);
  indicator_images_ = ImageList_LoadBitmap(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_AGENT_INDICATORS),
                                           16, 0, CLR_DEFAULT);
  page_images_ = ImageList_LoadBitmap(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_AGENT_PAGE_TABS),
                                      16, 0, CLR_DEFAULT);
  // A tab control does not free its image list, so page_images_ stays with this object and Close
  // destroys it.
  SendMessageW(tab, TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(page_images_));
  ListView_SetImageList(GetDlgItem(window_, kIdCampaignList),
                        ImageList_LoadBitmap(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_AGENT_CAMPAIGN_ITEMS),
                                             16, 0, CLR_DEFAULT),
                        LVSIL_SMALL);
  tab_.Attach(tab);
  // The page tab lies behind the pages' controls.
  SetWindowPos(tab, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  // The campaign list's columns, first sized to their headers, then to the stored widths.
  const HWND list = GetDlgItem(window_, kIdCampaignList);
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
  for (int i = 0; i < 4; ++i) {
    const std::u16string name = AgentWide(AgentTextPiece(kTextColumns, i, '|'));
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    c.fmt = i == 0 ? LVCFMT_RIGHT : 0;
    c.pszText = const_cast<LPWSTR>(name.c_str());
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
  }
  for (int i = 0; i < 4; ++i) ListView_SetColumnWidth(list, i, LVSCW_AUTOSIZE_USEHEADER);
  // Stored widths replace the header widths from the left. With two stored widths the last two
  // columns keep their header size, and a fifth stored width would be ignored.
  for (std::size_t i = 0; i < settings.column_widths.size() && i < 4; ++i)
    ListView_SetColumnWidth(list, static_cast<int>(i), settings.column_widths[i]);
  // The priority is shown as 0 to 100; Sync raises a negative value to 0 before it sets the bar.
  SendDlgItemMessageW(window_, kIdPriorityBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));

  // The status bar: the notice, and the animation's pane at the right.
  const HWND status = GetDlgItem(window_, IDC_AGENT_STATUS_BAR);
  // The status bar is placed and divided before texts are put into its parts.
  PlaceStatusBar();
  // The controls follow the window's size from now on; a stored placement comes back.
  layout_->LoadPlacement();
  layout_->Update();
  const std::u16string notice = AgentWide(AgentText(kTextNotice));
  SendMessageW(status, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(notice.c_str()));

  // Tooltips: the panel gives the texts of the indicators, the direction and the class button;
  // the animation's pane has its tip in the status bar.
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0,
                             0, 0, 0, window_, nullptr, nullptr, nullptr);
  if (tooltip_) {
    // A maximum width makes the tooltip break longer texts into several lines.
    SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 150);
    for (int id : kTooltipControls) {
      TOOLINFOW tool{};
      tool.cbSize = sizeof tool;
      // TTF_IDISHWND says that uId is a control's handle, and TTF_SUBCLASS lets the tooltip watch
      // that control's mouse messages itself. The callback text makes it ask the panel each time,
      // so a tip shows the current state.
      tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
      tool.hwnd = window_;
      tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(window_, id));
      tool.lpszText = LPSTR_TEXTCALLBACKW;
      SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
  }
  // Shown without being activated, so opening the panel does not take the focus from the window
  // the agent is working in.
  ShowWindow(window_, SW_SHOWNA);
  Sync();
  return true;
}

void QueueAgentWindow::OnTooltip(NMTTDISPINFOW& info) {
  // The tools were added with TTF_IDISHWND, so idFrom carries the control's window handle and not
  // its id.
  const int id = GetDlgCtrlID(reinterpret_cast<HWND>(info.hdr.idFrom));
  // Kept in a member because the tooltip reads the pointer after this method has returned; a local
  // string would be gone by then.
  tip_ = AgentWide(panel_.TooltipText(id));
  info.lpszText = const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(tip_.c_str()));
}

// Paints the owner-drawn parts: the animation's pane, the static pictures and the buttons. The
// background is filled here, since the callers invalidate without erasing.
void QueueAgentWindow::OnDrawItem(const DRAWITEMSTRUCT& d) {
  const int id = static_cast<int>(d.CtlID);
  if (id == IDC_AGENT_STATUS_BAR) {
    FillBox(d.hDC, d.rcItem, GetSysColor(COLOR_BTNFACE));
    // For a status bar part itemData is the value last given with SB_SETTEXTW, which Repaint sets
    // to the animation's frame.
    DrawAnimation(d.hDC, d.rcItem, static_cast<int>(d.itemData), panel_.Synchronising());
    return;
  }
  if (d.CtlType == ODT_STATIC) {
    FillBox(d.hDC, d.rcItem, GetSysColor(COLOR_BTNFACE));
    // The direction counts only while a call exists, so a finished call leaves no arrow behind.
    const int direction = panel_.Call().exists ? panel_.Call().direction : 0;
    if (id == kIdDirectionIcon && direction_images_) {
      // The strip holds the incoming arrow at 0 and the outgoing one at 1. Other values draw
      // nothing, where DrawDirection would treat them as outgoing.
      if (direction == 1 || direction == 2)
        ImageList_Draw(direction_images_, direction - 1, d.hDC, (d.rcItem.left + d.rcItem.right - 16) / 2,
                       (d.rcItem.top + d.rcItem.bottom - 16) / 2, ILD_TRANSPARENT);
    } else if (id == kIdDirectionIcon)
      DrawDirection(d.hDC, d.rcItem, direction);
    else if (indicator_images_)  // the strip's image, centred
      ImageList_Draw(indicator_images_, IndicatorSlot(id, panel_.Indicator(id)), d.hDC,
                     (d.rcItem.left + d.rcItem.right - 16) / 2, (d.rcItem.top + d.rcItem.bottom - 16) / 2,
                     ILD_TRANSPARENT);
    else  // a program without the panel's bitmaps
      DrawIndicator(d.hDC, d.rcItem, id, panel_.Indicator(id));
    return;
  }
  DrawKitButton(d, id, ButtonActive(id), kit_images_);
}

// Tells whether a button's light or tick is on. Not Ready covers the break state and all states
// from kAgentStateUserDefFirst up, so a reason picked from its menu lights it too. Buttons without
// a state of their own are never active.
bool QueueAgentWindow::ButtonActive(int id) const {
  const int state = panel_.State();
  switch (id) {
    case kIdReady: return state == kAgentStateReady;
    case kIdNotReady: return state == kAgentStateBreak || state >= kAgentStateUserDefFirst;
    case kIdWrapUp: return state == kAgentStateWorkNotReady;
    case kIdMessages: return panel_.MessagesOn();
    case kIdCampaigns: return panel_.CampaignsOn();
    default: return false;
  }
}

// Shows the current page's controls and hides the others'. The controls are children of the dialog
// and not of the tab, so the tab does not do this by itself. A page number other than 0, 1 or 2
// hides all three sets.
void QueueAgentWindow::ShowPage() {
  const int page = panel_.Page();
  const auto show = [&](const auto& ids, bool on) {
    for (int id : ids) {
      // The priority bar needs more than its page being open: the panel's texts also say whether
      // it has something to show.
      const bool visible = on && (id != kIdPriorityBar || panel_.Texts().priority_bar_visible);
      ShowWindow(GetDlgItem(window_, id), visible ? SW_SHOWNA : SW_HIDE);
    }
  };
  show(kPageGeneral, page == 0);
  show(kPageCall, page == 1);
  show(kPageCampaign, page == 2);
  if (page == 2)
    SetWindowPos(GetDlgItem(window_, kIdCampaignList), HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void QueueAgentWindow::PlaceStatusBar() {
  const HWND status = GetDlgItem(window_, IDC_AGENT_STATUS_BAR);
  // A status bar works out its own size and place from its parent when it gets WM_SIZE, so the
  // parameters can be zero.
  SendMessageW(status, WM_SIZE, 0, 0);
  RECT client{};
  GetClientRect(window_, &client);
  // Right edges of the two parts. With a client width of 300 the notice ends at 280 and -1
  // stretches the animation's part to the border.
  int edges[] = {client.right - kSyncPaneWidth - 4, -1};
  SendMessageW(status, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(edges));
}

void QueueAgentWindow::Repaint() {
  if (!window_) return;
  // No erasing, because OnDrawItem fills the whole rectangle; erasing first would make the
  // indicators flicker on each timer tick.
  for (int id : kIndicators) InvalidateRect(GetDlgItem(window_, id), nullptr, FALSE);
  const HWND status = GetDlgItem(window_, IDC_AGENT_STATUS_BAR);
  // The part number and the drawing flag share wParam. The frame travels in lParam and comes back
  // to OnDrawItem as itemData; when nothing is being synchronised it is held at 0.
  SendMessageW(status, SB_SETTEXTW, 1 | SBT_OWNERDRAW,
               static_cast<LPARAM>(panel_.Synchronising() ? panel_.AnimationFrame() : 0));
  const std::u16string tip = AgentWide(panel_.TooltipText(kIdSyncPane));
  SendMessageW(status, SB_SETTIPTEXTW, 1, reinterpret_cast<LPARAM>(tip.c_str()));
}

// Brings all controls in line with the panel and can be called at any time, also after Close, when
// it does nothing. The messages it sends to set the class and the page raise no selection
// notifications, so it does not come back to itself through Proc.
void QueueAgentWindow::Sync() {
  if (!window_) return;
  const AgentPanelTexts& t = panel_.Texts();
  std::string state = AgentStateName(panel_.State());
  const std::pair<int, std::string> texts[] = {
      {kIdStateText, state},     {1010, t.groups},   {1048, t.unassigned_calls},
      {1067, t.unassigned_messages}, {1049, t.average_wait}, {1077, t.caller_label},
      {1065, t.caller},          {1055, t.group},    {1056, t.waiting_time},
      {1057, t.priority},        {1105, t.client}};
  for (const auto& [id, text] : texts) {
    const std::u16string wide = AgentWide(text);
    // Setting a text repaints the control, so unchanged texts are left alone to avoid flicker.
    if (WindowText(GetDlgItem(window_, id)) != wide)
      SetWindowTextW(GetDlgItem(window_, id), reinterpret_cast<LPCWSTR>(wide.c_str()));
  }
  SendDlgItemMessageW(window_, kIdPriorityBar, PBM_SETPOS, static_cast<WPARAM>(std::max(t.priority_bar, 0)), 0);
  for (int id : kStateButtons) {
    EnableWindow(GetDlgItem(window_, id), panel_.CommandEnabled(id));
    InvalidateRect(GetDlgItem(window_, id), nullptr, FALSE);
  }
  for (int id : {kIdMessages, kIdCampaigns}) {
    const HWND b = GetDlgItem(window_, id);
    EnableWindow(b, panel_.CommandEnabled(id));
    // Without an "off" text the button keeps its "on" caption, and the tick alone shows the state.
    const std::u16string& text = ButtonActive(id) || off_text_.empty() ? on_text_ : off_text_;
    if (WindowText(b) != text) SetWindowTextW(b, reinterpret_cast<LPCWSTR>(text.c_str()));
    InvalidateRect(b, nullptr, FALSE);
  }
  // The class list follows the panel's classes and choice.
  const HWND classes = GetDlgItem(window_, kIdClassList);
  const std::vector<std::string>& names = panel_.CallClasses();
  // Rebuilding would disturb a list the agent has open, so the entries are replaced just when
  // their number or one of the names differs.
  bool same = SendMessageW(classes, CB_GETCOUNT, 0, 0) == static_cast<LRESULT>(names.size());
  for (std::size_t i = 0; same && i < names.size(); ++i) {
    char16_t text[256] = {};
    SendMessageW(classes, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    same = AgentWide(names[i]) == text;
  }
  if (!same) {
    SendMessageW(classes, CB_RESETCONTENT, 0, 0);
    for (const std::string& n : names) {
      const std::u16string wide = AgentWide(n);
      SendMessageW(classes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    }
  }
  // Set after a possible rebuild, since CB_RESETCONTENT also clears the selection. An index of -1
  // leaves nothing chosen.
  SendMessageW(classes, CB_SETCURSEL, static_cast<WPARAM>(panel_.CallClass()), 0);
  EnableWindow(classes, panel_.CommandEnabled(kIdClassList));
  EnableWindow(GetDlgItem(window_, kIdClassSend), panel_.CommandEnabled(kIdClassSend));
  InvalidateRect(GetDlgItem(window_, kIdDirectionIcon), nullptr, FALSE);

  // The item list follows the panel's items; the selected row stays when it still exists.
  const HWND list = GetDlgItem(window_, kIdCampaignList);
  // Read before the rows are deleted, because the selection goes with them.
  const int selected = static_cast<int>(
      SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  const std::vector<CampaignItem>& items = panel_.Items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::u16string cells[] = {AgentWide(std::to_string(items[i].attempts)),
                                    AgentWide(items[i].display), AgentWide(items[i].schedule),
                                    AgentWide(items[i].comment)};
    // The first cell is inserted together with the row and its image; the remaining three cells
    // can be set only once the row exists.
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = static_cast<int>(i);
    item.iImage = items[i].power ? 1 : 0;
    item.pszText = const_cast<LPWSTR>(cells[0].c_str());
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    for (int c = 1; c < 4; ++c) {
      item.iSubItem = c;
      item.pszText = const_cast<LPWSTR>(cells[c].c_str());
      SendMessageW(list, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
    }
  }
  // The selection is kept by row number. With row 2 selected and three items left it is set again;
  // with two items left it is dropped, and the panel is told so below.
  if (selected >= 0 && static_cast<std::size_t>(selected) < items.size()) {
    LVITEMW state{};
    state.stateMask = state.state = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(selected),
                 reinterpret_cast<LPARAM>(&state));
  }
  panel_.SelectCampaignItem(selected >= 0 && static_cast<std::size_t>(selected) < items.size()
                                ? std::optional<std::size_t>(selected)
                                : std::nullopt);
  for (int id : kCampaignButtons) {
    // Finished and Error act through their menus: enabled as their entries are.
    const int rule = id == kIdFinished || id == kIdFailed ? kIdReschedule : id;
    EnableWindow(GetDlgItem(window_, id), panel_.CommandEnabled(rule));
  }
  // The page the panel shows; a program's choice reaches the page switch as a click does.
  const HWND tab = GetDlgItem(window_, kIdPageTab);
  if (SendMessageW(tab, TCM_GETCURSEL, 0, 0) != panel_.Page())
    SendMessageW(tab, TCM_SETCURSEL, static_cast<WPARAM>(panel_.Page()), 0);
  ShowPage();
  Repaint();
  // AlwaysOnTop as the settings now say.
  const bool top_most = GetWindowLongW(window_, GWL_EXSTYLE) & static_cast<LONG>(WS_EX_TOPMOST);
  if (top_most != panel_.Settings().always_on_top)
    SetWindowPos(window_, panel_.Settings().always_on_top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0,
                 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  const std::u16string title = AgentWide(panel_.Title());
  if (WindowText(window_) != title)
    SetWindowTextW(window_, reinterpret_cast<LPCWSTR>(title.c_str()));
}

// ---------------------------------------------------------------------------------------------
// The panel's view.

namespace {

// Shared by SetTimer, KillTimer and the check in DialogProc, and passed on to the panel's OnTimer
// as its timer id.
constexpr UINT_PTR kWrapUpTimer = 4711;

// Creates one of the panel's modeless windows from its dialog template in the thread's language,
// at (x, y) and hidden; its procedure finds `view` under DWLP_USER.
HWND PanelDialog(int id, AgentPanelWindows* view, DLGPROC proc, int x, int y) {
  InitCommonControls();  // the progress bar, up-down and list classes
  const HWND h = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(id), nullptr, proc,
                                    reinterpret_cast<LPARAM>(view));
  if (h) SetWindowPos(h, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return h;
}

void SetItemText(HWND dialog, int id, const std::string& text) {
  const std::u16string wide = AgentWide(text);
  SetWindowTextW(GetDlgItem(dialog, id), reinterpret_cast<LPCWSTR>(wide.c_str()));
}

}  // namespace

AgentPanelWindows::AgentPanelWindows() = default;

// The attached date control and the layouts go first, as they refer to windows that are destroyed
// after them. SavePlacement needs the window to be there.
AgentPanelWindows::~AgentPanelWindows() {
  reschedule_date_.reset();
  for (auto* layout : {&wrap_up_layout_, &message_layout_, &customize_layout_}) {
    if (*layout) (*layout)->SavePlacement();
    layout->reset();
  }
  for (HWND h : {message_, wrap_up_, reschedule_, customize_})
    if (h) DestroyWindow(h);
  for (HICON icon : message_icons_)
    if (icon) DestroyIcon(icon);
}

// True means Yes, which just the question box can give; an error or warning with its OK button
// returns false. The box belongs to the panel's window when there is one.
bool AgentPanelWindows::MessageBox(int id, const std::string& text, AgentMessageIcon icon) {
  const UINT type = icon == AgentMessageIcon::kQuestion ? MB_YESNO | MB_ICONQUESTION
                    : icon == AgentMessageIcon::kError  ? MB_OK | MB_ICONERROR
                                                        : MB_OK | MB_ICONWARNING;
  const HWND owner = figures_ ? figures_->Handle() : nullptr;
  const std::u16string wide = AgentWide(text), title = AgentWide(AgentText(kTextTitle));
  return ::MessageBoxW(owner, reinterpret_cast<LPCWSTR>(wide.c_str()),
                       reinterpret_cast<LPCWSTR>(title.c_str()), type) == IDYES;
}

// One window serves all messages: while it is open, a further message replaces the text and the
// icon and brings it forward again. Closing it in DialogProc clears message_, so the next message
// creates a new one.
void AgentPanelWindows::ShowMessageWindow(int id, const std::string& text, bool exclamation) {
  if (!message_) {
    message_ = PanelDialog(IDD_AGENT_MESSAGE, this, &DialogProc, 120, 120);
    if (!message_) return;
    message_layout_ = std::make_unique<PanelWindowLayout>(message_, kLayoutSectionMessage);
    message_layout_->LoadPlacement();
  }
  SetItemText(message_, IDC_AGENT_MESSAGE_TEXT, text);
  // Loaded at first use and kept for later messages, also when the window is closed in between.
  // Place 0 is the exclamation and 1 the information icon; the destructor frees them.
  HICON& icon = message_icons_[exclamation ? 0 : 1];
  if (!icon) icon = PanelIcon(exclamation ? IDI_AGENT_EXCLAMATION : IDI_AGENT_INFORMATION, 32);
  SendDlgItemMessageW(message_, IDC_AGENT_MESSAGE_ICON, STM_SETICON,
                      reinterpret_cast<WPARAM>(icon), 0);
  SetWindowPos(message_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  MessageBeep(MB_ICONEXCLAMATION);
}

// Opens the wrap-up window, or restarts its countdown when it is already open. The window is shown
// without activation; the focus moves to its OK button when the panel or one of its controls had
// it.
void AgentPanelWindows::WrapUpOpened(const CPostProcessingDlg& d) {
  // The window takes the focus only from the panel, never from another program's window.
  const HWND panel_window = figures_ ? figures_->Handle() : nullptr;
  // Asked before the window is created, so creation cannot influence the answer. GetFocus knows
  // just the calling thread's windows and gives null while another program has the focus.
  const HWND focus = GetFocus();
  const bool panel_had_focus =
      panel_window && focus && (focus == panel_window || IsChild(panel_window, focus));
  if (!wrap_up_) {
    wrap_up_ = PanelDialog(IDD_AGENT_WRAP_UP, this, &DialogProc, 100, 100);
    if (!wrap_up_) return;
    wrap_up_layout_ = std::make_unique<PanelWindowLayout>(wrap_up_, kLayoutSectionWrapUp);
    wrap_up_layout_->LoadPlacement();
    // The setting is read when the window is created, so a change takes effect the next time it
    // opens. An alpha of 192 out of 255 is about three quarters opaque.
    if (panel_ && panel_->Settings().transparent_auto_wrap_up) {
      SetWindowLongW(wrap_up_, GWL_EXSTYLE,
                     GetWindowLongW(wrap_up_, GWL_EXSTYLE) | static_cast<LONG>(WS_EX_LAYERED));
      SetLayeredWindowAttributes(wrap_up_, 0, 192, LWA_ALPHA);
    }
    SetWindowPos(wrap_up_, HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }
  // Opening again restarts the countdown with the new time and caller.
  SendDlgItemMessageW(wrap_up_, IDC_AGENT_WRAP_UP_BAR, PBM_SETRANGE32, 0, d.TotalTenths());
  SetItemText(wrap_up_, IDC_AGENT_WRAP_UP_NOTICE, d.Notice());
  ShowCountdown();
  // Setting a timer with an id in use replaces it, so opening again does not add a second one.
  SetTimer(wrap_up_, kWrapUpTimer, 20, nullptr);
  if (panel_had_focus) {
    SetActiveWindow(wrap_up_);
    SetFocus(GetDlgItem(wrap_up_, IDOK));
  }
}

// Copies the remaining time and the elapsed tenths into the window. A timer tick may have closed
// the window just before this call, hence the test for both the window and the panel's record.
void AgentPanelWindows::ShowCountdown() {
  const CPostProcessingDlg* d = panel_ ? panel_->WrapUp() : nullptr;
  if (!wrap_up_ || !d) return;
  SetItemText(wrap_up_, IDC_AGENT_WRAP_UP_REMAINING, d->Remaining());
  SendDlgItemMessageW(wrap_up_, IDC_AGENT_WRAP_UP_BAR, PBM_SETPOS,
                      static_cast<WPARAM>(d->ElapsedTenths()), 0);
}

void AgentPanelWindows::WrapUpClosed() {
  if (!wrap_up_) return;
  const HWND h = wrap_up_;
  wrap_up_layout_->SavePlacement();
  wrap_up_layout_.reset();
  // Cleared before DestroyWindow, so DialogProc no longer takes messages for this handle as the
  // wrap-up window's. The placement above had to be saved while the window was still there.
  wrap_up_ = nullptr;
  KillTimer(h, kWrapUpTimer);
  DestroyWindow(h);
}

// Opens one reschedule window at a time; a second call changes nothing. The date control is
// attached before the window is shown, and the focus goes to the edit so that the agent can type
// at once.
void AgentPanelWindows::OpenReschedule() {
  if (reschedule_) return;
  reschedule_ = PanelDialog(IDD_AGENT_RESCHEDULE, this, &DialogProc, 140, 140);
  if (!reschedule_) return;
  KeepAboveOwner(reschedule_, figures_ ? figures_->Handle() : nullptr);
  // The up-down's default range, 100 down to 0: its up arrow steps down.
  const HWND spin = GetDlgItem(reschedule_, IDC_AGENT_RESCHEDULE_SPIN);
  SendMessageW(spin, UDM_SETRANGE32, 100, 0);
  // The position rests in the middle and DialogProc refuses each change, so the arrows never reach
  // an end of the range and keep working in both directions.
  SendMessageW(spin, UDM_SETPOS32, 0, 50);
  const HWND edit = GetDlgItem(reschedule_, IDC_AGENT_RESCHEDULE_DATE);
  reschedule_date_ = std::make_unique<CDateTimeEdit>();
  reschedule_date_->Attach(edit);
  ShowWindow(reschedule_, SW_SHOW);
  SetFocus(edit);
}

// Called for OK and Cancel alike. The date is read before the control object is released, and that
// object goes before its window does. The window closes whatever the panel makes of the date.
void AgentPanelWindows::CloseReschedule(bool ok) {
  if (!reschedule_) return;
  if (ok && panel_) {
    const COleDateTime v = reschedule_date_->GetValue();
    SmiDate local{};  // no date: the panel refuses it with its message
    if (v.GetStatus() == COleDateTime::valid) {
      // The year is stored as two parts: 2024 becomes 20 and 24. Each part has to fit a signed
      // byte, which the split achieves.
      local = SmiDate{static_cast<std::int8_t>(v.GetYear() / 100),
                      static_cast<std::int8_t>(v.GetYear() % 100),
                      static_cast<std::int8_t>(v.GetMonth()), static_cast<std::int8_t>(v.GetDay()),
                      static_cast<std::int8_t>(v.GetHour()), static_cast<std::int8_t>(v.GetMinute()),
                      static_cast<std::int8_t>(v.GetSecond()), kSmiDateLocal};
    }
    panel_->Reschedule(local);
  }
  reschedule_date_.reset();
  const HWND h = reschedule_;
  reschedule_ = nullptr;
  DestroyWindow(h);
}

void AgentPanelWindows::OpenCustomize(bool finished) {
  if (customize_ || !panel_) return;
  // CloseCustomize needs this later to know which of the two text lists the edited entries belong
  // to.
  customize_finished_ = finished;
  customize_ = PanelDialog(IDD_AGENT_CUSTOMIZE, this, &DialogProc, 160, 100);
  if (!customize_) return;
  SetWindowTextW(customize_, reinterpret_cast<LPCWSTR>(
                                 AgentWide(AgentText(finished ? kTextCustomizeFinished
                                                              : kTextCustomizeFailed))
                                     .c_str()));
  KeepAboveOwner(customize_, figures_ ? figures_->Handle() : nullptr);
  // One column as wide as the list (kept so when the window is resized).
  const HWND list = GetDlgItem(customize_, IDC_AGENT_CUSTOMIZE_LIST);
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
  LVCOLUMNW column{};
  // The column starts with width 0. Its real width is set by FitColumnToList below, after the
  // stored placement has given the window its final size.
  column.mask = LVCF_WIDTH;
  ListView_InsertColumn(list, 0, &column);
  const std::vector<std::string>& texts =
      finished ? panel_->Settings().campaign_ready : panel_->Settings().campaign_failed;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::u16string text = AgentWide(texts[i]);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(i);
    item.pszText = const_cast<LPWSTR>(text.c_str());
    ListView_InsertItem(list, &item);
  }
  customize_layout_ = std::make_unique<CustomizeLayout>(customize_);
  customize_layout_->LoadPlacement();
  customize_layout_->Update();
  FitColumnToList(list);
  ShowWindow(customize_, SW_SHOW);
}

// Starts editing a row's text in place. A failed insertion passes -1, which is refused here as
// well.
void AgentPanelWindows::EditCustomizeRow(int row) {
  const HWND list = GetDlgItem(customize_, IDC_AGENT_CUSTOMIZE_LIST);
  if (row < 0 || row >= static_cast<int>(kCampaignTextsMax)) return;  // beyond the 32nd: no edit
  // A list view starts a label edit only while it has the focus, and the click on Add or Edit has
  // just moved the focus to the button.
  SetFocus(list);
  if (HWND edit = ListView_EditLabel(list, row))
    SendMessageW(edit, EM_LIMITTEXT, kCampaignTextMax, 0);
}

// Answers the end of a label edit: TRUE lets the list take the new text, FALSE keeps the old one.
// Other notifications get 0.
LRESULT AgentPanelWindows::OnCustomizeNotify(const NMHDR& n) {
  if (n.code != LVN_ENDLABELEDITW) return 0;
  const auto& info = reinterpret_cast<const NMLVDISPINFOW&>(n);
  const HWND list = GetDlgItem(customize_, IDC_AGENT_CUSTOMIZE_LIST);
  char16_t current[kCampaignTextMax + 2] = {};
  ListView_GetItemText(list, info.item.iItem, 0, current, kCampaignTextMax + 2);
  // Ending with an empty text, or cancelling the edit of an empty entry, removes the entry.
  const bool empty = info.item.pszText ? info.item.pszText[0] == 0 : current[0] == 0;
  if (empty) {
    ListView_DeleteItem(list, info.item.iItem);
    return FALSE;
  }
  return info.item.pszText ? TRUE : FALSE;
}

// On OK the rows are read back into the panel's texts, up to the permitted number; on Cancel the
// edits are dropped with the window. Reading, the fading picture and the placement all come before
// DestroyWindow, as they work on the open window.
void AgentPanelWindows::CloseCustomize(bool ok) {
  if (!customize_) return;
  const HWND h = customize_;
  if (ok && panel_) {
    const HWND list = GetDlgItem(h, IDC_AGENT_CUSTOMIZE_LIST);
    std::vector<std::string> texts;
    const int rows = ListView_GetItemCount(list);
    for (int i = 0; i < rows && texts.size() < kCampaignTextsMax; ++i) {
      char16_t text[kCampaignTextMax + 2] = {};
      ListView_GetItemText(list, i, 0, text, kCampaignTextMax + 2);
      texts.push_back(AgentNarrow(text));
    }
    panel_->SetUserCampaignTexts(customize_finished_, std::move(texts));
  }
  CFaderWnd::Create(h, 200, 255, 20);  // frees itself when faded
  customize_layout_->SavePlacement();
  customize_layout_.reset();
  customize_ = nullptr;
  DestroyWindow(h);
}

void AgentPanelWindows::Refresh() {
  if (figures_) figures_->Sync();
}

bool AgentPanelWindows::Minimised() {
  return figures_ && figures_->Handle() && IsIconic(figures_->Handle());
}

// A panel that is not open is left alone. Restoring comes first, as a minimised window is no place
// for the focus, which then goes to the page tab.
void AgentPanelWindows::RestoreAndFocus() {
  if (!figures_ || !figures_->Handle()) return;
  ShowWindow(figures_->Handle(), SW_RESTORE);
  SetFocus(GetDlgItem(figures_->Handle(), 1068));
}

// Serves the four modeless windows and tells them apart by comparing h with the stored handles. A
// window whose handle member is still unset, or already cleared, matches none of them and gets the
// default handling.
INT_PTR CALLBACK AgentPanelWindows::DialogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_INITDIALOG) {
    SetWindowLongPtrW(h, DWLP_USER, l);
    return FALSE;  // the panel decides where the focus goes
  }
  auto* self = reinterpret_cast<AgentPanelWindows*>(GetWindowLongPtrW(h, DWLP_USER));
  if (!self) return FALSE;
  // A notification's answer goes back through DWLP_MSGRESULT.
  const auto answer = [h](LRESULT result) {
    SetWindowLongPtrW(h, DWLP_MSGRESULT, result);
    return TRUE;
  };
  if (h == self->wrap_up_ && self->panel_) {
    if (m == WM_TIMER && w == kWrapUpTimer) {
      self->panel_->OnTimer(kWrapUpTimer);  // may close the window
      // If the tick has closed the window, wrap_up_ is null by now and this returns without
      // touching it.
      self->ShowCountdown();
      return TRUE;
    }
    if (m == WM_COMMAND && LOWORD(w) == IDOK) {
      self->panel_->OnWrapUpFinished();
      return TRUE;
    }
    return FALSE;
  }
  if (h == self->reschedule_) {
    // Each step of the up-down is a key press in the edit; its own position stays.
    if (m == WM_NOTIFY && reinterpret_cast<const NMHDR*>(l)->code == UDN_DELTAPOS) {
      // A negative step is the up arrow, because OpenReschedule sets the range from 100 down to 0.
      // Posting the key lets the date edit treat an arrow click like its own Up or Down key.
      const auto* n = reinterpret_cast<const NMUPDOWN*>(l);
      PostMessageW(GetDlgItem(h, IDC_AGENT_RESCHEDULE_DATE), WM_KEYDOWN,
                   n->iDelta < 0 ? VK_UP : VK_DOWN, 0);
      // A nonzero answer stops the up-down from changing its position.
      return answer(1);
    }
    if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
      self->CloseReschedule(LOWORD(w) == IDOK);
      return TRUE;
    }
    return FALSE;
  }
  if (h == self->customize_) {
    // The layout exists only once OpenCustomize has made it, so sizes during creation are skipped.
    // The column is fitted after the layout has given the list its new width.
    if (m == WM_SIZE && self->customize_layout_) {
      self->customize_layout_->Update();
      FitColumnToList(GetDlgItem(h, IDC_AGENT_CUSTOMIZE_LIST));
      return TRUE;
    }
    if (m == WM_GETMINMAXINFO && self->customize_layout_) {
      const SIZE least = self->customize_layout_->MinTrackSize();
      reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = POINT{least.cx, least.cy};
      return TRUE;
    }
    if (m == WM_NOTIFY) return answer(self->OnCustomizeNotify(*reinterpret_cast<const NMHDR*>(l)));
    if (m != WM_COMMAND || HIWORD(w) != BN_CLICKED) return FALSE;
    const HWND list = GetDlgItem(h, IDC_AGENT_CUSTOMIZE_LIST);
    switch (LOWORD(w)) {
      case IDOK:
      case IDCANCEL: self->CloseCustomize(LOWORD(w) == IDOK); return TRUE;
      case IDC_AGENT_CUSTOMIZE_ADD: {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = ListView_GetItemCount(list);
        // The row starts empty and goes straight into editing. If the agent enters nothing,
        // OnCustomizeNotify takes it out again.
        item.pszText = const_cast<LPWSTR>(u"");
        self->EditCustomizeRow(ListView_InsertItem(list, &item));
        return TRUE;
      }
      case IDC_AGENT_CUSTOMIZE_EDIT:
        // A text can be edited in one row at a time, so with none or several selected the button
        // does nothing.
        if (ListView_GetSelectedCount(list) == 1)
          self->EditCustomizeRow(ListView_GetNextItem(list, -1, LVNI_SELECTED));
        return TRUE;
      case IDC_AGENT_CUSTOMIZE_DELETE:
        // Runs from the last row to the first, because deleting a row moves those below it up.
        // With rows 1 and 2 selected, row 2 goes first and row 1 keeps its number.
        for (int i = ListView_GetItemCount(list) - 1; i >= 0; --i)
          if (ListView_GetItemState(list, i, LVIS_SELECTED)) ListView_DeleteItem(list, i);
        return TRUE;
      default: return FALSE;
    }
  }
  // The message window closes by its button, Escape or its system menu.
  if (h == self->message_ &&
      (m == WM_CLOSE || (m == WM_COMMAND && (LOWORD(w) == IDCANCEL || LOWORD(w) == IDOK)))) {
    // The same order as in WrapUpClosed: save the placement while the window exists, release the
    // layout, clear the handle, then destroy.
    self->message_layout_->SavePlacement();
    self->message_layout_.reset();
    self->message_ = nullptr;
    DestroyWindow(h);
    return TRUE;
  }
  return FALSE;
}

}  // namespace agentpanel
