// The update window through the UI test driver on the test clock: the timer rules, the checked
// update list and the Install button, and a second start handing its request to the first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/zyq_client.h"
#include "testing/root_fixture.h"
#include "tpxautoupdate/main_form.h"
#include "tpxautoupdate/select_server_form.h"
#include "tpxautoupdate/util.h"
#include "ui_driver/driver.h"
#include "ui_driver/shell.h"
#include "win32/debug_output.h"
#include "win32/edit.h"
#include "win32/input.h"
#include "win32/listview.h"
#include "win32/message.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace {

using namespace tpxautoupdate;

// Runs a real MainForm over three invented client rows and checks its timer interval, list,
// buttons and trace lines. Tests prepare app_ or the registry, let Form() create the window on
// first use, then send it messages or clicks through the driver. Trace lines gather in trace_ and
// exit requests are counted in exits_, so outcomes can be read without ending the test program.
// The hooks set in SetUp are process-wide and TearDown has to undo them.
class UpdateWindow : public testing_support::RootTest {
 public:  // the table cases act on the fixture
  void SetUp() override {
    RootTest::SetUp();
    driver_ = std::make_unique<ui::Driver>();
    shell_ = std::make_unique<ui::Shell>(*driver_);
    CZyqClient::SetDebugOutput(true);
    // The level mask is static in CZyqClient, so the old one is kept for TearDown to put back.
    mask_ = CZyqClient::GetLevelMask();
    CZyqClient::SetLevelMask(0x1FF);
    win32::SetDebugOutputSink([this](const std::string& line) { trace_.push_back(line); });
    // A fixed draw replaces the random first wait: 75 minutes is 4,500,000 ms.
    MainForm::SetFirstTickMinutes([] { return 75; });
    util::SetAdminForTesting(true);
    // The override above only reaches util::IsAdmin, so the application's own field is set as
    // well.
    app_.isAdmin_ = true;
    for (const char* id : {"Client", "AgentPanel", "FaxViewer"}) {
      Client c;
      c.id = id;
      c.fullName = std::string(id) + " package";
      c.productCode = "{6A1F0C20-8B11-4E6A-9C11-000000000001}";
      c.availVersion = "8.11.10";
      app_.Clients.push_back(c);
    }
  }
  void TearDown() override {
    // The window goes first, while the driver, the shell and app_ it works with still exist.
    form_.reset();
    win32::SetDebugOutputSink(nullptr);
    CZyqClient::SetDebugOutput(false);
    CZyqClient::SetLevelMask(mask_);
    MainForm::SetFirstTickMinutes(nullptr);
    util::SetAdminForTesting(std::nullopt);
    shell_.reset();
    driver_.reset();
    RootTest::TearDown();
  }
  // Creates the window on first use and again after form_.reset(), so a test can change what the
  // window reads at creation. app_.hwndMainForm_ is renewed with it, as the old handle is dead by
  // then.
  MainForm& Form() {
    if (!form_) {
      form_ = std::make_unique<MainForm>(app_);
      EXPECT_TRUE(form_->Create());
      form_->SetExitHandler([this] { ++exits_; });
      app_.hwndMainForm_ = form_->hwnd();
    }
    return *form_;
  }
  // The client library's "downloads finished" with the given rows downloaded.
  void DownloadsFinished(std::vector<int> rows) {
    for (int r : rows) app_.Clients[r].to_install = true;
    // Sent, not posted: the window has handled the notice before this returns, and the rows are
    // marked by then.
    SendMessageW(Form().hwnd(), WM_TPX_NOTIFY, 9, 0);
  }
  // Searches everything traced so far and uses nothing up, so a test for a line's absence must
  // clear trace_ first.
  bool Traced(const std::string& text) const {
    for (const std::string& line : trace_)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  unsigned mask_ = 0;
  std::unique_ptr<ui::Driver> driver_;
  std::unique_ptr<ui::Shell> shell_;
  Application app_;
  std::unique_ptr<MainForm> form_;
  std::vector<std::string> trace_;
  int exits_ = 0;
};

TEST_F(UpdateWindow, TimerRules) {
  struct Case {
    const char* name;
    std::function<void(UpdateWindow&)> act;
    UINT interval;
  };
  const std::vector<Case> cases = {
      {"first tick after the drawn wait", [](UpdateWindow&) {}, 75u * 60000u},
      {"no login at the tick: retry in 30 min",
       [](UpdateWindow& t) {
         // One millisecond before the wait ends the interval must be unchanged; the last one
         // brings the tick.
         t.driver_->Advance(75u * 60000u - 1);
         EXPECT_EQ(t.Form().TimerInterval(), 75u * 60000u);
         t.driver_->Advance(1);
       },
       kRetry},
      {"downloads finished: 1 h", [](UpdateWindow& t) { t.DownloadsFinished({0}); }, kHour},
      {"downloads finished after a detect request: 5 ms",
       [](UpdateWindow& t) {
         // Stands in for an earlier detect request; it has to be set before the notice, which
         // picks the interval.
         t.Form().update_now_ = true;
         t.DownloadsFinished({0});
       },
       kAfterDetect},
      {"detect while updates wait: 1 ms",
       [](UpdateWindow& t) {
         t.DownloadsFinished({0});
         PostMessageW(t.Form().hwnd(), WM_DETECT_NOW, 0, 0);
         // The request was posted, so it waits in the queue until Pump runs; before that the
         // interval is still the one hour set by the finished downloads.
         t.driver_->Pump();
       },
       kShowNow},
      {"Close button: 3 h",
       [](UpdateWindow& t) {
         ShowWindow(t.Form().hwnd(), SW_SHOW);
         t.driver_->Click(t.Form().Control(IDC_BTNCANCEL));
         EXPECT_FALSE(IsWindowVisible(t.Form().hwnd()));
       },
       kAfterClose},
      {"close box: 3 h, hidden, not closed",
       [](UpdateWindow& t) {
         ShowWindow(t.Form().hwnd(), SW_SHOW);
         SendMessageW(t.Form().hwnd(), WM_CLOSE, 0, 0);
         // The window must outlive WM_CLOSE, because its timer still has to bring it back.
         EXPECT_TRUE(IsWindow(t.Form().hwnd()));
         EXPECT_FALSE(IsWindowVisible(t.Form().hwnd()));
       },
       kAfterClose},
      {"restart pending at start: 5 ms",
       [](UpdateWindow& t) {
         // The flag counts at creation, so the window made by the loop is dropped and the next
         // Form() builds one with the flag already stored.
         t.form_.reset();
         config::SetFlag("RebootRequired");
         EXPECT_EQ(ui::Driver::Text(t.Form().Control(IDC_BTNINSTALL)), u"Restart");
         EXPECT_TRUE(t.Form().reboot_required_);
         // Cleared at once, or the windows created later in this test would start in the restart
         // state too.
         config::ClearFlag("RebootRequired");
       },
       kAfterDetect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new window and unmarked rows, so no interval or list carries over from the
    // case before.
    form_.reset();
    for (Client& row : app_.Clients) row.to_install = false;
    Form();
    c.act(*this);
    EXPECT_EQ(Form().TimerInterval(), c.interval);
  }
  // Without a test draw the first wait is a whole number of minutes from 60 to 179.
  MainForm::SetFirstTickMinutes(nullptr);
  // The draw is random, so twenty fresh windows sample it; the limits are 3,600,000 and 10,740,000
  // ms.
  for (int i = 0; i < 20; ++i) {
    form_.reset();
    const UINT ms = Form().TimerInterval();
    EXPECT_EQ(ms % 60000u, 0u);
    EXPECT_GE(ms, 60u * 60000u);
    EXPECT_LE(ms, 179u * 60000u);
  }
}

TEST_F(UpdateWindow, CheckedUpdateListDrivesInstallButton) {
  DownloadsFinished({0, 2});
  const HWND list = Form().Control(IDC_LBUPDATES);
  ASSERT_EQ(ListView_GetItemCount(list), 2);
  EXPECT_EQ(Form().Checked(), (std::vector<bool>{true, true}));
  // index is the client's row in the list, or -1 when it is not listed: clients 0 and 2 take rows
  // 0 and 1.
  EXPECT_EQ(app_.Clients[0].index, 0);
  EXPECT_EQ(app_.Clients[1].index, -1);
  EXPECT_EQ(app_.Clients[2].index, 1);
  EXPECT_TRUE(Form().updates_available_);
  const HWND install = Form().Control(IDC_BTNINSTALL);
  EXPECT_TRUE(IsWindowEnabled(install));
  // The button stays enabled while at least one box is checked: row 1 still holds it here, and
  // clearing that one too disables it.
  ListView_SetCheckState(list, 0, FALSE);
  EXPECT_TRUE(IsWindowEnabled(install));
  ListView_SetCheckState(list, 1, FALSE);
  EXPECT_FALSE(IsWindowEnabled(install));
  ListView_SetCheckState(list, 1, TRUE);
  EXPECT_TRUE(IsWindowEnabled(install));
  ShowWindow(Form().hwnd(), SW_SHOW);
  driver_->Pump();
  EXPECT_TRUE(driver_->SavePng(Form().hwnd(), (root() / "update_window.png").string()));
}

TEST_F(UpdateWindow, SecondStartHandsItsRequestToTheFirst) {
  // The first start holds the instance (here it ends early: no service provider), and its window
  // stands in for the running program's.
  std::unique_ptr<MainForm> none;
  const char* plain[] = {"TpxAutoUpdate"};
  EXPECT_FALSE(InitInstance(app_, 1, plain, none));
  EXPECT_TRUE(Traced("TPX is not installed"));
  // Creates the window that the later starts must find.
  Form();

  // Each later start gets its own Application, so a request can reach the first only through its
  // window, not through shared fields.
  Application second;
  const char* detect[] = {"TpxAutoUpdate", "-DetectNow"};
  EXPECT_FALSE(InitInstance(second, 2, detect, none));
  EXPECT_EQ(none, nullptr);
  driver_->Pump();
  EXPECT_TRUE(Traced("Immediate update detection requested"));

  Application third;
  // The detect line from the second start is still in the trace and would spoil the check for its
  // absence below.
  trace_.clear();
  EXPECT_FALSE(InitInstance(third, 1, plain, none));
  EXPECT_TRUE(Traced("tpxautoupdate is already running"));
  driver_->Pump();
  EXPECT_FALSE(Traced("Immediate update detection requested"));

  Application fourth;
  const char* stop[] = {"TpxAutoUpdate", "STOP"};
  EXPECT_FALSE(InitInstance(fourth, 2, stop, none));
  driver_->Pump();
  EXPECT_TRUE(Traced("Forced exit"));
  // The handler only counts, so the forced exit shows as one call while the test program lives on.
  EXPECT_EQ(exits_, 1);
}

// With no earlier start to hold the instance, the command has no one to reach: no window is
// created and the start ends. The spelling "/stop" is taken like "STOP" above.
TEST_F(UpdateWindow, StopWithoutARunningInstanceEnds) {
  std::unique_ptr<MainForm> none;
  const char* stop[] = {"TpxAutoUpdate", "/stop"};
  EXPECT_FALSE(InitInstance(app_, 2, stop, none));
  EXPECT_TRUE(Traced("Stop command"));
  EXPECT_EQ(none, nullptr);
}

}  // namespace

namespace {

// The server box as the user types into it: capitals, and nothing but letters, digits and '_'.
TEST_F(UpdateWindow, ServerSelectionTakesCapitalsAndDropsOtherSigns) {
  tpxautoupdate::SelectServerForm select;
  select.AddServer("TESTSRV");
  select.AddServer("OTHERSRV");
  ASSERT_TRUE(select.Create(nullptr));
  // The first server added is the one selected at the start.
  EXPECT_EQ(select.SelectedServer(), "TESTSRV");
  ShowWindow(select.hwnd(), SW_SHOW);
  // Typing goes to the edit field, which is a child window of the server box.
  const HWND edit = GetWindow(select.ServerBox(), GW_CHILD);
  ASSERT_NE(edit, nullptr);
  SetFocus(edit);
  // Selects the whole text, so the typing replaces TESTSRV instead of adding to it.
  SendMessageW(edit, EM_SETSEL, 0, -1);
  driver_->Type(u"new-srv_2.x");
  // '-' and '.' are dropped and the letters raised, while '_' and the digit stay.
  EXPECT_EQ(select.SelectedServer(), "NEWSRV_2X");
}

}  // namespace
