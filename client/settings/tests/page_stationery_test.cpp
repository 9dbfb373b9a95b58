// The page stationery list against the test server's distribution service through the real
// provider: files listed, one removed on the server, a new one named from a hostile name, and an
// edited file's local copy handed over so that the listing no longer deletes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../res/settings_res.h"
#include "client_doubles/recording_services.h"
#include "client_framework/distrib_folder.h"
#include "client_framework/services.h"
#include "client_settings/fax_stationery_dlg.h"
#include "list_helpers.h"
#include "testing_server/distribution_service.h"
#include "e2e/provider_session.h"
#include "ui_driver/driver.h"
#include "win32/commctrl.h"

#ifdef TPX_PROGRAM

namespace {

using namespace settings_test;

// Runs the page stationery list in a property sheet over files that a test distribution service
// holds. A DistribFolder reads the listing, the page works on it through the services, and New and
// Edit pass a document to the editDocument callback, which only records it in `handed`. The test
// then compares the server's files with these records. The folder object is destroyed before the
// edited copy is read, and that order is the point of the last check.
constexpr const char* kStationeryFolder = "/userdata/Zovaderoriviza/Stationaries/Fax/";

class PageStationery : public e2e::ProviderSessionTest {
 protected:
  void SetUp() override {
    ProviderSessionTest::SetUp();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    files.Serve(*server_);
    StartAttached("Zovaclient");
    files.AddFile("/userdata/Zovaderoriviza/Stationaries/Fax", "HEAD.LGO", "head page");
    files.AddFile("/userdata/Zovaderoriviza/Stationaries/Fax", "FOLLOW.LGO", "follow page");
    std::filesystem::create_directories(root() / "user");
    session.userDataFolder = CString((root() / "user").u16string().c_str());
    services.editLogo = true;
    // Takes the editor's place: it keeps the local path, the server path and the title of each
    // document it is given.
    services.editDocument = [this](const std::string& local, const std::string& server, const std::string& display) {
      handed.push_back({local, server, display});
    };
  }
  void Run(CDlgFaxlogos& page, const std::function<void(HWND sheet, HWND page)>& act) {
    CPropertySheet sheet(u"Fax Stationery Definitions");
    sheet.AddPage(&page);
    driver.ExpectDialog(u"Fax Stationery Definitions", [&](HWND h) { act(h, PropSheet_GetCurrentPageHwnd(h)); });
    // New and Edit close the sheet themselves with IDCANCEL, so their handlers do not click a
    // button of the sheet.
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  }
  struct Handed {
    std::string local, server, display;
  };

  testing_server::DistributionService files;
  ui::Driver driver;
  doubles::RecordingMainFrame frame;
  doubles::RecordingApp app;
  doubles::RecordingSession session;
  // Declared after the three doubles and so destroyed before them, since it was given their
  // addresses.
  client::ScopedServices scoped{&frame, &app, &session};
  PageStationeryServices services;
  std::vector<Handed> handed;
};

TEST_F(PageStationery, RemoveNewAndEditThroughTheServer) {
  std::string edited;
  {
    // Lives until the end of this block. Both pages use it through the pointer in `services`, so
    // they have to stay inside the block too.
    client::DistribFolder folder;
    ASSERT_TRUE(folder.Read(kStationeryFolder));
    services.folder = &folder;
    CDlgFaxlogos page(services);
    Run(page, [&](HWND h, HWND p) {
      HWND list = GetDlgItem(p, IDC_LOGO_LIST);
      // Not an ASSERT, which would only leave the handler and keep the sheet open, so that DoModal
      // would not return. Cancel ends it with the result Run expects.
      if (ListRowCount(list) != 2) {
        ADD_FAILURE() << "the folder lists " << ListRowCount(list) << " files";
        driver.Click(GetDlgItem(h, IDCANCEL));
        return;
      }
      // The order of the two files is not assumed. The row to remove is found by its text.
      const int follow = ListCell(list, 0).find(u"FOLLOW") != std::u16string::npos ? 0 : 1;
      driver.Click(ListRowPoint(list, follow));
      driver.Click(GetDlgItem(p, IDC_LOGO_REMOVE));
      EXPECT_EQ(ListRowCount(list), 1);
      // A name that looks like a path gives a plain server name; it stays the document's title.
      driver.ExpectDialog(IDD_NEW_STATIONERY, [&](HWND d) {
        // "../x" becomes "X.LGO" on the server: the path part is dropped, the letters are raised
        // and the extension is added.
        driver.Type(u"../x");
        driver.Click(GetDlgItem(d, IDOK));
      });
      driver.Click(GetDlgItem(p, IDC_LOGO_NEW));
    });
    EXPECT_FALSE(files.File(std::string(kStationeryFolder) + "FOLLOW.LGO"));
    ASSERT_EQ(handed.size(), 1u);
    // A new document has no file to fetch yet, so its local path is empty.
    EXPECT_EQ(handed[0].local, "");
    EXPECT_EQ(handed[0].server, std::string(kStationeryFolder) + "X.LGO");
    EXPECT_EQ(handed[0].display, "../x");

    CDlgFaxlogos again(services);
    Run(again, [&](HWND, HWND p) {
      // Row 0 is HEAD.LGO, the only file left after the removal above.
      driver.Click(ListRowPoint(GetDlgItem(p, IDC_LOGO_LIST), 0));
      driver.Click(GetDlgItem(p, IDC_LOGO_EDIT));
    });
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1].server, std::string(kStationeryFolder) + "HEAD.LGO");
    // Kept outside the block, as the path is needed after the folder is destroyed.
    edited = handed[1].local;
  }
  // The listing is gone; the editor's copy is not.
  std::ifstream in(edited, std::ios::binary);
  // Had the copy been deleted with the folder, the stream would not open and the text would be
  // empty.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "head page");
}

}  // namespace

#endif  // TPX_PROGRAM
