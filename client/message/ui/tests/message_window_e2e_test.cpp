// The message window as a user drives it, through the real Tpx to the test messaging server: a
// received message opens in a window with its header, is answered in place (the header gives way
// to the send options, the body quotes the original and the sender is the recipient), gets a file
// attached and is sent; the server's container, read by the independent container reader, holds
// the quoted body and the attached file's bytes. The window is saved as a picture and its panes'
// pixels are read back.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "addressing_fake_directory.h"
#include "e2e/provider_env.h"
#include "client_options/options.h"
#include "message/pmf_message.h"
#include "message/send_document.h"
#include "message_ui/pmf_frame.h"
#include "message_ui/voice.h"
#include "second_user.h"
#include "testing/python_tool.h"
#include "tpx_directory_test.h"
#include "tpxclient/tpx_store_forward.h"
#include "ui_driver/driver.h"
#include "win32/utf.h"

namespace {

using message_ui::CPmfFrame;
using Strings = std::vector<std::string>;

// The main frame's message windows: each mode gets a frame of its own.
struct FrameWindows : message::MessageWindows {
  message_ui::FrameServices services;
  std::vector<HWND> frames;
  message::MessageWindow* Create(const std::string&, int mode) override {
    auto* frame = new CPmfFrame(services);  // deleted with its window
    if (!frame->CreateFrame(mode)) return nullptr;
    frame->ShowWindow(SW_SHOW);
    frames.push_back(frame->m_hWnd);
    return frame;
  }
  message::MessageWindow* Preview() override { return nullptr; }
  void PostCommand(message::MessageWindow&, unsigned) override {}
  void StartReadCountdown(std::uint32_t) override {}
};

class MessageWindowE2E : public directory_test::TpxDirectoryTest {
 protected:
  explicit MessageWindowE2E(testing_server::Options options = {}) : TpxDirectoryTest(std::move(options)) {}
  void SetUp() override {
    TpxDirectoryTest::SetUp();
    tpx::MessageTarget target;
    target.thread_id = pump_->id();
    target.message = WM_APP + 24;
    ASSERT_TRUE(tpx::AplOpenStoreForwardInterface(nullptr, target));
    CSendDoc::PendingSends().clear();
    services_.newDocumentNumber = [this] { return nextMid_++; };
    services_.error = [this](unsigned id) { errors_.push_back(id); };
    directory_ = std::make_shared<veldra::addressing::testing::WindowTestDirectory>();
    windows_.services.addressing.directory = directory_.get();
    windows_.services.addressing.search = directory_;
    windows_.services.options = &options_;
    windows_.services.chooseFiles = [this] { return chosenFiles_; };
  }
  void TearDown() override {
    for (HWND h : windows_.frames)
      if (::IsWindow(h)) ::DestroyWindow(h);
    CSendDoc::PendingSends().clear();
    TpxDirectoryTest::TearDown();
  }
  CPmfFrame* Frame(std::size_t i) {
    return i < windows_.frames.size() ? dynamic_cast<CPmfFrame*>(CWnd::FromHandlePermanent(windows_.frames[i])) : nullptr;
  }
  // The parts of a container as the independent reader extracts them: "name sha256" each.
  Strings Parts(const std::string& container) {
    const std::string file = (root() / "read.pmf").string(), out = (root() / "read").string();
    std::ofstream(file, std::ios::binary) << container;
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    const std::string script =
        "import runpy, sys, io, contextlib, hashlib, os\n"
        "sys.argv = ['r', '" + file + "', '" + out + "']\n"
        "with contextlib.redirect_stdout(io.StringIO()):\n"
        "    runpy.run_path('" VELDRA_SOURCE_DIR "/lib/cheapcvl/tests/data/pmf_reader.py', run_name='__main__')\n"
        "for name in sorted(os.listdir('" + out + "')):\n"
        "    print(hashlib.sha256(open(os.path.join('" + out + "', name), 'rb').read()).hexdigest())\n";
    Strings lines;
    std::istringstream in(testing_support::RunPython(script));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string Sha256(const std::string& bytes) {
    return testing_support::RunPython("import hashlib, sys\nprint(hashlib.sha256(sys.stdin.buffer.read()).hexdigest(), end='')\n",
                                      bytes);
  }

  ui::Driver driver_;
  COptions options_;
  message::SendServices services_ = message::SendServices::Default();
  std::shared_ptr<veldra::addressing::testing::WindowTestDirectory> directory_;
  FrameWindows windows_;
  Strings chosenFiles_;
  std::vector<unsigned> errors_;
  std::uint32_t nextMid_ = 5100;
};

// The rectangle of a child window in the picture of its frame (the picture covers the frame's
// window rectangle, or its client area when it is that size).
std::string RectIn(CWnd& frame, CWnd& child, int pictureWidth) {
  CRect f, c;
  frame.GetWindowRect(&f);
  child.GetWindowRect(&c);
  CPoint origin = f.TopLeft();
  if (pictureWidth != f.Width()) {
    origin = CPoint(0, 0);
    frame.ClientToScreen(&origin);
  }
  c.OffsetRect(-origin.x, -origin.y);
  return std::to_string(c.left) + " " + std::to_string(c.top) + " " + std::to_string(c.right) + " " +
         std::to_string(c.bottom);
}

// Decodes the PNG (8-bit RGB or RGBA, any filter) and prints, for each rectangle given on stdin,
// the number of distinct colours inside it.
constexpr const char* kInkScript = R"(import struct, zlib, sys
d = open(sys.argv[1], 'rb').read()
pos, idat = 8, b''
while pos < len(d):
    n, kind = struct.unpack('>I4s', d[pos:pos + 8])
    body = d[pos + 8:pos + 8 + n]
    if kind == b'IHDR': w, h, depth, ctype = struct.unpack('>IIBB', body[:10])
    if kind == b'IDAT': idat += body
    pos += 12 + n
bpp = {2: 3, 6: 4}[ctype]
raw, rows, prev = zlib.decompress(idat), [], bytearray(w * bpp)
for y in range(h):
    f, line = raw[y * (w * bpp + 1)], bytearray(raw[y * (w * bpp + 1) + 1:(y + 1) * (w * bpp + 1)])
    for i in range(len(line)):
        a = line[i - bpp] if i >= bpp else 0
        b, c = prev[i], prev[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(bytes(line)); prev = line
print(w, h)
for box in sys.stdin.read().split(';'):
    if not box.strip(): continue
    l, t, r, b = map(int, box.split())
    colours = set()
    for y in range(max(t, 0), min(b, h)):
        for x in range(max(l, 0), min(r, w)): colours.add(rows[y][x * bpp:x * bpp + 3])
    print(len(colours))
)";

TEST_F(MessageWindowE2E, AReceivedMessageIsAnsweredInPlaceWithAnAttachmentAndSent) {
  directory::JRNREC record = directory::JRNREC::Ask();
  record.set_kind(41);
  record.set_u32(directory::jrn::kMid, 61);
  record.set_text(directory::jrn::kOriginator, 64, "ZVK:TESTSRV/CARL");
  record.set_text(directory::jrn::kSubject, 80, "Plans");
  const std::string received = (root() / "plans.txt").string();
  std::ofstream(received, std::ios::binary) << "Shall we meet on Monday?\r\nCarl";
  ASSERT_EQ(message::WriteJournalToPmf(received, record, "<ZVK:TESTSRV/ALICE>", ""), 0);

  CSendDoc doc(services_);
  doc.SetWindows(&windows_);
  doc.Create(received, 0, false, false);
  ASSERT_EQ(doc.Open(1, 0), 1);
  driver_.Pump();
  CPmfFrame* frame = Frame(0);
  ASSERT_NE(frame, nullptr);
  // A stored message: the header, a read-only body, no send options.
  EXPECT_TRUE(frame->HeaderShown());
  ASSERT_GE(frame->HeaderWindow().GetLineCount(), 1);
  EXPECT_NE(frame->HeaderWindow().GetValueCtrl(0), nullptr);
  EXPECT_TRUE(frame->Panes().readOnly);
  EXPECT_EQ(frame->SendOptionsBar(), nullptr);
  ASSERT_NE(frame->TextBody(), nullptr);
  EXPECT_NE(frame->TextBody()->Text().find("Shall we meet on Monday?"), std::string::npos);

  // Reply: in place, the header gives way to the send options.
  frame->SendMessage(WM_COMMAND, message_ui::kCmdReply);
  driver_.Pump();
  EXPECT_FALSE(frame->HeaderShown());
  ASSERT_NE(frame->SendOptionsBar(), nullptr);
  EXPECT_EQ(frame->SendOptionsBar()->Subject(), "RE: Plans");
  EXPECT_NE(frame->SendOptionsBar()->Line(message::RecipientLine::To).GetFirstLine().find("CARL"), std::string::npos)
      << frame->SendOptionsBar()->Line(message::RecipientLine::To).GetFirstLine();
  const std::string quoted = frame->TextBody()->Text();
  EXPECT_NE(quoted.find("-----Original Message-----"), std::string::npos) << quoted;
  EXPECT_NE(quoted.find("Shall we meet on Monday?"), std::string::npos) << quoted;
  EXPECT_FALSE(frame->Panes().readOnly);

  // A file attached through the insert command.
  const std::string attached = (root() / "agenda.pdf").string();
  std::ofstream(attached, std::ios::binary) << "%PDF-1.4 agenda";
  chosenFiles_ = {attached};
  frame->SendMessage(WM_COMMAND, message_ui::kCmdInsertAttachment);
  driver_.Pump();
  ASSERT_EQ(frame->GetAttachmentsView()->Entries().Count(), 1);
  EXPECT_EQ(message_ui::AttachmentEntries::Label(frame->GetAttachmentsView()->Entries().Entries()[0]), "agenda.pdf");

  // The picture of the window: ink inside the caption bar, the body and the attachments list.
  frame->MoveWindow(40, 40, 640, 520);
  driver_.Pump();
  const std::string png = (root() / "reply_window.png").string();
  ASSERT_TRUE(driver_.SavePng(frame->m_hWnd, png));
  // A copy for a person to look at, when asked for.
  if (const char* keep = std::getenv("MESSAGE_WINDOW_PNG"))
    std::filesystem::copy_file(png, keep, std::filesystem::copy_options::overwrite_existing);
  const std::string size = testing_support::RunPython(std::string(kInkScript).replace(
      std::string(kInkScript).find("sys.argv[1]"), 11, "'" + png + "'"), "");
  const int width = std::stoi(size);
  CWnd& body = *frame->BodyView();
  CWnd& list = *frame->GetAttachmentsView();
  CWnd& caption = frame->GetCaptionBar();
  const std::string rects = RectIn(*frame, caption, width) + ";" + RectIn(*frame, body, width) + ";" +
                            RectIn(*frame, list, width);
  std::string script(kInkScript);
  script.replace(script.find("sys.argv[1]"), 11, "'" + png + "'");
  std::istringstream counts(testing_support::RunPython(script, rects));
  std::string header;
  std::getline(counts, header);
  for (const char* pane : {"caption bar", "body", "attachments"}) {
    int colours = 0;
    counts >> colours;
    EXPECT_GT(colours, 1) << pane << " has no ink (" << rects << ")";
  }

  // Sent through the real provider: the window closes, the server's container holds the body
  // with the quote and the attachment's bytes.
  frame->SendMessage(WM_COMMAND, message_ui::kCmdSend);
  driver_.Pump();
  EXPECT_TRUE(errors_.empty()) << ::testing::PrintToString(errors_);
  const auto job = server_.WaitForJob(std::chrono::seconds(60));
  ASSERT_TRUE(job);
  EXPECT_EQ(job->record.subject(), "RE: Plans");
  const Strings parts = Parts(job->document);
  ASSERT_EQ(parts.size(), 2u) << job->document.size();
  EXPECT_NE(std::find(parts.begin(), parts.end(), Sha256("%PDF-1.4 agenda")), parts.end());
  EXPECT_FALSE(::IsWindow(windows_.frames[0]));
}

// With "VoicePlayPc2" 1 and "LocalPhone" 201, the answer of the phone's play script routes the
// voice message to the server's voice service of that number.
TEST_F(MessageWindowE2E, PlayingOnThePhoneRoutesTheMessageToTheVoiceService) {
  directory::JRNREC record = directory::JRNREC::Ask();
  record.set_kind(41);
  record.set_u32(directory::jrn::kMid, 62);
  record.set_text(directory::jrn::kOriginator, 64, "ZVK:TESTSRV/CARL");
  record.set_text(directory::jrn::kSubject, 80, "Call me");
  CSendDoc doc(services_);
  doc.Core().Journal().SetRecord(record);
  options_.m_VoicePlayPc2 = 1;
  options_.m_LocalPhone = u"201";
  const std::uint64_t mark = server_.NextSequence();
  EXPECT_EQ(message_ui::OnPhonePlayAnswer(doc, 4, message_ui::PlayNumber(options_, "1088")), 0);  // not ready
  message_ui::OnPhonePlayAnswer(doc, 5, message_ui::PlayNumber(options_, "1088"));
  ASSERT_TRUE(server_.WaitFor([](const testing_server::Received& r) { return r.message.request_type() == SMI_ROUT; },
                              std::chrono::seconds(60), mark));
  std::vector<std::string> routed;
  for (const auto& r : server_.ReceivedMessages()) {
    if (r.message.request_type() != SMI_ROUT) continue;
    const testing_server::Object* object = r.message.Find(SMI_OBJTAG_SEND);
    if (!object || object->data.size() != t_send::kSize) continue;
    t_send sent;
    std::memcpy(sent.bytes.data(), object->data.data(), t_send::kSize);
    routed.push_back(sent.recipient() + " " + std::to_string(sent.mid()));
  }
  EXPECT_EQ(routed, Strings{"ZVK:VOICE/201 62"});
}

#ifdef TESTCLIENT_PROGRAM
// A server that delivers what it takes to the sessions its users are logged in on.
class MessageWindowDelivery : public MessageWindowE2E {
 protected:
  MessageWindowDelivery() : MessageWindowE2E(message_test::DeliveringServer()) {}
};

// A message composed in a window (recipient typed, subject, body, two files) reaches a second
// user; the window that opens what was delivered shows a text body and the attachments under
// the same names with the same bytes.
TEST_F(MessageWindowDelivery, AComposedMessageReachesTheSecondUserWithItsAttachments) {
  const auto client = message_test::SecondUser(server_, TESTCLIENT_PROGRAM, "BOB");
  ASSERT_TRUE(client);
  e2e::TestClient& bob = *client;

  CSendDoc doc(services_);
  doc.SetWindows(&windows_);
  doc.Core().SetViewKind(message::kViewText);
  ASSERT_EQ(doc.Open(1, 0), 1);
  driver_.Pump();
  CPmfFrame* frame = Frame(0);
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->SendOptionsBar(), nullptr);
  frame->SendOptionsBar()->Line(message::RecipientLine::To).SetFocus();
  driver_.Type(u"ZVK:TESTSRV/BOB;");
  frame->SendOptionsBar()->SetSubject("Minutes");
  frame->TextBody()->Edit().SetFocus();
  driver_.Type(u"The minutes and the plan.");
  const std::string minutes = (root() / "minutes.txt").string(), plan = (root() / "plan.pdf").string();
  std::ofstream(minutes, std::ios::binary) << "1. Budget\n2. Dates\n";
  std::ofstream(plan, std::ios::binary) << "%PDF-1.4 plan";
  chosenFiles_ = {minutes, plan};
  frame->SendMessage(WM_COMMAND, message_ui::kCmdInsertAttachment);
  ASSERT_EQ(frame->GetAttachmentsView()->Entries().Count(), 2);
  frame->SendMessage(WM_COMMAND, message_ui::kCmdSend);
  driver_.Pump();
  ASSERT_TRUE(errors_.empty()) << ::testing::PrintToString(errors_);

  const std::string delivered = (root() / "delivered.pmf").string();
  ASSERT_TRUE(bob.Do("receive 60000 " + delivered, "saved " + delivered)) << bob.output();
  CSendDoc received(services_);
  received.SetWindows(&windows_);
  received.Create(delivered, 0, false, false);
  ASSERT_EQ(received.Open(1, 0), 1);
  driver_.Pump();
  CPmfFrame* shown = Frame(1);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->CurrentKind(), message::kViewText);
  ASSERT_NE(shown->TextBody(), nullptr);
  EXPECT_EQ(shown->TextBody()->Text(), "The minutes and the plan.");
  Strings names, hashes;
  for (const CVL_FILESPEC& e : shown->GetAttachmentsView()->Entries().Entries()) {
    names.push_back(message_ui::AttachmentEntries::Label(e));
    std::ifstream in(e.path, std::ios::binary);
    hashes.push_back(Sha256(std::string(std::istreambuf_iterator<char>(in), {})));
  }
  EXPECT_EQ(names, (Strings{"minutes.txt", "plan.pdf"}));
  EXPECT_EQ(hashes, (Strings{Sha256("1. Budget\n2. Dates\n"), Sha256("%PDF-1.4 plan")}));
}
#endif  // TESTCLIENT_PROGRAM

}  // namespace

#endif  // TPX_PROGRAM
