// Sends of the send document end to end: this test process is a client of the real Tpx, which
// carries the sends to the test messaging server. The send records are judged by the independent
// SMI decoder, the containers by the independent container reader and Python's hashlib.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <map>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/format_codes.h"
#include "cheapcvl/pmf.h"
#include "e2e/provider_env.h"
#include "forward_batch_run.h"
#include "message/pmf_message.h"
#include "message/send_document.h"
#include "message_fakes.h"
#include "second_user.h"
#include "smi_decoder_run.h"
#include "testing/python_tool.h"
#include "testing/wait.h"
#include "testing_server/smi_stream.h"
#include "tpx_directory_test.h"
#include "tpxclient/tpx_store_forward.h"
#include "wave/wave_doc.h"

namespace {

using message::RecipientLine;
using Strings = std::vector<std::string>;
using Properties = std::vector<std::pair<std::string, std::string>>;

class SendDocumentE2E : public directory_test::TpxDirectoryTest {
 protected:
  explicit SendDocumentE2E(testing_server::Options options = {}) : TpxDirectoryTest(std::move(options)) {}
  void SetUp() override {
    TpxDirectoryTest::SetUp();
    tpx::MessageTarget target;
    target.thread_id = pump_->id();
    target.message = WM_APP + 24;
    ASSERT_TRUE(tpx::AplOpenStoreForwardInterface(nullptr, target));
    CSendDoc::PendingSends().clear();
    services_.newDocumentNumber = [this] { return nextMid_++; };
    services_.error = [this](unsigned id) { errors_.push_back(id); };
  }
  void TearDown() override {
    CSendDoc::PendingSends().clear();
    TpxDirectoryTest::TearDown();
  }
  std::unique_ptr<CSendDoc> Doc(int viewKind = message::kViewText) {
    auto doc = std::make_unique<CSendDoc>(services_);
    doc->Core().SetWindow(&window_);
    doc->Core().SetSendOptions(&window_);
    doc->SetRecipientFields(&window_);
    doc->SetEditor(&window_);
    doc->Core().SetViewKind(viewKind);
    return doc;
  }
  // The next job the server takes after the given mid.
  testing_server::Job NextJob() {
    auto job = server_.WaitForJob(std::chrono::seconds(60), lastJob_);
    EXPECT_TRUE(job);
    if (!job) return {};
    lastJob_ = job->mid;
    return *job;
  }
  // The received send request of a job, its t_send judged by the decoder against the expectation.
  void ExpectRecord(const testing_server::Job& job, const std::string& expected) {
    for (const auto& r : server_.ReceivedMessages()) {
      if (r.message.request_type() != job.request_type) continue;
      const testing_server::Object* record = r.message.Find(SMI_OBJTAG_SEND);
      if (!record || record->data.size() != t_send::kSize) continue;
      if (std::memcmp(record->data.data() + tsend_offset::kCallerBlock,
                                        job.record.field(tsend_offset::kCallerBlock), 4) != 0)
        continue;
      testing_server::Message only = r.message;
      only.objects = {*record};
      only.header.object_count = 1;
      std::vector<char> bytes;
      ASSERT_TRUE(testing_server::AppendPlainMessage(bytes, only));
      const tpx_test::DecoderResult decoded =
          tpx_test::RunSmiDecoder("", root(), bytes.data(), bytes.size(), "{\"objects\":[{\"t_send\":" + expected + "}]}");
      EXPECT_EQ(decoded.status, 0) << decoded.output;
      return;
    }
    ADD_FAILURE() << "no send request for job " << job.mid;
  }
  // The properties of a container as the independent reader lists them, in order, and the
  // sha256 of its parts.
  Properties Read(const std::string& container, Strings* partHashes = nullptr) {
    const std::string file = (root() / "read.pmf").string();
    std::ofstream(file, std::ios::binary) << container;
    const std::string out = (root() / "read").string();
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    const std::string script =
        "import runpy, sys, io, contextlib, hashlib, os\n"
        "sys.argv = ['r', '" + file + "', '" + out + "']\n"
        "buf = io.StringIO()\n"
        "with contextlib.redirect_stdout(buf):\n"
        "    runpy.run_path('" VELDRA_SOURCE_DIR "/lib/cheapcvl/tests/data/pmf_reader.py', run_name='__main__')\n"
        "for line in buf.getvalue().splitlines():\n"
        "    if line.startswith('prop 1 '): print(line[7:])\n"
        "for name in sorted(os.listdir('" + out + "')):\n"
        "    print('part ' + hashlib.sha256(open(os.path.join('" + out + "', name), 'rb').read()).hexdigest())\n";
    Properties props;
    std::istringstream lines(testing_support::RunPython(script));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("part ", 0) == 0) {
        if (partHashes) partHashes->push_back(line.substr(5));
        continue;
      }
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos) props.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return props;
  }
  static Strings Names(const Properties& props) {
    Strings names;
    for (const auto& p : props) names.push_back(p.first);
    return names;
  }
  // A container holding one text part, as an editor that saves containers writes it.
  std::string ContainerWithText(const std::string& text) {
    const std::string part = (root() / "part.txt").string(), path = (root() / "saved.pmf").string();
    std::ofstream(part, std::ios::binary) << text;
    PMF_HANDLE_PTR h;
    EXPECT_EQ(PMF_CreateAnsi(path.c_str(), h), CVL_OK);
    EXPECT_EQ(PMF_AddOriginalFile(*h, cvl_MakeFileSpec(part.c_str(), "part.txt", CVL_MSK_ASC, PMF_FLAG_BODY)), CVL_OK);
    PMF_Close(h);
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Sha256(const std::string& bytes) {
    return testing_support::RunPython("import hashlib, sys\nprint(hashlib.sha256(sys.stdin.buffer.read()).hexdigest(), end='')\n",
                                      bytes);
  }
  // The sha256 of each part a send document shows of the container file.
  Strings OpenedPartHashes(const std::string& path) {
    CSendDoc opened(services_);
    opened.Create(path, 0, false, false);
    std::vector<std::string> parts;
    EXPECT_EQ(opened.ExtractParts(parts), 1) << path;
    Strings hashes;
    for (const std::string& file : parts) {
      std::ifstream part(file, std::ios::binary);
      hashes.push_back(Sha256(std::string(std::istreambuf_iterator<char>(part), {})));
    }
    return hashes;
  }

  message::SendServices services_ = message::SendServices::Default();
  message_test::FakeWindow window_;
  std::vector<unsigned> errors_;
  std::uint32_t nextMid_ = 4100, lastJob_ = 0;
};

TEST_F(SendDocumentE2E, OneRecipientCarriesTheFlagsOfTheSendRecord) {
  window_.subject = "Figures";
  window_.body = "Dear Bob,\r\nthe figures.\r\n";
  window_.lines[RecipientLine::To] = {{"ZVK:TESTSRV/BOB", ""}};
  window_.lineFlags[RecipientLine::To] = {1};
  auto doc = Doc();
  doc->SetImportance(2);
  doc->SetTracking({TRUE, TRUE, TRUE, TRUE});
  ASSERT_EQ(doc->Send(), 1) << ::testing::PrintToString(errors_);
  const testing_server::Job job = NextJob();
  EXPECT_EQ(job.request_type, SMI_SEND);
  EXPECT_EQ(job.document, window_.body);  // nothing to pack: the saved body itself
  ExpectRecord(job, "{\"originator\":\"ZVK:TESTSRV/ALICE\",\"recipient\":\"ZVK:TESTSRV/BOB\",\"subject\":\"Figures\","
                    "\"field880\":" + std::to_string(0xF00 | 0xC0 | message::TS_FLAGS_NOPREFERRED) + "}");
  ASSERT_EQ(CSendDoc::PendingSends().size(), 1u);
  EXPECT_EQ(CSendDoc::PendingSends()[0].mid, 4100u);
  EXPECT_EQ(window_.calls, Strings{"Destroy"});
}

// Three recipients with a CC line, stationery, fax text and location: one recipient-list send
// whose container the reader lists with its properties in order; the second user opens that
// container with a send document and gets the same parts.
TEST_F(SendDocumentE2E, ThreeRecipientsOneListAndThePackedContainer) {
  window_.subject = "Meeting notes";
  window_.body = "Notes of the meeting.\r\n";
  window_.stationery = "LETTERHEAD";
  window_.faxText = "Please call back";
  window_.location = "Room 4";
  window_.lines[RecipientLine::To] = {{"ZVK:TESTSRV/BOB", ""}, {"ZVK:TESTSRV/CAROL", ""}};
  window_.lines[RecipientLine::Cc] = {{"ZVK:TESTSRV/DAVE", ""}};
  auto doc = Doc();
  ASSERT_EQ(doc->Send(), 1) << ::testing::PrintToString(errors_);
  const testing_server::Job job = NextJob();
  EXPECT_EQ(job.request_type, SMI_NSEND);
  EXPECT_EQ(job.recipients, (Strings{"ZVK:TESTSRV/BOB", "ZVK:TESTSRV/CAROL", "ZVK:TESTSRV/DAVE"}));
  int lists = 0;
  for (const auto& r : server_.ReceivedMessages())
    if (r.message.request_type() == SMI_NSEND) lists += r.message.Find(SMI_OBJTAG_LST) != nullptr;
  EXPECT_EQ(lists, 1);
  ASSERT_EQ(CSendDoc::PendingSends().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(CSendDoc::PendingSends()[i].mid, 4100 + i);
    EXPECT_EQ(CSendDoc::PendingSends()[i].record.recipient(), job.recipients[i]);
  }
  Strings hashes;
  const Properties props = Read(job.document, &hashes);
  EXPECT_EQ(Names(props), (Strings{"FAXSTATIONARY", "FAXTEXT", "CC", "TO", "PRESENCE_LOCATION"}));
  const std::map<std::string, std::string> values(props.begin(), props.end());
  EXPECT_EQ(values.at("TO"), "<ZVK:TESTSRV/BOB>, <ZVK:TESTSRV/CAROL>");
  EXPECT_EQ(values.at("CC"), "<ZVK:TESTSRV/DAVE>");
  EXPECT_EQ(values.at("FAXTEXT"), "Please call back");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0], Sha256(window_.body));

  // The container as the server took it opens with the same parts.
  const std::string received = (root() / "received.pmf").string();
  std::ofstream(received, std::ios::binary) << job.document;
  EXPECT_EQ(OpenedPartHashes(received), hashes);
}

// A saved container takes "SUBJECTOVERWRITE" from 80 characters on; the record carries 79.
TEST_F(SendDocumentE2E, LongSubjectsOverwriteFromEightyCharacters) {
  for (std::size_t length : {79u, 80u}) {
    window_ = message_test::FakeWindow{};
    window_.subject = std::string(length - 1, 's') + "!";
    window_.body = ContainerWithText("short body");
    window_.lines[RecipientLine::To] = {{"ZVK:TESTSRV/BOB", ""}};
    ASSERT_EQ(Doc()->Send(), 1) << length;
    const testing_server::Job job = NextJob();
    const Properties props = Read(job.document);
    const std::map<std::string, std::string> values(props.begin(), props.end());
    if (length == 79) {
      EXPECT_EQ(values.count("SUBJECTOVERWRITE"), 0u);
    } else {
      ASSERT_EQ(values.count("SUBJECTOVERWRITE"), 1u);
      EXPECT_EQ(values.at("SUBJECTOVERWRITE"), window_.subject);
    }
    EXPECT_EQ(job.record.subject(), window_.subject.substr(0, 79)) << length;
  }
}

TEST_F(SendDocumentE2E, AVoiceMessageToOneRecipientGoesUnpacked) {
  window_.subject = "Call me";
  std::string wave = "RIFF";
  wave += std::string("\x24\x00\x00\x00", 4) + "WAVEfmt " + std::string("\x10\x00\x00\x00\x01\x00\x01\x00", 8) +
          std::string("\x40\x1f\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00", 12) + "data" + std::string(4, '\0');
  window_.body = wave;
  window_.lines[RecipientLine::To] = {{"ZVK:TESTSRV/BOB", ""}};
  ASSERT_EQ(Doc(message::kViewVoice)->Send(), 1);
  const testing_server::Job job = NextJob();
  EXPECT_EQ(job.document, wave);
  ExpectRecord(job, "{\"field880\":" + std::to_string(message::kSendVoice) + "}");
}

// A reply to a message that reached the user through a call-centre address names the group as
// its sender, as the directory knows it.
TEST_F(SendDocumentE2E, AReplyThroughACallCentreAddressCarriesTheGroupAsSender) {
  Put(kPublic, "USER", "SALES", "NAME", "Sales Team");
  Put(kPublic, "USER", "SALES", "SMTP", "sales@example.com");
  directory::RemoveCaches(true);
  directory::JRNREC original = directory::JRNREC::Ask();
  original.set_kind(41);
  original.set_u32(directory::jrn::kMid, 777);
  original.set_text(directory::jrn::kAltRecipient, 64, "ZVK:ACD/SALES");
  original.set_text(directory::jrn::kSubject, 80, "Offer");
  window_.body = "Thanks.\r\n";
  window_.lines[RecipientLine::To] = {{"ZVK:TESTSRV/BOB", ""}};
  auto doc = Doc();
  doc->Core().Journal().SetRecord(original);
  doc->SetSubject("Offer");
  ASSERT_EQ(doc->Reply(false), 1);
  EXPECT_EQ(window_.subject, "RE: Offer");
  ASSERT_EQ(doc->Send(), 1) << ::testing::PrintToString(errors_);
  const testing_server::Job job = NextJob();
  const Properties props = Read(job.document);
  EXPECT_EQ(Names(props), (Strings{"TO", "FROM"}));
  EXPECT_EQ(props.back().second, "\"Sales Team\" <sales@example.com>");
  ExpectRecord(job, "{\"subject\":\"RE: Offer\",\"field1332\":777}");
}

// A reply to a sender the directory does not know: one private contact of that sender, made
// unique from "PRV:" and the name; a second reply finds it and creates none.
TEST_F(SendDocumentE2E, AReplyToAnUnknownSenderCreatesOnePrivateContact) {
  auto contacts = [this] {
    std::map<std::string, std::map<std::string, std::string>> users;
    for (const T_CORREL& r : directory_.Records())
      if (std::string(r.domain) == kPrivate && std::string(r.classname) == "USER")
        users[r.classvalue][r.keyname] = r.keyvalue;
    return users;
  };
  for (int round = 0; round < 2; ++round) {
    directory::RemoveCaches(true);
    window_ = message_test::FakeWindow{};
    window_.body = "Thanks.\r\n";
    window_.lines[RecipientLine::To] = {{"ZVK:SMTP/carl.doe@example.org", ""}};
    directory::JRNREC original = directory::JRNREC::Ask();
    original.set_kind(41);
    original.set_u32(directory::jrn::kMid, 801 + round);
    auto doc = Doc();
    doc->Core().Journal().SetRecord(original);
    doc->SetSubject("Question");
    doc->Recipients().from = "\"Carl Doe\" <ZVK:SMTP/carl.doe@example.org>";
    ASSERT_EQ(doc->Reply(false), 1);
    ASSERT_EQ(doc->Send(), 1) << ::testing::PrintToString(errors_);
    NextJob();
    ASSERT_TRUE(testing_support::PollUntil([&] { return !contacts().empty(); }));
  }
  const auto users = contacts();
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users.begin()->first.rfind("PRV_", 0), 0u) << users.begin()->first;
  const auto& fields = users.begin()->second;
  EXPECT_EQ(fields.at("NAME"), "Carl Doe");
  EXPECT_EQ(fields.at("PREFERRED"), "SMTP");
  EXPECT_EQ(fields.at("SMTP"), "carl.doe@example.org");
}

// The batch forward of three through the provider: the first hidden forward and each one the
// batch hands on reach the server as a send of its own, with the stored message and the id of
// the message it forwards, while the frame's thread goes on dispatching.
TEST_F(SendDocumentE2E, ABatchOfThreeForwardsReachesTheServer) {
  const std::string stored = (root() / "stored.txt").string();
  std::ofstream(stored, std::ios::binary) << "stored message";
  message::SendJob job;
  job.recipients = {"ZVK:TESTSRV/BOB"};
  job.to = {{"ZVK:TESTSRV/BOB", ""}};
  job.flags = {0};
  EXPECT_EQ(message_test::RunForwardBatchOfThree(services_, message_test::StoredMessages(stored), job, 20),
            (Strings{"forward 21", "probe 21", "forward 22", "probe 22", "forward 23", "probe 23"}));
  for (std::uint32_t forwarded = 20; forwarded < 24; ++forwarded) {
    const testing_server::Job sent = NextJob();
    EXPECT_EQ(sent.document, "stored message");
    ExpectRecord(sent, "{\"recipient\":\"ZVK:TESTSRV/BOB\",\"subject\":\"FW: Report " + std::to_string(forwarded) +
                           "\",\"field1344\":" + std::to_string(forwarded) + "}");
  }
  EXPECT_EQ(CSendDoc::PendingSends().size(), 4u);
}

#ifdef TESTCLIENT_PROGRAM
// A server that delivers what it takes to the sessions its users are logged in on.
class SendDocumentDelivery : public SendDocumentE2E {
 protected:
  SendDocumentDelivery() : SendDocumentE2E(message_test::DeliveringServer()) {}
};

// The container reaches the recipient's own session, a second client of the provider logged in
// as BOB; the send document opens the file delivered there with the parts the user sent.
TEST_F(SendDocumentDelivery, TheRecipientsSessionOpensTheDeliveredContainer) {
  const auto client = message_test::SecondUser(server_, TESTCLIENT_PROGRAM, "BOB");
  ASSERT_TRUE(client);
  e2e::TestClient& bob = *client;
  window_.subject = "Plans";
  window_.body = "Plans for Monday.\r\n";
  window_.lines[RecipientLine::To] = {{"ZVK:TESTSRV/BOB", ""}, {"ZVK:SMTP/carol@example.org", ""}};
  ASSERT_EQ(Doc()->Send(), 1) << ::testing::PrintToString(errors_);
  const testing_server::Job job = NextJob();
  Strings sent;
  Read(job.document, &sent);
  ASSERT_EQ(sent, Strings{Sha256(window_.body)});

  const std::string delivered = (root() / "delivered.pmf").string();
  ASSERT_TRUE(bob.Do("receive 60000 " + delivered, "saved " + delivered)) << bob.output();
  EXPECT_NE(bob.output().find("to ZVK:TESTSRV/BOB from ZVK:TESTSRV/ALICE"), std::string::npos) << bob.output();
  std::ifstream in(delivered, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), job.document);
  EXPECT_EQ(OpenedPartHashes(delivered), sent);
}

// A view for the panes' documents to be bound to.
class PaneView : public CView {
 public:
  void OnDraw(CDC*) override {}
};

// A voice message with its written transcription reaches the recipient's session; there the
// voice part opens as the voice document of the attachment view and the transcription, found
// by its part flag among the container's original files, as the text of the transcription view.
TEST_F(SendDocumentDelivery, TheDeliveredVoiceAndItsTranscriptionOpenInTheirPanes) {
  const auto client = message_test::SecondUser(server_, TESTCLIENT_PROGRAM, "BOB");
  ASSERT_TRUE(client);
  e2e::TestClient& bob = *client;
  const std::string note = (root() / "note.txt").string(), voice = (root() / "voice.wav").string(),
                    said = (root() / "said.txt").string(), container = (root() / "voice.pmf").string();
  std::ofstream(note, std::ios::binary) << "Voice message from Alice";
  std::ofstream(voice, std::ios::binary) << EmptyWaveFileBytes();
  std::ofstream(said, std::ios::binary) << "Please call me back before noon.";
  {
    PMF_HANDLE_PTR h;
    ASSERT_EQ(PMF_CreateAnsi(container.c_str(), h), CVL_OK);
    ASSERT_EQ(PMF_AddOriginalFile(*h, cvl_MakeFileSpec(note.c_str(), "note.txt", CVL_MSK_ASC, PMF_FLAG_BODY)), CVL_OK);
    ASSERT_EQ(PMF_AddOriginalFile(*h, cvl_MakeFileSpec(voice.c_str(), "voice.wav", CVL_MSK_WAV, PMF_FLAG_ATTACHMENT)), CVL_OK);
    ASSERT_EQ(PMF_AddOriginalFile(*h, cvl_MakeFileSpec(said.c_str(), "said.txt", CVL_MSK_ASC,
                                                       PMF_FLAG_ATTACHMENT | message::kPartTranscription)), CVL_OK);
    PMF_Close(h);
  }
  std::ifstream packed(container, std::ios::binary);
  window_.body.assign(std::istreambuf_iterator<char>(packed), {});
  window_.subject = "Call back";
  window_.lines[RecipientLine::To] = {{"ZVK:TESTSRV/BOB", ""}};
  ASSERT_EQ(Doc(message::kViewVoice)->Send(), 1) << ::testing::PrintToString(errors_);
  NextJob();

  const std::string delivered = (root() / "delivered.pmf").string();
  ASSERT_TRUE(bob.Do("receive 60000 " + delivered, "saved " + delivered)) << bob.output();
  CSendDoc opened(services_);
  opened.Create(delivered, 0, false, false);
  ASSERT_TRUE(opened.LoadParts());
  EXPECT_EQ(opened.Core().CurrentPartIndex(), 1);  // the first part after the shown body
  PaneView player, transcript;
  ASSERT_TRUE(opened.OpenWaveAttachment(player));
  auto* wave = dynamic_cast<CWaveDoc*>(opened.WaveAttachmentDocument());
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(player.GetDocument(), wave);
  EXPECT_NE(wave->m_nDeviceId, 0u);
  EXPECT_TRUE(opened.HasWaveTranscription());
  ASSERT_TRUE(opened.OpenWaveTranscription(transcript));
  auto* text = dynamic_cast<message::CPlainTextDoc*>(opened.TranscriptionDocument());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Text(), "Please call me back before noon.");
  EXPECT_EQ(transcript.GetDocument(), text);
  // Opening again replaces the documents; the views follow.
  ASSERT_TRUE(opened.OpenWaveTranscription(transcript));
  EXPECT_EQ(transcript.GetDocument(), opened.TranscriptionDocument());
}
#endif  // TESTCLIENT_PROGRAM

// The frame's message windows: every mode gets the one fake window.
struct OneWindow : message::MessageWindows {
  message::MessageWindow* window = nullptr;
  message::MessageWindow* Create(const std::string&, int) override { return window; }
  message::MessageWindow* Preview() override { return window; }
  void PostCommand(message::MessageWindow&, unsigned) override {}
  void StartReadCountdown(std::uint32_t) override {}
};

// A stored message brings its journal record and its addressees; replying to all of them when
// the user was the only recipient goes to the sender alone, otherwise to everyone but the user.
TEST_F(SendDocumentE2E, AStoredMessageOpensWithItsRecordAndAddressees) {
  Put(kPublic, "USER", "ALICE", "NAME", "Alice");
  Put(kPublic, "USER", "CARL", "NAME", "Carl");
  directory::RemoveCaches(true);
  directory::JRNREC record = directory::JRNREC::Ask();
  record.set_kind(41);
  record.set_u32(directory::jrn::kMid, 61);
  record.set_text(directory::jrn::kOriginator, 64, "ZVK:TESTSRV/CARL");
  record.set_text(directory::jrn::kSubject, 80, "Plans");
  struct Case {
    const char* to;
    Strings line;
    bool others;
  } cases[] = {
      {"<ZVK:TESTSRV/ALICE>", {"Line 0 ZVK:TESTSRV/CARL"}, false},
      {"<ZVK:TESTSRV/ALICE>, <ZVK:SMTP/bob@x.org>", {"Line 0 ZVK:TESTSRV/CARL ZVK:SMTP/bob@x.org"}, true},
  };
  for (const Case& c : cases) {
    const std::string path = (root() / "plans.txt").string();
    std::ofstream(path) << "plans";
    ASSERT_EQ(message::WriteJournalToPmf(path, record, c.to, ""), 0);
    window_ = message_test::FakeWindow{};
    OneWindow windows;
    windows.window = &window_;
    CSendDoc doc(services_);
    doc.SetWindows(&windows);
    doc.Core().SetSendOptions(&window_);
    doc.SetRecipientFields(&window_);
    doc.Create(path, 0, false, false);
    {
      CSendDoc shown(services_);
      shown.SetWindows(&windows);
      shown.Create(path, 0, false, false);
      ASSERT_EQ(shown.Open(1, 0), 1);
      EXPECT_EQ(shown.Core().Journal().GetJournalId(), 61u);
      EXPECT_EQ(shown.HasOtherRecipients(true), c.others) << c.to;
      EXPECT_FALSE(shown.HasOtherRecipients(false));
    }
    ASSERT_EQ(doc.Open(1, 3), 1);
    EXPECT_EQ(window_.subject, "RE: Plans");
    Strings lines;
    for (const auto& call : window_.calls)
      if (call.rfind("Line ", 0) == 0) lines.push_back(call);
    EXPECT_EQ(lines, c.line) << c.to;
  }
}

}  // namespace

#endif  // TPX_PROGRAM
