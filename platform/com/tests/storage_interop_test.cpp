// Compound files against outside tools: what is written here is read by Python's olefile with
// the same tree, bytes, classes and a valid red-black directory; files written by gsf and by a
// byte-by-byte version-4 builder open here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "com/objidl.h"
#include "testing/python_tool.h"
#include "testing/run_command.h"
#include "storage_test_util.h"

namespace {

using namespace stg_test;
namespace fs = std::filesystem;

// Compares the compound file on line 1 of stdin with the folder on line 2 (folders are
// storages, files are streams), checks each storage's sibling tree (name order and red-black
// rules) and prints OK or what differs.
const char* const kOlefileCompare = R"PY(
import os, sys
try:
    import olefile
except ImportError:
    print("python3-olefile is missing: install the Debian package python3-olefile"); sys.exit(1)
path, mirror = sys.stdin.read().split("\n")[:2]
ole = olefile.OleFileIO(path)
problems = []
got = {}
for e in ole.listdir(streams=True, storages=True):
    p = "/".join(e)
    if ole.get_type(p) == olefile.STGTY_STREAM:
        got[p] = ole.openstream(p).read()
    else:
        got[p] = None
want = {}
for dirpath, dirs, files in os.walk(mirror):
    rel = os.path.relpath(dirpath, mirror)
    pre = "" if rel == "." else rel + "/"
    for d in dirs:
        want[pre + d] = None
    for f in files:
        if f.endswith(".clsid"):
            continue
        with open(os.path.join(dirpath, f), "rb") as fh:
            want[pre + f] = fh.read()
for k in sorted(set(got) | set(want)):
    if k not in got: problems.append("missing " + k)
    elif k not in want: problems.append("extra " + k)
    elif got[k] != want[k]: problems.append("differs " + k)
for dirpath, dirs, files in os.walk(mirror):
    for f in files:
        if f.endswith(".clsid"):
            rel = os.path.relpath(os.path.join(dirpath, f[:-6]), mirror)
            clsid = ole.root.clsid if rel == "ROOT" else ole.getclsid(rel)
            expect = open(os.path.join(dirpath, f)).read().strip()
            if clsid.upper() != expect.upper(): problems.append("clsid %s %s" % (rel, clsid))
NOSTREAM = 0xFFFFFFFF
def key(name): return (len(name), name.upper())
def walk(sid, seen):
    if sid == NOSTREAM: return 1, []
    if sid in seen: raise Exception("cycle")
    seen.add(sid)
    d = ole.direntries[sid]
    hl, left = walk(d.sid_left, seen)
    hr, right = walk(d.sid_right, seen)
    if hl != hr: problems.append("black heights differ under " + d.name)
    if d.color == 0:
        for c in (d.sid_left, d.sid_right):
            if c != NOSTREAM and ole.direntries[c].color == 0: problems.append("red under red " + d.name)
    return hl + (1 if d.color == 1 else 0), left + [d.name] + right
for d in ole.direntries:
    if d is not None and d.entry_type in (olefile.STGTY_STORAGE, olefile.STGTY_ROOT):
        _, names = walk(d.sid_child, set())
        if [key(n) for n in names] != sorted(key(n) for n in names): problems.append("order under " + d.name)
print("\n".join(problems) if problems else "OK")
)PY";

// Writes data to a new stream of storage and to the mirror folder.
void AddStream(IStorage* storage, const fs::path& mirror, const std::u16string& name,
               const std::vector<std::uint8_t>& data) {
  // The stream is released when this helper returns, so the caller can open it again. A failed
  // ASSERT leaves the helper alone, not the calling test, and then no mirror file is written.
  Ref<IStream> s;
  ASSERT_EQ(storage->CreateStream(name.c_str(), kRwExclusive | STGM_CREATE, 0, 0, s.put()), S_OK);
  ULONG written = 0;
  ASSERT_EQ(s->Write(data.data(), static_cast<ULONG>(data.size()), &written), S_OK);
  ASSERT_EQ(written, data.size());
  // The mirror file gets the stream's name in UTF-8, and its folder has to exist already. Whatever
  // is written to the storage must also land here, or the comparison reports the element as extra.
  WriteAll(mirror / win32::Utf16ToUtf8(name), data);
}

// Written as text this is 12345678-9abc-def0-0102-030405060708: the first two of the eight bytes
// form the fourth group and the other six the last. The .clsid files hold that form, and the
// script compares it ignoring case.
constexpr CLSID kStgTestClass = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(StorageInterop, OlefileReadsTheTreeAndBytesWrittenHere) {
  TempDir dir;
  const fs::path file = dir.path() / "doc.stg", mirror = dir.path() / "mirror";
  // The folders come first because AddStream does not create them. An empty folder counts too: the
  // script lists it as a storage without content, so EmptyStorage has to turn up in the compound
  // file as well.
  fs::create_directories(mirror / "Sub" / "Deeper");
  fs::create_directories(mirror / "Many");
  fs::create_directories(mirror / "EmptyStorage");
  {
    // The inner block releases the storages before Python opens the file. The child references are
    // declared after root and therefore go first.
    Ref<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(WinPath(file).c_str(), STGM_CREATE | kRwExclusive, 0, root.put()), S_OK);
    ASSERT_EQ(root->SetClass(kStgTestClass), S_OK);
    // The name ROOT stands for the root storage. Files ending in .clsid are left out of the
    // content comparison and checked against the storage's class instead.
    std::ofstream(mirror / "ROOT.clsid") << "12345678-9abc-def0-0102-030405060708";
    AddStream(root.get(), mirror, u"Empty", {});
    AddStream(root.get(), mirror, u"Small", Pattern(100, 1));
    // Streams shorter than 4096 bytes live in the mini stream and longer ones in sectors of their
    // own, so 4095 and 4096 sit on the two sides of that boundary.
    AddStream(root.get(), mirror, u"Below cutoff", Pattern(4095, 2));
    AddStream(root.get(), mirror, u"At cutoff", Pattern(4096, 3));
    AddStream(root.get(), mirror, u"Big", Pattern(300000, 4));
    // Letters outside ASCII check that the name is stored as UTF-16 and that the directory order
    // upper-cases them as Python does.
    AddStream(root.get(), mirror, u"\u00c4rger \u00fcber \u20ac", Pattern(77, 5));
    Ref<IStorage> sub, deeper, many, empty;
    ASSERT_EQ(root->CreateStorage(u"Sub", kRwExclusive, 0, 0, sub.put()), S_OK);
    ASSERT_EQ(sub->SetClass(kStgTestClass), S_OK);
    std::ofstream(mirror / "Sub.clsid") << "12345678-9abc-def0-0102-030405060708";
    AddStream(sub.get(), mirror / "Sub", u"Inner", Pattern(5000, 6));
    ASSERT_EQ(sub->CreateStorage(u"Deeper", kRwExclusive, 0, 0, deeper.put()), S_OK);
    AddStream(deeper.get(), mirror / "Sub" / "Deeper", u"Leaf", Pattern(10, 7));
    ASSERT_EQ(root->CreateStorage(u"Many", kRwExclusive, 0, 0, many.put()), S_OK);
    // 7919 shares no factor with 1000, so the 300 names are distinct but arrive scattered: s0,
    // s919, s838, s757 and so on. That makes the sibling tree rebalance, where sorted input would
    // exercise fewer cases. The sizes run from 0 to 129 bytes, and i = 0, 130 and 260 give empty
    // streams.
    for (int i = 0; i < 300; ++i)
      AddStream(many.get(), mirror / "Many", u"s" + win32::Utf8ToUtf16(std::to_string(i * 7919 % 1000)),
                Pattern(static_cast<std::size_t>(i % 130), 100 + i));
    ASSERT_EQ(root->CreateStorage(u"EmptyStorage", kRwExclusive, 0, 0, empty.put()), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  }
  // The script reads two lines from stdin, the compound file and then the mirror folder.
  EXPECT_EQ(testing_support::RunPython(kOlefileCompare, file.string() + "\n" + mirror.string() + "\n"),
            "OK\n");
  // A second reader: gsf finds the nested and the large streams with the same bytes.
  if (access("/usr/bin/gsf", X_OK) != 0) FAIL() << "gsf is missing: install the Debian package libgsf-bin";
  // One nested stream of 10 bytes from the mini stream, one spanning many sectors, and one exactly
  // at the cutoff. The quotes in the command are needed for the space in the last name.
  for (const char* member : {"Sub/Deeper/Leaf", "Big", "At cutoff"}) {
    const auto [rc, out] = testing_support::RunCommand("/usr/bin/gsf cat " + file.string() + " '" + member + "'");
    EXPECT_EQ(rc, 0) << member;
    const auto want = ReadAll(mirror / member);
    // Built from a pair of iterators, the string keeps zero bytes that a C string would end at.
    EXPECT_EQ(out, std::string(want.begin(), want.end())) << member;
  }
}

TEST(StorageInterop, FileNeedingExtraDifatSectorsRoundTrips) {
  // More than 109 FAT sectors: the FAT's sector list continues in DIFAT sectors.
  TempDir dir;
  const fs::path file = dir.path() / "large.stg", mirror = dir.path() / "mirror";
  fs::create_directories(mirror);
  // With 512-byte sectors 8 MiB fill 16384 sectors. A FAT sector holds 128 entries, so at least
  // 128 FAT sectors are needed, 19 more than the 109 the header can list.
  const auto big = Pattern(8 * 1024 * 1024, 9);
  {
    Ref<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(WinPath(file).c_str(), STGM_CREATE | kRwExclusive, 0, root.put()), S_OK);
    AddStream(root.get(), mirror, u"Large", big);
    // A 33-byte stream beside the large one makes the file use the mini stream together with the
    // DIFAT chain.
    AddStream(root.get(), mirror, u"Tail", Pattern(33, 10));
  }
  const auto bytes = ReadAll(file);
  ASSERT_GE(bytes.size(), 512u);
  // The header keeps the number of DIFAT sectors at offset 72, low byte first. The shift binds
  // tighter than the or, so this joins the two low bytes; the size check above keeps both reads
  // inside the buffer.
  EXPECT_GT(bytes[72] | bytes[73] << 8, 0) << "no DIFAT sector was written";
  EXPECT_EQ(testing_support::RunPython(kOlefileCompare, file.string() + "\n" + mirror.string() + "\n"),
            "OK\n");
  Ref<IStorage> root;
  ASSERT_EQ(StgOpenStorage(WinPath(file).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr,
                           0, root.put()),
            S_OK);
  EXPECT_EQ(StreamBytes(root.get(), u"Large"), big);
}

TEST(StorageInterop, FileWrittenByGsfOpensHere) {
  if (access("/usr/bin/gsf", X_OK) != 0) FAIL() << "gsf is missing: install the Debian package libgsf-bin";
  TempDir dir;
  const fs::path src = dir.path() / "src", file = dir.path() / "gsf.ole";
  fs::create_directories(src / "folder");
  // Below the cutoff, far above it, and exactly at it inside a folder, so both kinds of storage
  // and a nested element are read back.
  const auto small = Pattern(200, 21), large = Pattern(70000, 22), inner = Pattern(4096, 23);
  WriteAll(src / "small", small);
  WriteAll(src / "large", large);
  WriteAll(src / "folder" / "inner", inner);
  // Running from inside src keeps the element names relative. The redirect puts gsf's messages
  // into out, which the assertion below prints on failure.
  const auto [rc, out] = testing_support::RunCommand("cd " + src.string() + " && /usr/bin/gsf createole " +
                                                     file.string() + " small large folder 2>&1");
  ASSERT_EQ(rc, 0) << out;
  ASSERT_EQ(StgIsStorageFile(WinPath(file).c_str()), S_OK);
  Ref<IStorage> root, folder;
  ASSERT_EQ(StgOpenStorage(WinPath(file).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr,
                           0, root.put()),
            S_OK);
  EXPECT_EQ(StreamBytes(root.get(), u"small"), small);
  EXPECT_EQ(StreamBytes(root.get(), u"LARGE"), large);  // names match ignoring case
  // A child element is opened for exclusive use even though the root itself was opened with a
  // weaker sharing mode.
  ASSERT_EQ(root->OpenStorage(u"folder", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                              folder.put()),
            S_OK);
  EXPECT_EQ(StreamBytes(folder.get(), u"inner"), inner);
}

// A version-4 file (4096-byte sectors) laid out by hand: FAT, directory, mini FAT and mini
// stream one sector each, a 5000-byte stream in two sectors and a 300-byte one in the mini
// stream.
const char* const kVersion4Builder = R"PY(
import struct, sys
out = sys.stdin.read().strip()
S = 4096
END, FREE, FATSECT, NOSTREAM = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF
big = bytes((i * 7 + 3) % 256 for i in range(5000))
small = bytes((i * 13 + 5) % 256 for i in range(300))
# sectors: 0 FAT, 1 directory, 2 mini FAT, 3 mini stream, 4-5 big stream
fat = [FATSECT, END, END, END, 5, END] + [FREE] * (S // 4 - 6)
hdr = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 16
hdr += struct.pack("<HHHHH6sIIIIIIIII", 0x3E, 4, 0xFFFE, 12, 6, b"\0" * 6, 1, 1, 1, 0, 4096, 2, 1, END, 0)
hdr += struct.pack("<109I", 0, *([FREE] * 108))
hdr = hdr.ljust(S, b"\0")
def entry(name, typ, left, right, child, start, size, color=1):
    n = name.encode("utf-16-le")
    return struct.pack("<64sHBBIII16sIQQIQ", n, len(n) + 2 if name else 0, typ, color, left, right,
                       child, b"\0" * 16, 0, 0, 0, start, size)
d = entry("Root Entry", 5, NOSTREAM, NOSTREAM, 1, 3, 320)
d += entry("Big", 2, 2, NOSTREAM, NOSTREAM, 4, 5000)
d += entry("Aa", 2, NOSTREAM, NOSTREAM, NOSTREAM, 0, 300, 0)
d = d.ljust(S, b"\0")
minifat = struct.pack("<5I", 1, 2, 3, 4, END).ljust(S, b"\xff")
ministream = small.ljust(S, b"\0")
data = hdr + struct.pack("<%dI" % (S // 4), *fat) + d + minifat + ministream + big.ljust(2 * S, b"\0")
open(out, "wb").write(data)
)PY";

TEST(StorageInterop, Version4FileOpensHere) {
  TempDir dir;
  const fs::path file = dir.path() / "v4.ole";
  // The script takes the output path from stdin and prints nothing. If it wrote no file, the open
  // below fails and reports it.
  testing_support::RunPython(kVersion4Builder, file.string());
  Ref<IStorage> root;
  // The header is padded to a whole 4096-byte sector here, so sector 0 begins at offset 4096; a
  // reader that assumed 512-byte sectors would look for the FAT in the padding.
  ASSERT_EQ(StgOpenStorage(WinPath(file).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr,
                           0, root.put()),
            S_OK);
  std::vector<std::uint8_t> big(5000), small(300);
  // These are the builder's formulas and must change together with it. For example i = 36 gives
  // 255 and i = 37 gives 262, which wraps to 6.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>((i * 7 + 3) % 256);
  for (std::size_t i = 0; i < small.size(); ++i) small[i] = static_cast<std::uint8_t>((i * 13 + 5) % 256);
  // The stream starts in sector 4 and its FAT entry leads to sector 5: 4096 bytes come from the
  // first and 904 from the second.
  EXPECT_EQ(StreamBytes(root.get(), u"Big"), big);
  // At 300 bytes this is read through the mini FAT: five 64-byte pieces, 0 to 4, make 320 bytes,
  // of which the last 20 are padding. The entry is also reached through a sibling link, as the
  // left neighbour of Big.
  EXPECT_EQ(StreamBytes(root.get(), u"Aa"), small);
}

}  // namespace
