// The event bus: every code's payload is destroyed when its window is gone before the queue runs
// (LeakSanitizer and the payload count judge), a live receiver takes exactly its code's payload,
// a plain value is never taken for one, and the journal notices map to row actions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client_framework/veldra_events.h"
#include "win32/message.h"
#include "win32/postpayload.h"
#include "win32/window.h"

namespace {

using veldra::Ev;

// Exercises messages that carry heap objects in their lParam, from posting to taking or disposal.
// The window procedure below tries to take each payload it knows and adds one text per message to
// this list, which a test compares after pumping the queue. The fixture registers the messages and
// the window class first, and at the end requires that no payload is still pending, so each window
// test also checks for leftovers. The row action test at the end needs no window.
std::vector<std::string> g_eventsTaken;

// A take that yields nothing is written as "none", so a refused lParam still leaves an entry and
// the order of messages stays visible.
LRESULT CALLBACK EventsTestProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  // The code is compared before taking because the template argument of TakeVeldra fixes which
  // payload type is expected.
  if (msg == veldra::VeldraMessage() && w == static_cast<WPARAM>(Ev::MailTo)) {
    auto text = veldra::TakeVeldra<Ev::MailTo>(l);
    g_eventsTaken.push_back(text ? std::string(text->GetString()) : std::string("none"));
    return 0;
  }
  // The journal code in wParam is not looked at: whether a notice arrived is decided from lParam
  // alone.
  if (msg == veldra::JournalMessage()) {
    auto notice = veldra::TakeJournalNotice(l);
    g_eventsTaken.push_back(notice ? "notice " + std::to_string(notice->mid) : std::string("none"));
    return 0;
  }
  return DefWindowProcW(h, msg, w, l);
}

class VeldraEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before any window exists, since the window procedure compares incoming messages with
    // the registered numbers.
    veldra::RegisterEventMessages();
    // The list is global and would otherwise carry entries over from the test before.
    g_eventsTaken.clear();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = EventsTestProc;
    wc.lpszClassName = u"VeldraEventsTest";
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  void TearDown() override {
    // Pumping first lets messages still in the queue reach their windows; only then is a remaining
    // payload counted as left over.
    win32::PumpUntilIdle();
    EXPECT_EQ(win32::PendingPayloadCount(), 0u);
    // Frees the class name for the next test, whose RegisterClassExW would fail on a name still
    // registered. Windows of the class must be destroyed by then, so a test that makes one also
    // destroys it.
    UnregisterClassW(u"VeldraEventsTest", nullptr);
  }
  static HWND Make() {
    return CreateWindowExW(0, u"VeldraEventsTest", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
};

TEST_F(VeldraEvents, TheThreeMessagesAreRegisteredOnceUnderTheirNames) {
  EXPECT_EQ(veldra::VeldraMessage(), RegisterWindowMessageW(u"VELDRA!"));
  EXPECT_EQ(veldra::JournalMessage(), RegisterWindowMessageW(u"VELDRAJOURNAL!"));
  EXPECT_EQ(veldra::TrayMessage(), RegisterWindowMessageW(u"TRAY_COMMUNICATIONS"));
  // RegisterWindowMessageW hands out numbers from 0xC000 to 0xFFFF, so a lower value would mean
  // the registration failed or a fixed number was used.
  EXPECT_GE(veldra::VeldraMessage(), 0xC000u);
  const UINT before = veldra::VeldraMessage();
  // Registering again must be harmless, as the fixture has already done it once for this test.
  veldra::RegisterEventMessages();
  EXPECT_EQ(veldra::VeldraMessage(), before);
}

// Every code posted with what it carries; the window goes before the queue runs.
TEST_F(VeldraEvents, EveryPayloadPostedToAWindowThatIsGoneIsDestroyed) {
  HWND w = Make();
  ASSERT_NE(w, nullptr);
  auto text = [](const char* s) { return std::make_unique<CStringA>(s); };
  auto notice = [] { return std::make_unique<veldra::JournalNotice>(veldra::JournalNotice{7, 41, 0}); };
  // The posts are stored as functions, so no payload is allocated until the loop below calls them.
  // They refer to the locals w, text and notice, which stay alive until then.
  std::vector<std::function<BOOL()>> posts = {
      [&] { return veldra::PostVeldra<Ev::ListViewText>(w, text("line 1")); },
      [&] { return veldra::PostVeldra<Ev::OpenLink>(w, std::make_unique<veldra::LinkRecord>(veldra::LinkRecord{"http://x"})); },
      [&] { return veldra::PostVeldra<Ev::MailTo>(w, text("mailto:ada@example.org")); },
      [&] { return veldra::PostVeldra<Ev::PrintMessage>(w, notice()); },
      [&] { return veldra::PostVeldra<Ev::PrintFromEditor>(w, notice()); },
      [&] { return veldra::PostVeldra<Ev::CallNotifyOther>(w, text("SMITH")); },
      [&] { return veldra::PostVeldra<Ev::CallNotify>(w, text("SMITH")); },
      [&] { return veldra::PostVeldra<Ev::CallNotifyEndOther>(w, text("SMITH")); },
      [&] { return veldra::PostVeldra<Ev::CallNotifyEnd>(w, text("SMITH")); },
      [&] { return veldra::PostVeldra<Ev::SendFile>(w, text("C:\\a.txt")); },
      [&] {
        auto r = std::make_unique<veldra::SendWithArgumentsRecord>();
        r->subject = "Hello";
        r->attachmentFiles = "a.txt;b.txt";
        // Ownership moves into the post, and r is empty afterwards.
        return veldra::PostVeldra<Ev::SendWithArguments>(w, std::move(r));
      },
      [&] { return veldra::PostVeldra<Ev::OpenDocument>(w, text("C:\\b.pmf")); },
      [&] { return veldra::PostVeldra<Ev::PhoneViewText>(w, text("ringing")); },
      [&] { return veldra::PostVeldra<Ev::AgendaEntryChanged>(w, std::make_unique<std::string>("ADMINISTRATOR")); },
      [&] { return veldra::PostJournal(w, veldra::JournalEv::AddOrUpdate, notice()); },
      [&] { return veldra::PostJournal(w, veldra::JournalEv::Changed, notice()); },
      [&] { return veldra::PostJournal(w, veldra::JournalEv::NewRow, notice()); },
  };
  // The codes whose lParam is a plain value.
  for (Ev code : {Ev::DocumentReceived, Ev::DocumentFetched, Ev::ConnectionLost, Ev::UpdateProgress, Ev::NewMail,
                  Ev::IncomingCall, Ev::FolderChanged, Ev::PhoneNotMonitorable, Ev::ForwardMessage, Ev::SwitchLayout,
                  Ev::EntryRefresh, Ev::PresenceRefresh, Ev::JournalReload, Ev::NewFolderSelection})
    posts.push_back([&, code] { return PostMessageW(w, veldra::VeldraMessage(), static_cast<WPARAM>(code), 1234); });
  for (auto& post : posts) ASSERT_TRUE(post());
  // Keeps the zero check below from passing merely because nothing was ever pending.
  EXPECT_GT(win32::PendingPayloadCount(), 0u);
  DestroyWindow(w);
  // Counted before the queue is pumped, so destroying the window must itself have released the
  // payloads.
  EXPECT_EQ(win32::PendingPayloadCount(), 0u);
  win32::PumpUntilIdle();  // nothing is delivered to the window that is gone
}

// Five messages go to one live window and five entries must come back in posting order: the text,
// "none" for the number, "none" for the wrong type, "notice 99", and "none" for the plain journal
// value.
TEST_F(VeldraEvents, AReceiverTakesItsCodesPayloadAndNeverAPlainValue) {
  HWND w = Make();
  ASSERT_TRUE(veldra::PostVeldra<Ev::MailTo>(w, std::make_unique<CStringA>("mailto:ada")));
  // The same code with a number, and a payload of another type under this code.
  ASSERT_TRUE(PostMessageW(w, veldra::VeldraMessage(), static_cast<WPARAM>(Ev::MailTo), 0x1234));
  // Message and code are right and only the type differs, a std::string instead of a CStringA. The
  // take must refuse it, and the pending count at teardown requires that it does not linger.
  ASSERT_TRUE(win32::PostOwnedMessage(w, veldra::VeldraMessage(), static_cast<WPARAM>(Ev::MailTo),
                                      std::make_unique<std::string>("wrong type")));
  ASSERT_TRUE(veldra::PostJournal(w, veldra::JournalEv::Changed,
                                  std::make_unique<veldra::JournalNotice>(veldra::JournalNotice{99, 42, 1})));
  // A journal code with a plain value (a relayed mid) is not a notice.
  ASSERT_TRUE(PostMessageW(w, veldra::JournalMessage(), 1, 99));
  win32::PumpUntilIdle();
  EXPECT_EQ(g_eventsTaken, (std::vector<std::string>{"mailto:ada", "none", "none", "notice 99", "none"}));
  DestroyWindow(w);
}

// A plain PostMessageW with a null window posts to the calling thread's own queue, so failure here
// is a rule of PostVeldra itself. The count at teardown shows whether the payload was left behind.
TEST_F(VeldraEvents, PostingToNoWindowFailsAndDestroysThePayload) {
  EXPECT_FALSE(veldra::PostVeldra<Ev::MailTo>(nullptr, std::make_unique<CStringA>("mailto:x")));
}

// Runs through three codes, each with the entry inside and outside its box. AddOrUpdate and
// Changed turn into Remove when it is outside, while NewRow adds a row either way.
TEST(JournalRowActions, EntriesThatLeftTheirBoxLoseTheirRow) {
  using veldra::JournalEv;
  using veldra::JournalRowAction;
  const struct {
    JournalEv code;
    bool inBox;
    JournalRowAction want;
  } cases[] = {
      {JournalEv::AddOrUpdate, true, JournalRowAction::AddOrUpdate},
      {JournalEv::AddOrUpdate, false, JournalRowAction::Remove},
      {JournalEv::Changed, true, JournalRowAction::AddOrUpdate},
      {JournalEv::Changed, false, JournalRowAction::Remove},
      {JournalEv::NewRow, true, JournalRowAction::AddRow},
      {JournalEv::NewRow, false, JournalRowAction::AddRow},
  };
  // The code and the flag are printed on failure, since the loop would otherwise not tell which
  // case broke.
  for (const auto& c : cases)
    EXPECT_EQ(veldra::RowActionFor(c.code, c.inBox), c.want) << static_cast<int>(c.code) << " " << c.inBox;
}

}  // namespace
