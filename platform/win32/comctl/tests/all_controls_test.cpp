// A dialog holding one of each standard and common control paints, each control's text where
// the control sits (read from the dialog's picture, not compared with a stored image).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data/propsheet_res.h"
#include "testing/python_tool.h"
#include "testing/scratch_path.h"
#include "ui_driver/driver.h"
#include "win32/combobox.h"
#include "win32/commctrl.h"
#include "win32/dialog.h"
#include "win32/gdi_bitmap.h"
#include "win32/paint.h"
#include "win32/idle.h"
#include "win32/listbox.h"
#include "win32/resources.h"
#include "win32/syscolor.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "win32/scoped_window_dc.h"

namespace {

INT_PTR CALLBACK AllControlsProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
  if (msg != WM_INITDIALOG) return FALSE;
  SetDlgItemTextW(dlg, IDC_ALL_EDIT, u"Edit");
  SendDlgItemMessageW(dlg, IDC_ALL_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"List"));
  SendDlgItemMessageW(dlg, IDC_ALL_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Combo"));
  SendDlgItemMessageW(dlg, IDC_ALL_COMBO, CB_SETCURSEL, 0, 0);
  SendDlgItemMessageW(dlg, IDC_ALL_PROGRESS, PBM_SETPOS, 50, 0);
  TCITEMW tab{};
  tab.mask = TCIF_TEXT;
  tab.pszText = const_cast<LPWSTR>(u"Tab");
  SendDlgItemMessageW(dlg, IDC_ALL_TAB, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&tab));
  HDITEMW head{};
  head.mask = HDI_TEXT | HDI_WIDTH;
  head.cxy = 120;
  head.pszText = const_cast<LPWSTR>(u"Head");
  SendDlgItemMessageW(dlg, IDC_ALL_HEADER, HDM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&head));
  SendDlgItemMessageW(dlg, IDC_ALL_STATUS, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(u"Status"));
  return TRUE;
}

// Whether the dialog's picture has a pixel darker than mid grey inside the control's rectangle,
// and whether it has one outside every control (the dialog's own face stays light).
bool AllControlsDarkIn(HWND dlg, RECT r) {
  const win32::ScopedGetDC dc(dlg);
  bool dark = false;
  for (int y = r.top; y < r.bottom && !dark; ++y)
    for (int x = r.left; x < r.right && !dark; ++x) {
      const COLORREF c = GetPixel(dc.get(), x, y);
      dark = (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) < 3 * 100;
    }
  return dark;
}

RECT AllControlsRect(HWND dlg, int id) {
  RECT r{};
  GetWindowRect(GetDlgItem(dlg, id), &r);
  MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

}  // namespace

TEST(AllControls, EachControlPaintsWhereItSits) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_DATE_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&icc));
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_ALL_CONTROLS), nullptr, AllControlsProc, 0);
  ASSERT_NE(dlg, nullptr);
  win32::PumpUntilIdle();
  UpdateWindow(dlg);
  struct Case {
    int id;
    const char* what;
  } cases[] = {
      {IDC_ALL_BUTTON, "button"},   {IDC_ALL_CHECK, "check box"},  {IDC_ALL_RADIO, "radio button"},
      {IDC_ALL_GROUP, "group box"}, {IDC_ALL_LABEL, "label"},      {IDC_ALL_EDIT, "edit"},
      {IDC_ALL_LIST, "list box"},   {IDC_ALL_COMBO, "combo box"},  {IDC_ALL_SCROLL, "scroll bar"},
      {IDC_ALL_PROGRESS, "progress"}, {IDC_ALL_TRACK, "trackbar"}, {IDC_ALL_UPDOWN, "up-down"},
      {IDC_ALL_TAB, "tab"},         {IDC_ALL_HEADER, "header"},    {IDC_ALL_DATE, "date picker"},
      {IDC_ALL_STATUS, "status bar"},
  };
  for (const auto& c : cases) {
    HWND control = GetDlgItem(dlg, c.id);
    ASSERT_NE(control, nullptr) << c.what;
    EXPECT_TRUE(IsWindowVisible(control)) << c.what;
    EXPECT_TRUE(AllControlsDarkIn(dlg, AllControlsRect(dlg, c.id))) << c.what << " paints nothing";
  }
  // The texts lie inside their controls: the strip of the dialog right of the label, between
  // the controls, stays empty.
  EXPECT_FALSE(AllControlsDarkIn(dlg, {AllControlsRect(dlg, IDC_ALL_LABEL).right + 1, 0,
                                       AllControlsRect(dlg, IDC_ALL_EDIT).left - 1, 40}));
  DestroyWindow(dlg);
}

// CCM_SETUNICODEFORMAT answers the previous flag and CCM_GETUNICODEFORMAT the current one, in
// every common control class.
TEST(AllControls, EachCommonControlKeepsItsUnicodeFormat) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_DATE_CLASSES | ICC_COOL_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&icc));
  HWND parent = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  const char16_t* classes[] = {PROGRESS_CLASSW,  TRACKBAR_CLASSW, UPDOWN_CLASSW,     WC_TABCONTROLW, STATUSCLASSNAMEW,
                               TOOLTIPS_CLASSW,  WC_HEADERW,      DATETIMEPICK_CLASSW, MONTHCAL_CLASSW, ANIMATE_CLASSW,
                               WC_LISTVIEWW,     WC_TREEVIEWW,    TOOLBARCLASSNAMEW, REBARCLASSNAMEW};
  for (const char16_t* cls : classes) {
    const DWORD style = cls == TOOLTIPS_CLASSW ? WS_POPUP : WS_CHILD;
    HWND c = CreateWindowExW(0, cls, u"", style, 0, 0, 100, 50, parent, nullptr, nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    const std::u16string name(cls);
    EXPECT_EQ(SendMessageW(c, CCM_GETUNICODEFORMAT, 0, 0), TRUE) << std::string(name.begin(), name.end());
    EXPECT_EQ(SendMessageW(c, CCM_SETUNICODEFORMAT, FALSE, 0), TRUE) << std::string(name.begin(), name.end());
    EXPECT_EQ(SendMessageW(c, CCM_GETUNICODEFORMAT, 0, 0), FALSE) << std::string(name.begin(), name.end());
    EXPECT_EQ(SendMessageW(c, CCM_SETUNICODEFORMAT, TRUE, 0), FALSE) << std::string(name.begin(), name.end());
    DestroyWindow(c);
  }
  DestroyWindow(parent);
}

// The picture of a dialog with etched frames: each etched line is a shadow line with a highlight
// line inside (below, to the right) of it, read from the PNG by an independent reader.
TEST(AllControls, EtchedFramesArePaintedAsTwoLines) {
  ui::Driver driver;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&icc));
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_ETCHED), nullptr, nullptr, 0);
  ASSERT_NE(dlg, nullptr);
  driver.Pump();
  UpdateWindow(dlg);
  const std::string png = testing_support::ScratchPath("etched_frames.png");
  ASSERT_TRUE(driver.SavePng(dlg, png));
  // Client rectangles in the dialog's client coordinates: the frame, the horizontal and the vertical line.
  std::string rects;
  for (int id : {IDC_ETCH_FRAME, IDC_ETCH_HORZ, IDC_ETCH_VERT}) {
    const RECT r = AllControlsRect(dlg, id);
    rects += std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
             std::to_string(r.bottom) + ";";
  }
  RECT window{}, client{};
  GetWindowRect(dlg, &window);
  GetClientRect(dlg, &client);
  POINT origin{0, 0};
  ClientToScreen(dlg, &origin);
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
  auto rgb = [](COLORREF c) {
    return "(" + std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," + std::to_string(GetBValue(c)) + ")";
  };
  const std::string script =
      "from PIL import Image\n"
      "im = Image.open('" + png + "').convert('RGB')\n"
      "dx, dy = " + std::to_string(origin.x - window.left) + ", " + std::to_string(origin.y - window.top) + "\n"
      "px = lambda x, y: im.getpixel((x + dx, y + dy))\n"
      "s, h = " + rgb(shadow) + ", " + rgb(light) + "\n"
      "(fl, ft, fr, fb), (hl, ht, hr, hb), (vl, vt, vr, vb) = "
      "[tuple(int(v) for v in q.split(',')) for q in '" + rects + "'.split(';') if q]\n"
      "my, mx = (ft + fb) // 2, (fl + fr) // 2\n"
      "print([px(fl, my) == s, px(fl + 1, my) == h, px(mx, ft) == s, px(mx, ft + 1) == h,\n"
      "       px(fr - 2, my) == s, px(fr - 1, my) == h, px(mx, fb - 2) == s, px(mx, fb - 1) == h,\n"
      "       px((hl + hr) // 2, ht) == s, px((hl + hr) // 2, ht + 1) == h,\n"
      "       px(vl, (vt + vb) // 2) == s, px(vl + 1, (vt + vb) // 2) == h])\n";
  EXPECT_EQ(testing_support::RunPython(script), "[True, True, True, True, True, True, True, True, True, True, True, True]\n");
  std::remove(png.c_str());
  DestroyWindow(dlg);
}
