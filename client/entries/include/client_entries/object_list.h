// The "ObjectList" transfer block: copies of list entries with the kind of the folder they came
// from and the transfer mode, handed between the lists, the tree, the clipboard and other client
// processes; and the shell file list (CF_HDROP) offered beside it. Blocks come from other
// processes, so the reader checks every count and name against the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client_entries/file_object.h"
#include "win32/clipboard.h"
#include "win32/globalmem.h"

struct IDataObject;

namespace object_list {

// Header: count, source kind, source window, tree item, mode, all 32-bit little-endian.
inline constexpr std::size_t kHeaderSize = 20;
inline constexpr std::size_t kEntrySize = kListEntrySize;
// Writers end the entries with one zero entry.
constexpr std::size_t BlockSize(std::size_t count) { return kHeaderSize + kEntrySize * (count + 1); }

inline constexpr std::int32_t kModeNone = 0;  // tree, phone state control, converted file drop
inline constexpr std::int32_t kModeCopy = 1;
inline constexpr std::int32_t kModeCut = 2;
inline constexpr std::int32_t kModeDrag = 3;
inline constexpr std::int32_t kSourceFileDrop = 3;
inline constexpr std::int32_t kSourcePhoneState = 39;
inline constexpr std::uint32_t kPhoneItemKind = 50;

// The window and tree item are ids of our window layer (32 bits), never pointers.
struct Header {
  std::int32_t count = 0;
  std::int32_t sourceKind = 0;
  std::uint32_t sourceWindow = 0;
  std::uint32_t treeItem = 0;
  std::int32_t mode = kModeNone;
};

struct ObjectList {
  Header header;
  std::vector<CFileObject> entries;
};

// The registered clipboard format "ObjectList".
UINT Format();

// A movable, zeroed global block of the entries (header.count is taken from the entries); null
// when memory runs out.
HGLOBAL Build(const Header& header, const std::vector<const CFileObject*>& entries);
// The folder tree's drag block: one node, mode 0 (724 bytes).
HGLOBAL BuildTreeDrag(const CFileObject& node, HWND treeView, std::uint32_t treeItem);
// The phone state control's drag block: one entry of kind 50 per item data, source kind 39.
HGLOBAL BuildPhoneItems(const std::vector<std::int32_t>& itemData);

// Reads a block's bytes. False, with `out` empty, when the header is cut, the count is negative or
// the entries it announces do not fit in `size`.
bool Parse(const std::uint8_t* data, std::size_t size, ObjectList& out);
// Parse over a global block (locked for the read).
bool Read(HGLOBAL block, ObjectList& out);

// A CF_HDROP file list as an object list: source kind 3, mode 0, one entry of kind 44 per file
// (name = the path, at most 259 characters); null when the list is malformed or holds no file.
HGLOBAL FromFileDrop(HDROP drop);

// The shell file list of names, as the list view offers it beside the object list: DROPFILES with
// the names at 20, narrow names each ended by NUL and a final NUL, in a zeroed block of
// slack + 520 x names bytes (the list view's slack is 44, the attachments list's 24). The names
// stop at the first empty one; null when none is left.
inline constexpr std::size_t kListViewFileListSlack = 44;
HGLOBAL BuildFileList(const std::vector<std::string>& names, std::size_t slack = kListViewFileListSlack);

// The object list a drop or the clipboard offers. With a data object: its object list, else its
// file list converted (both copies: mustFree set). Without one, the clipboard (opened for the
// desktop): its own object list block (mustFree clear: the clipboard keeps it), else its file
// list converted (mustFree set). Null when neither is offered.
HGLOBAL GetObjectListData(IDataObject* data, bool& mustFree);
// Whether the data object's object list was written by `view` itself.
bool IsOwnObjectList(IDataObject* data, HWND view);

}  // namespace object_list
