// SHGetFileInfoW: the kind of a file from a small table of our own and the registry's
// associations, and the system image lists (large and small) that hold the kinds' icons.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "shell_internal.h"
#include "win32/byte_order.h"
#include "win32/codepage.h"
#include "win32/file.h"
#include "win32/file_system.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_image.h"
#include "win32/gdi_objects.h"
#include "win32/imagelist.h"
#include "win32/path_map.h"
#include "win32/shellapi.h"
#include "win32/scoped_gdi.h"

namespace win32 {

namespace {

// Indices in the system image lists.
enum FileIconIndex : int {
  // The values are image positions in both system lists and also row numbers in kIconColours, so
  // all three must keep one order. A new icon goes before kIconCount together with its colour row;
  // a missing row would be zero-filled, which draws black and so comes out transparent.
  kIconDocument = 0,
  kIconText,
  kIconApplication,
  kIconFolder,
  kIconFolderOpen,
  kIconHtml,
  kIconInternetShortcut,
  kIconShortcut,
  kIconSound,
  kIconPicture,
  kIconDrive,
  kIconLinkOverlay,
  kIconCount
};

// Fill and frame colours of each icon (0x00RRGGBB).
constexpr DWORD kIconColours[kIconCount][2] = {
    {0xFFFFFF, 0x606060}, {0xF8F8E8, 0x404080}, {0x4060C0, 0x203060}, {0xF0D060, 0x907020},
    {0xF8E090, 0x907020}, {0xE0F0FF, 0x2060A0}, {0xC0E0FF, 0x2060A0}, {0xE0E0E0, 0x404040},
    {0xD0F0D0, 0x208020}, {0xF0D0F0, 0x802080}, {0xC0C0C0, 0x404040}, {0xFFFFFF, 0x202020},
};

struct FileKind {
  const char16_t* extension;
  const char16_t* typeName;
  int icon;
};

// Extensions are stored with their dot and in lower case, and SHGetFileInfoW compares them exactly
// with what ExtensionOf returns.
constexpr FileKind kFileKinds[] = {
    {u".txt", u"Text Document", kIconText},        {u".exe", u"Application", kIconApplication},
    {u".com", u"MS-DOS Application", kIconApplication}, {u".htm", u"HTML Document", kIconHtml},
    {u".html", u"HTML Document", kIconHtml},       {u".url", u"Internet Shortcut", kIconInternetShortcut},
    {u".lnk", u"Shortcut", kIconShortcut},          {u".wav", u"Wave Sound", kIconSound},
    {u".tif", u"TIFF Image", kIconPicture},        {u".tiff", u"TIFF Image", kIconPicture},
    {u".bmp", u"Bitmap Image", kIconPicture},      {u".png", u"PNG Image", kIconPicture},
    {u".jpg", u"JPEG Image", kIconPicture},        {u".gif", u"GIF Image", kIconPicture},
};

// One icon: a filled shape with a frame; folders have a tab, the link overlay is an arrow box in
// the lower left corner and transparent elsewhere (black is the list's mask colour).
void FileDrawIcon(std::uint32_t* px, int stride, int size, int index) {
  const std::uint32_t fill = kIconColours[index][0], frame = kIconColours[index][1];
  // At size 32 a plain shape spans x 4 to 27 and y 2 to 29. A folder's body starts at y 8 instead,
  // leaving room for its tab at y 4 to 7 and x 4 to 13.
  const int s = size;
  for (int y = 0; y < s; ++y)
    for (int x = 0; x < s; ++x) {
      // Zero means transparent to both users of the pixels, so no fill or frame colour may be
      // plain black.
      std::uint32_t c = 0;
      if (index == kIconLinkOverlay) {
        const int box = s / 2;
        if (x < box && y >= s - box) {
          const bool edge = x == 0 || x == box - 1 || y == s - box || y == s - 1;
          const bool arrow = x - 1 == (s - 1 - y) || (y == s - box + 2 && x > 1) || (x == box - 3 && y < s - 2);
          c = edge || arrow ? frame : fill;
        }
      } else {
        const bool folder = index == kIconFolder || index == kIconFolderOpen;
        const int top = folder ? s / 4 : s / 16, left = s / 8, right = s - 1 - s / 8, bottom = s - 1 - s / 16;
        const bool tab = folder && y >= top - s / 8 && y < top && x >= left && x < left + s / 3;
        const bool inside = x >= left && x <= right && y >= top && y <= bottom;
        if (inside || tab) {
          const bool edge = x == left || x == right || y == top || y == bottom || tab;
          c = edge ? frame : fill;
        }
      }
      // The stride counts pixels, not bytes. Each pixel of the square is written, zeros included,
      // so the target needs no clearing first.
      px[static_cast<std::size_t>(y) * stride + x] = c;
    }
}

// A top-down 32-bit picture; *px receives its pixels.
HBITMAP FileDib(int width, int height, std::uint32_t** px) {
  // Row 0 is the top row, matching the y direction of FileDrawIcon. The pixels belong to the
  // bitmap and last only as long as it does; the caller has to delete it.
  BITMAPINFO bi = win32::TopDownDib32(width, height);
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  *px = static_cast<std::uint32_t*>(bits);
  return dib;
}

// Draws the icons side by side in one strip and lets the image list cut it into squares, so that
// each image number equals its enum value. At size 32 the strip is 384 pixels wide and
// kIconFolder, number 3, starts at x 96.
HIMAGELIST FileMakeList(int size) {
  HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, kIconCount, 0);
  std::uint32_t* px = nullptr;
  const win32::ScopedGdiObject strip(FileDib(size * kIconCount, size, &px));
  for (int i = 0; i < kIconCount; ++i) FileDrawIcon(px + i * size, size * kIconCount, size, i);
  ImageList_AddMasked(list, strip.get(), RGB(0, 0, 0));
  // Overlays are chosen by a number of their own, so the link arrow is image kIconLinkOverlay but
  // overlay 1.
  ImageList_SetOverlayImage(list, kIconLinkOverlay, 1);
  return list;
}

struct SystemImageLists {
  HIMAGELIST large = nullptr;
  HIMAGELIST small = nullptr;
};

// Builds both lists on the first call, with call_once holding back other threads until they are
// ready. Later calls return the same handles, which SHGetFileInfoW hands to its callers, so
// destroying one would break it for everyone else.
const SystemImageLists& FileImageLists() {
  static std::once_flag once;
  static SystemImageLists lists;
  std::call_once(once, [] {
    lists.large = FileMakeList(32);
    lists.small = FileMakeList(16);
  });
  return lists;
}

// The icon of one kind, drawn afresh, with the link overlay on top when asked; pixels left
// black are transparent.
HICON FileMakeIcon(int size, int index, bool linkOverlay) {
  // Both buffers start zeroed, that is, fully transparent.
  std::vector<std::uint32_t> px(static_cast<std::size_t>(size) * size), over(px.size());
  FileDrawIcon(px.data(), size, size, index);
  if (linkOverlay) {
    FileDrawIcon(over.data(), size, size, kIconLinkOverlay);
    // Only the overlay's non-zero pixels replace the icon's; outside the arrow box the icon below
    // stays visible.
    for (std::size_t i = 0; i < px.size(); ++i)
      if (over[i]) px[i] = over[i];
  }
  std::uint32_t* bits = nullptr;
  const win32::ScopedGdiObject colour(FileDib(size, size, &bits));
  std::copy(px.begin(), px.end(), bits);
  // The AND mask: one bit a pixel, rows of whole 16-bit words, set where the icon is clear.
  const int rowBytes = (size + 15) / 16 * 2;
  std::vector<BYTE> mask(static_cast<std::size_t>(rowBytes) * size, 0);
  // The leftmost pixel is the highest bit of its byte: a clear pixel at x 10 sets 0x20 in the
  // second byte of its row. Rows take 2 bytes at size 16 and 4 at size 32.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if (!px[static_cast<std::size_t>(y) * size + x]) mask[static_cast<std::size_t>(y) * rowBytes + x / 8] |= 0x80 >> (x % 8);
  const win32::ScopedGdiObject maskBitmap(CreateBitmap(size, size, 1, 1, mask.data()));
  // TRUE asks for an icon rather than a cursor, so the zero hotspot has no effect.
  // CreateIconIndirect copies both bitmaps, which lets the scoped objects delete theirs on return;
  // the icon itself is the caller's to destroy.
  ICONINFO ii{TRUE, 0, 0, maskBitmap.get(), colour.get()};
  return CreateIconIndirect(&ii);
}

// "MZ" programs: 'PE' with the subsystem version of a windowed program (0 for a console one),
// else 'MZ'; 0 for anything else.
DWORD FileExeType(const std::u16string& path) {
  std::string native;
  if (!MapPath(path, native)) return 0;
  std::FILE* f = std::fopen(native.c_str(), "rb");
  if (!f) return 0;
  unsigned char head[64] = {};
  DWORD type = 0;
  // Two bytes are enough for the signature. The header buffer is zeroed, so a file ending before
  // offset 60 yields a PE offset of 0 and stays plain 'MZ'.
  if (std::fread(head, 1, sizeof head, f) >= 2 && head[0] == 'M' && head[1] == 'Z') {
    type = 0x5A4D;
    const long peAt = static_cast<long>(win32::GetLe32(head + 60));
    // Signature, file header and the first 70 bytes of the optional header, which reach just past
    // the two-byte subsystem field at offset 68. A file too short for this also stays 'MZ'.
    unsigned char pe[4 + 20 + 70] = {};
    if (peAt > 0 && std::fseek(f, peAt, SEEK_SET) == 0 && std::fread(pe, 1, sizeof pe, f) == sizeof pe &&
        std::memcmp(pe, "PE\0\0", 4) == 0) {
      const unsigned char* opt = pe + 24;
      const unsigned subsystem = win32::GetLe16(opt + 68);
      const unsigned major = win32::GetLe16(opt + 48), minor = win32::GetLe16(opt + 50);
      type = 0x4550;
      // Subsystem 2 is the windowed one. The version goes in the high word, major byte first:
      // version 4.0 gives 0x04004550, while a console program keeps 0x00004550.
      if (subsystem == 2) type |= ((major & 0xFF) << 24) | ((minor & 0xFF) << 16);
    }
  } else if (shell::ExtensionOf(path) == u".com" || shell::ExtensionOf(path) == u".bat") {
    // These have no signature to test, so the extension decides, but only once the file could be
    // opened.
    type = 0x5A4D;
  }
  std::fclose(f);
  return type;
}

bool FileIsDriveRoot(std::u16string_view path) {
  // Accepts "C:", "c:\" and "C:/". Setting bit 0x20 folds ASCII capitals to lower case, so one
  // range test covers both, and the length test comes first to keep the indexing in bounds.
  return (path.size() == 3 || path.size() == 2) && ((path[0] | 0x20) >= u'a' && (path[0] | 0x20) <= u'z') &&
         path[1] == u':' && (path.size() == 2 || path[2] == u'\\' || path[2] == u'/');
}

}  // namespace

}  // namespace win32

DWORD_PTR SHGetFileInfoW(LPCWSTR pszPath, DWORD dwFileAttributes, SHFILEINFOW* psfi, UINT cbFileInfo, UINT uFlags) {
  using namespace win32;
  // A null psfi is allowed, for callers who only want the return value; the size is checked only
  // when there is a structure to fill.
  if (!pszPath || (uFlags & SHGFI_PIDL) || (psfi && cbFileInfo < sizeof(SHFILEINFOW))) {
    SetLastError((uFlags & SHGFI_PIDL) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string path(pszPath);
  DWORD attributes = dwFileAttributes;
  const bool drive = FileIsDriveRoot(path);
  // With SHGFI_USEFILEATTRIBUTES the caller's attributes stand in for the file, which then need
  // not exist. Otherwise the real ones replace them, and a failed lookup ends the call.
  if (!(uFlags & SHGFI_USEFILEATTRIBUTES)) {
    attributes = GetFileAttributesW(pszPath);
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  }
  // The executable type is itself the return value, so this leaves before psfi is touched. It
  // needs a real file to read, hence 0 when only attributes were given.
  if (uFlags & SHGFI_EXETYPE) return (uFlags & SHGFI_USEFILEATTRIBUTES) ? 0 : FileExeType(path);

  const std::u16string ext = shell::ExtensionOf(path);
  // A drive root may carry the directory attribute too, so it is excluded here to keep its own
  // icon and name.
  const bool folder = !drive && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  int icon = kIconDocument;
  std::u16string typeName;
  if (drive) {
    icon = kIconDrive;
    typeName = u"Local Disk";
  } else if (folder) {
    icon = (uFlags & SHGFI_OPENICON) ? kIconFolderOpen : kIconFolder;
    typeName = u"File folder";
  } else {
    for (const FileKind& kind : kFileKinds)
      if (ext == kind.extension) {
        icon = kind.icon;
        typeName = kind.typeName;
      }
    // A registered name overrides the table's type name, but the icon still comes from the table.
    // An empty registered text leaves the table's name in place.
    const std::u16string progId = shell::ProgIdOf(ext);
    std::u16string registered;
    if (!progId.empty() && shell::ReadRegistryText(HKEY_CLASSES_ROOT, progId, nullptr, registered) && !registered.empty())
      typeName = registered;
    // Neither source knew the extension: ".xyz" becomes "XYZ File", and a name without an
    // extension is just "File". Only ASCII letters are raised.
    if (typeName.empty()) {
      std::u16string upper = ext.empty() ? std::u16string() : ext.substr(1);
      for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
      typeName = upper.empty() ? u"File" : upper + u" File";
    }
  }

  const SystemImageLists& lists = FileImageLists();
  HIMAGELIST list = (uFlags & SHGFI_SMALLICON) ? lists.small : lists.large;
  if (psfi) {
    *psfi = SHFILEINFOW{};
    // Filled in whether or not the caller asked for an index; it is valid in the large and the
    // small list alike.
    psfi->iIcon = icon;
    if (uFlags & SHGFI_TYPENAME) shell::CopyField(psfi->szTypeName, 80, typeName);
    if (uFlags & SHGFI_DISPLAYNAME) {
      std::u16string name;
      // Clearing bit 0x20 makes the letter a capital, so "c:\" shows as "Local Disk (C:)". This
      // holds only because FileIsDriveRoot has already established that it is an ASCII letter.
      if (drive) name = u"Local Disk (" + std::u16string(1, static_cast<char16_t>(path[0] & ~0x20)) + u":)";
      else name = std::u16string(shell::LastComponent(path));
      shell::CopyField(psfi->szDisplayName, MAX_PATH, name);
    }
    if (uFlags & SHGFI_ICON)
      psfi->hIcon = FileMakeIcon((uFlags & SHGFI_SMALLICON) ? 16 : 32, icon, (uFlags & SHGFI_LINKOVERLAY) != 0);
  }
  if (uFlags & SHGFI_SYSICONINDEX) return reinterpret_cast<DWORD_PTR>(list);
  return 1;
}
