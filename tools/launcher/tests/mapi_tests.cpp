// Request code 2 against a recording Simple MAPI library put where the launcher loads "MAPI32.DLL".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "launcher/send.h"
#include "mapi/mapi_standin.h"
#include "testing/root_fixture.h"
#include "win32/eventlog.h"
#include "win32/module.h"
#include "win32/registry_text.h"

namespace {

namespace fs = std::filesystem;
using namespace mapi;

// Each test writes a fax, sends it and then compares the logged events, the library calls and
// whether the fax is still there. The path in fax_ is fixed once because the expected call text is
// built from it.
class SimpleMapi : public testing_support::RootTest {
 protected:
  // Reads the launcher's event log and then deletes it, so a call returns only what was logged
  // since the previous one. The first four words of a line are dropped and the id is kept with
  // whatever follows it; shorter lines are skipped.
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    std::ifstream in(win32::EventLogFile("Launcher"));
    std::string date, time, type, category, id, line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      if (!(words >> date >> time >> type >> category >> id)) continue;
      std::string rest;
      std::getline(words, rest);
      while (!rest.empty() && rest.back() == ' ') rest.pop_back();
      out.push_back(id + rest);
    }
    fs::remove(win32::EventLogFile("Launcher"));
    return out;
  }
  // Writes the file anew on each call, because a send may have deleted it.
  launcher::LauncherRecord Fax() {
    std::ofstream(fax_) << "II*";
    launcher::LauncherRecord r;
    r.command = launcher::kSendMapi;
    launcher::SetRecordPath(r, fax_);
    return r;
  }
  void SetUp() override {
    RootTest::SetUp();
    // Backslashes are ordinary characters in a native file name, so this is one file directly in
    // root() and needs no folder. The expected subject, page.tif, is what follows the last
    // backslash.
    fax_ = (root() / "C\\Faxes\\page.tif").string();
  }
  std::string fax_;
};

TEST_F(SimpleMapi, LibraryFunctionsAndFailureTable) {
  // No library, then a library without the functions: their events, the file kept.
  launcher::SendBySimpleMapi(Fax());
  EXPECT_EQ(Events(), std::vector<std::string>{"3221356545"});
  EXPECT_TRUE(fs::exists(fax_));
  win32::RegisterResourceModule("MAPI32.DLL");  // a library without its functions
  launcher::SendBySimpleMapi(Fax());
  EXPECT_EQ(Events(), std::vector<std::string>{"3221356546"});
  EXPECT_TRUE(fs::exists(fax_));

  std::string error;
  ASSERT_EQ(win32::ImportRegistryText("[HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\"
                                      "Windows Messaging Subsystem\\Profiles]\n\"DefaultProfile\"=\"Work\"\n",
                                      &error),
            ERROR_SUCCESS)
      << error;
  const std::string attach = " subject=page.tif text=(null) recips=0 msgflags=1 file=" + fax_ + "|page.tif|-1";
  // A failed logon (3) still leads to a send, with session 0 and 9 instead of 8, and to no logoff
  // or event. A failed send (1) still logs off session 77 and logs one event, whose data 01000000
  // is that 1 with the low byte first.
  struct Case {
    ULONG logon, send;
    std::vector<std::string> calls;
    std::vector<std::string> events;
  } cases[] = {
      {SUCCESS_SUCCESS, SUCCESS_SUCCESS, {"logon Work (null) 131072", "send 77 8" + attach, "logoff 77"}, {}},
      {3, SUCCESS_SUCCESS, {"logon Work (null) 131072", "send 0 9" + attach}, {}},
      {SUCCESS_SUCCESS, 1, {"logon Work (null) 131072", "send 77 8" + attach, "logoff 77"}, {"3221356553 [data 01000000]"}},
  };
  for (const auto& c : cases) {
    InstallStandIn({c.logon, c.send});
    launcher::SendBySimpleMapi(Fax());
    EXPECT_EQ(StandInCalls(), c.calls);
    EXPECT_EQ(Events(), c.events);
    // Unlike the two library failures above, a failed logon or send does not keep the fax.
    EXPECT_FALSE(fs::exists(fax_));
  }
}

}  // namespace
