/*
 * Tests the memory block that carries entries through the clipboard and through drag and drop. A
 * block is a 20-byte header, 352 bytes for each entry and one closing zero entry that the count
 * leaves out. Writers are checked against a separate Python decoder, the reader against damaged
 * blocks, and shell file lists by converting them to the same format. The remaining tests follow
 * ownership: GetObjectListData reports through mustFree whether the caller has to free the block
 * it got.
 */
#include "client_entries/object_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "afxole.h"
#include "testing/python_tool.h"

namespace {

// Copies the bytes out, so the caller still owns the block and can free it at any time afterwards.
std::vector<std::uint8_t> BytesOf(HGLOBAL h) {
  const auto* p = static_cast<const std::uint8_t*>(GlobalLock(h));
  std::vector<std::uint8_t> out(p, p + GlobalSize(h));
  GlobalUnlock(h);
  return out;
}

// The block decoded by the independent Python decoder; `tag` 'O' object list, 'D' file list.
std::string Decode(char tag, HGLOBAL h) {
  // The script is read from the source tree at run time. The tag goes in as the first byte of the
  // input, directly before the raw bytes of the block.
  std::ifstream script(VELDRA_SOURCE_DIR "/client/entries/tests/object_list_decode.py");
  std::stringstream text;
  text << script.rdbuf();
  const auto bytes = BytesOf(h);
  return testing_support::RunPython(text.str(), std::string(1, tag) + std::string(bytes.begin(), bytes.end()));
}

// The caller owns the new block until it is freed or handed on. It is moveable because the
// clipboard requires that of the memory it is given.
HGLOBAL BlockOf(const std::vector<std::uint8_t>& bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
  GlobalUnlock(h);
  return h;
}

// A narrow DROPFILES block of the names.
HGLOBAL DropOf(const std::vector<std::string>& names) {
  std::vector<std::uint8_t> b(sizeof(DROPFILES), 0);
  // The first field of DROPFILES is the offset of the names, which start right behind the
  // structure. The zero bytes left in the rest mark the names as narrow text.
  b[0] = sizeof(DROPFILES);
  for (const auto& n : names) {
    b.insert(b.end(), n.begin(), n.end());
    b.push_back(0);
  }
  // A second NUL after the last name ends the list. Without names the block is just the structure
  // and this one byte.
  b.push_back(0);
  return BlockOf(b);
}

TEST(ObjectList, FiveRowsAndATreeDragDecodeWithPythonStruct) {
  std::vector<CFileObject> rows;
  for (int i = 0; i < 5; ++i) {
    CFileObject& r = rows.emplace_back(kKindContact, "user" + std::to_string(i), 100 + i);
    r.name = "Row " + std::to_string(i);
    r.subName = "s" + std::to_string(i);
    r.flags = kFilePrivate;
  }
  rows[4].name = std::string(300, 'n');     // cut to 259
  rows[4].subName = std::string(20, 's');   // cut to 15
  rows[4].key = std::string(70, 'k');       // cut to 63
  std::vector<const CFileObject*> selected;
  // Pointers are taken only after the vector is complete, since adding a row can move the earlier
  // ones.
  for (const auto& r : rows) selected.push_back(&r);
  object_list::Header h;
  h.sourceKind = 17;
  h.sourceWindow = 0x1234;
  h.mode = object_list::kModeCut;
  HGLOBAL block = object_list::Build(h, selected);
  ASSERT_NE(block, nullptr);
  // 20 + 352 * (5 + 1) = 2132, with the closing entry included.
  EXPECT_EQ(GlobalSize(block), 2132u);
  std::string expected = "size 2132\nheader 5 17 4660 0 2\n";
  for (int i = 0; i < 4; ++i) {
    // The decoder prints name, subName, key, number, kind and flags; row 0 reads "Row
    // 0|s0|user0|100|46|64".
    expected += "entry Row " + std::to_string(i) + "|s" + std::to_string(i) + "|user" + std::to_string(i) + "|" +
                std::to_string(100 + i) + "|46|64\n";
  }
  // The texts are cut one short of their fields of 260, 16 and 64 bytes, which leaves room for the
  // NUL.
  expected += "entry " + std::string(259, 'n') + "|" + std::string(15, 's') + "|" + std::string(63, 'k') + "|104|46|64\n";
  expected += "entry |||0|0|0\n";
  EXPECT_EQ(Decode('O', block), expected);
  GlobalFree(block);

  CFileObject node(kKindMailFolder, std::string("Projects"));
  node.key = "12";
  // The decoder prints decimal numbers: the window 0x42 appears as 66 and 0x99 as 153. The node's
  // kind 7 stands both in the header and in the entry.
  HGLOBAL tree = object_list::BuildTreeDrag(node, static_cast<HWND>(ULongToHandle(0x42)), 0x99);
  EXPECT_EQ(GlobalSize(tree), 724u);
  EXPECT_EQ(Decode('O', tree), "size 724\nheader 1 7 66 153 0\nentry Projects||12|0|7|0\nentry |||0|0|0\n");
  GlobalFree(tree);
}

TEST(ObjectList, FileListDecodesWithPythonStructAndStopsAtTheFirstRowWithoutName) {
  HGLOBAL list = object_list::BuildFileList({"/home/a/one.txt", "/home/a/two.pdf", "", "/never"});
  ASSERT_NE(list, nullptr);
  // Room is made for all four names passed in, although only the two before the empty one are
  // written.
  EXPECT_EQ(GlobalSize(list), 44u + 520u * 4);
  EXPECT_EQ(Decode('D', list), "size 2124\ndropfiles 20 0 0 0 0\nfile /home/a/one.txt\nfile /home/a/two.pdf\n");
  // The platform's own reader agrees.
  char name[MAX_PATH];
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  EXPECT_EQ(DragQueryFileA(list, 0xFFFFFFFFu, nullptr, 0), 2u);
  DragQueryFileA(list, 1, name, MAX_PATH);
  EXPECT_STREQ(name, "/home/a/two.pdf");
  GlobalFree(list);
  // An empty first name leaves nothing to list, so no block is made and there is nothing to free.
  EXPECT_EQ(object_list::BuildFileList({"", "/x"}), nullptr);
  EXPECT_EQ(object_list::BuildFileList({}), nullptr);
}

TEST(ObjectList, ReaderRefusesCountsTheBlockCannotHold) {
  auto header = [](std::int32_t count, std::size_t size) {
    std::vector<std::uint8_t> b(size, 0);
    if (size >= 4) std::memcpy(b.data(), &count, 4);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool ok;
    std::size_t entries;
  };
  // Two entries need 20 + 352 * 2 = 724 bytes: 723 are refused, and 724 are accepted even though
  // the closing entry is absent. The last count is chosen for its product: 12201612 * 352 is 2^32
  // + 128, which 32-bit arithmetic would reduce to 128 and so let pass. A refused block leaves the
  // entry list empty.
  const Case cases[] = {
      {"cut header", header(0, 19), false, 0},
      {"empty list", header(0, 20), true, 0},
      {"negative count", header(-1, 20 + 352 * 2), false, 0},
      {"one entry too many", header(2, 20 + 352 * 2 - 1), false, 0},
      {"entries without the closing zero entry", header(2, 20 + 352 * 2), true, 2},
      {"count near the integer limit", header(0x7FFFFFFF, 724), false, 0},
      {"count that overflows 32-bit size arithmetic", header(12201612, 724), false, 0},
  };
  for (const auto& c : cases) {
    object_list::ObjectList out;
    EXPECT_EQ(object_list::Parse(c.bytes.data(), c.bytes.size(), out), c.ok) << c.what;
    EXPECT_EQ(out.entries.size(), c.entries) << c.what;
  }
  // Texts without a NUL end at their field.
  auto b = header(1, object_list::BlockSize(1));
  // Overwrites the whole first entry and leaves header and closing entry alone. The reader must
  // stop at the field width, so it returns all 260 characters of the name, one more than Build
  // would write.
  std::memset(b.data() + 20, 'x', 352);
  object_list::ObjectList out;
  ASSERT_TRUE(object_list::Parse(b.data(), b.size(), out));
  EXPECT_EQ(out.entries[0].name, std::string(260, 'x'));
  EXPECT_EQ(out.entries[0].subName, std::string(16, 'x'));
  EXPECT_EQ(out.entries[0].key, std::string(64, 'x'));
}

TEST(ObjectList, ShellFilesBecomeLocalFileEntriesOfSourceKindThree) {
  HGLOBAL drop = DropOf({"/tmp/a.txt", "/tmp/" + std::string(300, 'b')});
  HGLOBAL block = object_list::FromFileDrop(drop);
  ASSERT_NE(block, nullptr);
  object_list::ObjectList list;
  ASSERT_TRUE(object_list::Read(block, list));
  EXPECT_EQ(list.header.sourceKind, object_list::kSourceFileDrop);
  EXPECT_EQ(list.header.mode, object_list::kModeNone);
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[0].name, "/tmp/a.txt");
  // The 305 characters of the second path are cut to 259, as when entries are written.
  EXPECT_EQ(list.entries[1].name.size(), 259u);
  for (const auto& e : list.entries) {
    EXPECT_EQ(e.kind, kKindLocalFile);
    EXPECT_EQ(e.number, 0);
    EXPECT_EQ(e.flags, 0u);
  }
  GlobalFree(block);
  GlobalFree(drop);
  // A list without a name, or not a file list at all, gives nothing.
  HGLOBAL none = DropOf({});
  EXPECT_EQ(object_list::FromFileDrop(none), nullptr);
  GlobalFree(none);
  // Three bytes are shorter than the DROPFILES structure itself.
  HGLOBAL junk = BlockOf({1, 2, 3});
  EXPECT_EQ(object_list::FromFileDrop(junk), nullptr);
  GlobalFree(junk);
}

TEST(ObjectList, PhoneItemsCarryOnlyTheirDataAndKindFifty) {
  // The values land in the number field, and a negative one has to survive the round trip.
  HGLOBAL block = object_list::BuildPhoneItems({7, -3});
  object_list::ObjectList list;
  ASSERT_TRUE(object_list::Read(block, list));
  EXPECT_EQ(list.header.sourceKind, 39);
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[1].number, -3);
  EXPECT_EQ(list.entries[1].kind, 50u);
  EXPECT_EQ(GlobalSize(block), object_list::BlockSize(2));
  GlobalFree(block);
}

TEST(ObjectList, ReadingTheClipboardLeavesItsBlockInPlace) {
  win32::ResetClipboard();
  CFileObject entry(kKindLocalFile, std::string("/tmp/x.txt"));
  object_list::Header h;
  h.mode = object_list::kModeCopy;
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  // The clipboard owns the block once it is set, so the test does not free it.
  ASSERT_NE(SetClipboardData(object_list::Format(), object_list::Build(h, {&entry})), nullptr);
  CloseClipboard();
  // The second pass would fail if the first had freed the block or taken it away. mustFree starts
  // as true, so the false must come from the call.
  for (int paste = 0; paste < 2; ++paste) {
    bool mustFree = true;
    HGLOBAL got = object_list::GetObjectListData(nullptr, mustFree);
    ASSERT_NE(got, nullptr);
    EXPECT_FALSE(mustFree);
    object_list::ObjectList list;
    ASSERT_TRUE(object_list::Read(got, list));
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].name, "/tmp/x.txt");
  }
  // A file list on the clipboard is converted into a block of the caller's.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  // EmptyClipboard has removed the object list, so only the file list is left to convert.
  SetClipboardData(CF_HDROP, DropOf({"/tmp/y"}));
  CloseClipboard();
  bool mustFree = false;
  HGLOBAL converted = object_list::GetObjectListData(nullptr, mustFree);
  ASSERT_NE(converted, nullptr);
  EXPECT_TRUE(mustFree);
  GlobalFree(converted);
  win32::ResetClipboard();
  EXPECT_EQ(object_list::GetObjectListData(nullptr, mustFree), nullptr);
}

TEST(ObjectList, DataObjectsGiveCopiesAndTheOwnListTestMatchesTheWriter) {
  // These handles belong to no real window; they only have to differ, as the list is told apart by
  // the window stored in its header.
  const HWND view = static_cast<HWND>(ULongToHandle(0x77));
  const HWND other = static_cast<HWND>(ULongToHandle(0x78));
  CFileObject row(kKindContact, std::string("bob"), 3);
  object_list::Header h;
  h.sourceWindow = HandleToULong(view);
  h.mode = object_list::kModeDrag;
  {
    COleDataSource source;
    // The data source takes over the cached blocks and releases them, so the test frees only the
    // copy it gets back.
    source.CacheGlobalData(static_cast<CLIPFORMAT>(object_list::Format()), object_list::Build(h, {&row}));
    source.CacheGlobalData(CF_HDROP, DropOf({"/tmp/ignored"}));  // the object list wins
    EXPECT_TRUE(object_list::IsOwnObjectList(source.GetDataObject(), view));
    EXPECT_FALSE(object_list::IsOwnObjectList(source.GetDataObject(), other));
    bool mustFree = false;
    HGLOBAL copy = object_list::GetObjectListData(source.GetDataObject(), mustFree);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(mustFree);
    object_list::ObjectList list;
    ASSERT_TRUE(object_list::Read(copy, list));
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].key, "bob");
    GlobalFree(copy);
  }
  {
    COleDataSource files;  // shell files only: converted, never "own"
    files.CacheGlobalData(CF_HDROP, DropOf({"/tmp/f1", "/tmp/f2"}));
    EXPECT_FALSE(object_list::IsOwnObjectList(files.GetDataObject(), view));
    bool mustFree = false;
    HGLOBAL converted = object_list::GetObjectListData(files.GetDataObject(), mustFree);
    object_list::ObjectList list;
    ASSERT_TRUE(object_list::Read(converted, list));
    EXPECT_TRUE(mustFree);
    EXPECT_EQ(list.header.sourceKind, object_list::kSourceFileDrop);
    EXPECT_EQ(list.entries.size(), 2u);
    GlobalFree(converted);
  }
  COleDataSource empty;
  // Starts as true: even when there is nothing to return, the call must clear it, or a caller
  // would free a null block.
  bool mustFree = true;
  EXPECT_EQ(object_list::GetObjectListData(empty.GetDataObject(), mustFree), nullptr);
  EXPECT_FALSE(mustFree);
}

}  // namespace
