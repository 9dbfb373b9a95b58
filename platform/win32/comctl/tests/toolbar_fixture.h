// What the toolbar and rebar tests share: button records, image lists of one colour per image,
// and a fixture whose toolbars report to a recorder window (TB_SETPARENT) that keeps the
// commands and notifications with the item they name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "control_host.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/syscolor.h"
#include "win32/rebar.h"
#include "win32/toolbar.h"
#include "win32/scoped_gdi.h"

namespace tbtest {

// The colour of image k of the lists MakeImages makes.
inline COLORREF ImageColour(int k) {
  static const COLORREF colours[] = {RGB(220, 20, 20),  RGB(20, 170, 20), RGB(20, 20, 220), RGB(230, 140, 0),
                                     RGB(0, 150, 150),  RGB(150, 60, 0),  RGB(90, 0, 160),  RGB(240, 200, 0)};
  return colours[k % 8];
}

// n images of size x size: a square of ImageColour(first + k) with a two-pixel magenta (masked)
// border.
inline HIMAGELIST MakeImages(int n, int size = 16, int first = 0) {
  HIMAGELIST il = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, n, 1);
  const win32::ScopedDC screen(CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr));
  const win32::ScopedDC memory(CreateCompatibleDC(screen.get()));
  const HDC mem = memory.get();
  const win32::ScopedGdiObject strip(CreateCompatibleBitmap(screen.get(), size * n, size));
  {
    const win32::ScopedSelectObject with_strip(mem, strip.get());
    FillSolidRect(mem, {0, 0, size * n, size}, RGB(255, 0, 255));
    for (int k = 0; k < n; ++k)
      FillSolidRect(mem, {k * size + 2, 2, k * size + size - 2, size - 2}, ImageColour(first + k));
  }
  ImageList_AddMasked(il, strip.get(), RGB(255, 0, 255));
  return il;
}

inline TBBUTTON Btn(int id, BYTE style = BTNS_BUTTON, BYTE state = TBSTATE_ENABLED, int image = 0,
                    const char16_t* text = nullptr, INT_PTR pool = -1) {
  TBBUTTON b{};
  b.iBitmap = image;
  b.idCommand = id;
  b.fsState = state;
  b.fsStyle = style;
  b.iString = text ? reinterpret_cast<INT_PTR>(text) : pool;
  return b;
}

// A command or notification as the recorder saw it: WM_COMMAND with code 0 (BN_CLICKED) and the
// command id, or WM_NOTIFY with the code and the item it names (a command id, a band index; -1:
// none).
struct Rec {
  UINT msg;
  int code;
  int item;
  bool operator==(const Rec&) const = default;
};

inline std::vector<Rec>& Records() {
  static std::vector<Rec> r;
  return r;
}
inline std::function<LRESULT(NMHDR*)>& Answer() {
  static std::function<LRESULT(NMHDR*)> f;
  return f;
}

inline LRESULT CALLBACK RecorderProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND) {
    Records().push_back({m, HIWORD(w), LOWORD(w)});
    return 0;
  }
  if (m != WM_NOTIFY) return DefWindowProcW(h, m, w, l);
  auto* n = reinterpret_cast<NMHDR*>(l);
  const int code = static_cast<int>(n->code);
  int item = -2;
  if (n->code == NM_CLICK || n->code == NM_RCLICK)
    item = static_cast<int>(static_cast<INT_PTR>(reinterpret_cast<NMMOUSE*>(n)->dwItemSpec));
  else if (n->code == TBN_DROPDOWN || n->code == TBN_DELETINGBUTTON)
    item = reinterpret_cast<NMTOOLBARW*>(n)->iItem;
  else if (n->code == RBN_BEGINDRAG || n->code == RBN_ENDDRAG || n->code == RBN_DELETINGBAND ||
           n->code == RBN_DELETEDBAND)
    item = static_cast<int>(reinterpret_cast<NMREBAR*>(n)->uBand);
  else if (n->code == RBN_CHILDSIZE)
    item = static_cast<int>(reinterpret_cast<NMREBARCHILDSIZE*>(n)->uBand);
  else if (n->code == RBN_HEIGHTCHANGE || n->code == RBN_LAYOUTCHANGED)
    item = -1;
  if (item != -2) Records().push_back({m, code, item});
  return Answer() ? Answer()(n) : 0;
}

class ToolbarFixture : public ctltest::HostTest {
 public:
  using HostTest::Click;
  using HostTest::MoveTo;
  using HostTest::Press;
  using HostTest::Release;

  void SetUp() override {
    HostTest::SetUp();
    const INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES | ICC_COOL_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    Records().clear();
    Answer() = nullptr;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = RecorderProc;
    wc.lpszClassName = u"TbRecorder";
    RegisterClassExW(&wc);
    recorder_ = CreateWindowExW(0, u"TbRecorder", u"", WS_POPUP, 500, 500, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(recorder_, nullptr);
  }
  void TearDown() override {
    Answer() = nullptr;
    for (HIMAGELIST il : lists_) ImageList_Destroy(il);
    DestroyWindow(recorder_);
    UnregisterClassW(u"TbRecorder", nullptr);
    HostTest::TearDown();
  }

  // A toolbar at the host's top left (width pixels wide) in the fixed 8 x 16 font, reporting to
  // the recorder.
  HWND Make(DWORD style, DWORD ex, const std::vector<TBBUTTON>& buttons, int width = 400, HWND parent = nullptr) {
    HWND tb = CreateWindowExW(0, TOOLBARCLASSNAMEW, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, width, 100,
                              parent ? parent : host_, reinterpret_cast<HMENU>(static_cast<LONG_PTR>(200)), nullptr,
                              nullptr);
    EXPECT_NE(tb, nullptr);
    SendMessageW(tb, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    SendMessageW(tb, TB_SETPARENT, reinterpret_cast<WPARAM>(recorder_), 0);
    UseFixedFont(tb);
    if (ex) SendMessageW(tb, TB_SETEXTENDEDSTYLE, 0, static_cast<LPARAM>(ex));
    if (!buttons.empty()) SendMessageW(tb, TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
    if (!(style & CCS_NORESIZE)) SendMessageW(tb, TB_AUTOSIZE, 0, 0);
    win32::PumpUntilIdle();
    return tb;
  }
  void SetImages(HWND tb, int n, int first = 0) {
    lists_.push_back(MakeImages(n, 16, first));
    SendMessageW(tb, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(lists_.back()));
  }
  static RECT ItemRect(HWND tb, int index) {
    RECT r{};
    SendMessageW(tb, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    return r;
  }
  static void RightClick(POINT p) {
    ASSERT_TRUE(win32::InjectMouseButton(1, true, p));
    ASSERT_TRUE(win32::InjectMouseButton(1, false, p));
    win32::PumpUntilIdle();
  }
  // Whether the host's bitmap shows the colour somewhere in r (host coordinates).
  bool HasColour(RECT r, COLORREF c) const {
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if ((PixelAt(x, y) & 0xFFFFFF) == (c & 0xFFFFFF)) return true;
    return false;
  }

  HWND recorder_ = nullptr;
  std::vector<HIMAGELIST> lists_;
};

}  // namespace tbtest
