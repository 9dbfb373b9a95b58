// Structured storage through its interfaces: creating and opening files, elements and their
// names, streams, transactions, sharing, and what a read-only open or a failed write leaves on
// disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "com/objidl.h"
#include "com/taskmem.h"
#include "storage_test_util.h"
#include "win32/systime.h"
#include "win32/wallclock.h"

namespace {

using namespace stg_test;
namespace fs = std::filesystem;

// Drives compound files through IStorage and IStream and then looks at the result from outside, by
// reopening the file, comparing its bytes or asking the file system. Most of the behaviour hangs
// on the open mode: direct storages keep their changes on release, transacted ones need a Commit,
// and read-only ones refuse changes. Releasing matters as much as calling, because exclusive
// elements and files cannot be opened a second time while a reference is held. That is why the
// tests use inner blocks and explicit resets before they reopen something.
constexpr DWORD kCreateRw = STGM_CREATE | kRwExclusive;

// Creates the stream, or replaces one of the same name, and releases it on return so that the
// caller can open it again. A failed ASSERT ends this helper but not the calling test.
void PutStream(IStorage* storage, const char16_t* name, const std::vector<std::uint8_t>& data) {
  Ref<IStream> s;
  ASSERT_EQ(storage->CreateStream(name, kCreateRw, 0, 0, s.put()), S_OK);
  ASSERT_EQ(s->Write(data.data(), static_cast<ULONG>(data.size()), nullptr), S_OK);
}

// Lists the direct children in the order the enumerator gives them, so callers can check sorting
// as well as presence. If the enumeration cannot start the list is empty, the same as for a
// storage without elements.
std::vector<std::u16string> Names(IStorage* storage) {
  std::vector<std::u16string> out;
  Ref<IEnumSTATSTG> e;
  if (FAILED(storage->EnumElements(0, nullptr, 0, e.put()))) return out;
  STATSTG st;
  // Asking for one element at a time makes the null count pointer acceptable. Each name is
  // allocated for the caller and has to be freed after it is copied.
  while (e->Next(1, &st, nullptr) == S_OK) {
    out.emplace_back(st.pwcsName);
    CoTaskMemFree(st.pwcsName);
  }
  return out;
}

// A new file holding one stream.
void MakeDoc(const fs::path& p, const char16_t* name, const std::vector<std::uint8_t>& data) {
  // Opened in direct mode, so the release at the end of the function completes the file without a
  // Commit.
  Ref<IStorage> root;
  ASSERT_EQ(StgCreateDocfile(WinPath(p).c_str(), kCreateRw, 0, root.put()), S_OK);
  PutStream(root.get(), name, data);
}

// Returns the raw result so that tests can expect a refusal as well as a success.
HRESULT OpenFile(const fs::path& p, DWORD mode, Ref<IStorage>& out) {
  return StgOpenStorage(WinPath(p).c_str(), nullptr, mode, nullptr, 0, out.put());
}

TEST(Storage, FileKindsAnswerAsDocumented) {
  TempDir dir;
  const fs::path doc = dir.path() / "doc.stg", text = dir.path() / "text.txt";
  {
    Ref<IStorage> root;
    // Released at once: a storage without elements is already a valid compound file.
    ASSERT_EQ(StgCreateDocfile(WinPath(doc).c_str(), kCreateRw, 0, root.put()), S_OK);
  }
  std::ofstream(text) << "just some text, long enough to fill a header? no";
  // The two functions answer differently for a file of another format: the check says S_FALSE,
  // while opening reports STG_E_FILEALREADYEXISTS. A missing file and a missing folder have
  // separate codes in both.
  struct Case {
    fs::path path;
    HRESULT isStorage, open;
  };
  const Case cases[] = {
      {doc, S_OK, S_OK},
      {text, S_FALSE, STG_E_FILEALREADYEXISTS},
      {dir.path() / "missing.stg", STG_E_FILENOTFOUND, STG_E_FILENOTFOUND},
      {dir.path() / "nofolder" / "x.stg", STG_E_PATHNOTFOUND, STG_E_PATHNOTFOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(StgIsStorageFile(WinPath(c.path).c_str()), c.isStorage);
    // Declared inside the loop so that a storage opened for one case is closed before the next.
    Ref<IStorage> root;
    EXPECT_EQ(OpenFile(c.path, STGM_READ | STGM_SHARE_DENY_WRITE, root), c.open);
  }
  // An existing file is replaced only when asked to.
  Ref<IStorage> root;
  EXPECT_EQ(StgCreateDocfile(WinPath(text).c_str(), kRwExclusive, 0, root.put()), STG_E_FILEALREADYEXISTS);
  // The refused creation must have left the text file as it was.
  EXPECT_EQ(StgIsStorageFile(WinPath(text).c_str()), S_FALSE);
  EXPECT_EQ(StgCreateDocfile(WinPath(text).c_str(), kCreateRw, 0, root.put()), S_OK);
  // root still holds the new file here, so the signature has to be on disk before the storage is
  // released.
  EXPECT_EQ(StgIsStorageFile(WinPath(text).c_str()), S_OK);
  // Creating a file needs write access, so STGM_READ together with STGM_CREATE is an invalid
  // combination of flags.
  EXPECT_EQ(StgCreateDocfile(WinPath(text).c_str(), STGM_READ | STGM_CREATE, 0, root.put()), STG_E_INVALIDFLAG);
}

TEST(Storage, ReadOnlyOpenNeverTouchesTheFile) {
  TempDir dir;
  const fs::path doc = dir.path() / "doc.stg";
  {
    Ref<IStorage> root, sub;
    ASSERT_EQ(StgCreateDocfile(WinPath(doc).c_str(), kCreateRw, 0, root.put()), S_OK);
    PutStream(root.get(), u"Contents", Pattern(300, 1));
    ASSERT_EQ(root->CreateStorage(u"Item", kRwExclusive, 0, 0, sub.put()), S_OK);
  }
  // Contents and file status are taken after the creating storage is gone and before the read-only
  // open, so a later difference can come only from the block in between.
  const auto before = ReadAll(doc);
  struct stat st1 {};
  ASSERT_EQ(stat(doc.c_str(), &st1), 0);
  {
    Ref<IStorage> root, sub;
    ASSERT_EQ(OpenFile(doc, STGM_READ | STGM_SHARE_DENY_WRITE, root), S_OK);
    Ref<IStream> s;
    // The refusals are tried at every level: on the root, on a storage opened below it, and on a
    // stream opened for reading.
    EXPECT_EQ(root->CreateStream(u"New", kCreateRw, 0, 0, s.put()), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->OpenStream(u"Contents", nullptr, kRwExclusive, 0, s.put()), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->DestroyElement(u"Contents"), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->RenameElement(u"Contents", u"Other"), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->SetClass(CLSID{1, 2, 3, {}}), STG_E_ACCESSDENIED);
    ASSERT_EQ(root->OpenStorage(u"Item", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, sub.put()), S_OK);
    EXPECT_EQ(sub->CreateStream(u"New", kCreateRw, 0, 0, s.put()), STG_E_ACCESSDENIED);
    ASSERT_EQ(root->OpenStream(u"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, s.put()), S_OK);
    EXPECT_EQ(s->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
    EXPECT_EQ(s->SetSize(ULARGE_INTEGER{{0, 0}}), STG_E_ACCESSDENIED);
    // A commit with nothing to write succeeds even on a read-only storage, and must not rewrite
    // the file.
    EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  }
  struct stat st2 {};
  ASSERT_EQ(stat(doc.c_str(), &st2), 0);
  EXPECT_EQ(ReadAll(doc), before);
  // Equal bytes would not reveal a rewrite of the same content. A replaced file would have another
  // inode, and one written in place another modification time, which is compared down to the
  // nanosecond.
  EXPECT_EQ(st1.st_ino, st2.st_ino);
  EXPECT_EQ(st1.st_mtim.tv_nsec, st2.st_mtim.tv_nsec);
  EXPECT_EQ(st1.st_mtim.tv_sec, st2.st_mtim.tv_sec);
}

TEST(Storage, ReadOnlyFileRefusesWritingAndRewritesKeepAttributes) {
  TempDir dir;
  const fs::path doc = dir.path() / "doc.stg";
  MakeDoc(doc, u"A", Pattern(10, 1));
  // Attributes the file layer keeps beside the bytes survive a rewrite.
  ASSERT_EQ(setxattr(doc.c_str(), "user.kept", "42", 2, 0), 0) << "no user attributes on " << dir.path();
  {
    Ref<IStorage> root;
    ASSERT_EQ(OpenFile(doc, kRwExclusive, root), S_OK);
    PutStream(root.get(), u"B", Pattern(10, 2));
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  }
  // getxattr adds no terminator. The zeroed buffer supplies it, so the 2 bytes can be compared as
  // a string.
  char value[8] = {};
  EXPECT_EQ(getxattr(doc.c_str(), "user.kept", value, sizeof value), 2);
  EXPECT_STREQ(value, "42");

  fs::permissions(doc, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const auto before = ReadAll(doc);
  Ref<IStorage> root;
  // A file without write permission refuses a writing open, and STGM_CREATE does not get around
  // that either. The bytes are compared afterwards because a replacement could have emptied the
  // file before it failed.
  EXPECT_EQ(OpenFile(doc, kRwExclusive, root), STG_E_ACCESSDENIED);
  EXPECT_EQ(StgCreateDocfile(WinPath(doc).c_str(), kCreateRw, 0, root.put()), STG_E_ACCESSDENIED);
  EXPECT_EQ(ReadAll(doc), before);
  EXPECT_EQ(OpenFile(doc, STGM_READ | STGM_SHARE_EXCLUSIVE, root), S_OK);
}

TEST(Storage, DirectModeKeepsChangesWhenReleased) {
  TempDir dir;
  const fs::path doc = dir.path() / "doc.stg";
  MakeDoc(doc, u"A", Pattern(10, 1));
  {
    Ref<IStorage> root;
    ASSERT_EQ(OpenFile(doc, kRwExclusive, root), S_OK);
    EXPECT_EQ(StreamBytes(root.get(), u"A"), Pattern(10, 1));
    // Neither this stream nor the removal below is followed by a Commit; the end of the block is
    // what has to bring them to disk.
    PutStream(root.get(), u"B", Pattern(5000, 2));
    ASSERT_EQ(root->DestroyElement(u"A"), S_OK);
  }
  Ref<IStorage> root;
  ASSERT_EQ(OpenFile(doc, STGM_READ | STGM_SHARE_EXCLUSIVE, root), S_OK);
  EXPECT_EQ(Names(root.get()), std::vector<std::u16string>{u"B"});
  EXPECT_EQ(StreamBytes(root.get(), u"B"), Pattern(5000, 2));
}

TEST(Storage, TransactedModeCommitsAndReverts) {
  TempDir dir;
  const fs::path doc = dir.path() / "doc.stg";
  {
    Ref<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(WinPath(doc).c_str(), kCreateRw | STGM_TRANSACTED, 0, root.put()), S_OK);
    PutStream(root.get(), u"Kept", Pattern(20, 1));
    // This state is what the later Revert goes back to.
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);

    Ref<IStream> dropped;
    // Kept open across the Revert, to see what a reference to a vanished element answers.
    ASSERT_EQ(root->CreateStream(u"Dropped", kRwExclusive, 0, 0, dropped.put()), S_OK);
    ASSERT_EQ(root->DestroyElement(u"Kept"), S_OK);
    // Undoes both changes since the commit: Dropped disappears and Kept comes back with its bytes.
    ASSERT_EQ(root->Revert(), S_OK);
    EXPECT_EQ(Names(root.get()), std::vector<std::u16string>{u"Kept"});
    EXPECT_EQ(dropped->Write("x", 1, nullptr), STG_E_REVERTED);
    EXPECT_EQ(StreamBytes(root.get(), u"Kept"), Pattern(20, 1));

    // Neither committed nor reverted, so releasing the transacted root discards it, and the
    // reopened file lists Kept alone.
    PutStream(root.get(), u"Uncommitted", Pattern(20, 2));
  }
  Ref<IStorage> root;
  ASSERT_EQ(OpenFile(doc, STGM_READ | STGM_SHARE_EXCLUSIVE, root), S_OK);
  EXPECT_EQ(Names(root.get()), std::vector<std::u16string>{u"Kept"});
}

TEST(Storage, TransactedElementReachesItsParentOnCommit) {
  TempDir dir;
  const fs::path doc = dir.path() / "doc.stg";
  constexpr DWORD kTransacted = kRwExclusive | STGM_TRANSACTED;
  {
    // The root is in direct mode and just the item is transacted. A commit on the item hands its
    // changes to the root, and releasing the root writes them out. item is declared last and so
    // released first.
    Ref<IStorage> root, item;
    ASSERT_EQ(StgCreateDocfile(WinPath(doc).c_str(), kCreateRw, 0, root.put()), S_OK);
    ASSERT_EQ(root->CreateStorage(u"Item", kTransacted, 0, 0, item.put()), S_OK);
    PutStream(item.get(), u"Committed", Pattern(10, 1));
    ASSERT_EQ(item->Commit(STGC_DEFAULT), S_OK);
    PutStream(item.get(), u"Reverted", Pattern(10, 2));
    // Goes back to the item's last commit, not to the empty storage it started as, so Committed
    // survives.
    ASSERT_EQ(item->Revert(), S_OK);
    EXPECT_EQ(Names(item.get()), std::vector<std::u16string>{u"Committed"});
    PutStream(item.get(), u"Dropped", Pattern(10, 3));  // released without a commit
  }
  Ref<IStorage> root, item;
  ASSERT_EQ(OpenFile(doc, kRwExclusive, root), S_OK);
  ASSERT_EQ(root->OpenStorage(u"Item", nullptr, kTransacted, nullptr, 0, item.put()), S_OK);
  EXPECT_EQ(Names(item.get()), std::vector<std::u16string>{u"Committed"});
  EXPECT_EQ(StreamBytes(item.get(), u"Committed"), Pattern(10, 1));
  // Destroying it from above leaves the open element reverted.
  ASSERT_EQ(root->DestroyElement(u"Item"), S_OK);
  // item still refers to the destroyed element, so its commit is refused instead of bringing the
  // element back.
  EXPECT_EQ(item->Commit(STGC_DEFAULT), STG_E_REVERTED);
}

TEST(Storage, ElementsAreNamedCreatedOpenedAndListed) {
  TempDir dir;
  const fs::path doc = dir.path() / "doc.stg";
  const std::time_t at = 1700000000;
  // Stops the clock at one known second, so that the time stamps below can be compared for
  // equality.
  win32::FixedWallClock clock(at);
  Ref<IStorage> root, sub;
  ASSERT_EQ(StgCreateDocfile(WinPath(doc).c_str(), kCreateRw, 0, root.put()), S_OK);

  Ref<IStream> s;
  // The empty name, four forbidden characters, and a name of 32 characters. The longest allowed is
  // 31, because the directory entry has room for 32 UTF-16 units including the terminator.
  for (const char16_t* bad : {u"", u"a/b", u"a\\b", u"a:b", u"a!b", u"12345678901234567890123456789012"})
    EXPECT_EQ(root->CreateStream(bad, kCreateRw, 0, 0, s.put()), STG_E_INVALIDNAME);
  // Elements inside a file have to be opened for exclusive use; a weaker sharing mode is rejected
  // as a flag error.
  EXPECT_EQ(root->CreateStream(u"s", STGM_READWRITE | STGM_SHARE_DENY_NONE, 0, 0, s.put()), STG_E_INVALIDFLAG);

  PutStream(root.get(), u"Stream", Pattern(10, 1));
  // Names are compared ignoring case, and without STGM_CREATE an existing element is not replaced.
  EXPECT_EQ(root->CreateStream(u"STREAM", kRwExclusive, 0, 0, s.put()), STG_E_FILEALREADYEXISTS);
  ASSERT_EQ(root->CreateStorage(u"Sub", kRwExclusive, 0, 0, sub.put()), S_OK);
  const CLSID cls = {0xAABBCCDD, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  ASSERT_EQ(sub->SetClass(cls), S_OK);
  // The second argument is the mask of bits to change: 0xF0F0 & 0x0FF0 leaves 0x00F0, the value
  // expected from Stat below.
  ASSERT_EQ(sub->SetStateBits(0xF0F0, 0x0FF0), S_OK);
  PutStream(sub.get(), u"x", Pattern(3, 2));
  // Finds Sub under a lower-case name. The storage that sub held must be let go before the open
  // runs, since a second exclusive open is refused just below.
  EXPECT_EQ(root->OpenStorage(u"sub", nullptr, kRwExclusive, nullptr, 0, sub.put()), S_OK);
  Ref<IStorage> twice;
  EXPECT_EQ(root->OpenStorage(u"Sub", nullptr, kRwExclusive, nullptr, 0, twice.put()), STG_E_ACCESSDENIED);
  // The name exists but belongs to a storage, and a lookup for a stream treats that as not found.
  EXPECT_EQ(root->OpenStream(u"Sub", nullptr, kRwExclusive, 0, s.put()), STG_E_FILENOTFOUND);

  // Listing: shorter names first, then by upper-case letters.
  PutStream(root.get(), u"bb", {});
  PutStream(root.get(), u"Ab", {});
  // Lengths 2, 2, 3 and 6 decide first; between the two short names AB sorts before BB, although a
  // plain comparison of bb and Ab would give the same result only by chance of their case.
  EXPECT_EQ(Names(root.get()), (std::vector<std::u16string>{u"Ab", u"bb", u"Sub", u"Stream"}));

  STATSTG st{};
  ASSERT_EQ(sub->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(std::u16string(st.pwcsName), u"Sub");
  CoTaskMemFree(st.pwcsName);
  EXPECT_EQ(st.type, STGTY_STORAGE);
  EXPECT_EQ(st.clsid, cls);
  EXPECT_EQ(st.grfStateBits, 0x00F0u);
  // File times count 100-nanosecond steps, 10000000 to the second, from an earlier epoch than Unix
  // time. The seconds are scaled first and the distance between the epochs is added afterwards.
  const ULONGLONG expected = static_cast<ULONGLONG>(at) * 10000000ull + win32::kUnixEpochAsFileTime;
  EXPECT_EQ(win32::FileTimeToU64(st.ctime), expected);
  EXPECT_EQ(win32::FileTimeToU64(st.mtime), expected);

  // Rename and destroy; an element destroyed while open answers STG_E_REVERTED.
  sub.reset();
  // A rename does not replace an existing element, and it fails the same way even though the
  // target is a stream and the source a storage.
  EXPECT_EQ(root->RenameElement(u"Sub", u"Stream"), STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(root->RenameElement(u"Nope", u"Other"), STG_E_FILENOTFOUND);
  ASSERT_EQ(root->RenameElement(u"Sub", u"Renamed"), S_OK);
  ASSERT_EQ(root->OpenStream(u"Stream", nullptr, kRwExclusive, 0, s.put()), S_OK);
  ASSERT_EQ(root->DestroyElement(u"Stream"), S_OK);
  char c;
  EXPECT_EQ(s->Read(&c, 1, nullptr), STG_E_REVERTED);
  EXPECT_EQ(root->DestroyElement(u"Stream"), STG_E_FILENOTFOUND);
  // Both references go before the reopen, which asks for exclusive use of the file.
  root.reset();
  s.reset();

  ASSERT_EQ(OpenFile(doc, STGM_READ | STGM_SHARE_EXCLUSIVE, root), S_OK);
  EXPECT_EQ(Names(root.get()), (std::vector<std::u16string>{u"Ab", u"bb", u"Renamed"}));
  ASSERT_EQ(root->OpenStorage(u"Renamed", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, sub.put()), S_OK);
  // With STATFLAG_NONAME no name is allocated, so there is nothing to free here.
  ASSERT_EQ(sub->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.pwcsName, nullptr);
  EXPECT_EQ(st.clsid, cls);
  EXPECT_EQ(st.grfStateBits, 0x00F0u);
  // The creation time has made the trip through the file and is not renewed by the rename.
  EXPECT_EQ(win32::FileTimeToU64(st.ctime), expected);
  EXPECT_EQ(StreamBytes(sub.get(), u"x"), Pattern(3, 2));
}

TEST(Storage, StreamsSeekGrowShrinkCloneAndCopy) {
  TempDir dir;
  Ref<IStorage> root;
  ASSERT_EQ(StgCreateDocfile(WinPath(dir.path() / "doc.stg").c_str(), kCreateRw, 0, root.put()), S_OK);
  Ref<IStream> s, clone, other;
  ASSERT_EQ(root->CreateStream(u"S", kRwExclusive, 0, 0, s.put()), S_OK);
  ASSERT_EQ(s->Write("abcdef", 6, nullptr), S_OK);

  LARGE_INTEGER move{};
  ULARGE_INTEGER pos{};
  // The stream holds 6 bytes, so 4 past the end is position 10. The next write puts Z there and
  // makes the length 11, with four zeros in the gap.
  move.QuadPart = 4;
  ASSERT_EQ(s->Seek(move, STREAM_SEEK_END, &pos), S_OK);  // past the end: the gap reads as zeros
  EXPECT_EQ(pos.QuadPart, 10u);
  ASSERT_EQ(s->Write("Z", 1, nullptr), S_OK);
  // The position is 11 after that write, so 12 back would be -1, before the start of the stream.
  move.QuadPart = -12;
  EXPECT_EQ(s->Seek(move, STREAM_SEEK_CUR, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(StreamBytes(root.get(), u"S"), std::vector<std::uint8_t>{});  // open once only
  move.QuadPart = 0;
  ASSERT_EQ(s->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
  char buf[32] = {};
  ULONG got = 0;
  ASSERT_EQ(s->Read(buf, sizeof buf, &got), S_OK);
  // The length 11 is given explicitly, since the literal contains zeros and would otherwise end
  // after abcdef.
  EXPECT_EQ(std::string(buf, got), std::string("abcdef\0\0\0\0Z", 11));
  // Reading at the end is a success with 0 bytes, so callers have to look at the count and not at
  // the result code.
  ASSERT_EQ(s->Read(buf, sizeof buf, &got), S_OK);
  EXPECT_EQ(got, 0u);

  // A clone shares the bytes and keeps its own position.
  ASSERT_EQ(s->Clone(clone.put()), S_OK);
  // Shrinks the stream through s while the clone exists. From position 1 the clone then reads bc,
  // the rest of abc, and Stat through it reports 3.
  ASSERT_EQ(s->SetSize(ULARGE_INTEGER{{3, 0}}), S_OK);
  move.QuadPart = 1;
  ASSERT_EQ(clone->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(clone->Read(buf, sizeof buf, &got), S_OK);
  EXPECT_EQ(std::string(buf, got), "bc");
  STATSTG st{};
  ASSERT_EQ(clone->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, 3u);
  EXPECT_EQ(st.type, STGTY_STREAM);

  // CopyTo moves at most cb bytes from the position on.
  ASSERT_EQ(root->CreateStream(u"T", kRwExclusive, 0, 0, other.put()), S_OK);
  move.QuadPart = 0;
  // s still stands at 11, where the earlier read left it, beyond the shortened stream. Without
  // this seek there would be nothing to copy.
  ASSERT_EQ(s->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
  ULARGE_INTEGER read{}, written{};
  ASSERT_EQ(s->CopyTo(other.get(), ULARGE_INTEGER{{2, 0}}, &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 2u);
  EXPECT_EQ(written.QuadPart, 2u);
  // T is open for exclusive use, so it has to be released before StreamBytes can open it.
  other.reset();
  EXPECT_EQ(StreamBytes(root.get(), u"T"), (std::vector<std::uint8_t>{'a', 'b'}));
}

TEST(Storage, CopyToAndMoveElementTo) {
  TempDir dir;
  Ref<IStorage> src, dst, sub, inner;
  ASSERT_EQ(StgCreateDocfile(WinPath(dir.path() / "a.stg").c_str(), kCreateRw, 0, src.put()), S_OK);
  ASSERT_EQ(StgCreateDocfile(WinPath(dir.path() / "b.stg").c_str(), kCreateRw, 0, dst.put()), S_OK);
  PutStream(src.get(), u"Top", Pattern(5000, 1));
  ASSERT_EQ(src->CreateStorage(u"Sub", kRwExclusive, 0, 0, sub.put()), S_OK);
  PutStream(sub.get(), u"Leaf", Pattern(7, 2));
  ASSERT_EQ(sub->CreateStorage(u"Inner", kRwExclusive, 0, 0, inner.put()), S_OK);
  // Released before the copies, which read Inner as part of Sub.
  inner.reset();

  EXPECT_EQ(src->CopyTo(0, nullptr, nullptr, sub.get()), STG_E_ACCESSDENIED);  // into itself
  sub.reset();
  // Excluding streams applies to the direct children of the source: Top is skipped, while Leaf
  // inside Sub is still copied.
  const IID noStreams[] = {IID_IStream};
  ASSERT_EQ(src->CopyTo(1, noStreams, nullptr, dst.get()), S_OK);
  EXPECT_EQ(Names(dst.get()), std::vector<std::u16string>{u"Sub"});
  ASSERT_EQ(dst->OpenStorage(u"Sub", nullptr, kRwExclusive, nullptr, 0, sub.put()), S_OK);
  EXPECT_EQ(Names(sub.get()), (std::vector<std::u16string>{u"Leaf", u"Inner"}));  // copied whole
  sub.reset();

  // The target already contains Sub from the first copy. The second one merges into it and adds
  // Top.
  ASSERT_EQ(src->CopyTo(0, nullptr, nullptr, dst.get()), S_OK);
  EXPECT_EQ(StreamBytes(dst.get(), u"Top"), Pattern(5000, 1));

  // STGMOVE_MOVE copies the element under the new name and then removes it from the source, which
  // keeps Top alone.
  ASSERT_EQ(src->MoveElementTo(u"Sub", dst.get(), u"Moved", STGMOVE_MOVE), S_OK);
  EXPECT_EQ(Names(src.get()), std::vector<std::u16string>{u"Top"});
  ASSERT_EQ(dst->OpenStorage(u"Moved", nullptr, kRwExclusive, nullptr, 0, sub.put()), S_OK);
  EXPECT_EQ(StreamBytes(sub.get(), u"Leaf"), Pattern(7, 2));
  // Both names denote the same element once case is ignored, so this would copy the stream onto
  // itself. It is refused, and the bytes are checked afterwards.
  EXPECT_EQ(src->MoveElementTo(u"Top", src.get(), u"top", STGMOVE_COPY), STG_E_ACCESSDENIED);
  EXPECT_EQ(StreamBytes(src.get(), u"Top"), Pattern(5000, 1));
}

TEST(Storage, SharingModesOfOneFile) {
  TempDir dir;
  const fs::path doc = dir.path() / "doc.stg";
  {
    Ref<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(WinPath(doc).c_str(), kCreateRw, 0, root.put()), S_OK);
    Ref<IStorage> again;
    // The creator holds the file exclusively, so even a reader that would share everything is
    // turned away.
    EXPECT_EQ(OpenFile(doc, STGM_READ | STGM_SHARE_DENY_NONE, again), STG_E_SHAREVIOLATION);
    EXPECT_EQ(StgCreateDocfile(WinPath(doc).c_str(), kCreateRw, 0, again.put()), STG_E_SHAREVIOLATION);
  }
  Ref<IStorage> reader1, reader2, writer;
  ASSERT_EQ(OpenFile(doc, STGM_READ | STGM_SHARE_DENY_WRITE, reader1), S_OK);
  EXPECT_EQ(OpenFile(doc, STGM_READ | STGM_SHARE_DENY_WRITE, reader2), S_OK);
  // Two readers can coexist, but each denies writing to others, so a writer is refused although it
  // denies nothing itself.
  EXPECT_EQ(OpenFile(doc, STGM_READWRITE | STGM_SHARE_DENY_NONE, writer), STG_E_SHAREVIOLATION);
}

TEST(Storage, FailedWriteLeavesThePreviousFile) {
  TempDir dir;
  const fs::path doc = dir.path() / "doc.stg";
  MakeDoc(doc, u"Old", Pattern(100, 1));
  const auto before = ReadAll(doc);
  Ref<IStorage> root;
  // Transacted mode holds the new stream back until the Commit, which makes that call the one that
  // meets the size limit.
  ASSERT_EQ(OpenFile(doc, kRwExclusive | STGM_TRANSACTED, root), S_OK);
  PutStream(root.get(), u"New", Pattern(200000, 2));

  // A file size limit makes the write fail part way, as a full disk would.
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process. Ignoring it turns the exceeded limit into an ordinary
  // write error that Commit can report.
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // 64 KiB is well below the 200000 bytes of the new stream. Just the soft limit is lowered, so it
  // can be raised again without privileges.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const HRESULT hr = root->Commit(STGC_DEFAULT);
  // Limit and handler are restored before the first check, so that a failed assertion cannot leave
  // them in force for later tests.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(hr, STG_E_MEDIUMFULL);
  EXPECT_EQ(ReadAll(doc), before);
  std::size_t files = 0;
  // Counts what is in the folder: doc.stg should be alone, with no half-written companion.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u) << "the partial file was left behind";
  // The changes are still there to be committed once there is room.
  ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  root.reset();
  ASSERT_EQ(OpenFile(doc, STGM_READ | STGM_SHARE_EXCLUSIVE, root), S_OK);
  EXPECT_EQ(StreamBytes(root.get(), u"New"), Pattern(200000, 2));
}

TEST(Storage, TemporaryDocfileGoesAwayOnRelease) {
  Ref<IStorage> root;
  // With a null name the call picks a file name itself, and the delete flag ties the file's life
  // to the storage.
  ASSERT_EQ(StgCreateDocfile(nullptr, kCreateRw | STGM_DELETEONRELEASE, 0, root.put()), S_OK);
  STATSTG st{};
  ASSERT_EQ(root->Stat(&st, STATFLAG_DEFAULT), S_OK);
  // Copied before the allocated name is freed, because it is needed again after the storage is
  // gone.
  const std::u16string name = st.pwcsName;
  CoTaskMemFree(st.pwcsName);
  ASSERT_FALSE(name.empty());
  // The file must exist while the storage is open; otherwise the not-found answer after the
  // release would prove nothing.
  EXPECT_EQ(StgIsStorageFile(name.c_str()), S_OK);
  root.reset();
  EXPECT_EQ(StgIsStorageFile(name.c_str()), STG_E_FILENOTFOUND);
}

}  // namespace
