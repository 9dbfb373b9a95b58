// The resource compiler: the test script compiled by the build is read back through the module
// family's resource functions; malformed scripts are refused with the line at fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "data/resource.h"
#include "rc/compiler.h"
#include "win32/formatmessage.h"
#include "win32/resources.h"
#include "win32/version.h"

namespace {

// Reads a template's little-endian fields in order.
class TemplateReader {
 public:
  // Keeps the pointer without copying, so the resource data must outlive the reader.
  TemplateReader(const void* p, DWORD size) : p_(static_cast<const uint8_t*>(p)), size_(size) {}
  // Low byte first: the bytes 0x34 0x12 give 0x1234 whatever the host's byte order. A read that
  // ends past size_ is recorded as a test failure.
  uint16_t W() {
    EXPECT_LE(at_ + 2, size_);
    uint16_t v = static_cast<uint16_t>(p_[at_] | (p_[at_ + 1] << 8));
    at_ += 2;
    return v;
  }
  // The low half is read in its own statement because the operands of | have no fixed evaluation
  // order; two W() calls in one expression could swap the halves.
  uint32_t D() { uint32_t lo = W(); return lo | (static_cast<uint32_t>(W()) << 16); }
  uint8_t B() { return p_[at_++]; }
  // Consumes the terminating zero as well, which leaves the cursor on the next field; an empty
  // string costs one word.
  std::u16string Str() {
    std::u16string s;
    for (uint16_t c = W(); c; c = W()) s.push_back(static_cast<char16_t>(c));
    return s;
  }
  // sz_Or_Ord: "#<ordinal>" for a number, else the text.
  std::u16string NameOrOrd() {
    // The first word decides the form. 0xFFFF followed by 130 gives "#130"; a lone 0 gives an
    // empty name and uses one word; another value is already the first character, so Str() reads
    // the rest and the terminator.
    uint16_t first = W();
    if (first == 0xFFFF) {
      std::string n = "#" + std::to_string(W());
      return std::u16string(n.begin(), n.end());
    }
    if (first == 0) return u"";
    std::u16string s(1, static_cast<char16_t>(first));
    return s + Str();
  }
  // Rounds up to a multiple of 4 counted from the template's start, not from the memory address: 5
  // becomes 8, and 8 stays 8.
  void Align4() { at_ = (at_ + 3) & ~size_t{3}; }
  size_t At() const { return at_; }

 private:
  const uint8_t* p_;
  DWORD size_;
  size_t at_ = 0;
};

// A nonzero lang asks for exactly that language; with 0 the thread's resource language decides.
// The two find functions take type and name in opposite order, hence the swapped arguments.
TemplateReader Load(LPCWSTR type, LPCWSTR name, LANGID lang = 0) {
  HRSRC r = lang ? FindResourceExW(nullptr, type, name, lang) : FindResourceW(nullptr, name, type);
  EXPECT_NE(r, nullptr);
  return TemplateReader(r ? LockResource(LoadResource(nullptr, r)) : nullptr, r ? SizeofResource(nullptr, r) : 0);
}

// The resource language is state of the thread and would carry over from one test to the next.
// Each test therefore starts in US English (0x0409), may switch, and is followed by a reset to 0.
class Resources : public ::testing::Test {
 protected:
  void SetUp() override { win32::SetThreadResourceLanguage(0x0409); }
  void TearDown() override { win32::SetThreadResourceLanguage(0); }
};

// The cases walk down the choice of language: an exact match, then the same primary language (the
// low 10 bits, 7 for both 0x0807 and 0x0407), then a language that does have the string.
TEST_F(Resources, StringsByIdAndLanguage) {
  WCHAR buf[64];
  struct Case { LANGID lang; UINT id; const char16_t* text; } cases[] = {
      {0x0409, IDS_HELLO, u"Hello"},
      {0x0409, IDS_TWO_LINES, u"Line one\nLine \"two\" \u00e9t\u00e9"},
      {0x0407, IDS_HELLO, u"Hallo"},
      {0x0807, IDS_HELLO, u"Hallo"},          // Swiss German: its primary language
      {0x0407, IDS_GERMAN_ONLY, u"Nur Deutsch"},
      {0x0409, IDS_GERMAN_ONLY, u"Nur Deutsch"},  // only German has it
      {0x040c, IDS_HELLO, u"Hello"},            // French falls back to the first language
  };
  for (const Case& c : cases) {
    win32::SetThreadResourceLanguage(c.lang);
    // The returned length excludes the terminator. A string that isn't found gives 0, and the
    // resulting empty text matches none of the cases.
    int n = LoadStringW(nullptr, c.id, buf, 64);
    EXPECT_EQ(std::u16string(buf, static_cast<size_t>(n)), c.text) << c.lang << " " << c.id;
  }
}

// The reader can't go back, so the checks must follow the order of the extended layout exactly; a
// field left out would shift every later one.
TEST_F(Resources, DialogExTemplateReadsBackFieldByField) {
  TemplateReader t = Load(RT_DIALOG, MAKEINTRESOURCEW(IDD_OPTIONS));
  EXPECT_EQ(t.W(), 1);
  // Version 1 followed by 0xFFFF marks the extended layout. In a classic template the same four
  // bytes hold the style.
  EXPECT_EQ(t.W(), 0xFFFF);
  EXPECT_EQ(t.D(), 0u);          // help id
  EXPECT_EQ(t.D(), 0x10000u);    // WS_EX_CONTROLPARENT
  // DS_SETFONT (0x40) announces the font fields that are read after the caption.
  EXPECT_EQ(t.D(), 0x80C800C0u);  // WS_POPUP|WS_CAPTION|WS_SYSMENU|DS_MODALFRAME|DS_SETFONT
  EXPECT_EQ(t.W(), 9);           // controls (the #ifdef'd radio included)
  EXPECT_EQ(t.W(), 10);
  EXPECT_EQ(t.W(), 20);
  EXPECT_EQ(t.W(), 200);
  EXPECT_EQ(t.W(), 120);
  EXPECT_EQ(t.NameOrOrd(), u"");  // no menu
  EXPECT_EQ(t.NameOrOrd(), u"");  // default class
  EXPECT_EQ(t.Str(), u"Options");
  // Font fields: point size, weight, one byte each for italic and character set, then the face
  // name. The two single bytes together fill one word, so the name still starts at an even offset.
  EXPECT_EQ(t.W(), 8);
  EXPECT_EQ(t.W(), 400);
  EXPECT_EQ(t.B(), 0);
  EXPECT_EQ(t.B(), 1);
  EXPECT_EQ(t.Str(), u"MS Shell Dlg");

  struct Item { uint32_t exStyle, style; int16_t x, y, cx, cy; uint32_t id; const char16_t* cls; const char16_t* text; };
  // Classes with an ordinal are 128 button, 129 edit, 130 static and 131 list box; another class
  // is stored by name. All styles contain 0x50000000, WS_CHILD | WS_VISIBLE. 0x50030009, for
  // instance, adds WS_GROUP, WS_TABSTOP and BS_AUTORADIOBUTTON.
  const Item items[] = {
      {0, 0x50020000, 7, 9, 40, 8, 0xFFFFFFFF, u"#130", u"&Name:"},
      {0, 0x50810080, 50, 7, 140, 14, IDC_NAME, u"#129", u""},
      {0, 0x50010003, 7, 28, 80, 10, IDC_REMEMBER, u"#128", u"&Remember"},
      {0, 0x50030009, 7, 44, 50, 10, IDC_FAX, u"#128", u"&Fax"},
      {0, 0x50010009, 7, 56, 50, 10, IDC_MAIL, u"#128", u"&Mail"},
      {0, 0x50200003, 100, 28, 90, 40, IDC_LIST, u"#131", u""},
      {0x200, 0x50010000, 100, 70, 90, 12, 1006, u"VeldraGauge", u"Custom"},
      {0, 0x50010001, 86, 100, 50, 14, 1, u"#128", u"OK"},
      {0, 0x50010000, 140, 100, 50, 14, 2, u"#128", u"Cancel"},
  };
  for (const Item& it : items) {
    SCOPED_TRACE(std::string(it.text, it.text + std::char_traits<char16_t>::length(it.text)));
    // Every control starts on a 4-byte boundary, while the font name or control text before it can
    // end off one. Without this step the padding would be read as part of the help id.
    t.Align4();
    EXPECT_EQ(t.D(), 0u);
    EXPECT_EQ(t.D(), it.exStyle);
    EXPECT_EQ(t.D(), it.style);
    EXPECT_EQ(static_cast<int16_t>(t.W()), it.x);
    EXPECT_EQ(static_cast<int16_t>(t.W()), it.y);
    EXPECT_EQ(static_cast<int16_t>(t.W()), it.cx);
    EXPECT_EQ(static_cast<int16_t>(t.W()), it.cy);
    // The extended layout has a 32-bit id, so -1 reads as 0xFFFFFFFF here and as 0xFFFF in the
    // classic layout.
    EXPECT_EQ(t.D(), it.id);
    EXPECT_EQ(t.NameOrOrd(), it.cls);
    EXPECT_EQ(t.NameOrOrd(), it.text);
    // Size of the creation data. With 0 no bytes follow, so the next Align4() lands on the next
    // control.
    EXPECT_EQ(t.W(), 0);
  }
}

// A COMBOBOX statement is CBS_SIMPLE only when its style names no other kind.
TEST_F(Resources, ComboBoxStatementsKeepTheKindTheyName) {
  TemplateReader t = Load(RT_DIALOG, MAKEINTRESOURCEW(IDD_COMBOS));
  auto skipWords = [&t](int n) {
    for (int i = 0; i < n; ++i) t.W();
  };
  // Counted in words: 1 + 1 + 2 + 2 + 2 = 8.
  skipWords(8);  // version, signature, help id, extended style, style
  EXPECT_EQ(t.W(), 3);
  skipWords(4);  // x, y, cx, cy
  t.NameOrOrd();  // menu
  t.NameOrOrd();  // class
  t.Str();        // caption
  // CBS_SIMPLE is 1, CBS_DROPDOWN 2 and CBS_DROPDOWNLIST 3. If the default were or-ed into a
  // statement that names CBS_DROPDOWN, 1 | 2 would turn it into a drop-down list.
  const uint32_t styles[] = {0x50010001,   // WS_TABSTOP | CBS_SIMPLE by default
                             0x50210002,   // CBS_DROPDOWN | WS_VSCROLL, not a drop-down list
                             0x50000003};  // CBS_DROPDOWNLIST without WS_TABSTOP
  // No font fields are read for this dialog: the first control follows the caption at the next
  // 4-byte boundary.
  for (uint32_t want : styles) {
    t.Align4();
    skipWords(4);  // help id, extended style
    EXPECT_EQ(t.D(), want);
    skipWords(6);  // x, y, cx, cy, id
    EXPECT_EQ(t.NameOrOrd(), u"#133");
    t.NameOrOrd();
    t.W();
  }
}

// The classic layout has no version, signature or help id, puts the style before the extended
// style, and gives the font as just size and face name.
TEST_F(Resources, ClassicDialogByNameHasTheShortLayout) {
  TemplateReader t = Load(RT_DIALOG, u"oldStyle");  // names are found without case
  EXPECT_EQ(t.D(), 0x80C80040u);  // default popup style + WS_CAPTION + DS_SETFONT
  EXPECT_EQ(t.D(), 0u);
  EXPECT_EQ(t.W(), 1);
  for (int v : {0, 0, 100, 50}) EXPECT_EQ(t.W(), v);
  EXPECT_EQ(t.W(), 0);
  EXPECT_EQ(t.W(), 0);
  EXPECT_EQ(t.Str(), u"Old");
  EXPECT_EQ(t.W(), 8);
  EXPECT_EQ(t.Str(), u"MS Sans Serif");
  t.Align4();
  // WS_CHILD | WS_VISIBLE | WS_GROUP with SS_CENTER (1), so this is centred static text.
  EXPECT_EQ(t.D(), 0x50020001u);
  EXPECT_EQ(t.D(), 0u);
  for (int v : {5, 5, 90, 8}) EXPECT_EQ(t.W(), v);
  EXPECT_EQ(t.W(), 0xFFFF);  // id -1 in 16 bits
  EXPECT_EQ(t.NameOrOrd(), u"#130");
  EXPECT_EQ(t.NameOrOrd(), u"Hi");
}

// The menu tree is stored flat. A popup has flags and text but no id, and its children follow at
// once. MF_END (0x80) closes a level: on "E&xit" it ends the File popup, so the next item, 0x90,
// is again at the top level and the last one there.
TEST_F(Resources, MenuTemplateAndLanguageChoice) {
  TemplateReader t = Load(RT_MENU, MAKEINTRESOURCEW(IDR_MAINMENU), 0x0409);
  EXPECT_EQ(t.D(), 0u);  // header: version 0, offset 0
  EXPECT_EQ(t.W(), 0x10);  // MF_POPUP
  EXPECT_EQ(t.Str(), u"&File");
  EXPECT_EQ(t.W(), 0);
  EXPECT_EQ(t.W(), ID_FILE_OPEN);
  EXPECT_EQ(t.Str(), u"&Open...\tCtrl+O");
  // A separator keeps the layout of an ordinary item, with flags and id 0 and an empty text, so
  // three fields must be read.
  EXPECT_EQ(t.W(), 0);  // separator
  EXPECT_EQ(t.W(), 0);
  EXPECT_EQ(t.Str(), u"");
  EXPECT_EQ(t.W(), 0x80);  // MF_END
  EXPECT_EQ(t.W(), ID_FILE_EXIT);
  EXPECT_EQ(t.Str(), u"E&xit");
  EXPECT_EQ(t.W(), 0x90);  // last popup
  EXPECT_EQ(t.Str(), u"&View");
  EXPECT_EQ(t.W(), 0x89);  // MF_END | MF_CHECKED | MF_GRAYED
  EXPECT_EQ(t.W(), ID_VIEW_STATUS);
  EXPECT_EQ(t.Str(), u"&Status bar");

  TemplateReader german = Load(RT_MENU, MAKEINTRESOURCEW(IDR_MAINMENU), 0x0407);
  german.D();
  // The first German item is also the last of its level, so its flags are 0x80 where the English
  // menu starts with 0x10. That one word is enough to recognise the German menu in the fallback
  // check below.
  EXPECT_EQ(german.W(), 0x80);
  EXPECT_EQ(german.W(), ID_FILE_OPEN);
  EXPECT_EQ(german.Str(), u"&Datei");

  // 0x0c07 and 0x0407 share the primary language 7, and no language is passed to Load(), so the
  // thread's setting decides.
  win32::SetThreadResourceLanguage(0x0c07);  // Austrian German: the German menu
  TemplateReader fallback = Load(RT_MENU, MAKEINTRESOURCEW(IDR_MAINMENU));
  fallback.D();
  EXPECT_EQ(fallback.W(), 0x80);

  // The three error codes tell how far the lookup got: type and name exist but not in French, the
  // type exists but not the name, or the type itself is absent. An explicitly named language gets
  // no fallback, unlike the French string case above.
  EXPECT_EQ(FindResourceExW(nullptr, RT_MENU, MAKEINTRESOURCEW(IDR_MAINMENU), 0x040c), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_LANG_NOT_FOUND);
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(9999), RT_MENU), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(77)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST_F(Resources, AcceleratorTable) {
  HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_ACCEL), RT_ACCELERATOR);
  ASSERT_NE(r, nullptr);
  // Three entries of four words make 3 * 8 = 24 bytes. The assertion stops the test before a table
  // of another size is read.
  ASSERT_EQ(SizeofResource(nullptr, r), 24u);
  TemplateReader t(LockResource(LoadResource(nullptr, r)), 24);
  // Each row is flags, key, command id and a padding word. 0x80 marks the last entry, which is how
  // a table without a count shows its end.
  const uint16_t expected[][4] = {
      {0x09, 'O', ID_FILE_OPEN, 0},            // VIRTKEY | CONTROL
      {0x00, 3, ID_EDIT_COPY, 0},              // "^C" is character 3
      {0x80 | 0x13, 0x73, ID_FILE_EXIT, 0},    // last | VIRTKEY | NOINVERT | ALT, VK_F4
  };
  for (const auto& e : expected)
    for (uint16_t v : e) EXPECT_EQ(t.W(), v);
}

TEST_F(Resources, ToolbarLayout) {
  // Type 241 is the toolbar type. Its words are version, button width, button height and item
  // count, then one command id per item with 0 for a separator: 4 + 3 words, 14 bytes.
  HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_TOOLBAR), MAKEINTRESOURCEW(241));
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(SizeofResource(nullptr, r), 14u);
  TemplateReader t(LockResource(LoadResource(nullptr, r)), 14);
  for (uint16_t v : {1, 16, 15, 3, ID_FILE_OPEN, 0, ID_EDIT_COPY}) EXPECT_EQ(t.W(), v);
}

// An icon file is split in two: a group resource that describes the images, and one RT_ICON
// resource for each image. The test follows the link from one to the other.
TEST_F(Resources, IconBecomesGroupAndImageBitmapLosesFileHeader) {
  TemplateReader group = Load(RT_GROUP_ICON, MAKEINTRESOURCEW(IDI_APP));
  EXPECT_EQ(group.W(), 0);
  EXPECT_EQ(group.W(), 1);
  EXPECT_EQ(group.W(), 1);
  EXPECT_EQ(group.B(), 1);  // width
  EXPECT_EQ(group.B(), 1);  // height
  group.B();
  group.B();
  EXPECT_EQ(group.W(), 1);   // planes
  EXPECT_EQ(group.W(), 32);  // bit count
  // Size of the image: 40 bytes of header, 4 for the single 32-bit pixel and 4 for its padded mask
  // row.
  EXPECT_EQ(group.D(), 48u);
  // An icon file ends each entry with a 32-bit file offset; the group resource has the 16-bit id
  // of the RT_ICON resource in its place.
  uint16_t imageId = group.W();
  HRSRC image = FindResourceW(nullptr, MAKEINTRESOURCEW(imageId), RT_ICON);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(SizeofResource(nullptr, image), 48u);
  EXPECT_EQ(static_cast<const uint8_t*>(LockResource(image))[0], 40);  // BITMAPINFOHEADER

  HRSRC bmp = FindResourceW(nullptr, MAKEINTRESOURCEW(IDB_LOGO), RT_BITMAP);
  ASSERT_NE(bmp, nullptr);
  // 40 bytes of BITMAPINFOHEADER leave 4 for the pixels. With the 14-byte file header still in
  // front the size would be 58.
  EXPECT_EQ(SizeofResource(nullptr, bmp), 44u);
}

TEST_F(Resources, VersionValues) {
  DWORD handle = 0;
  char exe[4096] = {};
  ASSERT_GT(GetModuleFileNameA(nullptr, exe, sizeof exe), 0u);
  DWORD size = GetFileVersionInfoSizeA(exe, &handle);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(exe, 0, size, block.data()));
  // VerQueryValueW hands back pointers into block, so fixed and text are valid only as long as the
  // vector lives and isn't resized.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&fixed), &len));
  // Each half packs two 16-bit numbers, high part first: 0x00040002 is 4.2 and 17 is 0.17,
  // together version 4.2.0.17.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00040002u);
  EXPECT_EQ(fixed->dwFileVersionLS, 17u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00040002u);
  LPVOID text = nullptr;
  // The key is language and code page in hex: 0409 is US English and 04b0 is 1200, UTF-16.
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\CompanyName", &text, &len));
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(text)), u"Veldra");
}

// An id holds the severity in its top two bits, the facility from bit 16 and the number in the low
// 16 bits: 0xC0020001 is severity 3, facility 2, number 1, and 0x80040003 is severity 2, facility
// 4, number 3.
TEST_F(Resources, MessageTableFromMessageTextsPerLanguage) {
  // Ids: severity, facility and number; a message without a number follows the one before.
  struct Case {
    DWORD id;
    LANGID lang;
    const char16_t* text;  // null: no such message
  } cases[] = {
      {0xC0020001, 0x0409, u"First message.\r\n"},
      {0xC0020001, 0x0407, u"Erste Meldung.\r\n"},
      {0xC0020002, 0x0409, u"Second message about x,\r\non two lines (y).\r\n"},
      {0xC0020002, 0x0407, u"Zweite Meldung \u00fcber x.\r\n"},
      {0x80040003, 0x0409, u"Stop.\r\n"},
      {0x80040003, 0x0407, nullptr},  // English only
      {0xC0020003, 0x0409, nullptr},  // between the two runs of ids
  };
  for (const Case& c : cases) {
    // With FORMAT_MESSAGE_ARGUMENT_ARRAY the inserts are an array of pointer-sized values passed
    // through the va_list parameter, hence the cast; %1 takes the first element.
    DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>(u"x"), reinterpret_cast<DWORD_PTR>(u"y")};
    WCHAR buf[128] = {};
    // Cleared so that a nonzero error after a failed lookup must come from this call and not from
    // an earlier one.
    SetLastError(0);
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, c.id, c.lang,
                                   buf, 128, reinterpret_cast<va_list*>(inserts));
    if (!c.text) {
      EXPECT_EQ(n, 0u) << std::hex << c.id;
      EXPECT_NE(GetLastError(), 0u);
      continue;
    }
    EXPECT_EQ(std::u16string(buf, n), c.text) << std::hex << c.id << " " << c.lang;
  }
  // Language 0: the thread's language; a message the module lacks may come from the system's.
  win32::SetThreadResourceLanguage(0x0407);
  WCHAR buf[128] = {};
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 0xC0020002, 0, buf,
                           128, nullptr);
  // With FORMAT_MESSAGE_IGNORE_INSERTS the placeholder stays in the text, so no argument array is
  // needed.
  EXPECT_EQ(std::u16string(buf, n), u"Zweite Meldung \u00fcber %1.\r\n");
  // ERROR_ACCESS_DENIED is 5, an id outside both runs of the module's table, so the text comes
  // from the system's messages. buf is reused, and n keeps remains of the longer text out of the
  // comparison.
  n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, ERROR_ACCESS_DENIED, 0, buf, 128, nullptr);
  EXPECT_EQ(std::u16string(buf, n), u"Access is denied.\r\n");
  // The table itself: two runs of ids, so two blocks in id order, their entries after them.
  HRSRC r = FindResourceExW(nullptr, MAKEINTRESOURCEW(11), MAKEINTRESOURCEW(1), 0x0409);
  // The thread is still set to German, which has no 0x80040003, so the English table is requested
  // by its language.
  ASSERT_NE(r, nullptr);
  TemplateReader t(LockResource(LoadResource(nullptr, r)), SizeofResource(nullptr, r));
  // A block count, then low id, high id and offset for each block. Offsets count from the table's
  // start, so the first entry lies at 4 + 2 * 12 = 28.
  EXPECT_EQ(t.D(), 2u);
  EXPECT_EQ(t.D(), 0x80040003u);
  EXPECT_EQ(t.D(), 0x80040003u);
  EXPECT_EQ(t.D(), 28u);
  EXPECT_EQ(t.D(), 0xC0020001u);
  EXPECT_EQ(t.D(), 0xC0020002u);
  // An entry is two words of length and flags followed by its text: 4 bytes plus 8 UTF-16 units,
  // the terminator included, make 20, so the second block starts at 48.
  EXPECT_EQ(t.D(), 28u + 20u);  // after "Stop.\r\n": 4 + 16 bytes
}

// In-memory scripts: "main.rc" and any headers it names.
bool CompileText(const std::map<std::string, std::string>& files, std::string* error) {
  rc::Options o;
  // Returning false for an unknown name is what leads to the "cannot open" errors. Capturing the
  // map by reference works because Compile() finishes before this function returns.
  o.read = [&files](const std::string& p, std::string* out) {
    auto it = files.find(p);
    if (it == files.end()) return false;
    *out = it->second;
    return true;
  };
  std::string cpp;
  return rc::Compile("main.rc", files.at("main.rc"), o, &cpp, error);
}

TEST(ResourceCompiler, MalformedScriptsAreRefusedNamingTheLine) {
  struct Case { const char* script; const char* where; const char* what; } cases[] = {
      {"1 DIALOGEX 0, 0, 10\nBEGIN\nEND\n", "main.rc:2:", "expected ',' but found 'BEGIN'"},
      {"1 DIALOGEX 0,0,10,10\nBEGIN\n  LTEXT \"a\", 1, 0, 0, 5 5\nEND\n", "main.rc:3:", "expected ','"},
      {"1 DIALOGEX 0,0,10,10\nBEGIN\n  BUTTONX \"a\", 1, 0, 0, 5, 5\nEND\n", "main.rc:3:", "unknown control statement 'BUTTONX'"},
      {"1 DIALOGEX 0,0,10,10\nBEGIN\n  LTEXT \"a\", 1, 0, 0, 5, 5\n", "main.rc:3:", "dialog without END"},
      {"STRINGTABLE\nBEGIN\n  1 \"a\"\n  1 \"b\"\nEND\n", "main.rc:4:", "defined twice"},
      {"STRINGTABLE\nBEGIN\n  70000 \"a\"\nEND\n", "main.rc:3:", "does not fit 16 bits"},
      {"STRINGTABLE\nBEGIN\n  1 \"open\nEND\n", "main.rc:3:", "string not terminated"},
      {"STRINGTABLE\nBEGIN\n  IDS_MISSING \"a\"\nEND\n", "main.rc:3:", "undefined name 'IDS_MISSING'"},
      {"1 FOO\n", "main.rc:1:", "unknown resource type 'FOO'"},
      {"#include \"nothere.h\"\n", "main.rc:1:", "cannot open include file 'nothere.h'"},
      {"#include \"bad.h\"\n", "bad.h:2:", "function-like macro"},
      {"#ifdef X\n1 MENU\nBEGIN\nEND\n", "main.rc:1:", "#if without #endif"},
      {"#endif\n", "main.rc:1:", "#endif without #if"},
      {"1 MENU\nBEGIN\n  ITEM \"x\", 1\nEND\n", "main.rc:3:", "expected MENUITEM or POPUP"},
      {"1 ACCELERATORS\nBEGIN\n  \"a\", 1, SHIFT\nEND\n", "main.rc:3:", "SHIFT and CONTROL need VIRTKEY"},
      {"1 ACCELERATORS\nBEGIN\n  \"ab\", 1\nEND\n", "main.rc:3:", "one character"},
      {"1 ICON \"missing.ico\"\n", "main.rc:1:", "cannot open file 'missing.ico'"},
      {"1 ICON \"bad.ico\"\n", "main.rc:1:", "not an icon file"},
      {"1 VERSIONINFO\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n  BLOCK \"0409\"\n", "main.rc:5:", "8 hex digits"},
      {"1 DIALOG 0,0,10,10\nBEGIN\n  LTEXT \"a\", 1, 0, 0, 40000, 5\nEND\n", "main.rc:3:", "out of range"},
      {"/* open\n1 MENU\n", "main.rc:3:", "comment not terminated"},
      {"1 MENU\nBEGIN\n  MENUITEM \"a\" @ 1\nEND\n", "main.rc:3:", "unexpected character '@'"},
      {"1 TOOLBAR 16, 15\nBEGIN\n  BUTTON 0\nEND\n", "main.rc:3:", "other than 0"},
      {"1 TOOLBAR 16, 15\nBEGIN\n  ICON 5\nEND\n", "main.rc:3:", "expected BUTTON or SEPARATOR"},
      {"1 TOOLBAR 16, 15\nBEGIN\n  BUTTON 5\n", "main.rc:3:", "TOOLBAR without END"},
      {"1 TOOLBAR 0, 15\nBEGIN\nEND\n", "main.rc:2:", "must not be 0"},
      {"1 MESSAGETABLE \"bin\"\n", "main.rc:1:", "not a message table"},
      {"1 MESSAGETABLE \"a.mc\"\n", "a.mc:2:", "before its MessageId"},
      {"1 MESSAGETABLE \"b.mc\"\n", "b.mc:2:", "without its closing '.' line"},
      {"1 MESSAGETABLE \"c.mc\"\n", "c.mc:1:", "unknown severity 'Fatal'"},
      {"1 MESSAGETABLE \"d.mc\"\n", "d.mc:2:", "unknown language 'Klingon'"},
      {"1 MESSAGETABLE \"e.mc\"\n", "e.mc:5:", "defined twice"},
      {"1 MESSAGETABLE \"f.mc\"\n", "f.mc:1:", "does not fit 16 bits"},
      {"1 MESSAGETABLE \"g.mc\"\n", "g.mc:1:", "unknown keyword 'Colour'"},
  };
  for (const Case& c : cases) {
    std::string error;
    // Every case gets the same auxiliary files; those its script doesn't name play no part.
    std::map<std::string, std::string> files = {
        {"main.rc", c.script}, {"bad.h", "#define OK 1\n#define F(x) x\n"}, {"bad.ico", "not an icon"},
        {"bin", "ab"}, {"a.mc", "\nLanguage=English\nx\n.\n"}, {"b.mc", "MessageId=1\nLanguage=English\nx\n"},
        {"c.mc", "Severity=Fatal\n"}, {"d.mc", "MessageId=1\nLanguage=Klingon\nx\n.\n"},
        {"e.mc", "MessageId=1\nLanguage=English\nx\n.\nLanguage=English\ny\n.\n"}, {"f.mc", "MessageId=0x10000\n"},
        {"g.mc", "Colour=red\n"}};
    EXPECT_FALSE(CompileText(files, &error)) << c.script;
    EXPECT_EQ(error.rfind(c.where, 0), 0u) << c.script << " -> " << error;
    EXPECT_NE(error.find(c.what), std::string::npos) << c.script << " -> " << error;
  }
}

// B expands to (4 | 1) = 5, so the first branch defines OK_ID. The #elif 1 must then be skipped
// although its condition is true, and an #error in a skipped branch must not fire. The string
// table also covers a comma after the id and adjacent string literals.
TEST(ResourceCompiler, PreprocessorAndExpressions) {
  std::string error;
  std::map<std::string, std::string> files = {{"main.rc",
      "#define A 4\n#define B (A | 1)\n#if defined(A) && B == 5\n#define OK_ID 7\n#elif 1\n#error wrong branch\n#else\n"
      "#error wrong branch\n#endif\n#ifndef A\n#error not defined\n#endif\n"
      "STRINGTABLE BEGIN OK_ID, \"a\" \"b\" END\n"}};
  EXPECT_TRUE(CompileText(files, &error)) << error;
}

}  // namespace

// Resources of a named module: the generated source registers them there; a module name that is
// not a plain file name is refused rather than written into the source.
TEST(ResourceCompiler, ResourcesOfANamedModule) {
  rc::Options o;
  std::string cpp, error;
  // The name ends up inside a string literal of the generated source, which the search below looks
  // for.
  o.module = "applet.cpl";
  ASSERT_TRUE(rc::Compile("main.rc", "STRINGTABLE\nBEGIN\n  1 \"a\"\nEND\n", o, &cpp, &error)) << error;
  EXPECT_NE(cpp.find("win32::RegisterResourceModule(\"applet.cpl\")"), std::string::npos) << cpp;
  // A quote would end that literal early, a slash makes the name a path, and a space isn't
  // accepted either. The script is empty, so the refusal can only come from the name.
  for (const char* bad : {"a\"b.cpl", "../x.cpl", "a b"}) {
    o.module = bad;
    EXPECT_FALSE(rc::Compile("main.rc", "", o, &cpp, &error)) << bad;
    EXPECT_NE(error.find("not a plain file name"), std::string::npos) << error;
  }
}
