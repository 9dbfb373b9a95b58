// The screen model table.
#include "win32/sysmetrics.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <mutex>

#include "user_internal.h"
#include "win32/errors.h"
#include "win32/gdi_dc.h"
#include "win32/message.h"
#include "win32/sysmsg.h"

namespace {

// Holds one process-wide model of the screen, made of a metric table and a work area, and answers
// GetSystemMetrics and SystemParametersInfoW from it. The model starts from fixed defaults, and
// the functions in namespace win32 change or reset it. Metrics that depend on the screen or work
// area are computed when read, unless a value was set explicitly. One lock guards the model, and
// broadcasts go out only after it is released, because a window procedure may ask for metrics in
// reply.
constexpr int kMetricCount = 100;

struct ScreenModel {
  std::array<int, kMetricCount> metric{};
  // SetSystemMetric sets the bit for whatever index it is given; GetSystemMetrics then returns the
  // table entry and skips Derived.
  std::bitset<kMetricCount> set;  // derived metrics given explicitly
  RECT work{};
};

void Defaults(ScreenModel& m) {
  // Clears the explicit bits too, so earlier overrides end here.
  m = ScreenModel{};
  auto& v = m.metric;
  v[SM_CXSCREEN] = 1024;
  v[SM_CYSCREEN] = 768;
  v[SM_CXVSCROLL] = v[SM_CYHSCROLL] = v[SM_CYVSCROLL] = v[SM_CXHSCROLL] = 16;
  v[SM_CYVTHUMB] = v[SM_CXHTHUMB] = 16;
  v[SM_CYCAPTION] = 19;
  v[SM_CXBORDER] = v[SM_CYBORDER] = 1;
  v[SM_CXDLGFRAME] = v[SM_CYDLGFRAME] = 3;
  v[SM_CXFRAME] = v[SM_CYFRAME] = 4;
  v[SM_CXICON] = v[SM_CYICON] = v[SM_CXCURSOR] = v[SM_CYCURSOR] = 32;
  v[SM_CYMENU] = 19;
  v[SM_MOUSEPRESENT] = 1;
  v[SM_CXMIN] = v[SM_CXMINTRACK] = 112;
  v[SM_CYMIN] = v[SM_CYMINTRACK] = 27;
  v[SM_CXSIZE] = v[SM_CYSIZE] = 18;
  v[SM_CXDOUBLECLK] = v[SM_CYDOUBLECLK] = 4;
  v[SM_CXICONSPACING] = v[SM_CYICONSPACING] = 75;
  v[SM_CMOUSEBUTTONS] = 3;
  v[SM_CXEDGE] = v[SM_CYEDGE] = 2;
  v[SM_CXSMICON] = v[SM_CYSMICON] = 16;
  v[SM_CYSMCAPTION] = 15;
  v[SM_CXSMSIZE] = 12;
  v[SM_CYSMSIZE] = 14;
  v[SM_CXMENUSIZE] = v[SM_CYMENUSIZE] = 18;
  v[SM_CXMINIMIZED] = 160;
  v[SM_CYMINIMIZED] = 24;
  v[SM_CXDRAG] = v[SM_CYDRAG] = 4;
  v[SM_CXMENUCHECK] = v[SM_CYMENUCHECK] = 13;
  v[SM_MOUSEWHEELPRESENT] = 1;
  v[SM_CMONITORS] = 1;
  v[SM_CXFOCUSBORDER] = v[SM_CYFOCUSBORDER] = 1;
  // The work area ends at 738, leaving 30 pixels free at the bottom of the screen.
  m.work = {0, 0, 1024, 768 - 30};
}

// Not recursive: code that holds it reads the table directly, since calling GetSystemMetrics would
// lock it a second time.
std::mutex g_sysMetricsLock;
// Call with the lock held. The model is built on first use and never deleted, so it stays usable
// while other statics are being destroyed at exit.
ScreenModel& Model() {
  static ScreenModel* m = [] {
    auto* p = new ScreenModel;
    Defaults(*p);
    return p;
  }();
  return *m;
}

// Metrics that follow the screen and work area (lock held).
int Derived(const ScreenModel& m, int i) {
  // Reads the raw table, so a changed caption or frame size carries through. With the defaults the
  // work area is 1024 by 738, giving SM_CYFULLSCREEN 738 - 19 = 719, SM_CXMAXIMIZED 1024 + 8 =
  // 1032 and SM_CYMAXTRACK 768 + 8 = 776.
  const auto& v = m.metric;
  const int workW = m.work.right - m.work.left;
  const int workH = m.work.bottom - m.work.top;
  switch (i) {
    case SM_CXFULLSCREEN: return workW;
    case SM_CYFULLSCREEN: return workH - v[SM_CYCAPTION];
    case SM_CXMAXIMIZED: return workW + 2 * v[SM_CXFRAME];
    case SM_CYMAXIMIZED: return workH + 2 * v[SM_CYFRAME];
    case SM_CXMAXTRACK: return v[SM_CXSCREEN] + 2 * v[SM_CXFRAME];
    case SM_CYMAXTRACK: return v[SM_CYSCREEN] + 2 * v[SM_CYFRAME];
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN: return 0;
    case SM_CXVIRTUALSCREEN: return v[SM_CXSCREEN];
    case SM_CYVIRTUALSCREEN: return v[SM_CYSCREEN];
    default: return v[static_cast<std::size_t>(i)];
  }
}

void FillFont(LOGFONTW& f, LONG weight) {
  f = LOGFONTW{};
  // Adding 36, half of 72, rounds to the nearest pixel: at 96 dpi (768 + 36) / 72 gives 11, where
  // plain division would give 10. The negative sign asks for character height instead of cell
  // height.
  f.lfHeight = -(8 * win32::ScreenDpi() + 36) / 72;  // 8 points: 11 pixels at 96 dpi
  f.lfWeight = weight;
  f.lfCharSet = 1;   // DEFAULT_CHARSET
  const char16_t face[] = u"Tahoma";
  // The copied range includes the terminator.
  std::copy(std::begin(face), std::end(face), f.lfFaceName);
}

}  // namespace

int GetSystemMetrics(int nIndex) {
  if (nIndex < 0 || nIndex >= kMetricCount) return 0;
  std::lock_guard g(g_sysMetricsLock);
  auto& m = Model();
  return m.set[static_cast<std::size_t>(nIndex)] ? m.metric[static_cast<std::size_t>(nIndex)]
                                                 : Derived(m, nIndex);
}

namespace {

// Runs wholly under the lock, so it must not send messages; the caller does that. An unknown
// action, a missing buffer or a wrong cbSize breaks out of the switch to the error at the end.
BOOL SystemParametersLocked(UINT uiAction, PVOID pvParam) {
  std::lock_guard g(g_sysMetricsLock);
  auto& m = Model();
  switch (uiAction) {
    case SPI_GETWORKAREA:
      if (!pvParam) break;
      *static_cast<RECT*>(pvParam) = m.work;
      return TRUE;
    case SPI_SETWORKAREA:
      // A null pointer makes the work area the full screen, 1024 by 768 with the default size, not
      // the shorter default work area.
      m.work = pvParam ? *static_cast<const RECT*>(pvParam)
                       : RECT{0, 0, m.metric[SM_CXSCREEN], m.metric[SM_CYSCREEN]};
      return TRUE;
    case SPI_GETGRADIENTCAPTIONS:
      if (!pvParam) break;
      *static_cast<BOOL*>(pvParam) = TRUE;
      return TRUE;
    case SPI_GETICONMETRICS: {
      auto* im = static_cast<ICONMETRICSW*>(pvParam);
      if (!im || im->cbSize != sizeof *im) break;
      im->iHorzSpacing = m.metric[SM_CXICONSPACING];
      im->iVertSpacing = m.metric[SM_CYICONSPACING];
      im->iTitleWrap = TRUE;
      FillFont(im->lfFont, 400);
      return TRUE;
    }
    case SPI_GETWHEELSCROLLLINES:
      if (!pvParam) break;
      *static_cast<UINT*>(pvParam) = 3;
      return TRUE;
    case SPI_GETNONCLIENTMETRICS: {
      auto* n = static_cast<NONCLIENTMETRICSW*>(pvParam);
      // The structure's size without its last field, iPaddedBorderWidth. Callers built with either
      // layout are accepted.
      constexpr UINT kOld = offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth);
      if (!n || (n->cbSize != sizeof *n && n->cbSize != kOld)) break;
      const UINT size = n->cbSize;
      NONCLIENTMETRICSW r{};
      r.cbSize = size;
      r.iBorderWidth = m.metric[SM_CXBORDER];
      r.iScrollWidth = m.metric[SM_CXVSCROLL];
      r.iScrollHeight = m.metric[SM_CYHSCROLL];
      r.iCaptionWidth = m.metric[SM_CXSIZE];
      // The caption and menu heights are reported one less than the metric: a caption of 19 gives
      // 18.
      r.iCaptionHeight = m.metric[SM_CYCAPTION] - 1;
      r.iSmCaptionWidth = m.metric[SM_CXSMSIZE];
      r.iSmCaptionHeight = m.metric[SM_CYSMCAPTION] - 1;
      r.iMenuWidth = m.metric[SM_CXMENUSIZE];
      r.iMenuHeight = m.metric[SM_CYMENU] - 1;
      FillFont(r.lfCaptionFont, 700);
      FillFont(r.lfSmCaptionFont, 700);
      FillFont(r.lfMenuFont, 400);
      FillFont(r.lfStatusFont, 400);
      FillFont(r.lfMessageFont, 400);
      // Copies only as many bytes as the caller declared, so the shorter layout is not overrun. r
      // is filled in full first, with iPaddedBorderWidth left at zero.
      std::memcpy(n, &r, size);
      return TRUE;
    }
    default:
      break;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // namespace

BOOL SystemParametersInfoW(UINT uiAction, UINT, PVOID pvParam, UINT fWinIni) {
  const BOOL ok = SystemParametersLocked(uiAction, pvParam);
  // The lock was released when SystemParametersLocked returned, so windows can query the new work
  // area while handling this.
  if (ok && uiAction == SPI_SETWORKAREA && (fWinIni & SPIF_SENDCHANGE))
    win32::user::BroadcastToTopLevel(WM_SETTINGCHANGE, uiAction, 0);
  return ok;
}

namespace win32 {

// An explicit value for a derived metric stays fixed through later screen or work area changes
// until ResetScreenModel. Setting SM_CXSCREEN here leaves the work area alone, unlike
// SetScreenSize.
void SetSystemMetric(int index, int value) {
  if (index < 0 || index >= kMetricCount) return;
  std::lock_guard g(g_sysMetricsLock);
  Model().metric[static_cast<std::size_t>(index)] = value;
  Model().set[static_cast<std::size_t>(index)] = true;
}

void SetScreenSize(int cx, int cy) {
  {
    // The inner block ends the lock before the broadcast below.
    std::lock_guard g(g_sysMetricsLock);
    auto& m = Model();
    m.metric[SM_CXSCREEN] = cx;
    m.metric[SM_CYSCREEN] = cy;
    // Replaces any earlier work area with the whole screen, so call SetWorkArea after this
    // function, not before.
    m.work = {0, 0, cx, cy};
  }
  win32::user::BroadcastToTopLevel(WM_DISPLAYCHANGE, 32, MAKELPARAM(cx, cy));
}

// Tells no window about the change; SPI_SETWORKAREA with SPIF_SENDCHANGE does.
void SetWorkArea(const RECT& work) {
  std::lock_guard g(g_sysMetricsLock);
  Model().work = work;
}

// Restores the size, work area and metrics together, without a broadcast.
void ResetScreenModel() {
  std::lock_guard g(g_sysMetricsLock);
  Defaults(Model());
}

}  // namespace win32
