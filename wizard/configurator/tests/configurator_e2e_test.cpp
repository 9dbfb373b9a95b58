// The configurator end to end: this test process hosts the login object as a client would, the
// real Tpx program carries its requests to the test messaging server, whose directory and file
// tree answer them.
#ifdef TPX_PROGRAM
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "agentpanel/library_adapters.h"
#include "agentpanel/tpx_events.h"
#include "acd_arrays.h"
#include "com/comdef.h"
#include "configurator/acd_caller_rules.h"
#include "configurator/acd_group.h"
#include "configurator/acd_group_members.h"
#include "configurator/acd_loop_dialog.h"
#include "configurator/calendar_profiles.h"
#include "configurator/config_pages.h"
#include "configurator/module.h"
#include "configurator/queue_agents.h"
#include "configurator/resource.h"
#include "configurator/tpx.h"
#include "configurator/users.h"
#include "configurator_fakes.h"
#include "configurator_server.h"
#include "group_wizard_driving.h"
#include "dba/directory.h"
#include "dba/entries.h"
#include "dba/password_hash.h"
#include "e2e/provider_env.h"
#include "testing/python_tool.h"
#include "testing/root_fixture.h"
#include "testing/scratch_path.h"
#include "testing_server/directory_service.h"
#include "testing_server/distribution_service.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_login.h"
#include "ui_driver/driver.h"
#include "win32/module.h"

namespace configurator {
namespace {

// Fixture for the tests below: it holds the test server with its two services, the provider child
// process and the COM apartment. Set-up runs from the server outward to the provider, which needs
// the server's port, and teardown runs the other way. Each test logs in as alice through the
// stored profile "Office" and afterwards compares what the objects did with what the server's
// store holds.
class ConfiguratorEndToEnd : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    // The password key is derived from the same "secret" that the stored profile carries; if the
    // two differed, the logins in the tests would be refused.
    server_.AddUser({"alice", testing_server::PasswordKey("secret"), "", ""});
    directory_.Serve(server_);
    // Two files lie in the loop folder itself and one in a subfolder. The subfolder's file is
    // there to show that the listing does not descend: the tests expect A.wav and B.wav without
    // C.wav.
    files_.AddFile("/userdata/Voice/Loop", "A.wav", "aa");
    files_.AddFile("/userdata/Voice/Loop", "B.wav", "bb");
    files_.AddFile("/userdata/Voice/Loop/sub", "C.wav", "cc");
    files_.Serve(server_);
    // Both services are attached to the server before it starts, so the provider's first request
    // already finds the user, the directory and the files. The port is known only from here on,
    // which is why the provider is started afterwards.
    const std::uint16_t port = server_.Start();
    provider_ = e2e::StartProvider(TPX_PROGRAM, port, (root() / "logs").string());
    ASSERT_TRUE(provider_);
    // The test thread itself hosts the COM objects and their dialogs, so it enters a
    // single-threaded apartment, as a client with a user interface would.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  }
  void TearDown() override {
    CoUninitialize();
    DBA_Exit();
    // A test that ran to its end has already shut the library down by releasing its last object.
    // This catches a test that an ASSERT ended early, so that the next one starts from kNotStarted
    // again.
    if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
    // The provider is stopped while the server still runs, because it logs out on the way down and
    // that needs a server to answer. It is also told whether the test failed, and must itself end
    // with code 0.
    EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider_, HasFailure()), 0);
    server_.Stop();
    RootTest::TearDown();
  }

  // Stores a profile, as the main client's login dialog leaves it.
  void StoreProfile() {
    // The library is started for the storing alone and cleaned up at the end of this method, so
    // that the later login has to start it and attach by itself.
    ASSERT_TRUE(tpx::startup("ProfileSetup", nullptr)) << tpx::last_error();
    tpx::LoginProfile p("Office", "alice", "TESTSRV", 0, "");
    p.SetPassword("secret");
    tpx::LoginRecord record{};
    // "Office" is the name under which the record is stored and the text that the tests later hand
    // to Login; the two must stay the same.
    std::strcpy(record.profile, "Office");
    // Key and text come from the same LoginProfile, after SetPassword, so that the stored text
    // already includes the password.
    ASSERT_TRUE(tpx::put_profile(&record, "TESTSRV", "alice", p.key(), p.text().c_str(), true));
    tpx::cleanup();
  }
  // Stores the profile and logs in with it.
  void Login(IqelObjects** objects) {
    // An ASSERT inside a helper returns from that helper alone. The macro checks for such a
    // failure and leaves Login too; the tests wrap their own call of Login in the same way.
    ASSERT_NO_FATAL_FAILURE(StoreProfile());
    CComPtr<ITpxLogin> login;
    ASSERT_EQ(TpxLogin::CreateInstance(&login), S_OK);
    ASSERT_EQ(login->Login(Bstr("Office"), objects), S_OK) << tpx::last_error();
    // The login object is given up on purpose: from here the connection must live on the objects
    // pointer alone, and releasing that pointer is what ends the session in the tests.
    login.Release();
  }

  // Members are destroyed from the last to the first: the provider handle goes before the two
  // services, and those go before the server they were attached to.
  testing_server::MessagingServer server_;
  testing_server::DirectoryService directory_;
  testing_server::DistributionService files_;
  std::unique_ptr<e2e::Child> provider_;
};

TEST_F(ConfiguratorEndToEnd, LogsInWritesThroughTheDirectoryAndListsLoopFiles) {
  // A stored profile, as the main client's login dialog leaves it.
  {
    ASSERT_TRUE(tpx::startup("ProfileSetup", nullptr)) << tpx::last_error();
    tpx::LoginProfile p("Office", "alice", "TESTSRV", 0, "");
    p.SetPassword("secret");
    tpx::LoginRecord record{};
    std::strcpy(record.profile, "Office");
    ASSERT_TRUE(tpx::put_profile(&record, "TESTSRV", "alice", p.key(), p.text().c_str(), true));
    // Ends the session that stored the profile. The kAttached state checked further down can
    // therefore come only from the login object's own start.
    tpx::cleanup();
  }

  CComPtr<ITpxLogin> login;
  ASSERT_EQ(TpxLogin::CreateInstance(&login), S_OK);
  CComPtr<IqelObjects> objects;
  ASSERT_EQ(login->Login(Bstr("Office"), &objects), S_OK) << tpx::last_error();
  // With the login object gone, the next line checks that the session still stands, so it must be
  // held by the connection object.
  login.Release();
  ASSERT_EQ(tpx::state(), tpx::kAttached);

  CComPtr<ICorrelationDatabase> db;
  ASSERT_EQ(objects->QueryInterface(IID_ICorrelationDatabase, reinterpret_cast<void**>(&db)), S_OK);
  // The write goes through the object's database interface, while the check below reads with the
  // directory library directly. Two separate paths meet at the server's store, so a value kept
  // only inside the object would not pass.
  EXPECT_EQ(db->WriteEntry(Bstr(""), Bstr("GROUPATTR"), Bstr("SALES"), Bstr("URL1"), Bstr("http://q?id={CALLID}")),
            S_OK);
  db.Release();
  // The directory library reads back from the server's store what the object wrote.
  char value[64] = {};
  ASSERT_TRUE(DBA_DCorrelReadEntryA("TESTSRV", "GROUPATTR", "SALES", "URL1", value, nullptr, 0));
  EXPECT_STREQ(value, "http://q?id={CALLID}");

  CComPtr<IDynamicCollection> loop;
  ASSERT_EQ(objects->GetACDLoopPlaybackFiles(&loop), S_OK);
  // C.wav from the subfolder must be missing here. The comparison is of vectors, so the order of
  // the names counts as well.
  EXPECT_EQ(CollectionTexts(loop), (std::vector<std::string>{"A.wav", "B.wav"}));
  loop.Release();

  // The collection, the database interface and the login object have been released before, so this
  // is the last reference. The two checks that follow depend on that: one pointer still held would
  // keep the session open.
  objects.Release();
  EXPECT_EQ(Tpx::LiveObjects(), 0);
  EXPECT_EQ(tpx::state(), tpx::kNotStarted);  // logged out and shut down with the last object
}

// The server's lines through its message transfer agent: the count, a line naming a server address
// (its node), a line naming none, and answers that are no answer.
TEST_F(ConfiguratorEndToEnd, ServerLinesComeFromTheTransferAgent) {
  // The count in words: no number. Shared with the handler, which the server may still call while
  // the provider logs out in TearDown, after this test's frame is gone.
  const auto wordy = std::make_shared<std::atomic<bool>>(false);
  // The handler is set before the login, and it answers requests of the type "GET" for the rest of
  // the fixture's life, not just for this test's body.
  server_.SetTransactionHandler("GET", [wordy](const testing_server::TransactionRequest& rq) {
    testing_server::TransactionReply reply;
    // Builds one line record of 121 bytes: "RST" at offset 0, the address from offset 4 and the
    // flag byte at offset 120. The zero fill ends the address, so an address may have at most 115
    // characters (offsets 4 to 118, with the zero at 119) before it would run into the flags.
    const auto line = [](const char* address, unsigned char flags) {
      std::string field(121, '\0');
      std::memcpy(field.data(), "RST", 3);
      std::memcpy(field.data() + 4, address, std::strlen(address));
      field[120] = static_cast<char>(flags);
      return field;
    };
    // Only the recipient "ZVK:MTA" gets an answer; a query sent to another one comes back with
    // status 2, so the numbers expected below also prove that the right recipient was asked.
    if (rq.recipient != "ZVK:MTA") {
      reply.status = 2;
    } else if (rq.query == "GET PARAM=LINECOUNT") {
      // The flag is read at each request, so the test can change the answer from a number to a
      // word between two calls without setting a new handler.
      reply.query = *wordy ? "three" : "3";
    } else if (rq.query == "GET PARAM=LINE#0") {
      // 0x09 is 0x08 + 0x01, the two bits that together mark a server address. The node is then
      // the part between "ZVK:" and the dot: "ZVK:NODE1.FAX/line0" gives "NODE1".
      reply.query = line("ZVK:NODE1.FAX/line0", 0x09);
    } else if (rq.query == "GET PARAM=LINE#1") {
      reply.query = line("ZVK:NODE1/line1", 0x01);  // not both bits: no server address
    } else if (rq.query == "GET PARAM=LINE#2") {
      // 0x0B is 0x08 + 0x02 + 0x01, so both bits are set and the address has to be taken apart.
      // "nonsense" has no such form, and GetServerLineNode(2) must end in an error instead of an
      // empty name.
      reply.query = line("nonsense", 0x0B);
    } else {
      reply.query = "ERR";
    }
    return reply;
  });
  // The functions under test take no object and work on the process's login. The pointer is held
  // here to keep that login alive until the last of them has been called.
  CComPtr<IqelObjects> objects;
  ASSERT_NO_FATAL_FAILURE(Login(&objects));
  EXPECT_EQ(GetServerLineCount(), 3);
  EXPECT_EQ(GetServerLineNode(0), "NODE1");
  EXPECT_EQ(GetServerLineNode(1), "");
  EXPECT_EQ(GetServerLineNode(7), "");
  // Yields true only when the call throws a _com_error that carries E_INVALIDARG. A call that
  // returns normally, or one that throws another error code, counts as not refused.
  const auto refused = [](auto call) {
    try {
      call();
    } catch (const _com_error& e) {
      return e.Error() == E_INVALIDARG;
    }
    return false;
  };
  EXPECT_TRUE(refused([] { GetServerLineNode(2); }));
  *wordy = true;
  EXPECT_TRUE(refused([] { GetServerLineCount(); }));
  objects.Release();
}

TEST_F(ConfiguratorEndToEnd, AUserMadeChangedAndRemovedThroughTheObjectsIsSeenByTheDirectoryLibrary) {
  CComPtr<IqelObjects> objects;
  ASSERT_NO_FATAL_FAILURE(Login(&objects));
  CComPtr<IDynamicCollection> users;
  ASSERT_EQ(objects->GetUsers(&users), S_OK);
  // The count is taken first and compared at the end, so the test does not depend on how many
  // users the server has at the start.
  long before = 0;
  ASSERT_EQ(users->get_Count(&before), S_OK);

  CComVariant item;
  // AddNew hands the new entry back in a variant. The variant is kept until the end, because
  // Remove takes it to find the entry again.
  ASSERT_EQ(users->AddNew(&item), S_OK);
  CComPtr<IUser> user;
  ASSERT_EQ(item.punkVal->QueryInterface(IID_IUser, reinterpret_cast<void**>(&user)), S_OK);
  ASSERT_EQ(user->put_Name(Bstr("Zed")), S_OK);
  ASSERT_EQ(user->put_Pin(Bstr("4711")), S_OK);
  BSTR idText = nullptr;
  ASSERT_EQ(user->get_Id(&idText), S_OK);
  // The Id is made by the object and not known in advance, so the test asks for it and uses it as
  // the key in the reads that follow.
  const std::string id = NarrowText(idText);
  SysFreeString(idText);
  ASSERT_FALSE(id.empty());
  char value[64] = {};
  // No transaction is open yet, so put_Name must have written through to the server at once.
  ASSERT_TRUE(DBA_DCorrelReadEntryA("TESTSRV", "USER", id.c_str(), "NAME", value, nullptr, 0));
  EXPECT_STREQ(value, "Zed");

  CComPtr<ITransaction> t;
  ASSERT_EQ(user->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&t)), S_OK);
  // Between Begin and Commit the change is held back. The same read of SMS is made twice: it has
  // to fail before Commit and find "555" after it.
  ASSERT_EQ(t->Begin(), S_OK);
  ASSERT_EQ(user->put_Sms(Bstr("555")), S_OK);
  EXPECT_FALSE(DBA_DCorrelReadEntryA("TESTSRV", "USER", id.c_str(), "SMS", value, nullptr, 0));
  ASSERT_EQ(t->Commit(), S_OK);
  t.Release();
  ASSERT_TRUE(DBA_DCorrelReadEntryA("TESTSRV", "USER", id.c_str(), "SMS", value, nullptr, 0));
  EXPECT_STREQ(value, "555");

  // A typed password is stored in a form that the directory library verifies.
  CComPtr<ICorrelationDatabase> db;
  ASSERT_EQ(objects->QueryInterface(IID_ICorrelationDatabase, reinterpret_cast<void**>(&db)), S_OK);
  // This entry names the class USER, the key PASSWORD and the form CRYPT_SEC. It has to be in
  // place before put_PasswordText, since the form is chosen when the password is stored.
  ASSERT_EQ(db->WriteEntry(Bstr("$SYSTEM"), Bstr("MASK"), Bstr("USER"), Bstr("PASSWORD"), Bstr("CRYPT_SEC")), S_OK);
  db.Release();
  ASSERT_EQ(user->put_PasswordText(Bstr("Secret7")), S_OK);
  char stored[64] = {};
  ASSERT_TRUE(DBA_DCorrelReadEntryA("TESTSRV", "USER", id.c_str(), "PASSWORD", stored, nullptr, 1));
  // Two things are asked of the stored text: it is not the typed password, and it verifies for
  // "Secret7" but not for "Secret8". The second password differs in one digit, so a check that
  // accepted everything would show up.
  EXPECT_STRNE(stored, "Secret7");
  EXPECT_TRUE(DBA_VerifyPasswordA("Zed", "Secret7", stored)) << stored;
  EXPECT_FALSE(DBA_VerifyPasswordA("Zed", "Secret8", stored)) << stored;

  ASSERT_EQ(users->Remove(item), S_OK);
  EXPECT_FALSE(DBA_DCorrelReadEntryA("TESTSRV", "USER", id.c_str(), "NAME", value, nullptr, 1));  // deleted
  long after = 0;
  ASSERT_EQ(users->get_Count(&after), S_OK);
  EXPECT_EQ(after, before);
  // The variant and the user pointer each hold a reference to the removed user. Both have to go
  // before the count of live User objects can reach 0.
  item.Clear();
  user.Release();
  users.Release();
  objects.Release();
  EXPECT_EQ(Tpx::LiveObjects(), 0);
  EXPECT_EQ(User::LiveObjects(), 0);
}

// A host creates the login object by its class id, logs in and opens the users sheet on the
// users collection: the sheet lists the server's users under its header band; OK answers S_OK,
// Cancel S_FALSE.
TEST_F(ConfiguratorEndToEnd, AHostOpensTheUsersSheetOfTheServersUsers) {
  // Registers the module's classes for this process, so that CoCreateInstance below finds the
  // login object by its class id. The other tests skip this step and create the object directly.
  ConfiguratorServer server;
  ASSERT_EQ(server.registerServer(), S_OK);
  ASSERT_NO_FATAL_FAILURE(StoreProfile());
  CComPtr<ITpxLogin> login;
  ASSERT_EQ(CoCreateInstance(CLSID_TpxLogin, nullptr, CLSCTX_ALL, IID_ITpxLogin, reinterpret_cast<void**>(&login)),
            S_OK);
  CComPtr<IqelObjects> objects;
  ASSERT_EQ(login->Login(Bstr("Office"), &objects), S_OK) << tpx::last_error();
  login.Release();
  CComPtr<ICorrelationDatabase> db;
  ASSERT_EQ(objects->QueryInterface(IID_ICorrelationDatabase, reinterpret_cast<void**>(&db)), S_OK);
  // The users are written as plain directory entries before GetUsers is called, so the sheet must
  // show what was loaded from the server and not what was added through the collection.
  for (const auto& [id, name] : {std::pair{"ada", "Ada Lovelace"}, std::pair{"bob", "Bob Kahn"}}) {
    ASSERT_EQ(db->WriteEntry(Bstr(""), Bstr("USER"), Bstr(id), Bstr("NAME"), Bstr(name)), S_OK);
    ASSERT_EQ(db->WriteEntry(Bstr(""), Bstr("USER"), Bstr(id), Bstr("PIN"), Bstr("4711")), S_OK);
  }
  db.Release();
  CComPtr<IDynamicCollection> users;
  ASSERT_EQ(objects->GetUsers(&users), S_OK);
  CComPtr<IConfigSheetSupport> support;
  ASSERT_EQ(users->QueryInterface(IID_IConfigSheetSupport, reinterpret_cast<void**>(&support)), S_OK);

  ui::Driver driver;
  // A visible window stands in for the host program and is passed as the sheet's parent. The
  // interface takes the handle as a long, which is enough because window handles carry no more
  // than 32 significant bits, on 64-bit Windows too.
  HWND host = CreateWindowExW(0, u"Static", u"Host", WS_POPUP | WS_VISIBLE, 10, 10, 300, 200, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_TRUE(host);
  const std::string png = testing_support::ScratchPath("users_sheet.png");
  // The sheet is opened twice, once for each way of closing it, with a new sheet object per round.
  // The trace adds the button's number to a failure message, which tells the rounds apart.
  for (const int button : {IDOK, IDCANCEL}) {
    SCOPED_TRACE(button);
    CComPtr<IConfigSheet> sheet;
    ASSERT_EQ(support->get_ConfigSheet(static_cast<long>(reinterpret_cast<intptr_t>(host)), &sheet), S_OK);
    std::vector<std::u16string> rows;
    // The handler has to be set before Show, because Show is modal: it returns only after the
    // handler has clicked a button. Values are therefore collected in rows and compared once the
    // dialog is gone.
    driver.ExpectDialog(u"Users", [&](HWND h) {
      HWND page = PropSheet_GetCurrentPageHwnd(h);
      HWND list = GetDlgItem(page, IDC_OBJECTS_LIST);
      const int count = static_cast<int>(SendMessageW(list, RVM_GETITEMCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        char16_t text[128] = {};
        RVITEM item{};
        item.nMask = RVIM_TEXT;
        item.iItem = i;
        item.iSubItem = 0;
        item.lpszText = text;
        item.iTextMax = 128;
        SendMessageW(list, RVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
        rows.push_back(text);
      }
      EXPECT_EQ(ui::Driver::Text(GetDlgItem(page, IDC_OBJECTS_LABEL)), u"The following users are available:");
      if (button == IDOK) {
        ASSERT_TRUE(driver.SavePng(h, png));
        // The picture: the white band with its etched line and bold title above the list, the
        // first user's name inside its row.
        RECT wr{}, row{};
        // The picture covers the whole window with its frame, while the positions to be checked
        // lie in the client area. The differences ox and oy give the frame's width: a window at
        // (10,10) with its client origin at (13,33) gives 3 and 23.
        GetWindowRect(h, &wr);
        POINT origin{0, 0};
        ClientToScreen(h, &origin);
        SendMessageW(list, RVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
        // The row's rectangle comes in the list's client coordinates. Treated as two points it is
        // moved to the screen, so that the window's corner can be subtracted from it below.
        MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&row), 2);
        RECT client{};
        GetClientRect(h, &client);
        const int ox = origin.x - wr.left, oy = origin.y - wr.top;
        // Seven numbers separated by commas, which the script unpacks in this order: ox, oy,
        // client width, then the row's left, top, right and bottom. A change in the order has to
        // be made in both places.
        const std::string geometry = std::to_string(ox) + "," + std::to_string(oy) + "," + std::to_string(client.right) +
                                     "," + std::to_string(row.left - wr.left) + "," + std::to_string(row.top - wr.top) +
                                     "," + std::to_string(row.right - wr.left) + "," + std::to_string(row.bottom - wr.top);
        // The script measures with some tolerance instead of comparing whole pictures: 95% of the
        // band pure white, a darker and a white pixel near the etched line, at least 15 dark
        // pixels for the title. In the row, the commonest colour is taken as background and at
        // least 20 pixels must differ clearly from it. Failed checks are collected by name, so an
        // empty list means success and anything else says what was wrong.
        const std::string out = testing_support::RunPython(
            "from PIL import Image\n"
            "im = Image.open('" + png + "').convert('RGB')\n"
            "ox, oy, w, rl, rt, rr, rb = " + geometry + "\n"
            "bad = []\n"
            "band = [im.getpixel((ox + x, oy + y)) for x in range(w // 2, w - 70) for y in range(2, 60)]\n"
            "if sum(1 for p in band if p == (255, 255, 255)) < len(band) * 0.95: bad.append('band not white')\n"
            "line = [im.getpixel((ox + w // 2, oy + y)) for y in range(58, 66)]\n"
            "if not any(sum(p) < 600 for p in line) or not any(p == (255, 255, 255) for p in line): bad.append(('line', line))\n"
            "title = [im.getpixel((ox + x, oy + y)) for x in range(8, 120) for y in range(8, 26)]\n"
            "if sum(1 for p in title if sum(p) < 200) < 15: bad.append('no bold title')\n"
            "name = [im.getpixel((x, y)) for x in range(rl + 24, rr) for y in range(rt, rb)]\n"
            "bg = max(set(name), key=name.count)\n"
            "ink = sum(1 for p in name if sum(abs(a - b) for a, b in zip(p, bg)) > 150)\n"
            "if ink < 20: bad.append(('no name in the first row', bg, ink))\n"
            "print(bad)\n");
        EXPECT_EQ(out, "[]\n");
      }
      driver.Click(GetDlgItem(h, button));
    });
    EXPECT_EQ(sheet->Show(), button == IDOK ? S_OK : S_FALSE);
    // A superset is enough, because the server may list users other than the two written here.
    EXPECT_THAT(rows, testing::IsSupersetOf({std::u16string(u"Ada Lovelace"), std::u16string(u"Bob Kahn")}));
    sheet.Release();
  }
  DestroyWindow(host);
  // The picture is deleted unless KEEP_PNG is set in the environment, which lets one look at it
  // after a run.
  if (!std::getenv("KEEP_PNG")) std::remove(png.c_str());
  support.Release();
  users.Release();
  objects.Release();
  EXPECT_EQ(User::LiveObjects(), 0);
}

TEST_F(ConfiguratorEndToEnd, CalendarAndDayProfilesSavedThroughTheObjectsLoadAgainFromTheServer) {
  CComPtr<IqelObjects> objects;
  ASSERT_NO_FATAL_FAILURE(Login(&objects));
  CComPtr<IDynamicCollection> days;
  ASSERT_EQ(objects->GetDayProfiles(&days), S_OK);
  CComVariant dayItem;
  ASSERT_EQ(days->AddNew(&dayItem), S_OK);
  CComPtr<IDayProfile> weekend;
  ASSERT_EQ(dayItem.punkVal->QueryInterface(IID_IDayProfile, reinterpret_cast<void**>(&weekend)), S_OK);
  ASSERT_EQ(weekend->put_Name(Bstr("Weekend")), S_OK);
  OwnedBstr dayId;
  ASSERT_EQ(weekend->get_Id(&dayId), S_OK);
  // rfind with start position 0 can match only at the beginning, so this checks that the Id starts
  // with "#".
  ASSERT_EQ(dayId.Narrow().rfind('#', 0), 0u) << dayId.Narrow();
  CComPtr<IDynamicCollection> ranges;
  ASSERT_EQ(weekend->get_TimeRanges(&ranges), S_OK);
  CComVariant rangeItem;
  ASSERT_EQ(ranges->AddNew(&rangeItem), S_OK);
  CComPtr<ITimeRange> range;
  ASSERT_EQ(rangeItem.punkVal->QueryInterface(IID_ITimeRange, reinterpret_cast<void**>(&range)), S_OK);
  // Any success code is accepted for the two times, unlike the other setters here, which must
  // return exactly S_OK.
  EXPECT_TRUE(SUCCEEDED(range->put_StartTime(TimeOfDay(9, 0, 0))));
  EXPECT_TRUE(SUCCEEDED(range->put_EndTime(TimeOfDay(12, 59, 59))));
  ASSERT_EQ(range->put_State(Bstr("OPEN")), S_OK);
  ASSERT_EQ(range->put_Playback(Bstr("hello.wav")), S_OK);
  char value[64] = {};
  // The range is one entry under its day profile. Its key is made from the times without the
  // seconds, so 9:00:00 to 12:59:59 becomes "0900-1259". Its value is the state, then "|" and the
  // settings.
  ASSERT_TRUE(DBA_DCorrelReadEntryA("TESTSRV/$SYSTEM", "TIMEPROFILE", dayId.Narrow().c_str(), "0900-1259", value,
                                    nullptr, 1));
  EXPECT_STREQ(value, "OPEN|PLA=hello.wav");

  CComPtr<IDynamicCollection> calendars;
  ASSERT_EQ(objects->GetCalendarProfiles(&calendars), S_OK);
  CComVariant calendarItem;
  ASSERT_EQ(calendars->AddNew(&calendarItem), S_OK);
  CComPtr<ICalendarProfile> calendar;
  ASSERT_EQ(calendarItem.punkVal->QueryInterface(IID_ICalendarProfile, reinterpret_cast<void**>(&calendar)), S_OK);
  ASSERT_EQ(calendar->put_Name(Bstr("Office hours")), S_OK);
  OwnedBstr calendarId;
  ASSERT_EQ(calendar->get_Id(&calendarId), S_OK);
  CComPtr<IDynamicCollection> rules;
  ASSERT_EQ(calendar->get_CalendarRules(&rules), S_OK);
  CComVariant ruleItem;
  ASSERT_EQ(rules->AddNew(&ruleItem), S_OK);
  CComPtr<ICalendarRule> rule;
  ASSERT_EQ(ruleItem.punkVal->QueryInterface(IID_ICalendarRule, reinterpret_cast<void**>(&rule)), S_OK);
  // The rule is given the day profile as an object, but what reaches the store is its Id: the
  // entry "OTHERWISE" read below must equal dayId.
  ASSERT_EQ(rule->put_DayProfile(weekend), S_OK);
  ASSERT_EQ(rule->put_Type(kRuleOtherwise), S_OK);
  ASSERT_TRUE(DBA_DCorrelReadEntryA("TESTSRV/$SYSTEM", "TIMEPROFILE", calendarId.Narrow().c_str(), "OTHERWISE", value,
                                    nullptr, 1));
  EXPECT_EQ(value, dayId.Narrow());

  // A second range and two more rules; each added rule changes the collection's update pair.
  CComVariant lateItem;
  ASSERT_EQ(ranges->AddNew(&lateItem), S_OK);
  CComPtr<ITimeRange> late;
  ASSERT_EQ(lateItem.punkVal->QueryInterface(IID_ITimeRange, reinterpret_cast<void**>(&late)), S_OK);
  EXPECT_TRUE(SUCCEEDED(late->put_StartTime(TimeOfDay(13, 0, 0))));
  EXPECT_TRUE(SUCCEEDED(late->put_EndTime(TimeOfDay(17, 59, 59))));
  ASSERT_EQ(late->put_State(Bstr("CLOSED")), S_OK);
  ASSERT_EQ(late->put_Forward(Bstr("200")), S_OK);
  ASSERT_EQ(late->put_Routing(3), S_OK);
  DATE fifth = 0;
  // The date is a full one, 5 January 2026, yet a monthly rule keeps only the day of the month:
  // the key expected below is "D05".
  ASSERT_TRUE(DateOfDay(2026, 1, 5, fifth));
  // For the weekly rule the date 2 stands for a weekday: day 2 of the OLE date count is 1 January
  // 1900, a Monday, hence the key "MO". The update pair is asked of the calendars collection, not
  // of the rules, so a change deep inside a calendar has to be noticed at the top: the count grows
  // by exactly one and the update id rises.
  for (const auto& kind : {std::pair<long, DATE>{kRuleMonthly, fifth}, {kRuleWeekly, 2}}) {
    unsigned long updateBefore = 0, updateAfter = 0;
    unsigned int countBefore = 0, countAfter = 0;
    ASSERT_EQ(calendars->GetEntriesUpdateId(&updateBefore, &countBefore), S_OK);
    CComVariant more;
    ASSERT_EQ(rules->AddNew(&more), S_OK);
    CComPtr<ICalendarRule> added;
    ASSERT_EQ(more.punkVal->QueryInterface(IID_ICalendarRule, reinterpret_cast<void**>(&added)), S_OK);
    ASSERT_EQ(added->put_Type(kind.first), S_OK);
    ASSERT_EQ(added->put_Date(kind.second), S_OK);
    ASSERT_EQ(added->put_DayProfile(weekend), S_OK);
    ASSERT_EQ(calendars->GetEntriesUpdateId(&updateAfter, &countAfter), S_OK);
    EXPECT_EQ(countAfter, countBefore + 1);
    EXPECT_GT(updateAfter, updateBefore);
  }
  late.Release();
  lateItem.Clear();
  // The entries as the directory library walks them.
  auto fields = [](const std::string& id) {
    std::map<std::string, std::string> out;
    char d[256] = "TESTSRV/$SYSTEM", c[256] = "TIMEPROFILE", v[256] = {}, k[256] = {}, text[256] = {};
    std::snprintf(v, sizeof v, "%s", id.c_str());
    T_CORREL record;
    // The four buffers are both input and output: they name the current position and receive the
    // next entry, so each round continues where the last one ended. Starting from the profile's
    // Id, the walk collects its keys and stops when the class or the Id changes or no entry is
    // left.
    while (DBA_DCorrelNextEntryA(d, c, v, k, text, &record, 1) && std::string(c) == "TIMEPROFILE" && v == id)
      out[k] = text;
    return out;
  };
  using Fields = std::map<std::string, std::string>;
  // The whole map is compared, so an extra or left-over entry fails as well. In the second range,
  // routing 3 appears as "ROU=LINEAR" and joins the forward number after a comma.
  EXPECT_EQ(fields(dayId.Narrow()), (Fields{{"NAME", "Weekend"},
                                           {"0900-1259", "OPEN|PLA=hello.wav"},
                                           {"1300-1759", "CLOSED|FOR=200,ROU=LINEAR"}}));
  EXPECT_EQ(fields(calendarId.Narrow()), (Fields{{"NAME", "Office hours"},
                                                {"OTHERWISE", dayId.Narrow()},
                                                {"D05", dayId.Narrow()},
                                                {"MO", dayId.Narrow()}}));
  // The pointers are used again further down as receivers, and a CComPtr must be empty before its
  // address is passed for that. Releasing everything also makes sure that the second part reads
  // loaded objects and not these.
  rule.Release();
  rules.Release();
  calendar.Release();
  calendars.Release();
  range.Release();
  ranges.Release();
  weekend.Release();
  days.Release();
  for (CComVariant* v : {&ruleItem, &calendarItem, &rangeItem, &dayItem}) v->Clear();

  // A second connection object (sharing the process's login) loads them from the server.
  CComPtr<IqelObjects> again;
  CComPtr<ITpxLogin> login;
  ASSERT_EQ(TpxLogin::CreateInstance(&login), S_OK);
  // The first connection is still open here, so this login joins the running session instead of
  // starting a new one.
  ASSERT_EQ(login->Login(Bstr("Office"), &again), S_OK);
  login.Release();
  ASSERT_EQ(again->GetCalendarProfiles(&calendars), S_OK);
  CComVariant pos, item;
  // A number in the variant selects an entry by position, counted from 1. A text selects it by its
  // Id, as the rule "OTHERWISE" is found below.
  pos.vt = VT_I4;
  pos.lVal = 1;
  ASSERT_EQ(calendars->Item(pos, &item), S_OK);
  ASSERT_EQ(item.punkVal->QueryInterface(IID_ICalendarProfile, reinterpret_cast<void**>(&calendar)), S_OK);
  item.Clear();
  OwnedBstr name;
  ASSERT_EQ(calendar->get_Name(&name), S_OK);
  EXPECT_EQ(name.Narrow(), "Office hours");
  ASSERT_EQ(calendar->get_CalendarRules(&rules), S_OK);
  pos.vt = VT_BSTR;
  pos.bstrVal = NewBstr("OTHERWISE");
  ASSERT_EQ(rules->Item(pos, &item), S_OK);
  // The variant owns the text given to it by NewBstr; clearing it frees the text and makes the
  // variant fit for the next position.
  pos.Clear();
  ASSERT_EQ(item.punkVal->QueryInterface(IID_ICalendarRule, reinterpret_cast<void**>(&rule)), S_OK);
  item.Clear();
  ASSERT_EQ(rule->get_DayProfile(&weekend), S_OK);
  OwnedBstr dayName;
  ASSERT_EQ(weekend->get_Name(&dayName), S_OK);
  EXPECT_EQ(dayName.Narrow(), "Weekend");
  ASSERT_EQ(weekend->get_TimeRanges(&ranges), S_OK);
  pos.vt = VT_I4;
  pos.lVal = 1;
  ASSERT_EQ(ranges->Item(pos, &item), S_OK);
  ASSERT_EQ(item.punkVal->QueryInterface(IID_ITimeRange, reinterpret_cast<void**>(&range)), S_OK);
  item.Clear();
  OwnedBstr rangeId, playback;
  ASSERT_EQ(range->get_Id(&rangeId), S_OK);
  ASSERT_EQ(range->get_Playback(&playback), S_OK);
  // The loaded range must give the same Id as the key under which it was stored, so the times were
  // read back out of the entry.
  EXPECT_EQ(rangeId.Narrow(), "0900-1259");
  EXPECT_EQ(playback.Narrow(), "hello.wav");
  range.Release();
  ranges.Release();
  weekend.Release();
  rule.Release();
  rules.Release();
  calendar.Release();
  calendars.Release();
  again.Release();
  objects.Release();
  EXPECT_EQ(Tpx::LiveObjects(), 0);
  EXPECT_EQ(CollectionDatabase::LiveObjects(), 0);
}

// The agents through the real Tpx and the test server's directory: the logged-in supervisor lists
// the agent there is, makes a new user an agent, changes it and takes the agent role from the
// other; the store then holds exactly the USER entries that this leaves.
TEST_F(ConfiguratorEndToEnd, AgentsCreatedChangedAndDeletedLeaveTheirUserEntries) {
  using testing_server::DirectoryRecord;
  // Alice has the privilege value "01", the one entered for SYS_SUPERVISOR, and that makes her the
  // supervisor in this test. Her entry is stored in both spellings, so that a lookup finds it with
  // either form of the name.
  directory_.Put(DirectoryRecord("TESTSRV/$SYSTEM", "PRIVILEGES", "SYS_SUPERVISOR", "01", ""));
  directory_.Put(DirectoryRecord("TESTSRV/$SYSTEM", "PRIVILEGES", "SYS_ACDSUPER", "2A", ""));
  directory_.Put(DirectoryRecord("TESTSRV/$SYSTEM", "PRIVILEGES", "SYS_ACDRESTRICT", "2B", ""));
  for (const char* alice : {"alice", "ALICE"}) directory_.Put(DirectoryRecord("TESTSRV", "USER", alice, "PRIVILEGES", "01"));
  // The ACD_ID entry is what makes Bob an agent. Alice has none, which is why the count of agents
  // below is 1 and not 2.
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"NAME", "Bob"}, {"PASSWORD", "pb"}, {"ACD_ID", "101"}, {"ACD_PHONE#", "2002"}})
    directory_.Put(DirectoryRecord("TESTSRV", "USER", "BOB", key, value));

  CComPtr<IqelObjects> objects;
  ASSERT_NO_FATAL_FAILURE(Login(&objects));
  CComPtr<IDynamicCollection> agents;
  CComPtr<IDynamicCollection> users;
  ASSERT_EQ(objects->GetQueueAgents(&agents), S_OK);
  ASSERT_EQ(objects->GetUsers(&users), S_OK);
  long count = 0;
  agents->get_Count(&count);
  EXPECT_EQ(count, 1);

  CComVariant user, agent;
  ASSERT_EQ(users->AddNew(&user), S_OK);
  ASSERT_EQ(agents->AddNew(&agent), S_OK);
  CComPtr<IQueueAgent> carol;
  CComPtr<IUser> carolUser;
  agent.punkVal->QueryInterface(IID_IQueueAgent, reinterpret_cast<void**>(&carol));
  user.punkVal->QueryInterface(IID_IUser, reinterpret_cast<void**>(&carolUser));
  // The new agent and the new user are two separate objects until this call joins them; after it,
  // what is set on the agent is stored with that user's entries.
  ASSERT_EQ(carol->put_User(carolUser), S_OK);
  CComPtr<ITransaction> t;
  carol->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&t));
  ASSERT_EQ(t->Begin(), S_OK);
  EXPECT_EQ(carol->put_Name(Bstr("Carol")), S_OK);
  // The number is refused at once, inside the transaction, but the refusal does not spoil the
  // transaction: the next number is accepted and Commit still succeeds.
  EXPECT_EQ(carol->put_AcdId(Bstr("101")), kAlreadyExists);  // Bob's
  EXPECT_EQ(carol->put_AcdId(Bstr("300")), S_OK);
  EXPECT_EQ(carol->put_PhoneDevice(Bstr("4711")), S_OK);
  ASSERT_EQ(t->Commit(), S_OK);
  {
    // The agent panel, reading through its own directory access, finds the device set here.
    BSTR key = nullptr;
    ASSERT_EQ(carol->get_Id(&key), S_OK);
    const std::string stored = NarrowText(key);
    SysFreeString(key);
    agentpanel::DirectoryAgentFields panelFields;
    // The panel gets its fields through a callback that reads the directory by server, user and
    // field. It sees stored values only, so this check has to come after Commit.
    EXPECT_EQ(agentpanel::AgentPhoneDevice([&](const std::string& field) {
                return panelFields.ReadUserField("TESTSRV", stored, field);
              }),
              "4711");
  }
  // The same transaction object is used for a second round. It drops the device that the first
  // round set, so the final entries for Carol hold no ACD_PHONE#; the wrap-up time becomes
  // "ACD_BRAFTERCALL 20" and the automatic answer an "X".
  ASSERT_EQ(t->Begin(), S_OK);
  EXPECT_EQ(carol->put_WrapUpTime(20), S_OK);
  EXPECT_EQ(carol->put_AutoAnswer(1), S_OK);
  EXPECT_EQ(carol->put_PhoneDevice(Bstr("")), S_OK);
  ASSERT_EQ(t->Commit(), S_OK);
  BSTR id = nullptr;
  ASSERT_EQ(carol->get_Id(&id), S_OK);
  const std::string carolId = NarrowText(id);
  SysFreeString(id);

  CComVariant bob;
  ASSERT_EQ(agents->Item(CComVariant(u"BOB"), &bob), S_OK);
  // Removing Bob from the agents must not delete him as a user. Of his four entries only ACD_ID
  // goes; name, password and phone number stay, as the expected set shows.
  EXPECT_EQ(agents->Remove(bob), S_OK);
  bob.Clear();
  user.Clear();
  agent.Clear();

  std::set<std::string> stored;
  // The store is read directly and narrowed to the server's USER entries. PRIVILEGES is left out
  // because the test itself put those entries there.
  for (const T_CORREL& r : directory_.Records())
    if (std::string(r.domain) == "TESTSRV" && std::string(r.classname) == "USER" && r.flags == 0 &&
        std::string(r.keyname) != "PRIVILEGES")
      stored.insert(std::string(r.classvalue) + " " + r.keyname + " " + r.keyvalue);
  EXPECT_EQ(stored, (std::set<std::string>{"BOB NAME Bob", "BOB PASSWORD pb", "BOB ACD_PHONE# 2002",
                                           carolId + " NAME Carol", carolId + " ACD_ID 300",
                                           carolId + " ACD_BRAFTERCALL 20", carolId + " ACD_AUTOANSWER X"}));
  carol.Release();
  carolUser.Release();
  t.Release();
  users.Release();
  agents.Release();
  objects.Release();
  EXPECT_EQ(QueueAgent::LiveObjects(), 0);
}

// A group made with its loop and mailbox through the connection object's services, as the groups
// collection makes one, leaves exactly these entries in the server's store.
TEST_F(ConfiguratorEndToEnd, AGroupWithItsLoopAndMailboxLeavesItsEntriesOnTheServer) {
  CComPtr<IqelObjects> objects;
  ASSERT_NO_FATAL_FAILURE(Login(&objects));
  CComPtr<IACDGroup> group;
  // The group is made on its own and not by a collection, so nothing has connected it to the
  // session yet; the loop below does that.
  ASSERT_EQ(CreateACDGroup(&group), S_OK);
  // The group receives its services as a connection point: the database, the objects and the
  // session are each advised under their own interface id. This has to happen before the
  // properties are set, since the group can write and look up only through them.
  for (const IID* iid : {&IID_ICorrelationDatabase, &IID_IqelObjects, &IID_ITpx}) {
    CComPtr<IUnknown> service;
    ASSERT_EQ(objects->QueryInterface(*iid, reinterpret_cast<void**>(&service)), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(AtlAdvise(group, service, *iid, &cookie), S_OK);
  }
  CComPtr<ITransaction> t;
  ASSERT_EQ(group->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&t)), S_OK);
  ASSERT_EQ(t->Begin(), S_OK);
  ASSERT_EQ(group->put_Name(Bstr("Sales")), S_OK);
  // Several values are stored in another form than they are given: the group's entries expected
  // below hold PRIO=5 for class 1, ACD_ROUTMODE=CYCLE for mode 2 and RANGEWAITTIME=2 for 150.
  ASSERT_EQ(group->put_PriorityClass(1), S_OK);
  ASSERT_EQ(group->put_RoutingMode(2), S_OK);
  ASSERT_EQ(group->put_RangeWaitTime(150), S_OK);
  ASSERT_EQ(group->put_CallsQaUrl(Bstr("http://crm/?c={CALLID}")), S_OK);
  CComPtr<IACDMailbox> mailbox;
  // The mailbox brings a user of its own, which is stored under the group's Id with the group's
  // name and an ACD entry that points back to the group.
  ASSERT_EQ(group->CreateMailbox(&mailbox), S_OK);
  CComPtr<IUser> user;
  ASSERT_EQ(mailbox->get_User(&user), S_OK);
  ASSERT_EQ(user->put_Pin(Bstr("4711")), S_OK);
  ASSERT_EQ(mailbox->put_QaUrl(Bstr("http://crm/m?{MID}")), S_OK);
  CComPtr<IACDLoop> loop;
  ASSERT_EQ(group->get_Loop(&loop), S_OK);
  ASSERT_EQ(loop->put_Extension(Bstr("700")), S_OK);
  // Each row is one file with four columns and becomes one numbered entry. A true flag is written
  // as "X" and a false one as a blank: the first row gives "A.wav,30, , " and the second
  // "B.wav,0,X,X".
  OwnedArray files(VariantTable(4, {{V("A.wav"), V(30), Flag(false), Flag(false)}, {V("B.wav"), V(0), Flag(true), Flag(true)}}));
  ASSERT_EQ(loop->put_PlaybackFiles(files), S_OK);
  // The five values are stored together as the single text "10*2T".
  OwnedArray maxCalls(VariantVector({V(10), V("*"), V(2), V(1), Flag(true)}));
  ASSERT_EQ(loop->put_MaxCalls(maxCalls), S_OK);
  // A row holds the factor, the lower and the upper limit, where -1 means no upper limit. {2, 120,
  // -1} therefore becomes "120-=2", with nothing after the hyphen.
  OwnedArray factors(LongTable(3, {{2, 120, -1}}));
  ASSERT_EQ(loop->put_TimeFactors(factors), S_OK);
  ASSERT_EQ(t->Commit(), S_OK);

  BSTR idText = nullptr;
  ASSERT_EQ(group->get_Id(&idText), S_OK);
  const std::string id = NarrowText(idText);
  SysFreeString(idText);
  EXPECT_EQ(id, "#CEA-SALES");  // the server's unique value of "#CEA-" and the name

  std::set<std::string> stored;
  // The group, its loop and its user share one Id, so selecting by that value gathers the entries
  // of all three classes. The PIN is left out here, as its stored text is not predicted; further
  // down only its presence is checked.
  for (const T_CORREL& r : directory_.Records())
    if (std::string(r.domain) == "TESTSRV" && std::string(r.classvalue) == id && r.flags == 0 &&
        std::string(r.keyname) != "PIN")
      stored.insert(std::string(r.classname) + " " + r.keyname + "=" + r.keyvalue);
  std::set<std::string> expected{
      "GROUPATTR CEA=cea", "GROUPATTR NAME=Sales", "GROUPATTR ACD_LOOP=" + id, "GROUPATTR ENTERWAITTIME=7",
      "GROUPATTR PRIO=5", "GROUPATTR RANGEWAITTIME=2", "GROUPATTR REQSKILLLEV=1", "GROUPATTR ACD_ROUTMODE=CYCLE",
      "GROUPATTR SLEVELINTERVAL=300", "GROUPATTR URL1=http://crm/?c={CALLID}", "GROUPATTR URLMSG1=http://crm/m?{MID}",
      "LOOP NAME=Sales", "LOOP ACD_DEVICE=700", "LOOP PLAYBACKFILE1=A.wav,30, , ", "LOOP PLAYBACKFILE2=B.wav,0,X,X",
      "LOOP ACD_MAXCALLS=10*2T", "LOOP TIMEFACTOR1=120-=2", "USER NAME=Sales", "USER ACD=" + id};
  const char* durations[] = {"30", "60", "120", "180", "240"};
  // Levels 1 and 2 have a mode entry but no duration. The durations start at level 3, so level n
  // takes element n - 3: level 3 gets 30 and level 7 gets 240. Only level 3 has its mode switched
  // on.
  for (int n = 1; n <= 7; ++n) {
    if (n >= 3) expected.insert("GROUPATTR SERVICELEVEL" + std::to_string(n) + "=" + durations[n - 3]);
    expected.insert("GROUPATTR SL" + std::to_string(n) + "MODE=" + (n == 3 ? "X" : " "));
  }
  EXPECT_EQ(stored, expected);
  bool pin = false;
  for (const T_CORREL& r : directory_.Records())
    pin = pin || (std::string(r.classname) == "USER" && std::string(r.classvalue) == id && std::string(r.keyname) == "PIN");
  EXPECT_TRUE(pin);

  loop.Release();
  user.Release();
  mailbox.Release();
  t.Release();
  group.Release();
  objects.Release();
  EXPECT_EQ(ACDGroup::LiveObjects(), 0);
  EXPECT_EQ(ACDLoop::LiveObjects(), 0);
  EXPECT_EQ(ACDMailbox::LiveObjects(), 0);
}

// The prompt playback dialog as a script: what it was asked to play.
struct RecordingPlayback : PromptPlayback {
  // Records the request instead of opening a dialog, which would block the test. Login and path
  // are joined into one text, so a single comparison covers both.
  void Play(CWnd*, const CString& login, const std::string& path) override {
    played.push_back(NarrowText(CComBSTR(login.GetString())) + " " + path);
  }
  std::vector<std::string> played;
};

// The playback files dialog over the server's loop folder: it lists the files, plays the selected
// one, hands back the chosen names, and ends like Cancel when none is chosen.
TEST_F(ConfiguratorEndToEnd, ThePlaybackFilesDialogOffersTheServersLoopFiles) {
  CComPtr<IqelObjects> objects;
  ASSERT_NO_FATAL_FAILURE(Login(&objects));
  CComPtr<IDynamicCollection> files;
  ASSERT_EQ(objects->GetACDLoopPlaybackFiles(&files), S_OK);
  auto player = std::make_shared<RecordingPlayback>();
  // The player is set for the whole process, so it is taken out again at the end of the test;
  // otherwise later tests would play into this recorder.
  SetPromptPlayback(player);
  ui::Driver driver;
  const std::string png = testing_support::ScratchPath("loop_files_dialog.png");
  // Gives a point to click on in a row: 20 pixels in from its left edge and halfway between top
  // and bottom, turned into screen coordinates. The rectangle is asked for anew at each call, so
  // it follows the list's present layout.
  const auto rowPoint = [](HWND list, int row) {
    RECT r{};
    SendMessageW(list, RVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    return ui::Driver::ScreenPoint(list, POINT{r.left + 20, (r.top + r.bottom) / 2});
  };

  // Both picked: the names come back in a vector of texts.
  {
    ACDLoopPlaybackFilesDialog dialog(files, nullptr);
    // This text is handed to the player as the login, and it appears in front of both paths in the
    // recorded calls.
    dialog.SetText(u"ann@SRV");
    std::vector<std::u16string> rows;
    driver.ExpectDialog(IDD_LOOP_FILES, [&](HWND h) {
      HWND list = GetDlgItem(h, IDC_LOOP_FILES_LIST);
      HWND play = GetDlgItem(h, IDC_LOOP_FILES_PLAY);
      const int count = static_cast<int>(SendMessageW(list, RVM_GETITEMCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        char16_t text[64] = {};
        RVITEM item{};
        item.nMask = RVIM_TEXT;
        item.iItem = i;
        item.lpszText = text;
        item.iTextMax = 64;
        SendMessageW(list, RVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
        rows.push_back(text);
      }
      EXPECT_EQ(ui::Driver::Text(h), u"ACD Loop Playback Files");
      EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, IDC_LOOP_FILES_LABEL)), u"The following playback files are available:");
      EXPECT_EQ(ui::Driver::Text(play), u"Play...");
      EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, IDOK)), u"Add");
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDC_LOOP_FILES_APPLY)));
      EXPECT_TRUE(IsWindowEnabled(play));  // the first row is selected
      ASSERT_TRUE(driver.SavePng(h, png));
      // The picture: the white header band with the bold title, the first row selected (dark
      // with light letters).
      RECT window{}, row{};
      GetWindowRect(h, &window);
      SendMessageW(list, RVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
      MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&row), 2);
      // Here the row is measured from the window's corner alone. The script's other areas are
      // fixed window positions that already include the caption, so no client offset is passed.
      const std::string geometry = std::to_string(row.left - window.left) + "," + std::to_string(row.top - window.top) +
                                   "," + std::to_string(row.right - window.left) + "," +
                                   std::to_string(row.bottom - window.top);
      // Prints four answers: the band is mostly white, the title has more than 40 dark pixels, the
      // row's commonest colour is dark, and it has more than 10 light pixels. The last two
      // together show a selected row with readable text.
      const std::string out = testing_support::RunPython(
          "from PIL import Image\n"
          "im = Image.open('" + png + "').convert('RGB')\n"
          "w, h = im.size\n"
          "rl, rt, rr, rb = " + geometry + "\n"
          "band = [im.getpixel((x, y)) for x in range(0, w - 70) for y in range(24, 80)]\n"
          "white = sum(1 for p in band if p == (255, 255, 255)) > len(band) * 0.8\n"
          "title = [im.getpixel((x, y)) for x in range(10, 60) for y in range(28, 46)]\n"
          "bold = sum(1 for p in title if sum(p) < 200) > 40\n"
          "cells = [im.getpixel((x, y)) for x in range(rl + 2, rr - 2) for y in range(rt + 1, rb - 1)]\n"
          "bg = max(set(cells), key=cells.count)\n"
          "light = sum(1 for p in cells if sum(p) > 500)\n"
          "print(white, bold, sum(bg) < 250, light > 10)\n");
      EXPECT_EQ(out, "True True True True\n");

      // Plays the first row, which is selected when the dialog opens. The clicks that follow are
      // kept apart by moving the time on by 1000 each time, so that the single click and the
      // double click on the second row are not taken for one sequence.
      driver.Click(play);
      driver.Click(rowPoint(list, 1));
      driver.Advance(1000);
      driver.DoubleClick(rowPoint(list, 1));  // plays too
      driver.Advance(1000);
      driver.KeyDown(VK_CONTROL);
      // With the control key held, this click adds the first row to the second one, which was
      // selected before. Two rows are then chosen, and the play button must go grey because it
      // works on one file.
      driver.Click(rowPoint(list, 0));
      driver.KeyUp(VK_CONTROL);
      EXPECT_EQ(SendMessageW(list, RVM_GETSELECTEDCOUNT, 0, 0), 2);
      EXPECT_FALSE(IsWindowEnabled(play));  // only for one row
      driver.Click(GetDlgItem(h, IDOK));
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"A.wav", u"B.wav"}));
    EXPECT_EQ(player->played, (std::vector<std::string>{"ann@SRV /userdata/Voice/Loop/A.wav",
                                                        "ann@SRV /userdata/Voice/Loop/B.wav"}));
    // The dialog gives the array away here, and OwnedArray frees it. The second row was picked
    // first, yet the names come back in the order of the list.
    OwnedArray chosen(dialog.DetachResult());
    VARTYPE vt = VT_EMPTY;
    SafeArrayGetVartype(chosen, &vt);
    EXPECT_EQ(vt, VT_BSTR);
    EXPECT_EQ(SafeArrayGetDim(chosen), 1u);
    EXPECT_EQ(Rows(chosen), (Table{{"A.wav"}, {"B.wav"}}));
  }

  // None picked: like Cancel, without a result.
  {
    ACDLoopPlaybackFilesDialog dialog(files, nullptr);
    driver.ExpectDialog(IDD_LOOP_FILES, [&](HWND h) {
      HWND list = GetDlgItem(h, IDC_LOOP_FILES_LIST);
      driver.KeyDown(VK_CONTROL);
      // The first row is selected on opening, so a click with the control key takes that selection
      // away and leaves none. OK must then end the dialog with IDCANCEL and a null result.
      driver.Click(rowPoint(list, 0));
      driver.KeyUp(VK_CONTROL);
      EXPECT_EQ(SendMessageW(list, RVM_GETSELECTEDCOUNT, 0, 0), 0);
      driver.Click(GetDlgItem(h, IDOK));
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.DetachResult(), nullptr);
  }
  SetPromptPlayback(nullptr);
  if (!std::getenv("KEEP_PNG")) std::remove(png.c_str());
  files.Release();
  objects.Release();
}

// Skills with agent levels and a group requiring them, with a fixed member and a caller rule, made
// through the connection object's collections: the server's store then holds exactly their
// GROUP, GROUPATTR and AIDROUT entries (keys made from the tick count shown as "#").
TEST_F(ConfiguratorEndToEnd, AGroupsSkillsMembersAndCallerRuleLeaveTheirEntriesOnTheServer) {
  using testing_server::DirectoryRecord;
  directory_.Put(DirectoryRecord("TESTSRV/$SYSTEM", "PRIVILEGES", "SYS_SUPERVISOR", "01", ""));
  for (const char* alice : {"alice", "ALICE"}) directory_.Put(DirectoryRecord("TESTSRV", "USER", alice, "PRIVILEGES", "01"));
  // Three agents with numbers that differ from each other ("1BOB" and so on), so that none of them
  // clashes with another.
  for (const char* agent : {"BOB", "CAROL", "DAVE"}) {
    directory_.Put(DirectoryRecord("TESTSRV", "USER", agent, "PASSWORD", "p"));
    directory_.Put(DirectoryRecord("TESTSRV", "USER", agent, "ACD_ID", std::string("1") + agent));
  }
  // A clock that moves on by one millisecond whenever it is read.
  auto ticks = std::make_shared<std::atomic<ULONGLONG>>(7000);
  // Entry keys are made from the tick count. As every reading returns a new number, starting at
  // 7000, keys made in quick succession cannot be equal and overwrite each other's entries.
  win32::SetTickClock([ticks] { return ticks->fetch_add(1); });
  // Puts the real clock back in its destructor, so this happens even when an ASSERT leaves the
  // test early. It is declared before the COM pointers, which are thus released while the test
  // clock is still in place.
  struct RealClock {
    ~RealClock() { win32::SetTickClock(nullptr); }
  } restore;

  CComPtr<IqelObjects> objects;
  ASSERT_NO_FATAL_FAILURE(Login(&objects));
  CComPtr<IDynamicCollection> skills, agents;
  ASSERT_EQ(objects->GetACDSkills(&skills), S_OK);
  ASSERT_EQ(objects->GetQueueAgents(&agents), S_OK);
  // Returns a null pointer when the agent is not found. EXPECT is used because ASSERT needs a
  // function without a return value; the Id in the message tells which agent was missing.
  const auto agent = [&](const char* id) {
    CComPtr<IQueueAgent> a;
    EXPECT_EQ(FindQelObjectById(agents, Bstr(id), IID_IQueueAgent, reinterpret_cast<void**>(&a)), S_OK) << id;
    return a;
  };
  const auto as = [](const VARIANT& item, const IID& iid, auto** out) {
    return item.punkVal->QueryInterface(iid, reinterpret_cast<void**>(out));
  };

  CComPtr<ITransaction> skillsTransaction;
  ASSERT_EQ(skills->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&skillsTransaction)), S_OK);
  // One transaction on the collection covers both skills with their agents and levels, and a
  // single Commit writes them all.
  ASSERT_EQ(skillsTransaction->Begin(), S_OK);
  std::vector<CComPtr<IACDSkill>> made;
  const struct {
    const char* name;
    long mandatory;
    std::vector<std::pair<const char*, long>> levels;
  } wanted[] = {{"Sales", 1, {{"BOB", 80}, {"CAROL", 90}}}, {"French", 0, {{"BOB", 70}, {"DAVE", 100}}}};
  for (const auto& w : wanted) {
    CComVariant item;
    ASSERT_EQ(skills->AddNew(&item), S_OK);
    CComPtr<IACDSkill> skill;
    ASSERT_EQ(as(item, IID_IACDSkill, &skill.p), S_OK);
    ASSERT_EQ(skill->put_Name(Bstr(w.name)), S_OK);
    ASSERT_EQ(skill->put_Mandatory(w.mandatory), S_OK);
    CComPtr<IDynamicCollection> links;
    ASSERT_EQ(skill->get_Agents(&links), S_OK);
    for (const auto& [id, level] : w.levels) {
      CComVariant linkItem;
      ASSERT_EQ(links->AddNew(&linkItem), S_OK);
      CComPtr<IACDSkillAgent> link;
      ASSERT_EQ(as(linkItem, IID_IACDSkillAgent, &link.p), S_OK);
      ASSERT_EQ(link->put_Agent(agent(id)), S_OK);
      ASSERT_EQ(link->put_Level(level), S_OK);
    }
    made.push_back(skill);
  }
  ASSERT_EQ(skillsTransaction->Commit(), S_OK);
  std::vector<std::string> skillIds;
  for (IACDSkill* skill : made) {
    OwnedBstr id;
    ASSERT_EQ(skill->get_Id(&id), S_OK);
    // The Ids are collected in the order of the table above, so element 0 is Sales and element 1
    // is French; the expected entries rely on that.
    skillIds.push_back(id.Narrow());
  }

  CComPtr<IACDGroup> group;
  ASSERT_EQ(CreateACDGroup(&group), S_OK);
  for (const IID* iid : {&IID_ICorrelationDatabase, &IID_IqelObjects, &IID_ITpx}) {
    CComPtr<IUnknown> service;
    ASSERT_EQ(objects->QueryInterface(*iid, reinterpret_cast<void**>(&service)), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(AtlAdvise(group, service, *iid, &cookie), S_OK);
  }
  CComPtr<ITransaction> t;
  ASSERT_EQ(group->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&t)), S_OK);
  ASSERT_EQ(t->Begin(), S_OK);
  ASSERT_EQ(group->put_Name(Bstr("Hotline")), S_OK);
  ASSERT_EQ(group->put_RequiredSkillLevel(50), S_OK);
  CComPtr<IDynamicCollection> required, members, rules;
  ASSERT_EQ(group->get_Skills(&required), S_OK);
  ASSERT_EQ(group->get_Agents(&members), S_OK);
  ASSERT_EQ(group->get_CallerRules(&rules), S_OK);
  for (IACDSkill* skill : made) ASSERT_EQ(required->Add(ObjectItem(skill)), S_OK);
  // Dave joins as a fixed member, next to the agents who get into the group through the skills.
  ASSERT_EQ(members->Add(ObjectItem(agent("DAVE"))), S_OK);
  CComVariant ruleItem;
  ASSERT_EQ(rules->AddNew(&ruleItem), S_OK);
  CComPtr<IACDCallerRule> rule;
  ASSERT_EQ(as(ruleItem, IID_IACDCallerRule, &rule.p), S_OK);
  ASSERT_EQ(rule->put_CallerAddress(Bstr("0049")), S_OK);
  // Ties the caller address to the second skill, French. It is stored as one AIDROUT entry, the
  // address and the skill's Id joined by "|".
  ASSERT_EQ(rule->put_Skill(made[1]), S_OK);
  ASSERT_EQ(t->Commit(), S_OK);
  OwnedBstr groupIdText;
  ASSERT_EQ(group->get_Id(&groupIdText), S_OK);
  const std::string groupId = groupIdText.Narrow();

  // Bob (80+70)/2 = 75 and Carol 90/2 = 45 with French optional; Dave lacks the mandatory Sales.
  CComPtr<IStaticCollection> all;
  // The group asks for a level of 50. Carol's 45 is too low, so she is not listed, while Bob's 75
  // is enough. Dave would fail for lack of Sales but is listed as the fixed member, which the kind
  // 0 shows against Bob's 2.
  ASSERT_EQ(group->get_AllAgents(&all), S_OK);
  std::vector<std::string> listed;
  long count = 0;
  all->get_Count(&count);
  for (long i = 1; i <= count; ++i) {
    CComVariant item;
    ASSERT_EQ(ItemAt(all, i, &item), S_OK);
    CComPtr<IACDGroupAgent> entry;
    ASSERT_EQ(as(item, IID_IACDGroupAgent, &entry.p), S_OK);
    CComPtr<IQueueAgent> a;
    long level = 0, kind = 0;
    entry->get_Agent(&a);
    entry->get_Level(&level);
    entry->get_Kind(&kind);
    OwnedBstr id;
    a->get_Id(&id);
    listed.push_back(id.Narrow() + " " + std::to_string(level) + " " + std::to_string(kind));
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"DAVE 75 0", "BOB 75 2"}));

  // A multiset, because the keys lose their digits below: two different entries may then read the
  // same, and a plain set would hide a duplicate.
  std::multiset<std::string> stored;
  const std::set<std::string> ids{groupId, skillIds[0], skillIds[1]};
  for (const T_CORREL& r : directory_.Records()) {
    const std::string cls = r.classname;
    if (std::string(r.domain) != "TESTSRV" || !ids.count(r.classvalue) || r.flags != 0) continue;
    if (cls != "GROUP" && cls != "GROUPATTR" && cls != "AIDROUT") continue;
    std::string key = r.keyname;
    const std::size_t digits = key.find_first_not_of("0123456789");
    // Replaces the leading digits by "#", since they come from the clock. "7012,SL=80" has its
    // first other character at index 4 and becomes "#,SL=80"; a key of digits alone becomes "#"; a
    // key that starts with another character stays as it is. GROUPATTR keys are names and are left
    // alone.
    if (cls != "GROUPATTR" && digits != 0) key = "#" + key.substr(digits == std::string::npos ? key.size() : digits);
    stored.insert(cls + " " + r.classvalue + " " + key + "=" + r.keyvalue);
  }
  const std::string& sales = skillIds[0];
  const std::string& french = skillIds[1];
  // Only French has a NOTMANDATORY entry; for a mandatory skill such as Sales nothing is written.
  std::multiset<std::string> expected{
      "GROUPATTR " + sales + " SKILL=skill", "GROUPATTR " + sales + " NAME=Sales",
      "GROUPATTR " + french + " SKILL=skill", "GROUPATTR " + french + " NAME=French",
      "GROUPATTR " + french + " NOTMANDATORY=X", "GROUP " + sales + " #,SL=80=BOB",
      "GROUP " + sales + " #,SL=90=CAROL", "GROUP " + french + " #,SL=70=BOB",
      "GROUP " + french + " #,SL=100=DAVE", "GROUP " + groupId + " #=GRP:" + sales,
      "GROUP " + groupId + " #=GRP:" + french, "GROUP " + groupId + " #=DAVE",
      "AIDROUT " + groupId + " #=0049|" + french};
  // The group's own attributes are copied from the result into the expectation, so the comparison
  // says nothing about them; just the required level is checked, on the line after it.
  for (const std::string& entry : stored)
    if (entry.rfind("GROUPATTR " + groupId + " ", 0) == 0) expected.insert(entry);  // the record: checked elsewhere
  EXPECT_EQ(stored, expected);
  EXPECT_TRUE(stored.count("GROUPATTR " + groupId + " REQSKILLLEV=50"));

  all.Release();
  rule.Release();
  ruleItem.Clear();
  required.Release();
  members.Release();
  rules.Release();
  t.Release();
  group.Release();
  // The vector holds a reference to each skill, so it has to be emptied before the count of live
  // skills is checked.
  made.clear();
  skillsTransaction.Release();
  skills.Release();
  agents.Release();
  objects.Release();
  EXPECT_EQ(ACDGroup::LiveObjects(), 0);
  EXPECT_EQ(ACDSkill::LiveObjects(), 0);
}


// The new group's wizard through the groups sheet, over the real Tpx and the test server: the
// server's store then holds the entries that the same run leaves in the recording directory.
TEST_F(ConfiguratorEndToEnd, TheSalesGroupMadeInTheWizardLeavesItsEntriesOnTheServer) {
  using testing_server::DirectoryRecord;
  directory_.Put(DirectoryRecord("TESTSRV/$SYSTEM", "PRIVILEGES", "SYS_SUPERVISOR", "01", ""));
  for (const char* alice : {"alice", "ALICE"}) directory_.Put(DirectoryRecord("TESTSRV", "USER", alice, "PRIVILEGES", "01"));
  // Two user groups for the wizard to offer. The expected entries hold "USER GROUP=SALESTEAM", so
  // with two on offer the choice must have reached the store.
  for (const char* group : {"OPS", "SALESTEAM"}) {
    directory_.Put(DirectoryRecord("TESTSRV", "USER", group, "ISGROUP", "yes"));
    directory_.Put(DirectoryRecord("TESTSRV", "USER", group, "NAME", group));
  }
  // The sheets are MFC windows and need an application object. Its registry key is set to one for
  // tests, which keeps settings saved during the run away from real ones.
  CWinApp app(u"Configurator");
  app.SetRegistryKey(u"Veldra Test");
  auto player = std::make_shared<RecordingPlayback>();
  SetPromptPlayback(player);
  CComPtr<IqelObjects> objects;
  ASSERT_NO_FATAL_FAILURE(Login(&objects));
  CComPtr<IDynamicCollection> groups;
  ASSERT_EQ(objects->GetACDGroups(&groups), S_OK);
  CComPtr<IConfigSheetSupport> support;
  ASSERT_EQ(groups->QueryInterface(IID_IConfigSheetSupport, reinterpret_cast<void**>(&support)), S_OK);
  CComPtr<IConfigSheet> sheet;
  ASSERT_EQ(support->get_ConfigSheet(0, &sheet.p), S_OK);
  ui::Driver driver;
  std::vector<std::u16string> files;
  // Two modal dialogs are nested here, so the wizard's handler is set inside the sheet's handler
  // and before the click on Add. That click opens the wizard and returns when the wizard has
  // closed; only then is the sheet's OK pressed.
  driver.ExpectDialog(u"ACD Groups", [&](HWND h) {
    // The permanent map knows a window only if an MFC object is attached to it in this thread. The
    // cast gives null for a window of another class, and the ASSERT then stops before the page is
    // used.
    auto* window = dynamic_cast<ACDGroupsSheet*>(CWnd::FromHandlePermanent(h));
    ASSERT_TRUE(window);
    driver.ExpectDialog(u"New Group - ACD Group", [&](HWND wizard) {
      auto* group = dynamic_cast<ACDGroupSheet*>(CWnd::FromHandlePermanent(wizard));
      ASSERT_TRUE(group);
      GroupWizardDriving run(driver);
      run.MakeSales(wizard, *group, IDC_PROPSHEET_FINISH, testing_support::ScratchPath("group_times_page_e2e.png"));
      // The names offered are copied out, since the driving object ends with this handler and the
      // expected playback entries are built from them.
      files = run.Offered();
    });
    driver.Click(GetDlgItem(window->Page().m_hWnd, IDC_OBJECTS_ADD));
    driver.Click(GetDlgItem(h, IDOK));
  });
  sheet->Show();
  sheet.Release();
  // Checked with ASSERT because the lines below read elements 0 and 1 directly.
  ASSERT_EQ(files.size(), 2u);
  const std::string id = "#CEA-SALES";  // the server's unique value
  const std::string first = NarrowText(CComBSTR(files[0].c_str())), second = NarrowText(CComBSTR(files[1].c_str()));
  std::set<std::string> stored;
  bool password = false, pin = false;
  for (const T_CORREL& r : directory_.Records()) {
    if (std::string(r.domain) != "TESTSRV" || std::string(r.classvalue) != id) continue;
    const std::string key = r.keyname;
    // Password and PIN have stored forms that the test does not predict, so they are kept out of
    // the set: the password must not be empty, and the PIN has to be there.
    if (key == "PASSWORD") password = *r.keyvalue != 0;  // in the form the key's properties ask for
    else if (key == "PIN") pin = true;
    else stored.insert(std::string(r.classname) + " " + key + "=" + r.keyvalue);
  }
  // The entries of the recording directory's run, with the server's Id and user group.
  std::set<std::string> expected{
      "GROUPATTR ACD_LOOP=" + id, "GROUPATTR ACD_ROUTMODE=CYCLE", "GROUPATTR CEA=cea", "GROUPATTR ENTERWAITTIME=7",
      "GROUPATTR NAME=Sales", "GROUPATTR PRIO=5", "GROUPATTR RANGEWAITTIME=90", "GROUPATTR REQSKILLLEV=1",
      "GROUPATTR SERVICELEVEL3=20", "GROUPATTR SERVICELEVEL4=30", "GROUPATTR SERVICELEVEL5=40",
      "GROUPATTR SERVICELEVEL6=180", "GROUPATTR SERVICELEVEL7=240", "GROUPATTR SLEVELINTERVAL=300",
      "LOOP ACD_DEVICE=4711", "LOOP ACD_MAXCALLS=10*2T", "LOOP NAME=Sales", "LOOP PLAYBACKFILE1=" + first + ",30,X, ",
      "LOOP PLAYBACKFILE2=" + second + ",30, , ", "LOOP TIMEFACTOR1=0-3=0", "LOOP TIMEFACTOR2=4-=2",
      "USER ACD=" + id, "USER FAXG3#=0301", "USER FAXG4#=0301", "USER GROUP=SALESTEAM", "USER MAILBOX=" + id,
      "USER NAME=Sales", "USER PREFERRED=ACD", "USER VOICE#=0302"};
  // Levels 3 to 5 are switched on in this run and the other four are stored with a blank, so all
  // seven have a mode entry.
  for (int n = 1; n <= 7; ++n) expected.insert("GROUPATTR SL" + std::to_string(n) + "MODE=" + (n >= 3 && n <= 5 ? "X" : " "));
  EXPECT_EQ(stored, expected);
  EXPECT_TRUE(password);
  EXPECT_TRUE(pin);
  // The wizard run plays one prompt, and it must reach the recorder exactly once.
  EXPECT_EQ(player->played.size(), 1u);
  SetPromptPlayback(nullptr);
  support.Release();
  groups.Release();
  // Last reference to the connection. The count after it shows that neither the sheet nor the
  // wizard has kept the new group alive.
  objects.Release();
  EXPECT_EQ(ACDGroup::LiveObjects(), 0);
}

}  // namespace
}  // namespace configurator
#endif
