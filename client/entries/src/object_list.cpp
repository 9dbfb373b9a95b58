// Writing and reading "ObjectList" blocks and converting shell file lists into them.
#include "client_entries/object_list.h"

#include <algorithm>
#include <cstring>

#include "com/objidl.h"
#include "com/ole2.h"
#include "win32/byte_order.h"
#include "win32/global_copy.h"
#include "win32/windowpos.h"

namespace object_list {

namespace {

// Room for 259 characters and the closing NUL.
constexpr std::size_t kNameField = 260;
constexpr std::size_t kFileListNameRoom = 520;

// A zeroed movable block filled by `fill` while locked; null on failure.
template <typename Fill>
HGLOBAL NewBlock(std::size_t size, Fill fill) {
  // The clipboard wants movable memory. The zero fill matters as well: BuildFileList never writes
  // its terminators but relies on the bytes it skips being 0.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, size);
  if (!h) return nullptr;
  auto* p = static_cast<std::uint8_t*>(GlobalLock(h));
  if (!p) {
    GlobalFree(h);
    return nullptr;
  }
  fill(p);
  GlobalUnlock(h);
  return h;
}

// Five little-endian 32-bit fields at offsets 0, 4, 8, 12 and 16, then fixed-size entries. The
// count written is the argument, not header.count, so callers need not fill that in. Parse reads
// the same offsets, so change both together.
HGLOBAL BuildOf(const Header& header, std::size_t count, const auto& entryAt) {
  return NewBlock(BlockSize(count), [&](std::uint8_t* p) {
    win32::PutLe32(p, static_cast<std::uint32_t>(count));
    win32::PutLe32(p + 4, static_cast<std::uint32_t>(header.sourceKind));
    win32::PutLe32(p + 8, header.sourceWindow);
    win32::PutLe32(p + 12, header.treeItem);
    win32::PutLe32(p + 16, static_cast<std::uint32_t>(header.mode));
    for (std::size_t i = 0; i < count; ++i) entryAt(i).ToListEntry(p + kHeaderSize + kEntrySize * i);
  });
}

// The medium of one format of a data object, or false.
bool DataOf(IDataObject* data, UINT format, STGMEDIUM& medium) {
  // On true the caller must call ReleaseStgMedium; on false nothing is left to release.
  FORMATETC fe{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  medium = {};
  if (FAILED(data->GetData(&fe, &medium))) return false;
  if (medium.tymed != TYMED_HGLOBAL || !medium.hGlobal) {
    ReleaseStgMedium(&medium);
    return false;
  }
  return true;
}

// The source block stays with its owner; the copy belongs to the caller.
HGLOBAL CopyBlock(HGLOBAL h) {
  const SIZE_T size = GlobalSize(h);
  const void* p = GlobalLock(h);
  if (!p) return nullptr;
  HGLOBAL copy = win32::GlobalCopyOf(p, size);
  GlobalUnlock(h);
  return copy;
}

}  // namespace

UINT Format() {
  // Registering the same name gives the same id in other processes, which is how they recognise
  // the block.
  static const UINT format = RegisterClipboardFormatW(u"ObjectList");
  return format;
}

HGLOBAL Build(const Header& header, const std::vector<const CFileObject*>& entries) {
  return BuildOf(header, entries.size(), [&](std::size_t i) -> const CFileObject& { return *entries[i]; });
}

HGLOBAL BuildTreeDrag(const CFileObject& node, HWND treeView, std::uint32_t treeItem) {
  Header h;
  h.sourceKind = static_cast<std::int32_t>(node.kind);
  h.sourceWindow = HandleToULong(treeView);
  h.treeItem = treeItem;
  // The one index asked for is 0, so the callback can ignore it and return the node.
  return BuildOf(h, 1, [&](std::size_t) -> const CFileObject& { return node; });
}

HGLOBAL BuildPhoneItems(const std::vector<std::int32_t>& itemData) {
  // These temporary entries only need to live until BuildOf has written them into the block.
  std::vector<CFileObject> items(itemData.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i].kind = kPhoneItemKind;
    items[i].number = itemData[i];
  }
  Header h;
  h.sourceKind = kSourcePhoneState;
  return BuildOf(h, items.size(), [&](std::size_t i) -> const CFileObject& { return items[i]; });
}

bool Parse(const std::uint8_t* data, std::size_t size, ObjectList& out) {
  out = {};
  if (!data || size < kHeaderSize) return false;
  const auto count = static_cast<std::int32_t>(win32::GetLe32(data));
  // The sign is tested before the cast, which would turn -1 into a huge count. Dividing the space
  // avoids an overflow in count * kEntrySize: room for two and a half entries gives 2, so a count
  // of 3 is refused. Extra bytes at the end are accepted, as GlobalSize may report more than was
  // asked for.
  if (count < 0 || static_cast<std::size_t>(count) > (size - kHeaderSize) / kEntrySize) return false;
  out.header.count = count;
  out.header.sourceKind = static_cast<std::int32_t>(win32::GetLe32(data + 4));
  out.header.sourceWindow = win32::GetLe32(data + 8);
  out.header.treeItem = win32::GetLe32(data + 12);
  out.header.mode = static_cast<std::int32_t>(win32::GetLe32(data + 16));
  out.entries.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    out.entries.push_back(CFileObject::FromListEntry(data + kHeaderSize + kEntrySize * static_cast<std::size_t>(i)));
  }
  return true;
}

bool Read(HGLOBAL block, ObjectList& out) {
  // Cleared here too, because a failed lock returns before Parse can do it.
  out = {};
  const auto* p = static_cast<const std::uint8_t*>(GlobalLock(block));
  if (!p) return false;
  const bool ok = Parse(p, GlobalSize(block), out);
  GlobalUnlock(block);
  return ok;
}

HGLOBAL FromFileDrop(HDROP drop) {
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT files = DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0);
  if (files == 0) return nullptr;
  std::vector<CFileObject> entries;
  entries.reserve(files);
  for (UINT i = 0; i < files; ++i) {
    char path[kNameField] = {};
    DragQueryFileA(drop, i, path, kNameField);  // cuts to 259 characters
    CFileObject& e = entries.emplace_back();
    e.name = path;
    e.kind = kKindLocalFile;
  }
  Header h;
  h.sourceKind = kSourceFileDrop;
  return BuildOf(h, entries.size(), [&](std::size_t i) -> const CFileObject& { return entries[i]; });
}

HGLOBAL BuildFileList(const std::vector<std::string>& names, std::size_t slack) {
  std::size_t used = 0;
  while (used < names.size() && !names[used].empty()) ++used;
  if (used == 0) return nullptr;
  // Room is reserved for every name passed in, even those after the first empty one, and `slack`
  // adds spare bytes at the end.
  const std::size_t size = slack + kFileListNameRoom * names.size();
  return NewBlock(size, [&](std::uint8_t* p) {
    // The first field is the offset of the names, which follow the structure directly.
    win32::PutLe32(p, sizeof(DROPFILES));  // point, non-client and wide flags stay 0
    std::size_t at = sizeof(DROPFILES);
    for (std::size_t i = 0; i < used; ++i) {
      // Each name takes at most its share of the block, so the final NUL always fits.
      const std::size_t n = std::min(names[i].size(), kFileListNameRoom - 1);
      std::memcpy(p + at, names[i].data(), n);
      // The extra 1 steps over a zero byte that ends the name. With "ab" and "c" the names start
      // at 0 and 3 past the structure, and the zero at 5 closes the list.
      at += n + 1;
    }
  });
}

// Reads from `data`, or from the clipboard when it is null. The caller frees the result only if
// mustFree is set, which happens just for blocks created here. An object list is preferred to a
// file list, which would have to be converted.
HGLOBAL GetObjectListData(IDataObject* data, bool& mustFree) {
  mustFree = false;
  if (data) {
    STGMEDIUM medium;
    if (DataOf(data, Format(), medium)) {
      // Releasing the medium may free its block, so the copy has to come first.
      HGLOBAL copy = CopyBlock(medium.hGlobal);
      ReleaseStgMedium(&medium);
      mustFree = copy != nullptr;
      return copy;
    }
    if (DataOf(data, CF_HDROP, medium)) {
      HGLOBAL converted = FromFileDrop(medium.hGlobal);
      ReleaseStgMedium(&medium);
      mustFree = converted != nullptr;
      return converted;
    }
    return nullptr;
  }
  if (!OpenClipboard(GetDesktopWindow())) return nullptr;
  HGLOBAL result = nullptr;
  if (HANDLE own = GetClipboardData(Format())) {
    // The clipboard keeps ownership of this handle, so mustFree stays false.
    result = own;
  } else if (HANDLE files = GetClipboardData(CF_HDROP)) {
    result = FromFileDrop(files);
    mustFree = result != nullptr;
  }
  CloseClipboard();
  return result;
}

bool IsOwnObjectList(IDataObject* data, HWND view) {
  if (!data) return false;
  STGMEDIUM medium;
  if (!DataOf(data, Format(), medium)) return false;
  ObjectList list;
  // The window handle in the header identifies the source view; a block that cannot be read counts
  // as foreign.
  const bool own = Read(medium.hGlobal, list) && list.header.sourceWindow == HandleToULong(view);
  ReleaseStgMedium(&medium);
  return own;
}

}  // namespace object_list
