// File objects in the test server: received content goes to a stored file, is sent back from
// there and is removed with the last record holding it; the stream reader can also read file
// content past and stay in step with the stream.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <sstream>

#include "raw_client.h"
#include "serviceprovider/smi_object.h"
#include "testing_server/messaging_server.h"
#include "testing_server/smi_stream.h"
#include "tpxclient/smi_keys.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Bigger than the socket buffers and the codec's pieces, with runs that PackBits shortens.
std::string FileContent(std::size_t n) {
  std::string s(n, 'r');
  for (std::size_t i = 0; i < n; i += 3) s[i] = static_cast<char>(i * 31 + (i >> 11));
  return s;
}

class FileObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/file_objects_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    sp::SmiSetTempPath(dir_.string(), "tpx");
  }
  void TearDown() override {
    sp::SmiSetTempPath("", "tpx");
    fs::remove_all(dir_);
  }
  std::size_t StoredFiles() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
};

TEST_F(FileObjects, ReceivedContentIsStoredSentBackAndRemovedWithItsLastRecord) {
  testing_server::Options options;
  options.record_limit = 1;
  testing_server::MessagingServer server(options);
  // The received object itself goes back: its stored file is what is sent.
  server.SetTransactionHandler("ECHO", [](const testing_server::TransactionRequest& r) {
    return testing_server::TransactionReply{0, "echo", *r.attachment};
  });
  const std::uint16_t port = server.Start();
  raw::Client client;
  ASSERT_TRUE(client.Connect(port));

  const std::string content = FileContent(700 * 1024);
  raw::Message request;
  request.request_type = SMI_TRANSACTION;
  request.recipient = "ZVK:TESTSRV/X";
  request.sender = "ZVK:TCPIP/127.0.0.1:4000;7";
  std::string record(1548, '\0');
  record.replace(1036, 9, "ECHO file");
  request.objects.push_back({SMI_OBJTAG_TRANSACTION, 2, 0, record});
  // Asks for the file to be deleted after sending: the flag does not travel, and the server's
  // stored file must survive sending it.
  request.objects.push_back({SMI_OBJTAG_BINARYBLOB, 1, SMI_OBJFLAG_TEMPFILE | 0x40, content});
  ASSERT_TRUE(client.Send(request));
  const auto answer = client.Receive();
  ASSERT_TRUE(answer && answer->Find(SMI_OBJTAG_BINARYBLOB));
  const raw::Object* back = answer->Find(SMI_OBJTAG_BINARYBLOB);
  EXPECT_EQ(back->type, 1);
  EXPECT_EQ(back->flags, 0x40);
  EXPECT_TRUE(back->data == content);

  {
    const auto received = server.ReceivedMessages();  // copies share the stored file
    ASSERT_EQ(received.size(), 1u);
    const testing_server::Object* kept = received[0].message.Find(SMI_OBJTAG_BINARYBLOB);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->data.empty());
    EXPECT_EQ(kept->size(), content.size());
    EXPECT_TRUE(kept->Content() == content);
    EXPECT_EQ(StoredFiles(), 1u);
  }

  // Two more requests push the transaction and its answer out of the records (the first answer
  // is recorded before the second request is read): the stored file goes with them.
  raw::Message capabilities = request;
  capabilities.request_type = SMI_CAPABILITIES;
  capabilities.objects.clear();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(client.Send(capabilities));
    ASSERT_TRUE(client.Receive());
  }
  EXPECT_EQ(StoredFiles(), 0u);
}

TEST_F(FileObjects, ContentReadPastKeepsTheStreamInStep) {
  const std::string content = FileContent(600 * 1024);
  for (const std::uint16_t coding : {0, 1}) {
    testing_server::Message first = testing_server::Message::Request(SMI_TRANSACTION, "A", "B", 1);
    first.header.flags = coding;
    first.objects.push_back(testing_server::Object::Data(SMI_OBJTAG_TRANSACTION, "record"));
    first.objects.push_back(testing_server::Object::File(SMI_OBJTAG_BINARYBLOB, content));
    testing_server::Message second = testing_server::Message::Request(SMI_CAPABILITIES, "A", "B", 2);
    second.header.flags = coding;
    second.objects.push_back(testing_server::Object::File(SMI_OBJTAG_BINARYBLOB, "small"));
    std::stringstream stream;
    testing_server::WriteMessage(stream, first);
    testing_server::WriteMessage(stream, second);

    const auto a = testing_server::ReadMessage(stream, testing_server::FileContent::kDiscard);
    ASSERT_TRUE(a) << "coding " << coding;
    ASSERT_EQ(a->objects.size(), 2u);
    EXPECT_EQ(a->objects[0].data, "record");
    EXPECT_EQ(a->objects[1].size(), content.size());
    EXPECT_THROW(a->objects[1].Content(), std::runtime_error);
    EXPECT_EQ(StoredFiles(), 0u);

    const auto b = testing_server::ReadMessage(stream);
    ASSERT_TRUE(b) << "coding " << coding;
    EXPECT_EQ(b->header.call_id, 2u);
    ASSERT_EQ(b->objects.size(), 1u);
    EXPECT_EQ(b->objects[0].Content(), "small");
    // A discarded object cannot be sent on: its content is gone.
    std::stringstream again;
    EXPECT_THROW(testing_server::WriteMessage(again, *a), sp::smi_exception);
  }
}

}  // namespace

namespace {

testing_server::Message TwoDataObjects(std::uint16_t coding) {
  testing_server::Message m = testing_server::Message::Request(SMI_TRANSACTION, "ZVK:A/CTI", "ZVK:B", 7);
  m.header.flags = coding;
  m.header.value = 0x01020304;
  m.header.status = 1;
  m.objects.push_back(testing_server::Object::Data(SMI_OBJTAG_TRANSACTION, std::string(1548, 'q')));
  m.objects.push_back(testing_server::Object::Data(SMI_OBJTAG_BINARYBLOB, "tail"));
  return m;
}

bool SameObjects(const testing_server::Message& a, const testing_server::Message& b) {
  if (a.objects.size() != b.objects.size()) return false;
  for (std::size_t i = 0; i < a.objects.size(); ++i)
    if (a.objects[i].tag != b.objects[i].tag || a.objects[i].flags != b.objects[i].flags ||
        a.objects[i].data != b.objects[i].data || a.objects[i].stored != b.objects[i].stored)
      return false;
  return true;
}

}  // namespace

// Writing with the bytes lent gives the same stream as writing a copy, and leaves the message
// whole, also when the write fails part way.
TEST_F(FileObjects, LentBytesComeBackAndTheStreamIsTheSame) {
  testing_server::Object unkept = testing_server::Object::File(SMI_OBJTAG_BINARYBLOB, "");
  unkept.stored = std::make_shared<const testing_server::StoredFile>("", 5);
  struct Case {
    const char* name;
    testing_server::Object extra;  // put between the two data objects
    bool fails;
  } cases[] = {
      {"data only", testing_server::Object::Data(SMI_OBJTAG_BINARYBLOB, "mid"), false},
      {"file in memory", testing_server::Object::File(SMI_OBJTAG_BINARYBLOB, "content"), false},
      {"file without its content", unkept, true},
      {"data too large", testing_server::Object::Data(SMI_OBJTAG_BINARYBLOB, std::string(4097, 'x')), true},
  };
  for (const std::uint16_t coding : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", coding " + std::to_string(coding));
      testing_server::Message lent = TwoDataObjects(coding);
      lent.objects.insert(lent.objects.begin() + 1, c.extra);
      const testing_server::Message copy = lent;
      std::stringstream by_lending, by_copy;
      if (c.fails) {
        EXPECT_THROW(testing_server::WriteMessageLent(by_lending, lent), sp::smi_exception);
        EXPECT_TRUE(SameObjects(lent, copy));
        continue;
      }
      testing_server::WriteMessageLent(by_lending, lent);
      EXPECT_TRUE(SameObjects(lent, copy));
      testing_server::WriteMessage(by_copy, copy);
      // The staged file's name travels in neither stream: the streams are alike byte for byte.
      EXPECT_EQ(by_lending.str(), by_copy.str());
    }
  }
}

// A stream that ends anywhere inside a message gives no message (and no error); the whole of it
// gives the message with every field.
TEST_F(FileObjects, AStreamEndingInsideAMessageGivesNothing) {
  for (const std::uint16_t coding : {0, 1}) {
    SCOPED_TRACE("coding " + std::to_string(coding));
    const testing_server::Message m = TwoDataObjects(coding);
    std::stringstream whole;
    testing_server::WriteMessage(whole, m);
    const std::string bytes = whole.str();
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      std::stringstream cut(bytes.substr(0, n));
      std::optional<testing_server::Message> got;
      ASSERT_NO_THROW(got = testing_server::ReadMessage(cut)) << n << " bytes";
      ASSERT_FALSE(got) << n << " bytes";
    }
    const auto got = testing_server::ReadMessage(whole);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->header.value, m.header.value);
    EXPECT_EQ(got->header.call_id, 7u);
    EXPECT_EQ(got->header.status, 1u);
    EXPECT_EQ(got->header.flags, coding);
    EXPECT_EQ(got->sender(), "ZVK:A/CTI");
    EXPECT_EQ(got->recipient(), "ZVK:B");
    EXPECT_TRUE(SameObjects(*got, m));
  }
}
