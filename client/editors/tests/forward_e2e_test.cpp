// A forward composed in the HTML editor (frame mode 5) goes out without the user: the quoting
// header is inserted, the frame's send command runs the send document, and the real Tpx carries
// the body's container to the test messaging server, whose parts the independent reader lists.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "editor_fixture.h"
#include "message/send_document.h"
#include "message_fakes.h"
#include "testing/python_tool.h"
#include "tpx_directory_test.h"
#include "tpxclient/tpx_store_forward.h"
#include "ui_driver/driver.h"

namespace {

// Opens the store-and-forward interface on top of the directory fixture. The list of pending sends
// is static and so shared by the whole process; it is emptied before and after each test so that
// no entry carries over.
class ForwardE2E : public directory_test::TpxDirectoryTest {
 protected:
  void SetUp() override {
    TpxDirectoryTest::SetUp();
    // The pump's thread receives the interface's messages, so the base setup has to run before its
    // id is taken.
    tpx::MessageTarget target;
    target.thread_id = pump_->id();
    target.message = WM_APP + 24;
    ASSERT_TRUE(tpx::AplOpenStoreForwardInterface(nullptr, target));
    CSendDoc::PendingSends().clear();
  }
  void TearDown() override {
    CSendDoc::PendingSends().clear();
    TpxDirectoryTest::TearDown();
  }
};

// The message window of a forward: its send command sends the document.
struct ForwardFrame : editors_test::TestFrame {
  CSendDoc* doc = nullptr;
  int sent = -1;
  // Runs the send inside the call instead of queueing it, so the result is there as soon as the
  // insertion returns. It stays -1 if the command never came or no document was set.
  void PostCommand(UINT command) override {
    TestFrame::PostCommand(command);
    if (command == ID_EDITOR_SEND && doc) sent = doc->Send();
  }
};

TEST_F(ForwardE2E, ForwardInModeFiveInsertsTheHeaderAndSends) {
  ui::Driver driver;
  ForwardFrame host;
  host.mode = editors::kModeForward;
  host.subject = "FW: Figures";
  editors_test::HtmlBody body(host);
  message_test::FakeWindow window;
  window.subject = host.subject;
  window.lines[message::RecipientLine::To] = {{"ZVK:TESTSRV/BOB", ""}};
  message::SendServices services = message::SendServices::Default();
  std::uint32_t mid = 5100;
  // Hands out 5100, 5101 and so on. The lambda holds a reference to the counter, which is declared
  // before the document and therefore outlives it.
  services.newDocumentNumber = [&] { return mid++; };
  CSendDoc doc(services);
  // One fake plays the window, the send options and the recipient fields, so all three views of
  // the message agree.
  doc.Core().SetWindow(&window);
  doc.Core().SetSendOptions(&window);
  doc.SetRecipientFields(&window);
  doc.SetEditor(&body.View());
  doc.Core().SetViewKind(message::kViewHtml);
  // Connected last: a send command arriving before the editor and the view kind are set would only
  // be recorded.
  host.doc = &doc;

  body.View().GetHtmlDocument().InsertAdjacentHtml("beforeEnd", "<div>The figures you asked for.</div>");
  // Hands over the quoted sender, date, recipient and subject; the header goes in with the pending
  // insertions, which then issue the send command.
  doc.SetSendInformationInView({"Carol <carol@example.org>", "Monday", "Alice", "", "Figures"});
  body.View().RunPendingInsertions();
  ASSERT_EQ(host.sent, 1);

  const auto job = server_.WaitForJob(std::chrono::seconds(60), 0);
  ASSERT_TRUE(job);
  const std::string container = (root() / "forward.pmf").string();
  // The temporary stream closes at the end of the statement, so the container is complete on disk
  // before the reader opens it.
  std::ofstream(container, std::ios::binary) << job->document;
  const std::string out = (root() / "parts").string();
  std::filesystem::create_directories(out);
  // Runs the reader as a main program with its output captured, splits each record line into
  // key=value pairs and drops records whose flags have bit 4 set; 0x11 and 0x1 don't have it and
  // stay.
  const std::string listing = testing_support::RunPython(
      "import runpy, sys, io, contextlib, os\n"
      "sys.argv = ['r', '" + container + "', '" + out + "']\n"
      "buf = io.StringIO()\n"
      "with contextlib.redirect_stdout(buf):\n"
      "    runpy.run_path('" VELDRA_SOURCE_DIR "/lib/cheapcvl/tests/data/pmf_reader.py', run_name='__main__')\n"
      "for line in buf.getvalue().splitlines():\n"
      "    if line.startswith('set '):\n"
      "        f = dict(w.split('=', 1) for w in line.split() if '=' in w)\n"
      "        if not int(f['flags'], 16) & 4: print(f['name'], f['flags'])\n");
  EXPECT_EQ(listing, "body.txt 0x11\nbody.htm 0x1\n");
  // The HTML part is found by its content, not by its extracted name; if no file holds an html tag
  // the string stays empty and the searches below fail.
  std::string html;
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find("<html") != std::string::npos || bytes.find("<HTML") != std::string::npos) html = bytes;
  }
  EXPECT_NE(html.find("-----Original Message-----"), std::string::npos) << html;
  EXPECT_NE(html.find("Carol &lt;carol@example.org&gt;"), std::string::npos) << html;
  EXPECT_NE(html.find("The figures you asked for."), std::string::npos);
}

}  // namespace

#endif
