// The agents sheet driven as a user would, over the recording directory: creating agents from
// picked users (their own sheet scripted), renaming in place, and the delete dialog's three
// answers, each checked against the directory's entries.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "configurator/queue_agents_pages.h"
#include "configurator/resource.h"
#include "configurator_fakes.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"

namespace configurator {
namespace {

// MFC finds the application through one global object, so the fixture keeps an instance for as
// long as its windows need it.
class AgentsTestApp : public CWinApp {
 public:
  AgentsTestApp() : CWinApp(u"Configurator") {}
};

// An agent's own sheet as a script: what it does to the agent, and how it ends.
struct ScriptedAgentSheet : ConfigurationSheet {
  // Keeps its own reference to the agent and its own copy of the script, so a script assigned
  // later affects only sheets created after it. DoModal opens no window: it runs the script and
  // returns its result as the button pressed.
  ScriptedAgentSheet(IQueueAgent* a, std::function<int(IQueueAgent*)> s) : agent(a), script(std::move(s)) {}
  int DoModal() override { return script(agent); }
  CComPtr<IQueueAgent> agent;
  std::function<int(IQueueAgent*)> script;
};

// Drives real windows with simulated input over a fake directory. Login comes first, RunSheet then
// shows the sheet and runs the test's steps inside its modal loop, and the agent's own sheet is
// replaced by the script in agentSheet.
class AgentsWindows : public testing_support::RootTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last, so that it encloses everything done
    // here.
    RootTest::SetUp();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Settings that go through the application's profile functions are kept under this registry
    // key instead of an INI file.
    app_.SetRegistryKey(u"Veldra Test");
    // Anna and bob have agent numbers and are listed as agents. Carl and dora have none, which
    // makes them the candidates the user picker can offer.
    Put("anna", "PASSWORD", "pa");
    Put("anna", "NAME", "Anna");
    Put("anna", "ACD_ID", "100");
    Put("bob", "PIN", "1234");
    Put("bob", "NAME", "Bob");
    Put("bob", "ACD_ID", "101");
    Put("bob", "ACD_PHONE#", "2002");
    Put("carl", "PASSWORD", "pc");
    Put("carl", "NAME", "Carl");
    Put("dora", "PASSWORD", "pd");
    Put("dora", "NAME", "Dora");
    directory.privileges = {"SYS_SUPERVISOR"};
    // The factory reads agentSheet at the moment a sheet is asked for, so a test must assign its
    // script before the click that opens one.
    SetQueueAgentSheetFactory([this](IQueueAgent* agent, IqelObjects*, HWND, ConfigurationSheet** out) {
      *out = new ScriptedAgentSheet(agent, agentSheet);
      return S_OK;
    });
  }
  void TearDown() override {
    // The installed factory captures this fixture and must not outlive it.
    SetQueueAgentSheetFactory(nullptr);
    agents.Release();
    objects.Release();
    EXPECT_EQ(QueueAgent::LiveObjects(), 0);
    EXPECT_EQ(User::LiveObjects(), 0);
    EXPECT_EQ(QueueAgentsSheet::OpenCount(), 0);
    CoUninitialize();
    RootTest::TearDown();
  }
  // Clears the recording last, so that calls made while logging in and fetching the list do not
  // count. Unlike the sheet, it shows no window.
  void Login() {
    CComPtr<ITpxLogin> login;
    ASSERT_EQ(TpxLogin::CreateInstance(&login), S_OK);
    ASSERT_EQ(login->Login(Bstr("Office"), &objects), S_OK);
    login.Release();
    ASSERT_EQ(objects->GetQueueAgents(&agents), S_OK);
    directory.calls.clear();
  }
  void Put(const std::string& user, const std::string& key, const std::string& value) {
    directory.entries[{"SRV1", "USER", user, key}] = value;
  }
  // Uses find so that asking for a missing entry does not create it.
  std::string Stored(const std::string& user, const std::string& key) {
    auto it = directory.entries.find({"SRV1", "USER", user, key});
    return it == directory.entries.end() ? "<none>" : it->second;
  }
  // The agents sheet shown modally while `act` runs on its page; closed with Close (OK).
  void RunSheet(const std::function<void(HWND sheet, QueueAgentsListPage& page)>& act) {
    CComPtr<IConfigSheetSupport> support;
    ASSERT_EQ(agents->QueryInterface(IID_IConfigSheetSupport, reinterpret_cast<void**>(&support)), S_OK);
    CComPtr<IConfigSheet> sheet;
    ASSERT_EQ(support->get_ConfigSheet(0, &sheet.p), S_OK);
    // Stays false if the sheet never opens. Without this check a test whose steps were skipped
    // would pass.
    bool ran = false;
    // Must be registered before Show, which does not return until the sheet is closed; the click
    // on IDOK at the end of the handler is what lets it return.
    driver_.ExpectDialog(u"ACD Agents", [&](HWND h) {
      // FromHandlePermanent returns only a window object already attached to the handle, so the
      // cast shows that the expected class opened and not just a window with the same title.
      auto* window = dynamic_cast<QueueAgentsSheet*>(CWnd::FromHandlePermanent(h));
      ASSERT_TRUE(window);
      EXPECT_EQ(QueueAgentsSheet::OpenCount(), 1);
      act(h, window->Page());
      ran = true;
      driver_.Click(GetDlgItem(h, IDOK));
    });
    sheet->Show();
    EXPECT_TRUE(ran);
  }
  // The first column from top to bottom, as shown on screen, which may differ from what the
  // collection holds.
  static std::vector<std::u16string> Rows(CReportCtrl& r) {
    std::vector<std::u16string> rows;
    for (int i = 0; i < r.GetItemCount(); ++i) rows.push_back(r.GetItemText(i, 0).GetString());
    return rows;
  }
  // Asks the list for the row's rectangle and returns a screen point 20 pixels from its left edge
  // at half its height: a row from 20 to 40 is clicked at 30.
  POINT RowPoint(HWND list, int row) {
    RECT r{};
    SendMessageW(list, RVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    return ui::Driver::ScreenPoint(list, POINT{r.left + 20, (r.top + r.bottom) / 2});
  }
  void ClickRow(HWND list, int row) {
    driver_.Click(RowPoint(list, row));
    driver_.Advance(1000);  // no double-click with the next one
  }
  // Create..., then the picker's row `row` and its Add button.
  void CreateFrom(QueueAgentsListPage& page, int row, std::vector<std::u16string>* pickerRows = nullptr) {
    // The picker is modal as well, so its handler is registered before the click on Create. The
    // row counts within the picker's own list, where 0 is "(New Agent)", not within the agents
    // page.
    driver_.ExpectDialog(u"Users", [&](HWND h) {
      auto* picker = dynamic_cast<UsersSheet*>(CWnd::FromHandlePermanent(h));
      ASSERT_TRUE(picker);
      if (pickerRows) *pickerRows = Rows(picker->Page().Report());
      EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, IDOK)), u"Add");
      ClickRow(picker->Page().Report().m_hWnd, row);
      driver_.Click(GetDlgItem(h, IDOK));
    });
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_OBJECTS_ADD));
  }

  AgentsTestApp app_;
  ui::Driver driver_;
  // Both fakes are declared ahead of the object that takes them, so they are still there when it
  // is destroyed.
  FakeLibrary library;
  FakeDirectory directory;
  UseFakes fakes{library, directory};
  CComPtr<IqelObjects> objects;
  CComPtr<IDynamicCollection> agents;
  // Empty until a test assigns it. Opening an agent's sheet without a script would throw
  // std::bad_function_call from DoModal.
  std::function<int(IQueueAgent*)> agentSheet;
};

// The sheet's commit as the agent's own sheet would make it.
int FinishWith(IQueueAgent* agent, const char* number) {
  // Puts a number and the journal flag in one transaction and reports 12325 only if the commit
  // succeeds, otherwise IDCANCEL. The results of the puts are not checked, so a test looks at the
  // stored entries to see what arrived.
  CComPtr<ITransaction> t;
  agent->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&t));
  if (FAILED(t->Begin())) return IDCANCEL;
  agent->put_AcdId(Bstr(number));
  agent->put_CtiJournal(Bstr("X"));
  return SUCCEEDED(t->Commit()) ? 12325 : IDCANCEL;
}

TEST_F(AgentsWindows, APickedUserBecomesAnAgentOnlyWhenItsSheetFinishes) {
  Login();
  std::string png = testing::TempDir() + "agents_sheet.png";
  RunSheet([&](HWND sheet, QueueAgentsListPage& page) {
    EXPECT_EQ(Rows(page.Report()), (std::vector<std::u16string>{u"Anna", u"Bob"}));
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(page.m_hWnd, IDC_OBJECTS_ADD)), u"Create...");
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(page.m_hWnd, IDC_OBJECTS_LABEL)), u"The following agents are available:");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page.m_hWnd, IDC_OBJECTS_ADD)));
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(sheet, IDOK)), u"Close");  // changes reach the directory at once
    ASSERT_TRUE(driver_.SavePng(sheet, png));

    // The picker offers the new user first and the users that are no agents yet.
    agentSheet = [](IQueueAgent* agent) { return FinishWith(agent, "300"); };
    std::vector<std::u16string> offered;
    // Row 1 is Carl, since row 0 is the entry for a new user.
    CreateFrom(page, 1, &offered);
    EXPECT_EQ(offered, (std::vector<std::u16string>{u"(New Agent)", u"Carl", u"Dora"}));
    EXPECT_EQ(Rows(page.Report()), (std::vector<std::u16string>{u"Anna", u"Bob", u"Carl"}));
    EXPECT_EQ(Stored("carl", "ACD_ID"), "300");
    EXPECT_EQ(Stored("carl", "CTIJOURNAL"), "X");

    // A sheet that is cancelled leaves the user a user.
    agentSheet = [](IQueueAgent* agent) {
      // Edits inside a transaction and rolls it back before returning IDCANCEL, so number 400 must
      // not reach the directory.
      CComPtr<ITransaction> t;
      agent->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&t));
      t->Begin();
      agent->put_AcdId(Bstr("400"));
      t->Rollback();
      return IDCANCEL;
    };
    // The same row 1 is now Dora: Carl has become an agent and is no longer offered.
    CreateFrom(page, 1);
    EXPECT_EQ(Rows(page.Report()), (std::vector<std::u16string>{u"Anna", u"Bob", u"Carl"}));
    EXPECT_EQ(Stored("dora", "ACD_ID"), "<none>");
  });
  // Checks the collection itself, as the page could show the right rows over a list that still
  // holds the cancelled agent.
  long count = 0;
  agents->get_Count(&count);
  EXPECT_EQ(count, 3);
  // The empty new user was taken out of the users collection after each picker.
  CComPtr<IDynamicCollection> users;
  ASSERT_EQ(objects->GetUsers(&users.p), S_OK);
  users->get_Count(&count);
  // Anna, bob, carl and dora. An empty user left behind by either picker would raise the count.
  EXPECT_EQ(count, 4);
}

TEST_F(AgentsWindows, CreateNeedsASupervisorPrivilege) {
  // Replaces the supervisor privilege from SetUp and must come before Login. The object right lets
  // bob be seen, but it does not allow creating agents, so the button is disabled.
  directory.privileges = {"SYS_ACDRESTRICT"};
  directory.objectRights = {"AGENT-bob"};
  Login();
  RunSheet([&](HWND, QueueAgentsListPage& page) {
    EXPECT_EQ(Rows(page.Report()), (std::vector<std::u16string>{u"Bob"}));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page.m_hWnd, IDC_OBJECTS_ADD)));
  });
}

TEST_F(AgentsWindows, RenameInPlaceAndModifyWriteTheUsersName) {
  Login();
  RunSheet([&](HWND, QueueAgentsListPage& page) {
    HWND list = page.Report().m_hWnd;
    // Selects bob, the row that the Edit button then opens for renaming in each round.
    ClickRow(list, 1);
    // Escape drops the typed name and Enter on an empty one is refused, so bob keeps his name
    // twice. Only "Robert" with Enter is stored.
    for (const auto& [typed, key, name] : std::vector<std::tuple<std::u16string, int, std::string>>{
             {u"Bobby", VK_ESCAPE, "Bob"}, {u"", VK_RETURN, "Bob"}, {u"Robert", VK_RETURN, "Robert"}}) {
      driver_.Click(GetDlgItem(page.m_hWnd, IDC_OBJECTS_EDIT));
      // The list has an editor only while a row is being renamed, so a null here means the button
      // did not start one.
      HWND editor = page.Report().GetEditor() ? page.Report().GetEditor()->m_hWnd : nullptr;
      ASSERT_TRUE(editor);
      // Emptied first, so that the typed text replaces the old name instead of being added to it.
      SetWindowTextW(editor, u"");
      driver_.Type(typed);
      driver_.Press(key);
      // Read while the sheet is still open: a rename reaches the directory at once and does not
      // wait for Close.
      EXPECT_EQ(Stored("bob", "NAME"), name) << std::string(typed.begin(), typed.end());
    }
    EXPECT_EQ(Rows(page.Report())[1], u"Robert");

    // A double click opens the agent's own sheet; its OK shows the row anew.
    agentSheet = [](IQueueAgent* agent) {
      agent->put_Name(Bstr("Annette"));
      return IDOK;
    };
    // The script puts the name without opening a transaction, so it is written straight away, and
    // returning IDOK makes the page refresh row 0.
    driver_.DoubleClick(RowPoint(list, 0));
    EXPECT_EQ(Rows(page.Report())[0], u"Annette");
    EXPECT_EQ(Stored("anna", "NAME"), "Annette");
  });
}

TEST_F(AgentsWindows, TheDeleteDialogsAnswersDeleteTheUserConvertItOrKeepTheAgent) {
  struct Case {
    int button;
    std::string acdId, name;  // bob's entries afterwards
    std::vector<std::u16string> rows;
  };
  // Cancel changes nothing. Convert removes the agent number and leaves the user with the name. OK
  // deletes the user too. In both of the latter the row disappears, so only the entries tell them
  // apart.
  const Case cases[] = {
      {IDCANCEL, "101", "Bob", {u"Anna", u"Bob"}},
      {IDC_AGENT_CONVERT, "<none>", "Bob", {u"Anna"}},
      {IDOK, "<none>", "<none>", {u"Anna"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // Restores what an earlier case removed. ACD_PHONE# is not put back, so the IDOK case, which
    // deletes it, has to stay last.
    Put("bob", "ACD_ID", "101");
    Put("bob", "NAME", "Bob");
    Put("bob", "PIN", "1234");
    Login();
    RunSheet([&](HWND, QueueAgentsListPage& page) {
      ClickRow(page.Report().m_hWnd, 1);
      // The handler is in place before the Remove click, because the question is modal and is
      // answered while that click is still being handled.
      driver_.ExpectDialog(u"Delete Agent", [&](HWND h) { driver_.Click(GetDlgItem(h, c.button)); });
      driver_.Click(GetDlgItem(page.m_hWnd, IDC_OBJECTS_REMOVE));
      EXPECT_EQ(Rows(page.Report()), c.rows);
    });
    EXPECT_EQ(Stored("bob", "ACD_ID"), c.acdId);
    EXPECT_EQ(Stored("bob", "NAME"), c.name);
    // Converting leaves the phone device with the user; only deleting the user takes it away.
    EXPECT_EQ(Stored("bob", "ACD_PHONE#"), c.button == IDOK ? "<none>" : "2002");
    EXPECT_EQ(Stored("anna", "ACD_ID"), "100");
    // Released so that the next Login fills empty pointers and builds its list from the restored
    // entries.
    agents.Release();
    objects.Release();
  }
}

}  // namespace
}  // namespace configurator
