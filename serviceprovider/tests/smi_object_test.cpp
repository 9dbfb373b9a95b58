/*
 * Exercises SMI messages as a flat buffer and as a stream, and the checks on files a message
 * names. The fixture's Message builds a header with data and file objects, Stream serialises it
 * and Parse reads it back, so most stream tests compare what went in with what came out. Flat
 * messages carry only a file's path and length, whereas streams carry its contents, which land as
 * new files under the fixture's "in" directory. Received counts those files, so tests that parse
 * streams must call DeleteFiles or empty the directory before expecting zero.
 */
#include "serviceprovider/smi_object.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using sp::CSmiHdr;
using sp::CSmiObj;
using sp::smi_exception;

// A file that cannot be opened yields an empty string rather than an error, so a comparison with
// expected non-empty contents is what reveals a missing file.
std::string Load(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so its full contents are on disk when this returns.
void Save(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class SmiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the template must be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/smi_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ / "in");
    // Files unpacked from a stream go into this directory under names starting with "tpx", apart
    // from the f0, f1 files that Message writes directly under dir_.
    sp::SmiSetTempPath((dir_ / "in").string(), "tpx");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Counts the directory entries by walking the iterator to its end, so leftovers from an earlier
  // parse in the same test are counted too.
  std::size_t Received() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_ / "in"), fs::directory_iterator()));
  }

  // A message with the given data payloads and files (written under dir_).
  std::unique_ptr<CSmiHdr> Message(const std::vector<std::string>& data, const std::vector<std::string>& files,
                                   std::uint16_t flags) {
    // Data objects are added before file objects: with two payloads and one file, the file is
    // object 2. Tags start at 100 for data and 200 for files, so a test can tell the kinds apart
    // after a round trip.
    auto h = std::make_unique<CSmiHdr>();
    SmiHeader::SetText(h->fields().recipient, "QNX:DBA");
    SmiHeader::SetText(h->fields().sender, "ZVK:TCPIP/127.0.0.1:8968;7");
    SmiHeader::SetText(h->fields().third_address, "$TPX");
    h->fields().value = 0xDEADBEEF;
    h->fields().request_type = SMI_DBA_READ;
    h->fields().mode = SMI_REQUEST;
    h->fields().status = 2;
    h->fields().call_id = 4711;
    h->fields().flags = flags;
    for (std::size_t i = 0; i < data.size(); ++i)
      h->AddObject(std::make_unique<CSmiObj>(100 + i, SMI_OBJTYPE_DATA, data[i].data(), data[i].size()));
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto path = (dir_ / ("f" + std::to_string(i))).string();
      Save(path, files[i]);
      h->AddObject(std::make_unique<CSmiObj>(200 + i, SMI_OBJTYPE_FILE, path.c_str(), files[i].size()));
    }
    return h;
  }

  // Writing can change the disk: a file whose object carries SMI_OBJFLAG_TEMPFILE is gone
  // afterwards, so such a message cannot be streamed twice.
  std::string Stream(CSmiHdr& h) {
    std::ostringstream out;
    h.WriteStream(out);
    return out.str();
  }

  // Reads a stream form back: null when it ended early.
  std::unique_ptr<CSmiHdr> Parse(const std::string& bytes) {
    std::istringstream in(bytes);
    auto h = std::make_unique<CSmiHdr>();
    // The fixed header comes first and the objects follow it. The stream state is tested in
    // between so that a cut header is not used to read objects. An smi_exception is not caught
    // here and reaches the caller.
    h->read(in);
    if (!in) return nullptr;
    if (!h->ReadStream(in)) return nullptr;
    return h;
  }

  fs::path dir_;
};

// Fills the string with segments of 1 to 400 bytes, each either one repeated byte or random noise,
// so a coded stream meets both repetitive and irregular input. The last segment is trimmed to what
// remains, and n = 0 gives an empty string.
std::string RandomBytes(std::mt19937& rng, std::size_t n) {
  std::string s(n, '\0');
  std::uniform_int_distribution<int> runlen(1, 400);
  for (std::size_t i = 0; i < n;) {
    const std::size_t len = std::min<std::size_t>(n - i, runlen(rng));
    const bool run = rng() % 2;
    const char c = static_cast<char>(rng());
    for (std::size_t j = 0; j < len; ++j) s[i + j] = run ? c : static_cast<char>(rng());
    i += len;
  }
  return s;
}

TEST_F(SmiTest, FlatFormMatchesTheClientLibraryAndReadsBack) {
  auto h = Message({"abc", std::string(3000, 'x')}, {}, 0);
  // The path need not exist, because the flat form stores just the path and the stated length,
  // here 12345.
  h->AddObject(std::make_unique<CSmiObj>(SMI_OBJTAG_DOC, SMI_OBJTYPE_FILE, "/var/spool/doc.pmf", 12345));
  // The header takes 220 bytes and each object 16 more before its content: "abc" makes 19, the
  // second payload 3016, and a file 144 because its path field is a fixed 128 bytes. The total is
  // 3399, so the 3000-byte limit below must be refused.
  ASSERT_EQ(h->FlatSize(), 220u + 19 + 16 + 3000 + 144);
  std::vector<std::uint8_t> flat(SMI_MAX_SIZE);
  EXPECT_THROW(h->WriteFlat(flat.data(), 3000), smi_exception);
  h->WriteFlat(flat.data(), flat.size());

  // The client library walks it the same way.
  EXPECT_EQ(SMI_Size(flat.data(), flat.size()), h->FlatSize());
  std::uint32_t len = 0;
  const auto* data = SMI_GetObjectData(flat.data(), flat.size(), 100, &len);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), len), "abc");

  for (auto* parse : {&CSmiHdr::FromStoreFlat, &CSmiHdr::FromAppletFlat}) {
    auto back = parse(flat.data(), h->FlatSize());
    ASSERT_EQ(back->object_count(), 3u);
    EXPECT_EQ(SmiHeader::Text(back->fields().sender), "ZVK:TCPIP/127.0.0.1:8968;7");
    EXPECT_EQ(back->fields().call_id, 4711u);
    EXPECT_EQ(back->Object(1)->payload(), std::string(3000, 'x'));
    const CSmiObj* file = back->FindObject(SMI_OBJTAG_DOC);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->length(), 12345u);
    char path[128];
    EXPECT_TRUE(file->CopyPath(path));
    EXPECT_STREQ(path, "/var/spool/doc.pmf");
    // A destination too small for the path gives false, as does asking CopyData below for 4 bytes
    // of a 3-byte object.
    EXPECT_FALSE(file->CopyPath(path, 5));
    char three[3];
    EXPECT_TRUE(back->Object(0)->CopyData(three, 3));
    EXPECT_FALSE(back->Object(0)->CopyData(three, 4));
    std::vector<std::uint8_t> again(SMI_MAX_SIZE);
    back->WriteFlat(again.data(), again.size());
    // Both whole SMI_MAX_SIZE buffers are compared, not just the 3399 message bytes. They start
    // zeroed, so this also fails if WriteFlat leaves stray bytes behind the message.
    EXPECT_EQ(again, flat);
  }
}

// One header read anew for message after message (fewer or more objects, files where data was,
// a refused one between) holds exactly what a header read afresh holds.
TEST_F(SmiTest, AHeaderReadAnewHoldsNothingOfTheMessageBefore) {
  const auto flat = [](const CSmiHdr& h) {
    std::vector<std::uint8_t> bytes(h.FlatSize());
    h.WriteFlat(bytes.data(), bytes.size());
    return bytes;
  };
  auto with_file = Message({"a"}, {}, 0);
  with_file->AddObject(std::make_unique<CSmiObj>(SMI_OBJTAG_DOC, SMI_OBJTYPE_FILE, "/var/spool/doc.pmf", 99));
  const std::vector<std::vector<std::uint8_t>> messages = {
      flat(*Message({"first", std::string(3000, 'x'), "third"}, {}, 0)), flat(*with_file),
      flat(*Message({"p", "q"}, {}, 0)), flat(*Message({std::string(40, 'y')}, {}, 0)),
      flat(*Message({}, {}, 0))};
  // Starts null, so the first FromAppletFlat call has to create the header; later calls get the
  // one already there.
  std::unique_ptr<CSmiHdr> reused;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::vector<std::uint8_t>& m = messages[i];
    if (i == 3) {  // a message refused midway leaves nothing that the next one keeps
      std::vector<std::uint8_t> bad = messages[0];
      // The first object starts at 220 and takes 16 + 5 bytes for "first", so the second starts at
      // 241 and its type is at 253. The first object is valid, so the failure comes after part of
      // the message has been accepted.
      bad[220 + 16 + 5 + 12] = 7;  // the second object's type
      EXPECT_THROW(CSmiHdr::FromAppletFlat(bad.data(), bad.size(), reused), smi_exception);
    }
    CSmiHdr::FromAppletFlat(m.data(), m.size(), reused);
    const std::unique_ptr<CSmiHdr> fresh = CSmiHdr::FromAppletFlat(m.data(), m.size());
    ASSERT_EQ(reused->object_count(), fresh->object_count()) << i;
    for (std::size_t k = 0; k < fresh->object_count(); ++k) {
      EXPECT_EQ(reused->Object(k)->length(), fresh->Object(k)->length()) << i << "/" << k;
      EXPECT_EQ(reused->Object(k)->is_file(), fresh->Object(k)->is_file()) << i << "/" << k;
    }
    // Writing the reused header must give back the exact input bytes, which also catches stale
    // fields that the length and kind checks above would miss.
    EXPECT_EQ(flat(*reused), m) << i;
  }
}

TEST_F(SmiTest, FlatChecksRefuseBadMessages) {
  auto h = Message({"hello"}, {}, 0);
  std::vector<std::uint8_t> good(h->FlatSize());
  h->WriteFlat(good.data(), good.size());
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint8_t byte;
    std::size_t length;
    bool store_fails, applet_fails;
  };
  // The message is 220 + 16 + 5 = 241 bytes, with its only object at 220. In the cases, the
  // object's length is at offset 8 and its type at 12. Putting 0x20 in the second length byte
  // turns 5 into 0x2005, or 8197, which is above 4096.
  const std::size_t n = good.size();
  const std::vector<Case> cases = {
      {"bad MOID", 220, 0x45, n, true, true},
      {"bad type", 220 + 12, 7, n, true, true},
      {"count beyond the message", 216, 2, n, true, true},
      {"data beyond the message", 220 + 8, 200, n, true, true},
      {"data over 4096", 220 + 9, 0x20, n, true, true},
      {"truncated header", 0, 16, 100, true, true},
      {"wrong header id", 4, 0, n, true, false},
      {"wrong event type", 0, 17, n, false, true},
  };
  // Each case patches one byte of a fresh copy, so failures do not mix. The two readers differ on
  // the last two cases: the store form checks the header id and accepts event type 17, the applet
  // form does the opposite.
  for (const auto& c : cases) {
    auto bytes = good;
    bytes[c.offset] = c.byte;
    if (c.store_fails) EXPECT_THROW(CSmiHdr::FromStoreFlat(bytes.data(), c.length), smi_exception) << c.name;
    else EXPECT_NO_THROW(CSmiHdr::FromStoreFlat(bytes.data(), c.length)) << c.name;
    if (c.applet_fails) EXPECT_THROW(CSmiHdr::FromAppletFlat(bytes.data(), c.length), smi_exception) << c.name;
    else EXPECT_NO_THROW(CSmiHdr::FromAppletFlat(bytes.data(), c.length)) << c.name;
  }
  // Object construction limits.
  const std::string big(4097, 'b');
  EXPECT_NO_THROW(CSmiObj(1, SMI_OBJTYPE_DATA, big.data(), 4096));
  EXPECT_THROW(CSmiObj(1, SMI_OBJTYPE_DATA, big.data(), 4097), smi_exception);
  // A path may have 127 characters, which with its NUL fills the 128-byte field; 128 characters
  // would leave no room for the NUL.
  EXPECT_NO_THROW(CSmiObj(1, SMI_OBJTYPE_FILE, std::string(127, 'p').c_str(), 0));
  EXPECT_THROW(CSmiObj(1, SMI_OBJTYPE_FILE, std::string(128, 'p').c_str(), 0), smi_exception);
  EXPECT_THROW(CSmiObj(1, 3, "x", 1), smi_exception);
  EXPECT_STREQ(sp::SmiRequestTypeName(SMI_DBA_SYNC), "SMI_DBA_SYNC");
  EXPECT_STREQ(sp::SmiRequestTypeName(46), "SMI_DS_DIRSYNC");
  EXPECT_STREQ(sp::SmiRequestTypeName(3), "SMI_???");
  EXPECT_STREQ(sp::SmiObjectTagName(SMI_OBJTAG_SESSION_START), "SMI_OBJTAG_SESSION_START");
  EXPECT_STREQ(sp::SmiObjectTagName(3), "SMI_OBJTAG_???");
}

TEST_F(SmiTest, StreamRoundTripPlainAndCoded) {
  std::mt19937 rng(7);
  for (int round = 0; round < 12; ++round) {
    std::vector<std::string> data, files;
    // Sizes run from 0 to 4096, so empty payloads and the largest permitted one are both within
    // range.
    for (int i = rng() % 4; i > 0; --i) data.push_back(RandomBytes(rng, rng() % 4097));
    // Only rounds 10 and 11 draw from the 3,000,000-byte range; the earlier ten stay below 70,000
    // to keep the test quick.
    for (int i = rng() % 3; i > 0; --i) files.push_back(RandomBytes(rng, rng() % (round < 10 ? 70000 : 3000000)));
    std::string first8;
    // Bit 0 of the flags selects the coded stream, so the same content is sent once plain and once
    // coded.
    for (std::uint16_t flags : {0x100, 0x101}) {
      auto h = Message(data, files, flags);
      const std::string bytes = Stream(*h);
      if (flags == 0x100) first8 = bytes.substr(0, 8);
      else EXPECT_EQ(bytes.substr(0, 6), first8.substr(0, 6));
      auto back = Parse(bytes);
      ASSERT_NE(back, nullptr) << "round " << round;
      EXPECT_EQ(back->fields().flags, flags);
      EXPECT_EQ(SmiHeader::Text(back->fields().recipient), "QNX:DBA");
      EXPECT_EQ(SmiHeader::Text(back->fields().third_address), "$TPX");
      EXPECT_EQ(back->fields().value, 0xDEADBEEFu);
      EXPECT_EQ(back->fields().status, 2u);
      ASSERT_EQ(back->object_count(), data.size() + files.size());
      for (std::size_t i = 0; i < data.size(); ++i) EXPECT_EQ(back->Object(i)->payload(), data[i]);
      for (std::size_t i = 0; i < files.size(); ++i) {
        // A received file object's payload is the path of its new local copy, not the sender's
        // path, which is why the contents are loaded from there.
        const CSmiObj* o = back->Object(data.size() + i);
        EXPECT_EQ(o->length(), files[i].size());
        EXPECT_EQ(o->tag(), 200 + i);
        EXPECT_EQ(fs::path(o->payload()).parent_path(), dir_ / "in");
        EXPECT_EQ(fs::path(o->payload()).filename().string().substr(0, 3), "tpx");
        EXPECT_EQ(Load(o->payload()), files[i]) << "round " << round << " file " << i;
      }
      // Removes the received copies so the second pass, with the other flags value, starts from an
      // empty directory.
      back->DeleteFiles();
      EXPECT_EQ(Received(), 0u);
    }
  }
}

TEST_F(SmiTest, LargeFileThroughTheCodedStream) {
  std::mt19937 rng(3);
  auto h = Message({}, {RandomBytes(rng, 10 * 1024 * 1024)}, 0x101);
  auto back = Parse(Stream(*h));
  ASSERT_NE(back, nullptr);
  // The source f0 is still there to compare with, since its object was not flagged
  // SMI_OBJFLAG_TEMPFILE.
  EXPECT_EQ(Load(back->Object(0)->payload()), Load(dir_ / "f0"));
  back->DeleteFiles();
}

TEST_F(SmiTest, FileFlaggedForDeletionIsDeletedAfterSendingAndTheFlagIsCleared) {
  auto h = Message({}, {"content"}, 0x100);
  // The extra bit 0x40 shows that only the delete flag is dropped on the way: the receiver must
  // see 0x40, not zero.
  h->Object(0)->set_flags(SMI_OBJFLAG_TEMPFILE | 0x40);
  const std::string bytes = Stream(*h);
  EXPECT_FALSE(fs::exists(dir_ / "f0"));
  auto back = Parse(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Object(0)->flags(), 0x40);
  back->DeleteFiles();

  auto missing = Message({}, {}, 0x100);
  missing->AddObject(std::make_unique<CSmiObj>(2, SMI_OBJTYPE_FILE, (dir_ / "nope").c_str(), 0));
  // Building an object for an absent file is allowed; the failure comes only when its contents
  // have to be read for the stream.
  EXPECT_THROW(Stream(*missing), smi_exception);
}

TEST_F(SmiTest, TruncatedOrGarbledStreamsFailCleanly) {
  std::mt19937 rng(11);
  for (std::uint16_t flags : {0x100, 0x101}) {
    auto h = Message({RandomBytes(rng, 3000)}, {RandomBytes(rng, 50000), RandomBytes(rng, 100)}, flags);
    const std::string bytes = Stream(*h);
    ASSERT_NE(Parse(bytes), nullptr);
    // The successful parse above left its received files in place, so the directory is emptied
    // here; otherwise the zero counts below would fail.
    fs::remove_all(dir_ / "in");
    fs::create_directories(dir_ / "in");
    for (int i = 0; i < 120; ++i) {
      // The first 40 cuts cover lengths 0 to 39, inside the header. The rest are random but always
      // shorter than the stream, so a null result is required each time.
      const std::size_t cut = i < 40 ? static_cast<std::size_t>(i) : rng() % bytes.size();
      EXPECT_EQ(Parse(bytes.substr(0, cut)), nullptr) << "cut at " << cut;
      EXPECT_EQ(Received(), 0u) << "cut at " << cut;
    }
    for (int i = 0; i < 100; ++i) {
      std::string garbled = bytes;
      // The stream must be at least 600 bytes long for this index. A changed byte may fall in
      // ordinary content, so the result may be a parsed message, null or an smi_exception; any
      // other exception fails the test.
      for (int k = 0; k < 3; ++k) garbled[rng() % 600] = static_cast<char>(rng());
      try {
        auto back = Parse(garbled);
        if (back) back->DeleteFiles();
      } catch (const smi_exception&) {
      }
      // Holds for all three outcomes: a parse that fails or throws must itself remove the files it
      // had begun to write.
      EXPECT_EQ(Received(), 0u);
    }
  }
}

TEST_F(SmiTest, PeerAccessChecks) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to judge another uid's rights on files it owns";
  const uid_t nobody = 65534;
  const auto open = dir_ / "open";
  const auto closed = dir_ / "closed";
  const auto sticky = dir_ / "sticky";
  for (const auto& d : {open, closed, sticky}) fs::create_directories(d);
  // mkdtemp creates the directory with mode 0700, which would stop the peer from reaching anything
  // below it. The modes are set with chmod because the umask would trim those given at creation.
  chmod(dir_.c_str(), 0755);
  chmod(open.c_str(), 0777);
  chmod(closed.c_str(), 0700);
  chmod(sticky.c_str(), 01777);
  Save(open / "public", "x");
  chmod((open / "public").c_str(), 0644);
  Save(open / "private", "x");
  chmod((open / "private").c_str(), 0600);
  Save(closed / "public", "x");
  chmod((closed / "public").c_str(), 0644);
  Save(sticky / "roots", "x");
  chmod((sticky / "roots").c_str(), 0644);
  Save(sticky / "mine", "x");
  ASSERT_EQ(chown((sticky / "mine").c_str(), nobody, 0), 0);
  chmod((sticky / "mine").c_str(), 0600);
  fs::create_symlink(dir_ / "closed" / "public", open / "link");
  fs::create_symlink(open / "private", sticky / "link_to_private");
  // lchown changes the owner of the link itself; chown would follow it and give away open/private
  // instead.
  ASSERT_EQ(lchown((sticky / "link_to_private").c_str(), nobody, 0), 0);

  struct Case {
    fs::path path;
    bool read, del;
  };
  // Reading depends on the target's mode and on search rights along the path. Deleting depends on
  // the containing directory: open/private is unreadable yet deletable in a 0777 directory, while
  // sticky/roots is readable but stays because in a sticky directory the peer must own the entry.
  // dir_ itself is refused although its mode 0755 grants read.
  const std::vector<Case> cases = {
      {open / "public", true, true},
      {open / "private", false, true},
      {closed / "public", false, false},
      {sticky / "roots", true, false},
      {sticky / "mine", true, true},
      {open / "link", false, true},               // target lies behind a closed directory
      {sticky / "link_to_private", false, true},  // the link is the peer's; its target is not readable
      {open / "absent", false, false},
      {dir_, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sp::PeerMayRead(c.path.string(), nobody), c.read) << c.path;
    EXPECT_EQ(sp::PeerMayDelete(c.path.string(), nobody), c.del) << c.path;
    // Whatever the peer may read, uid 0 must be able to read as well; cases the peer cannot read
    // are not judged.
    EXPECT_TRUE(sp::PeerMayRead(c.path.string(), 0) || !c.read);
  }

  // The connection refuses a message whose files the peer may not use.
  auto h = Message({}, {}, 0x100);
  h->AddObject(std::make_unique<CSmiObj>(2, SMI_OBJTYPE_FILE, (sticky / "roots").c_str(), 1));
  EXPECT_NO_THROW(h->CheckFileAccess(nobody));
  // Without this flag read access is enough. With it the file would be deleted after sending, so
  // the peer also needs delete rights, which it lacks for sticky/roots; uid 0 still passes.
  h->Object(0)->set_flags(SMI_OBJFLAG_TEMPFILE);
  EXPECT_THROW(h->CheckFileAccess(nobody), smi_exception);
  EXPECT_NO_THROW(h->CheckFileAccess(0));
}

}  // namespace
