// The compound-file reader against damaged files: each damage gives an error, never a crash, a
// hang or a tree that claims more than the file holds.
#include "cfb_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "com/objidl.h"
#include "storage_test_util.h"

namespace {

using com::cfb::Node;
using Bytes = std::vector<std::uint8_t>;

// Different seeds give the streams different contents, so data from the wrong stream would show up
// in a comparison.
std::shared_ptr<Node> StreamNode(const std::u16string& name, std::size_t size, unsigned seed) {
  auto n = std::make_shared<Node>();
  n->name = name;
  n->type = STGTY_STREAM;
  n->data = stg_test::Pattern(size, seed);
  return n;
}

// Root with a small stream "Mini" (mini stream), a big one "Large" and a storage "Dir" holding
// "Leaf".
Bytes SampleFile() {
  // The sizes pick the storage path. 200 bytes lie under the 4096 cutoff and take four 64-byte
  // mini sectors; 6000 bytes take twelve 512-byte sectors in the FAT.
  Node root;
  root.type = STGTY_STORAGE;
  root.children.push_back(StreamNode(u"Mini", 200, 1));
  root.children.push_back(StreamNode(u"Large", 6000, 2));
  auto dir = std::make_shared<Node>();
  dir->name = u"Dir";
  dir->type = STGTY_STORAGE;
  dir->children.push_back(StreamNode(u"Leaf", 10, 3));
  root.children.push_back(dir);
  return com::cfb::Serialize(root);
}

// Copies the bytes because an offset need not be aligned for a 32-bit read. The caller ensures
// that four bytes exist at that place.
std::uint32_t Get32(const Bytes& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Offset of the directory entry named name (entries sit on 128-byte boundaries).
std::size_t EntryAt(const Bytes& b, const std::u16string& name) {
  // Scans every slot after the header, not only the directory. The length field counts bytes with
  // the terminator, so "Mini" has (4 + 1) * 2 = 10, and length and characters must both match.
  for (std::size_t at = 512; at + 128 <= b.size(); at += 128) {
    if (static_cast<std::size_t>(b[at + 64] | b[at + 65] << 8) != (name.size() + 1) * 2) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) same = (b[at + 2 * i] | b[at + 2 * i + 1] << 8) == name[i];
    if (same) return at;
  }
  ADD_FAILURE() << "no entry";
  // Offset 0 is the header, so the damage would land there; the failure added above already marks
  // the test as failed.
  return 0;
}
// Header offset 76 names the first FAT sector, and sector n starts at 512 + n * 512. With the FAT
// in sector 3, the entry for sector 5 is at 512 + 1536 + 20 = 2068. Only sectors below 128 are
// covered by that first FAT sector.
std::size_t FatEntryAt(const Bytes& b, std::uint32_t sector) { return 512 + Get32(b, 76) * 512 + 4 * sector; }
std::size_t MiniFatEntryAt(const Bytes& b, std::uint32_t mini) { return 512 + Get32(b, 60) * 512 + 4 * mini; }

TEST(CfbFormat, SampleRoundTrips) {
  std::shared_ptr<Node> root;
  ASSERT_EQ(com::cfb::Parse(SampleFile(), root), S_OK);
  ASSERT_EQ(root->children.size(), 3u);
  // The bytes must match exactly, so serializing has to be deterministic.
  EXPECT_EQ(com::cfb::Serialize(*root), SampleFile());
}

TEST(CfbFormat, DamagedFilesAreRefused) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    HRESULT expected;
  };
  const Case cases[] = {
      {"not a compound file", [](Bytes& b) { b[0] = 'X'; }, STG_E_FILEALREADYEXISTS},
      {"cut inside the header", [](Bytes& b) { b.resize(300); }, STG_E_DOCFILECORRUPT},
      {"cut after the header", [](Bytes& b) { b.resize(512); }, STG_E_DOCFILECORRUPT},
      {"big-endian mark", [](Bytes& b) { b[28] = 0xFF; b[29] = 0xFE; }, STG_E_INVALIDHEADER},
      {"version 3 with 4096-byte sectors", [](Bytes& b) { b[30] = 12; }, STG_E_INVALIDHEADER},
      {"mini stream cutoff not 4096", [](Bytes& b) { Put32(b, 56, 8192); }, STG_E_INVALIDHEADER},
      {"more FAT sectors than the file holds", [](Bytes& b) { Put32(b, 44, 100000); }, STG_E_DOCFILECORRUPT},
      {"FAT sector past the end", [](Bytes& b) { Put32(b, 76, 0x00FFFFF0); }, STG_E_DOCFILECORRUPT},
      {"DIFAT chain loops",
       [](Bytes& b) {
         // Enough FAT sectors claimed that the list goes on in DIFAT sectors; the first names
         // itself as the next one.
         b.resize(b.size() + 500 * 512, 0);
         // The header takes the first 512 bytes and numbering starts after it, so this is the
         // file's last sector.
         const auto s = static_cast<std::uint32_t>(b.size() / 512 - 2);
         // The header lists 109 FAT sectors and each DIFAT sector 127 more, so 363 need two DIFAT
         // sectors. The 500 added sectors keep that claim within the file, so the loop is what
         // gets tested.
         Put32(b, 44, 109 + 127 * 2);
         Put32(b, 68, s);
         Put32(b, 72, 2);
         // The last four bytes of a DIFAT sector name the next one.
         Put32(b, b.size() - 4, s);
       },
       STG_E_DOCFILECORRUPT},
      {"FAT chain loops on itself",
       [](Bytes& b) {
         const std::uint32_t s = Get32(b, EntryAt(b, u"Large") + 116);
         // The stream's first sector now names itself as its successor.
         Put32(b, FatEntryAt(b, s), s);
       },
       STG_E_DOCFILECORRUPT},
      {"FAT chain points past the file",
       [](Bytes& b) {
         const std::uint32_t s = Get32(b, EntryAt(b, u"Large") + 116);
         Put32(b, FatEntryAt(b, s), 0x00FFFFF0);
       },
       STG_E_DOCFILECORRUPT},
      {"FAT chain ends on a free sector",
       [](Bytes& b) {
         const std::uint32_t s = Get32(b, EntryAt(b, u"Large") + 116);
         // This value marks a free sector, so the chain breaks after one of the twelve sectors
         // that 6000 bytes need.
         Put32(b, FatEntryAt(b, s), 0xFFFFFFFF);
       },
       STG_E_DOCFILECORRUPT},
      {"two streams share sectors",
       [](Bytes& b) { Put32(b, EntryAt(b, u"Mini") + 116, Get32(b, EntryAt(b, u"Large") + 116));
                      // 5000 is over the cutoff, so Mini is now read through the FAT and really
                      // meets Large's sectors.
                      Put32(b, EntryAt(b, u"Mini") + 120, 5000); },
       STG_E_DOCFILECORRUPT},
      {"stream chain runs through the directory",
       [](Bytes& b) { Put32(b, EntryAt(b, u"Large") + 116, Get32(b, 48)); }, STG_E_DOCFILECORRUPT},
      {"huge claimed stream size", [](Bytes& b) { Put32(b, EntryAt(b, u"Large") + 120, 0x7FFFFFF0); },
       STG_E_DOCFILECORRUPT},
      {"mini stream offset past its end", [](Bytes& b) { Put32(b, EntryAt(b, u"Mini") + 116, 1000); },
       STG_E_DOCFILECORRUPT},
      {"mini chain loops",
       [](Bytes& b) {
         const std::uint32_t m = Get32(b, EntryAt(b, u"Mini") + 116);
         // Mini's second mini sector points back to its first, a loop of two.
         Put32(b, MiniFatEntryAt(b, m + 1), m);
       },
       STG_E_DOCFILECORRUPT},
      {"mini stream larger than its chain", [](Bytes& b) { Put32(b, EntryAt(b, u"Root Entry") + 120, 0x100000); },
       STG_E_DOCFILECORRUPT},
      {"directory cycle through a sibling",
       [](Bytes& b) {
         const std::size_t leaf = EntryAt(b, u"Dir");
         // Dir's left sibling becomes the top entry of the root's tree, so the walk comes to an
         // entry it has already visited.
         Put32(b, leaf + 68, Get32(b, EntryAt(b, u"Root Entry") + 76));
       },
       STG_E_DOCFILECORRUPT},
      {"storage is its own child",
       [](Bytes& b) {
         const std::size_t dir = EntryAt(b, u"Dir");
         // An entry's id is its index in the directory: its distance from the directory's start
         // divided by 128.
         const std::uint32_t id = static_cast<std::uint32_t>((dir - (512 + Get32(b, 48) * 512)) / 128);
         Put32(b, dir + 76, id);
       },
       STG_E_DOCFILECORRUPT},
      {"sibling id past the directory", [](Bytes& b) { Put32(b, EntryAt(b, u"Leaf") + 72, 5000); },
       STG_E_DOCFILECORRUPT},
      {"first entry is not the root", [](Bytes& b) { b[EntryAt(b, u"Root Entry") + 66] = 1; },
       STG_E_DOCFILECORRUPT},
      {"entry of unknown type in the tree", [](Bytes& b) { b[EntryAt(b, u"Leaf") + 66] = 3; },
       STG_E_DOCFILECORRUPT},
      {"name length out of range", [](Bytes& b) { b[EntryAt(b, u"Leaf") + 64] = 70; }, STG_E_DOCFILECORRUPT},
      {"two members with one name",
       [](Bytes& b) {
         const std::size_t mini = EntryAt(b, u"Mini");
         // "Dir" becomes a second "Mini" beside the first.
         const std::size_t dir = EntryAt(b, u"Dir");
         // 66 bytes cover the 64-byte name field and its length. The rest stays, so the entry is
         // still a storage.
         std::memcpy(b.data() + dir, b.data() + mini, 66);
       },
       STG_E_DOCFILECORRUPT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = SampleFile();
    c.damage(b);
    std::shared_ptr<Node> root;
    EXPECT_EQ(com::cfb::Parse(b, root), c.expected);
    // A failed parse must not hand out a partial tree.
    EXPECT_EQ(root, nullptr);
  }
}

TEST(CfbFormat, ShortLastSectorReadsAsZeros) {
  // Some writers stop the file at the end of the last stream's data.
  Node root;
  root.type = STGTY_STORAGE;
  root.children.push_back(StreamNode(u"Large", 5000, 4));
  Bytes b = com::cfb::Serialize(root);
  // 5000 % 512 is 392, so the last sector carries 120 bytes of padding and only those are cut.
  // This relies on the stream's data being last in the file.
  const std::size_t cut = b.size() - (512 - 5000 % 512);
  b.resize(cut);
  std::shared_ptr<Node> parsed;
  ASSERT_EQ(com::cfb::Parse(b, parsed), S_OK);
  EXPECT_EQ(parsed->children.at(0)->data, root.children[0]->data);
}

TEST(CfbFormat, NamesOrderByLengthThenUpperCase) {
  // The shorter name comes first, although Z would sort after A.
  EXPECT_LT(com::cfb::CompareNames(u"Zz", u"aaa"), 0);
  // Case is folded beyond ASCII too.
  EXPECT_EQ(com::cfb::CompareNames(u"\u00e4bc", u"\u00c4BC"), 0);
  EXPECT_LT(com::cfb::CompareNames(u"abc", u"ABD"), 0);
  EXPECT_TRUE(com::cfb::IsValidName(u"\x05SummaryInformation"));
  // The last name has 32 characters, one more than fits in the 64-byte field with its terminator.
  for (const char16_t* bad : {u"", u"a/b", u"a\\b", u"a:b", u"a!b", u"12345678901234567890123456789012"})
    EXPECT_FALSE(com::cfb::IsValidName(bad)) << win32::Utf16ToUtf8(bad);
}

}  // namespace
