/*
 * Builds a ComboBoxEx32 control on the fixture's parent window and checks it from outside, by
 * message answers, the notifications HostProc puts in g_notes, window rectangles and painted
 * pixels. g_notes is shared and keeps growing, so it is cleared just before a step whose
 * notifications are compared. TwoImages supplies an image list that the calling test owns and
 * destroys after the control.
 */
#include "win32/comboboxex.h"

#include "control_fixture.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_objects.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace {

using ctltest::g_notes;

constexpr COLORREF kExRed = RGB(255, 0, 0), kExBlue = RGB(0, 0, 255);

// Two 16x16 images: red, blue.
HIMAGELIST TwoImages() {
  HIMAGELIST il = ImageList_Create(16, 16, ILC_COLOR24, 2, 0);
  // Declared outside the block so that the bitmap outlives the DCs: with_strip has to deselect it
  // before ImageList_Add, which cannot use a bitmap still selected into a DC.
  win32::ScopedGdiObject strip;
  {
    const win32::ScopedGetDC screen(nullptr);
    // Made from the screen DC, because a bitmap compatible with a fresh memory DC would be
    // monochrome.
    strip.reset(CreateCompatibleBitmap(screen.get(), 32, 16));
    const win32::ScopedDC dc(CreateCompatibleDC(screen.get()));
    const win32::ScopedSelectObject with_strip(dc.get(), strip.get());
    FillSolidRect(dc.get(), RECT{0, 0, 16, 16}, kExRed);
    FillSolidRect(dc.get(), RECT{16, 0, 32, 16}, kExBlue);
  }
  ImageList_Add(il, strip.get(), nullptr);
  return il;
}

class ComboBoxEx : public ctltest::ControlTest {};

TEST_F(ComboBoxEx, ItemsWithImagesAndValues) {
  HIMAGELIST il = TwoImages();
  ASSERT_EQ(ImageList_GetImageCount(il), 2);
  HWND ex = Child(u"ComboBoxEx32", CBS_DROPDOWNLIST, {10, 10, 160, 130});
  SendMessageW(ex, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(il));
  EXPECT_EQ(SendMessageW(ex, CBEM_GETIMAGELIST, 0, 0), reinterpret_cast<LRESULT>(il));
  HWND inner = reinterpret_cast<HWND>(SendMessageW(ex, CBEM_GETCOMBOCONTROL, 0, 0));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(SendMessageW(ex, CBEM_GETEDITCONTROL, 0, 0), 0);  // a drop-down list has no edit
  g_notes.clear();
  // Both rows name blue as the selected image while row 0 has red as its plain one, so the pixel
  // counts further down tell which of the two was drawn.
  struct { const char16_t* text; int image, selected; LPARAM value; } rows[] = {
      {u"Online", 0, 1, 11}, {u"Away", 1, 1, 22}};
  for (auto& r : rows) {
    COMBOBOXEXITEMW it{};
    it.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_LPARAM;
    // Index -1 appends, so the rows land at 0 and 1.
    it.iItem = -1;
    it.pszText = const_cast<LPWSTR>(r.text);
    it.iImage = r.image;
    it.iSelectedImage = r.selected;
    it.lParam = r.value;
    EXPECT_GE(SendMessageW(ex, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)), 0);
  }
  // Note.code is a WORD, so the 32-bit CBEN codes are compared by their low word.
  EXPECT_EQ(g_notes, (std::vector<ctltest::Note>{{WM_NOTIFY, LOWORD(CBEN_INSERTITEM)}, {WM_NOTIFY, LOWORD(CBEN_INSERTITEM)}}));
  EXPECT_EQ(SendMessageW(ex, CB_GETCOUNT, 0, 0), 2);
  // Start index -1 searches from the top, and the match ignores case.
  EXPECT_EQ(SendMessageW(ex, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"away")), 1);
  EXPECT_EQ(SendMessageW(ex, CB_GETITEMDATA, 1, 0), 22);

  char16_t text[16]{};
  COMBOBOXEXITEMW got{};
  got.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_LPARAM;
  got.iItem = 0;
  got.pszText = text;
  got.cchTextMax = 16;
  ASSERT_TRUE(SendMessageW(ex, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&got)));
  EXPECT_EQ(std::u16string(text), u"Online");
  EXPECT_EQ(got.iImage, 0);
  EXPECT_EQ(got.lParam, 11);
  got.iItem = 5;
  EXPECT_FALSE(SendMessageW(ex, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&got)));

  // The field shows the selected item with its image; keys reach the parent as the control's.
  SetFocus(ex);
  g_notes.clear();
  Press(VK_DOWN);
  EXPECT_EQ(SendMessageW(ex, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(ctltest::Codes(), std::vector<WORD>{CBN_SELCHANGE});
  SetFocus(host_);
  // Paints at once, so that the pixels read below are not from before the selection changed.
  UpdateWindow(inner);
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  GetComboBoxInfo(inner, &info);
  // One image is 16 * 16 = 256 pixels, which leaves the threshold of 100 a wide margin.
  EXPECT_GT(PixelsOf(inner, info.rcItem, kExRed), 100);
  EXPECT_EQ(PixelsOf(inner, info.rcItem, kExBlue), 0);

  g_notes.clear();
  // The answer is the number of items left, 2 - 1 = 1; Away then moves to index 0 with its value
  // 22.
  EXPECT_EQ(SendMessageW(ex, CBEM_DELETEITEM, 0, 0), 1);
  EXPECT_EQ(g_notes, (std::vector<ctltest::Note>{{WM_NOTIFY, LOWORD(CBEN_DELETEITEM)}}));
  EXPECT_EQ(SendMessageW(ex, CB_GETITEMDATA, 0, 0), 22);
  DestroyWindow(ex);
  ImageList_Destroy(il);
}

// The control is as tall as its field, with the images' height; the height it was created or
// sized with beyond that is the dropped list's, and the space below the field is the parent's.
TEST_F(ComboBoxEx, TakesTheFieldsHeightAndGivesTheRestToTheList) {
  HIMAGELIST il = TwoImages();
  HWND ex = Child(u"ComboBoxEx32", CBS_DROPDOWNLIST, {10, 10, 160, 130});
  HWND inner = reinterpret_cast<HWND>(SendMessageW(ex, CBEM_GETCOMBOCONTROL, 0, 0));
  const auto height = [](HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return static_cast<int>(r.bottom - r.top);
  };
  // The dropped rectangle includes the field, so the field's height is taken off: a field of 24 in
  // a control created 120 high leaves a list of 96.
  const auto listHeight = [&] {
    RECT r{};
    SendMessageW(inner, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&r));
    return static_cast<int>(r.bottom - r.top) - height(inner);
  };
  EXPECT_LT(height(ex), 40);
  EXPECT_EQ(height(ex), height(inner));
  EXPECT_EQ(listHeight(), 120 - height(inner));
  const int plain = height(ex);
  SendMessageW(ex, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(il));
  EXPECT_GE(height(ex), 16 + 2);  // the images fit
  EXPECT_EQ(height(ex), height(inner));
  EXPECT_GE(height(ex), plain);
  // With a height of 24 this is y = 44, below the field but inside the 10 to 130 the control was
  // created with. ChildWindowFromPoint answers the parent itself where no child lies.
  POINT below{40, 10 + height(ex) + 10};
  EXPECT_EQ(ChildWindowFromPoint(host_, below), host_);

  SetWindowPos(ex, nullptr, 0, 0, 200, 300, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(height(ex), height(inner));
  RECT inside{};
  GetWindowRect(inner, &inside);
  EXPECT_EQ(inside.right - inside.left, 200);
  EXPECT_EQ(listHeight(), 300 - height(inner));
  DestroyWindow(ex);
  ImageList_Destroy(il);
}

}  // namespace
