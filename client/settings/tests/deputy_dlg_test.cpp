// The deputy dialog driven as a user drives it against the in-process test directory: oneself and
// a user without credentials refused, a loop refused only when enabling, enabling twice keeping
// the delivery from before, and clearing the deputy.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../res/settings_res.h"
#include "client_addressing/dba_directory.h"
#include "client_settings/deputy_dlg.h"
#include "dba/entries.h"
#include "directory/address_solving.h"
#include "directory/session.h"
#include "directory_fixture.h"
#include "ui_driver/driver.h"
#include "win32/commctrl.h"

namespace {

class DeputyDialog : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    dirSession_.SetNames("SYS", "ALICE", "PRIV");
    dirSession_.SetFirstSyncDone(true);
    directory::RemoveCaches(true);
    auto user = [&](const char* id, const char* name, bool credentials) {
      Put("SYS", "USER", id, "NAME", name);
      Put("SYS", "USER", id, "PREFERRED", "MAILBOX");
      Put("SYS", "USER", id, "MAILBOX", id);
      if (credentials) Put("SYS", "USER", id, "PASSWORD", "x");
    };
    user("ALICE", "Alice", true);
    user("BOB", "Bob", true);
    user("CAROL", "Carol", true);
    user("NOCRED", "Nocred", false);
    Put("SYS", "USER", "CAROL", "STAND-IN", "ALICE");  // Carol's deputy is Alice, enabled
    Put("SYS", "USER", "CAROL", "PREFERRED", "STAND-IN");
    veldra::addressing::DbaDirectoryConfig config;
    config.sharedDomain = "SYS";
    config.sessionNode = "SYS";
    people = std::make_shared<veldra::addressing::DbaDirectory>(config);
    services.user = "ALICE";
    services.directNotification = [] { return false; };
    // The session's route for no immediate notification: the delivery from before, else the mailbox.
    services.setDirectNotification = [this](bool wish) {
      wishes.push_back(wish);
      const std::string back = Value("PREV_PREFERRED");
      DBA_CorrelWriteEntryA("USER", "ALICE", "PREFERRED", back.empty() ? "MAILBOX" : back.c_str());
    };
    services.syncCorrel = [this] { ++syncs; };
    services.addressing.directory = people.get();
    services.addressing.search = people;
  }
  void TearDown() override {
    directory::RemoveCaches(true);
    DirectoryTest::TearDown();
  }
  std::string Value(const char* key) {
    for (const T_CORREL& r : directory_.Records())
      if (!(r.flags & 1) && !std::strcmp(r.classname, "USER") && !std::strcmp(r.classvalue, "ALICE") &&
          !std::strcmp(r.keyname, key))
        return r.keyvalue;
    return "";
  }
  // Opens the dialog, replaces the deputy's name (null: leaves it), sets the check and presses OK.
  // The name goes in as the control's one entry: its completion while typing is tested with the
  // control.
  void Run(const char* name, bool enable, const char16_t* expectedMessage = nullptr) {
    CDlgSubstitutor dlg(services);
    driver.ExpectDialog(IDD_DEPUTY, [&](HWND d) {
      if (name) dlg.Deputy().SetEntries(*name ? std::vector<std::string>{name} : std::vector<std::string>{});
      if ((IsDlgButtonChecked(d, IDC_DEPUTY_ENABLE) == BST_CHECKED) != enable)
        driver.Click(GetDlgItem(d, IDC_DEPUTY_ENABLE));
      if (name && std::string(name) == "Bob" && enable) {
        EXPECT_TRUE(driver.SavePng(d, VELDRA_BINARY_DIR "/client_settings_deputy.png"));
      }
      if (expectedMessage) driver.ExpectMessageBox(IDOK, expectedMessage);
      driver.Click(GetDlgItem(d, IDOK));
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    directory::RemoveCaches(true);
  }

  directory::SessionState dirSession_;
  directory::ScopedSession installed_{&dirSession_};
  ui::Driver driver;
  std::shared_ptr<veldra::addressing::DbaDirectory> people;
  DeputyServices services;
  std::vector<bool> wishes;
  int syncs = 0;
};

TEST_F(DeputyDialog, RefusedDeputiesWriteNothing) {
  const char16_t* invalid = u"The selected deputy mail recipient is invalid.";
  Run("Alice", true, invalid);   // oneself
  Run("Nocred", false, invalid);  // cannot log in
  Run("Carol", true, invalid);   // Carol's deputy is Alice: a loop
  EXPECT_EQ(Value("STAND-IN"), "");
  EXPECT_EQ(Value("PREFERRED"), "MAILBOX");
  EXPECT_EQ(syncs, 0);
  // Not enabled, the loop does no harm: the deputy is stored, the delivery stays.
  Run("Carol", false);
  EXPECT_EQ(Value("STAND-IN"), "CAROL");
  EXPECT_EQ(Value("PREFERRED"), "MAILBOX");
  EXPECT_EQ(wishes, std::vector<bool>{false});
}

TEST_F(DeputyDialog, EnableTwiceKeepsTheEarlierDeliveryAndClearingRestoresIt) {
  Run("Bob", true);
  EXPECT_EQ(Value("STAND-IN"), "BOB");
  EXPECT_EQ(Value("PREFERRED"), "STAND-IN");
  EXPECT_EQ(Value("PREV_PREFERRED"), "MAILBOX");
  // Opened again it shows the deputy, enabled; OK again keeps "MAILBOX" as the delivery before.
  Run(nullptr, true);
  EXPECT_EQ(Value("PREFERRED"), "STAND-IN");
  EXPECT_EQ(Value("PREV_PREFERRED"), "MAILBOX");
  EXPECT_EQ(syncs, 2);
  // Cleared: no deputy, the delivery from before is back.
  Run("", false);
  EXPECT_EQ(Value("STAND-IN"), "");
  EXPECT_EQ(Value("PREFERRED"), "MAILBOX");
  EXPECT_EQ(wishes, std::vector<bool>{false});
}

}  // namespace
