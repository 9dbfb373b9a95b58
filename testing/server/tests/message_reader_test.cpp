// The session reader and the plain-message writer: what the reader takes out of a socket, in
// whatever pieces the bytes come, is what an independent encoder wrote; a plain message is
// written as the stream form writes it.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "raw_client.h"
#include "serviceprovider/smi_object.h"
#include "testing_server/messaging_server.h"
#include "testing_server/smi_stream.h"
#include "tpxclient/smi_keys.h"

namespace {

namespace fs = std::filesystem;

raw::Message ReaderMessage(std::uint16_t flags, std::uint32_t call_id, std::vector<raw::Object> objects) {
  raw::Message m;
  m.flags = flags;
  m.recipient = "ZVK:TESTSRV/CTI";
  m.sender = "ZVK:TCPIP/127.0.0.1:41234;" + std::to_string(call_id);
  m.third = "third";
  m.value = 0x01020304u + call_id;
  m.request_type = SMI_TRANSACTION;
  m.status = 3;
  m.call_id = call_id;
  m.objects = std::move(objects);
  return m;
}

std::string Pattern(std::size_t n, char seed) {
  std::string s(n, seed);
  for (std::size_t i = 0; i < n; i += 5) s[i] = static_cast<char>(seed + i * 7);
  return s;
}

// Compares what the reader made of a message with what was written.
void ExpectSame(const testing_server::Message& got, const raw::Message& want) {
  EXPECT_EQ(got.header.event_type, EVENT_SMI);
  EXPECT_EQ(got.header.event_class, EVENT_CLASS_SF);
  EXPECT_EQ(got.header.header_id, 4662u);
  EXPECT_EQ(got.header.flags, want.flags);
  EXPECT_EQ(got.recipient(), want.recipient);
  EXPECT_EQ(got.sender(), want.sender);
  EXPECT_EQ(SmiHeader::Text(got.header.third_address), want.third);
  EXPECT_EQ(got.header.value, want.value);
  EXPECT_EQ(got.header.request_type, want.request_type);
  EXPECT_EQ(got.header.mode, want.mode);
  EXPECT_EQ(got.header.status, want.status);
  EXPECT_EQ(got.header.object_count, want.objects.size());
  ASSERT_EQ(got.objects.size(), want.objects.size());
  for (std::size_t i = 0; i < want.objects.size(); ++i) {
    SCOPED_TRACE("object " + std::to_string(i));
    const testing_server::Object& o = got.objects[i];
    EXPECT_EQ(o.tag, want.objects[i].tag);
    EXPECT_EQ(o.type, want.objects[i].type);
    EXPECT_EQ(o.flags, want.objects[i].flags);
    EXPECT_EQ(o.is_file(), o.stored != nullptr);
    EXPECT_EQ(o.Content(), want.objects[i].data);
  }
}

class MessageReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/message_reader_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    sp::SmiSetTempPath(dir_.string(), "tpx");
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
  }
  void TearDown() override {
    if (writer_.joinable()) writer_.join();
    for (int& fd : fds_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
    sp::SmiSetTempPath("", "tpx");
    fs::remove_all(dir_);
  }
  // Writes `bytes` to the reader's socket in pieces of `piece` bytes, then ends the stream.
  void WriteInPieces(std::string bytes, std::size_t piece) {
    writer_ = std::thread([this, bytes = std::move(bytes), piece] {
      for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::size_t n = std::min(piece, bytes.size() - at);
        if (!testing_server::SendAll(fds_[1], bytes.data() + at, n)) break;
      }
      shutdown(fds_[1], SHUT_WR);
    });
  }

  fs::path dir_;
  int fds_[2] = {-1, -1};
  std::thread writer_;
};

// Every message of a stream comes whole, one after the other into the same storage, however the
// bytes are cut: plain ones, a coded one, one with a file, one larger than the reader's buffer.
TEST_F(MessageReaderTest, TakesEveryMessageOfTheStreamInAnyPieces) {
  std::vector<raw::Object> many;
  for (std::uint32_t i = 0; i < 17; ++i) many.push_back({100 + i, 2, 0, Pattern(4096, static_cast<char>('a' + i))});
  const std::vector<raw::Message> messages = {
      ReaderMessage(0x0100, 1, {{40, 2, 5, Pattern(1548, 'q')}, {41, 2, 0, ""}}),
      ReaderMessage(0, 2, many),
      ReaderMessage(0, 3, {}),
      ReaderMessage(0, 4, {{41, 1, 0, Pattern(70000, 'f')}}),
      ReaderMessage(0, 5, {{40, 2, 0, Pattern(1548, 'r')}}),  // the file's object before must not stay
      ReaderMessage(1, 6, {{40, 2, 0, std::string(3000, 'z')}, {41, 2, 0, "tail"}}),
      ReaderMessage(0, 7, {{40, 2, 0, Pattern(4096, 'm')}}),
  };
  std::string stream;
  for (const raw::Message& m : messages) stream += raw::Encode(m);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{219}, std::size_t{1601}, stream.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    TearDown();
    SetUp();
    WriteInPieces(stream, piece);
    testing_server::MessageReader reader(fds_[0]);
    testing_server::Message got;
    for (const raw::Message& want : messages) {
      SCOPED_TRACE("call " + std::to_string(want.call_id));
      ASSERT_TRUE(reader.Next(got));
      ExpectSame(got, want);
    }
    EXPECT_FALSE(reader.Next(got));
  }
}

// A stream that ends inside a message gives nothing more; one that is no SMI object stream
// raises.
TEST_F(MessageReaderTest, EndsInsideAMessageQuietlyAndRefusesAForeignStream) {
  const std::string plain = raw::Encode(ReaderMessage(0, 1, {{40, 2, 0, Pattern(300, 'p')}}));
  std::string oversized = raw::Encode(ReaderMessage(0, 2, {{40, 2, 0, std::string(4097, 'o')}}));
  std::string foreign = plain;
  foreign[0] = 17;
  struct Case {
    const char* name;
    std::string bytes;
    bool raises;
  };
  const Case cases[] = {
      {"cut in the event type", plain.substr(0, 3), false},
      {"cut in the head", plain.substr(0, 100), false},
      {"cut after the head", plain.substr(0, SMI_HEADER_SIZE), false},
      {"cut in the object", plain.substr(0, plain.size() - 1), false},
      {"another event type", foreign, true},
      {"a data object over 4096 bytes", oversized, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    WriteInPieces(plain + c.bytes, 64);
    testing_server::MessageReader reader(fds_[0]);
    testing_server::Message got;
    ASSERT_TRUE(reader.Next(got));
    EXPECT_EQ(got.header.call_id, 1u);
    if (c.raises)
      EXPECT_THROW(reader.Next(got), sp::smi_exception);
    else
      EXPECT_FALSE(reader.Next(got));
  }
}

// A plain message is written as the stream form writes it; any other is left to the stream form.
TEST(PlainMessage, IsWrittenAsTheStreamFormWritesIt) {
  testing_server::Message m = testing_server::Message::Request(SMI_TRANSACTION, "ZVK:A/CTI", "ZVK:B", 7);
  m.header.value = 0x01020304;
  m.header.status = 1;
  m.header.header_id = 1234;  // carried as it is
  m.header.event_type = 0;    // not carried: the stream form writes its own
  const struct {
    const char* name;
    std::uint16_t flags;
    std::vector<testing_server::Object> objects;
    bool plain;
  } cases[] = {
      {"no objects", 0, {}, true},
      {"data objects", 0x0100,
       {testing_server::Object::Data(SMI_OBJTAG_TRANSACTION, Pattern(1548, 'q')),
        testing_server::Object::Data(SMI_OBJTAG_BINARYBLOB, ""),
        testing_server::Object::Data(SMI_OBJTAG_BINARYBLOB, std::string(4096, 'x'))},
       true},
      {"coded", 1, {testing_server::Object::Data(SMI_OBJTAG_TRANSACTION, "abc")}, false},
      {"a file", 0, {testing_server::Object::File(SMI_OBJTAG_BINARYBLOB, "content")}, false},
      {"a data object over 4096 bytes", 0, {testing_server::Object::Data(SMI_OBJTAG_BINARYBLOB, std::string(4097, 'x'))},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.header.flags = c.flags;
    m.objects = c.objects;
    for (testing_server::Object& o : m.objects) o.flags = 0x0203;
    std::vector<char> out = {'<'};  // appended after what is there
    ASSERT_EQ(testing_server::AppendPlainMessage(out, m), c.plain);
    if (!c.plain) {
      EXPECT_EQ(out.size(), 1u);
      continue;
    }
    std::ostringstream stream;
    testing_server::WriteMessage(stream, m);
    EXPECT_EQ(std::string(out.begin() + 1, out.end()), stream.str());
  }
}

}  // namespace
