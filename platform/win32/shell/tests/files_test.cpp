// File information, file operations on folder trees and the logical drives, over files made in
// the test's own system root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/python_tool.h"
#include "testing/scratch_path.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_objects.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/scoped_generic.h"
#include "win32/window.h"
#include "win32/drives.h"
#include "win32/file.h"
#include "win32/file_system.h"
#include "win32/gdi_image.h"
#include "win32/imagelist.h"
#include "win32/path_map.h"
#include "win32/registry_text.h"
#include "win32/shellapi.h"

namespace files_test {

// Exercises the shell's file calls against files that exist under the test's own root. Paths are
// spelled as Windows paths throughout: the fixture maps them to native ones to write file contents
// with standard streams, and asks about the result through the emulated API. The type and icon
// test pins the index that each kind has in the system image list, and the painting test at the
// end relies on the same indices to find icons in a saved picture.
class ShellFiles : public testing_support::RootTest {
 protected:
  // Uses EXPECT rather than ASSERT because a function that returns a value cannot hold a fatal
  // assertion; after a failed mapping the test goes on with whatever the string holds.
  static std::string Native(const std::u16string& path) {
    std::string native;
    EXPECT_TRUE(win32::MapPath(path, native));
    return native;
  }
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the next shell call looks at it. The parent folder must exist already, since a stream creates
  // none.
  static void Write(const std::u16string& path, const std::string& bytes) {
    std::ofstream(Native(path), std::ios::binary) << bytes;
  }
  // True for folders as well as files.
  static bool Exists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
};

// A Windows program's first bytes: "MZ", the PE offset at 60, then the PE header whose
// optional header holds the subsystem version (at 48) and the subsystem (at 68).
std::string PortableExecutable(unsigned subsystem, unsigned major, unsigned minor) {
  // 248 bytes: 128 up to the PE header, 24 for the signature and file header, and 96 of optional
  // header, enough to reach the subsystem at 68. The zero fill stands for every field not set
  // below.
  std::string bytes(0x80 + 24 + 96, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  // The offset is a little-endian 32-bit field, so its low byte alone gives 0x80.
  bytes[60] = static_cast<char>(0x80);
  // The explicit length keeps the two zero bytes. Without it the string would end after "PE", and
  // replacing four bytes by two would shift the rest of the header.
  bytes.replace(0x80, 4, std::string("PE\0\0", 4));
  const std::size_t opt = 0x80 + 24;
  bytes[opt + 48] = static_cast<char>(major);
  bytes[opt + 50] = static_cast<char>(minor);
  bytes[opt + 68] = static_cast<char>(subsystem);
  return bytes;
}

TEST_F(ShellFiles, TypeNamesAndIconIndicesOfATableOfFiles) {
  // The lookup takes two steps: the extension's default value names a class, and that class's
  // default value is the type name shown.
  ASSERT_EQ(win32::ImportRegistryText("[HKEY_CLASSES_ROOT\\.vmsg]\n@=\"Veldra.Message\"\n"
                                      "[HKEY_CLASSES_ROOT\\Veldra.Message]\n@=\"Voice Message\"\n"),
            ERROR_SUCCESS);
  ASSERT_TRUE(CreateDirectoryW(u"C:\\docs", nullptr));
  struct Case {
    std::u16string path;
    UINT extraFlags;
    const char16_t* typeName;
    int icon;
  };
  // The upper-case HTM checks that extensions match without regard to case. An unregistered
  // extension gives its own name in capitals plus "File", and a name without one gives plain
  // "File". Icon 0 is what kinds without an icon of their own get, the registered .vmsg included.
  const Case cases[] = {
      {u"C:\\docs\\notes.txt", 0, u"Text Document", 1},
      {u"C:\\docs\\setup.exe", 0, u"Application", 2},
      {u"C:\\docs", 0, u"File folder", 3},
      {u"C:\\docs", SHGFI_OPENICON, u"File folder", 4},
      {u"C:\\docs\\page.HTM", 0, u"HTML Document", 5},
      {u"C:\\docs\\site.url", 0, u"Internet Shortcut", 6},
      {u"C:\\docs\\scan.tif", 0, u"TIFF Image", 9},
      {u"C:\\docs\\hello.vmsg", 0, u"Voice Message", 0},
      {u"C:\\docs\\data.xyz", 0, u"XYZ File", 0},
      {u"C:\\docs\\README", 0, u"File", 0},
      {u"C:\\", 0, u"Local Disk", 10},
  };
  for (const Case& c : cases)
    if (c.path.find(u'.') != std::u16string::npos || c.path.ends_with(u"README")) Write(c.path, "x");
  // Without SHGFI_SMALLICON the answer is the large list. Only the return value is wanted, so no
  // record is passed.
  const HIMAGELIST large = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoW(u"C:\\docs", 0, nullptr, 0, SHGFI_SYSICONINDEX));
  ASSERT_NE(large, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    // The first pass looks at the file on disk, the second goes by the name and the attributes
    // passed in. Both must give the same answer.
    for (UINT flags : {UINT{0}, SHGFI_USEFILEATTRIBUTES}) {
      SHFILEINFOW info{};
      // The drive root is passed as a normal file and must still come out as "Local Disk", so it
      // has to be recognised from its path.
      const DWORD attributes = c.path == u"C:\\docs" ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
      const DWORD_PTR list = SHGetFileInfoW(c.path.c_str(), attributes, &info, sizeof info,
                                            flags | c.extraFlags | SHGFI_TYPENAME | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
      ASSERT_NE(list, 0u);
      EXPECT_NE(reinterpret_cast<HIMAGELIST>(list), large);  // the small list
      EXPECT_EQ(std::u16string(info.szTypeName), c.typeName);
      EXPECT_EQ(info.iIcon, c.icon);
    }
  }
  int cx = 0, cy = 0;
  ASSERT_TRUE(ImageList_GetIconSize(large, &cx, &cy));
  EXPECT_EQ(cx, 32);
  // Index 10, the highest in the table, needs at least eleven images.
  EXPECT_GT(ImageList_GetImageCount(large), 10);

  // Display names; a missing file is known only by its attributes.
  SHFILEINFOW info{};
  ASSERT_NE(SHGetFileInfoW(u"C:\\", 0, &info, sizeof info, SHGFI_DISPLAYNAME), 0u);
  EXPECT_EQ(std::u16string(info.szDisplayName), u"Local Disk (C:)");
  ASSERT_NE(SHGetFileInfoW(u"C:\\docs\\notes.txt", 0, &info, sizeof info, SHGFI_DISPLAYNAME | SHGFI_ICON), 0u);
  EXPECT_EQ(std::u16string(info.szDisplayName), u"notes.txt");
  EXPECT_NE(info.hIcon, nullptr);
  // An icon obtained with SHGFI_ICON belongs to the caller.
  DestroyIcon(info.hIcon);
  EXPECT_EQ(SHGetFileInfoW(u"C:\\docs\\gone.txt", 0, &info, sizeof info, SHGFI_TYPENAME), 0u);
  EXPECT_NE(SHGetFileInfoW(u"gone.txt", 0, &info, sizeof info, SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES), 0u);
  EXPECT_EQ(std::u16string(info.szTypeName), u"Text Document");
}

TEST_F(ShellFiles, ExecutableTypesComeFromTheFileHeader) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\bin", nullptr));
  Write(u"C:\\bin\\gui.exe", PortableExecutable(2, 4, 0));
  Write(u"C:\\bin\\console.exe", PortableExecutable(3, 4, 0));
  // Exactly the 64 bytes of a DOS header, with a PE offset of zero, so there is no PE header to
  // find.
  Write(u"C:\\bin\\dos.exe", "MZ" + std::string(62, '\0'));
  Write(u"C:\\bin\\text.exe", "hello");
  // The low word is the signature read little-endian: 'P' 0x50 and 'E' 0x45 give 0x4550. For a GUI
  // program the high word is the subsystem version, so 4.0 gives 0x0400; for a console program it
  // is zero. A file with neither signature and a missing file both answer 0.
  const std::pair<const char16_t*, DWORD_PTR> cases[] = {
      {u"C:\\bin\\gui.exe", 0x04004550},
      {u"C:\\bin\\console.exe", 0x4550},
      {u"C:\\bin\\dos.exe", 0x5A4D},
      {u"C:\\bin\\text.exe", 0},
      {u"C:\\bin\\none.exe", 0},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(SHGetFileInfoW(path, 0, nullptr, 0, SHGFI_EXETYPE), type);
}

TEST_F(ShellFiles, CopiesAndDeletesAFolderTreeAndReportsARefusedDelete) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\src", nullptr));
  ASSERT_TRUE(CreateDirectoryW(u"C:\\src\\sub", nullptr));
  ASSERT_TRUE(CreateDirectoryW(u"C:\\src\\sub\\deeper", nullptr));
  Write(u"C:\\src\\a.txt", "alpha");
  Write(u"C:\\src\\sub\\b.txt", "beta");
  Write(u"C:\\src\\sub\\deeper\\c.txt", "gamma");
  // A read-only file must not stop the copy, nor the move further down.
  ASSERT_TRUE(SetFileAttributesW(u"C:\\src\\a.txt", FILE_ATTRIBUTE_READONLY));

  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_COPY;
  // The operation takes a list of paths ended by an empty one, so the written zero adds to the
  // literal's own terminator.
  op.pFrom = u"C:\\src\0";
  op.pTo = u"C:\\copy\0";
  op.fFlags = FOF_NOCONFIRMATION | FOF_SILENT;
  ASSERT_EQ(SHFileOperationW(&op), 0);
  EXPECT_FALSE(op.fAnyOperationsAborted);
  for (const char16_t* f : {u"C:\\copy\\a.txt", u"C:\\copy\\sub\\b.txt", u"C:\\copy\\sub\\deeper\\c.txt"})
    EXPECT_TRUE(Exists(f));
  std::ifstream in(Native(u"C:\\copy\\sub\\deeper\\c.txt"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "gamma");
  // Into an existing folder the tree goes under its own name; into itself it may not.
  ASSERT_EQ(SHFileOperationW(&op), 0);
  EXPECT_TRUE(Exists(u"C:\\copy\\src\\sub\\deeper\\c.txt"));
  op.pTo = u"C:\\src\\sub\0";
  EXPECT_EQ(SHFileOperationW(&op), static_cast<int>(ERROR_INVALID_PARAMETER));

  // A file open without delete sharing stops the delete, which says so.
  win32::ScopedHandle held(CreateFileW(u"C:\\copy\\sub\\b.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
  op.wFunc = FO_DELETE;
  op.pFrom = u"C:\\copy\0";
  op.pTo = nullptr;
  EXPECT_EQ(SHFileOperationW(&op), static_cast<int>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(Exists(u"C:\\copy\\sub\\b.txt"));
  // Closing the handle is the only change before the same request is repeated, which ties the
  // refusal to the open file.
  held.reset();
  EXPECT_EQ(SHFileOperationW(&op), 0);
  EXPECT_FALSE(Exists(u"C:\\copy"));
  EXPECT_TRUE(Exists(u"C:\\src\\sub\\deeper\\c.txt"));

  // Wildcards, moves and a missing source.
  op.wFunc = FO_MOVE;
  op.pFrom = u"C:\\src\\*.txt\0";
  // This folder does not exist yet; the file has to land inside it rather than be renamed to
  // "moved".
  op.pTo = u"C:\\moved\0";
  ASSERT_EQ(SHFileOperationW(&op), 0);
  EXPECT_TRUE(Exists(u"C:\\moved\\a.txt"));
  EXPECT_FALSE(Exists(u"C:\\src\\a.txt"));
  op.wFunc = FO_DELETE;
  op.pFrom = u"C:\\src\\nothing.txt\0";
  EXPECT_EQ(SHFileOperationW(&op), static_cast<int>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ShellFiles, LogicalDrivesComeFromTheDriveMap) {
  // This folder is what makes drive E: appear, so it must exist before the drives are asked for.
  std::filesystem::create_directories(root() / "drive_e");
  WCHAR buffer[64];
  // Each root takes four characters with its terminator, so two take 8, and the list's final
  // terminator makes 9. A successful call leaves that last one out of its count and answers 8.
  EXPECT_EQ(GetLogicalDriveStringsW(3, buffer), 9u);  // too small: the size needed
  ASSERT_EQ(GetLogicalDriveStringsW(64, buffer), 8u);
  // The length is given because the text holds zeros; otherwise the comparison would stop after
  // the first drive.
  EXPECT_EQ(std::u16string(buffer, 9), std::u16string(u"C:\\\0E:\\\0\0", 9));
  // Bit 0 is A:, so C: is bit 2 and E: is bit 4.
  EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 4));
  // A drive is accepted in lower case and without its backslash, but a folder below the root is
  // not a root.
  const std::pair<const char16_t*, UINT> cases[] = {
      {u"C:\\", DRIVE_FIXED}, {u"e:", DRIVE_FIXED}, {u"Q:\\", DRIVE_NO_ROOT_DIR},
      {u"C:\\Windows\\", DRIVE_NO_ROOT_DIR}, {u"\\\\nowhere\\share\\", DRIVE_NO_ROOT_DIR},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(GetDriveTypeW(path), type) << static_cast<char>(path[0]);
  // A share is found through a folder named after its server and share.
  std::filesystem::create_directories(root() / "unc" / "server" / "share");
  EXPECT_EQ(GetDriveTypeW(u"\\\\server\\share\\"), DRIVE_REMOTE);
}

// The system image lists painted by a window: each kind's icon in its own colours, the open
// folder apart from the closed one, and the link overlay on the icon asked for with it.
LRESULT CALLBACK IconSheetProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m != WM_PAINT) return DefWindowProcW(h, m, w, l);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT all{0, 0, 500, 100};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SHFILEINFOW info{};
  const auto large = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(u"x.txt", 0, &info, sizeof info,
                                                                 SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX));
  // Icons are 32 wide and set 36 apart, so icon i starts at x = 4 + 36 * i; icon 7 starts at 256.
  // The sampling script below repeats this sum.
  for (int i = 0; i < ImageList_GetImageCount(large); ++i) ImageList_Draw(large, i, dc, 4 + 36 * i, 4, ILD_NORMAL);
  // The shortcut's icon as SHGetFileInfoW hands it out with the overlay.
  SHGetFileInfoW(u"x.lnk", 0, &info, sizeof info, SHGFI_USEFILEATTRIBUTES | SHGFI_ICON | SHGFI_LINKOVERLAY);
  DrawIcon(dc, 4, 50, info.hIcon);
  DestroyIcon(info.hIcon);
  EndPaint(h, &ps);
  return 0;
}

TEST_F(ShellFiles, SystemImageListsPaintEveryKind) {
  ui::Driver driver;
  WNDCLASSW wc{};
  wc.lpfnWndProc = IconSheetProc;
  wc.lpszClassName = u"ShellIconSheet";
  RegisterClassW(&wc);
  HWND sheet = CreateWindowExW(0, u"ShellIconSheet", u"", WS_POPUP | WS_VISIBLE, 0, 0, 500, 100, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(sheet, nullptr);
  // Lets the window paint before its picture is taken.
  driver.Pump();
  const std::string png = testing_support::ScratchPath("shell_icons.png");
  ASSERT_TRUE(driver.SavePng(sheet, png));
  DestroyWindow(sheet);
  // Centres of the closed folder (3), the open folder (4) and the text document (1); a corner
  // of the overlay on the shortcut icon, and the same place on the plain shortcut (7).
  const std::string out = testing_support::RunPython(
      "from PIL import Image\n"
      "im = Image.open('" + png + "').convert('RGB')\n"
      "c = lambda i: im.getpixel((4 + 36 * i + 16, 4 + 20))\n"
      "print('%02x%02x%02x %02x%02x%02x %02x%02x%02x' % (c(3) + c(4) + c(1)))\n"
      "print('%02x%02x%02x %02x%02x%02x' % (im.getpixel((4 + 5, 50 + 20)) + im.getpixel((4 + 36 * 7 + 5, 4 + 20))))\n");
  // The overlay's corner is white where the plain shortcut shows grey at the same offset, 5 across
  // and 20 down from the icon's corner.
  EXPECT_EQ(out, "f0d060 f8e090 f8f8e8\nffffff e0e0e0\n");
}

}  // namespace files_test
