// The image lists and the chooser: combined images judged by ImageMagick (each equals its three
// parts put side by side), the state list's variant by colour depth, and the chooser's entries.
#include "client_presence_ui/presence_images.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "../res/presence_ui_res.h"
#include "client_presence/presence_choices.h"
#include "ui_driver/driver.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_snapshot.h"
#include "win32/scoped_gdi.h"

namespace {

using namespace presence_ui;

// Must stay equal to the '#00FFFF' given to convert below: the box images are one row shorter than
// the others, +append fills that row with the background, and the combined image shows this brush
// there.
constexpr COLORREF kCyan = RGB(0, 255, 255);

// Draws the list's image transparently on cyan; the pixel at (x, y) when asked, else the PNG.
COLORREF Render(HIMAGELIST list, int index, const std::string& png = {}, POINT probe = {}) {
  int w = 0, h = 0;
  ImageList_GetIconSize(list, &w, &h);
  win32::ScopedDC dc(CreateCompatibleDC(nullptr));
  const BITMAPINFO bi = win32::TopDownDib32(w, h);
  void* bits = nullptr;
  win32::ScopedGdiObject bitmap(CreateDIBSection(dc.get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  COLORREF pixel = CLR_INVALID;
  {
    // The block puts the DC's former bitmap back before SaveBitmapPng reads this one and before
    // the bitmap is deleted, since GDI does not delete a bitmap that is still selected. GetPixel
    // has to run inside it: afterwards the DC no longer holds the drawing.
    win32::ScopedSelectObject selected(dc.get(), bitmap.get());
    win32::ScopedGdiObject cyan(CreateSolidBrush(kCyan));
    RECT all{0, 0, w, h};
    FillRect(dc.get(), &all, static_cast<HBRUSH>(cyan.get()));
    ImageList_Draw(list, index, dc.get(), 0, 0, ILD_TRANSPARENT);
    pixel = GetPixel(dc.get(), probe.x, probe.y);
  }
  if (!png.empty()) {
    EXPECT_TRUE(SaveBitmapPng(static_cast<HBITMAP>(bitmap.get()), nullptr, png.c_str()));
  }
  return pixel;
}

// Returns what the command writes to its standard output; the exit status is dropped. If the pipe
// cannot be opened the result is empty, so a comparison with expected text still fails.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

TEST(PresenceImages, EachCombinedImageIsItsPartsSideBySide) {
  if (access("/usr/bin/convert", X_OK) != 0 || access("/usr/bin/compare", X_OK) != 0)
    FAIL() << "ImageMagick's convert and compare are missing: install the Debian package imagemagick";
  ui::Driver driver;  // the screen
  CImageList boxes, states, users, combined;
  ASSERT_TRUE(CreatePrivilegeImageList(boxes));  // 16 x 15: shorter than the second list's
  ASSERT_TRUE(CreateStateImageList(states, DisplayColours::TrueColour));
  ASSERT_TRUE(CreateUserImageList(users, DisplayColours::TrueColour));
  // The middle count differs from the outer ones, so a mixed-up index order shows. The third list
  // runs fastest: i = 1, j = 2, k = 1 gives (1 * 3 + 2) * 2 + 1 = 11, the last of the 12 images.
  constexpr int n1 = 2, n2 = 3, n3 = 2;
  ASSERT_TRUE(CombineImageLists(boxes, n1, states, n2, users, n3, combined));
  ASSERT_EQ(n1 * n2 * n3, combined.GetImageCount());
  int w = 0, h = 0;
  ImageList_GetIconSize(combined, &w, &h);
  // The widths add up and the tallest part sets the height: the 15 rows of the boxes grow to 16.
  EXPECT_EQ(48, w);
  EXPECT_EQ(16, h);

  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "combined_images";
  std::filesystem::create_directories(dir);
  auto path = [&](const std::string& name) { return (dir / (name + ".png")).string(); };
  for (int i = 0; i < n1; ++i) Render(boxes, i, path("a" + std::to_string(i)));
  for (int j = 0; j < n2; ++j) Render(states, j, path("b" + std::to_string(j)));
  for (int k = 0; k < n3; ++k) Render(users, k, path("c" + std::to_string(k)));
  // For each combination the shell appends the three parts to a reference picture and echoes the
  // name with the count of differing pixels, 0 for a match. compare prints that count on its error
  // output, hence 2>&1. A failing convert skips the echo, so its line is missing from the result.
  std::string script;
  for (int i = 0; i < n1; ++i)
    for (int j = 0; j < n2; ++j)
      for (int k = 0; k < n3; ++k) {
        const std::string name = std::to_string(i) + std::to_string(j) + std::to_string(k);
        Render(combined, (i * n2 + j) * n3 + k, path("combined" + name));
        script += "/usr/bin/convert " + path("a" + std::to_string(i)) + " " + path("b" + std::to_string(j)) + " " +
                  path("c" + std::to_string(k)) + " -background '#00FFFF' +append " + path("ref" + name) + " && " +
                  "echo " + name + " $(/usr/bin/compare -metric AE " + path("ref" + name) + " " +
                  path("combined" + name) + " null: 2>&1);";
      }
  std::string expected;
  for (int i = 0; i < n1; ++i)
    for (int j = 0; j < n2; ++j)
      for (int k = 0; k < n3; ++k) expected += std::to_string(i) + std::to_string(j) + std::to_string(k) + " 0\n";
  EXPECT_EQ(expected, Shell(script));
}

TEST(PresenceImages, TheStateListPicksItsBitmapByColourDepth) {
  ui::Driver driver;
  EXPECT_FALSE(DisplayHasPalette());  // the screen has more than 256 colours
  CImageList palette, colour;
  // The variant is passed in and not taken from the display, so the palette bitmap can be checked
  // on a true colour screen too.
  ASSERT_TRUE(CreateStateImageList(palette, DisplayColours::Palette));
  ASSERT_TRUE(CreateStateImageList(colour, DisplayColours::TrueColour));
  EXPECT_EQ(10, palette.GetImageCount());
  EXPECT_EQ(10, colour.GetImageCount());
  // The workstation's screen: navy of the 16 colours, a lighter blue in true colour; the
  // magenta around it is transparent in both.
  EXPECT_EQ(RGB(0, 0, 128), Render(palette, 0, {}, {6, 6}));
  EXPECT_EQ(RGB(40, 90, 200), Render(colour, 0, {}, {6, 6}));
  EXPECT_EQ(kCyan, Render(palette, 0, {}, {0, 0}));
  EXPECT_EQ(kCyan, Render(colour, 9, {}, {8, 8}));  // the blank image
}

TEST(PresenceImages, TheChooserShowsCaptionsWithTheirStateImages) {
  ui::Driver driver;
  CImageList states;
  ASSERT_TRUE(CreateStateImageList(states, DisplayColours::TrueColour));
  // One character over the limit: 50 stay and three dots follow, as checked below.
  const std::string longName(51, 'x');
  PresenceChoices choices;
  choices.captions = {"At home", "Home office", CutPresenceCaption(longName), "Lunch"};
  choices.values = {"@HOME", "@WORK@HOME", "TRIP", "@home"};
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, u"STATIC", u"", WS_POPUP, CRect(0, 0, 200, 200), nullptr, 0));
  PresenceChooser chooser;
  ASSERT_TRUE(chooser.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 0, 180, 150), &parent, 100));
  chooser.Fill(choices, &states);
  const int images[] = {4, 5, 8, 8};  // a keyword in lower case is no keyword
  for (int i = 0; i < 4; ++i) {
    char16_t text[80] = {};
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT | CBEIF_IMAGE;
    item.iItem = i;
    item.pszText = text;
    item.cchTextMax = 80;
    ASSERT_TRUE(chooser.GetItem(&item));
    EXPECT_EQ(images[i], item.iImage) << i;
    EXPECT_EQ(std::u16string(CString(choices.captions[static_cast<std::size_t>(i)].c_str()).GetString()), text);
  }
  EXPECT_EQ(std::string(50, 'x') + "...", choices.captions[2]);
  // The lookup goes by value, not by caption: TRIP's caption is the shortened row of x.
  EXPECT_TRUE(chooser.SelectValue("TRIP"));
  EXPECT_EQ("TRIP", chooser.SelectedValue());
  // An unknown value clears the selection instead of leaving TRIP chosen.
  EXPECT_FALSE(chooser.SelectValue("NONE"));
  EXPECT_EQ("", chooser.SelectedValue());
  chooser.DestroyWindow();
  parent.DestroyWindow();
}

}  // namespace
