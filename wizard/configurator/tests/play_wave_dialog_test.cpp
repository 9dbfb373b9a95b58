// The prompt playback dialog against the test server through the real provider program: with the
// file "sub/x.wav" the hosted wave player logs in with the profile and plays
// "/userdata/Voice/Loop/sub/x.wav" from the server's loop folder; an empty name leaves nothing
// to play; the loop pages' player strips the loop folder and plays nothing outside it.
#ifdef TPX_PROGRAM

#include "configurator/play_wave_dialog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "afxctl.h"
#include "client_framework/login_state.h"
#include "e2e/provider_session.h"
#include "testing/run_command.h"
#include "testing_server/distribution_service.h"
#include "tpxclient/tpx_login.h"
#include "ui_driver/driver.h"
#include "wave/login_thread.h"
#include "wave/wave_settings.h"
#include "wave/wave_view.h"

namespace {

class PlayWaveDialogTest : public e2e::ProviderSessionTest {
 protected:
  void SetUp() override {
    ProviderSessionTest::SetUp();
    distribution_.Serve(*server_);
    server_->AddUser({"alice", testing_server::PasswordKey("secret"), "", ""});
    StartLibrary("AcdConfigurator");
    tpx::LoginProfile profile("Work", "alice", "TESTSRV", 0, "");
    profile.SetPassword("secret");
    tpx::LoginRecord stored{};
    std::snprintf(stored.profile, sizeof stored.profile, "Work");
    ASSERT_TRUE(tpx::put_profile(&stored, "TESTSRV", "alice", profile.key(), profile.text().c_str(), true));
    // Playback on the local telephone: no settings dialog asks for a number after the login.
    WaveSettings() = WavePlayerSettings{};
    WaveSettings().playVoiceDeviceIndex = 1;
    WaveSettings().localPhone = u"200";
    ASSERT_TRUE(SaveWaveSettings());
    CWaveView::ResetPhoneplayState();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(COleObjectFactory::RegisterAll());
    AfxEnableControlContainer();
    driver_ = std::make_unique<ui::Driver>();
    app_ = std::make_unique<CWinApp>(u"Configurator");
  }
  void TearDown() override {
    driver_->Pump();
    WaveLoginThread().EndWorker();
    client::ClientLogout();
    app_.reset();
    driver_.reset();
    COleObjectFactory::RevokeAll();
    CoUninitialize();
    ProviderSessionTest::TearDown();
  }
  std::string Wave(const std::string& seconds) {
    const auto path = root() / "x.wav";
    const auto [rc, out] = testing_support::RunCommand("sox -n -r 8000 -b 8 -e unsigned -c 1 '" + path.string() +
                                                       "' synth " + seconds + " sine 500 2>&1");
    EXPECT_EQ(rc, 0) << out << " (Debian package sox)";
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t Gets(const std::string& path) const {
    std::size_t n = 0;
    for (const std::string& c : distribution_.Commands()) n += c.rfind("get ", 0) == 0 && c.find(path) != std::string::npos;
    return n;
  }

  testing_server::DistributionService distribution_;
  std::unique_ptr<ui::Driver> driver_;
  std::unique_ptr<CWinApp> app_;
};

TEST_F(PlayWaveDialogTest, LogsInAndPlaysTheLoopFile) {
  distribution_.AddFile("/userdata/Voice/Loop/sub", "x.wav", Wave("2"));
  PlayWaveDialog dialog(nullptr);
  dialog.m_strProfile = u"Work";
  dialog.m_strFile = u"sub/x.wav";
  bool seen = false;
  driver_->ExpectDialog(IDD_PLAY_WAVE, [&](HWND d) {
    seen = true;
    driver_->Pump();
    EXPECT_EQ(client::GetLoginUser(), "alice");
    EXPECT_EQ(dialog.m_wave.GetStrWaveFilename(), CString(u"/userdata/Voice/Loop/sub/x.wav"));
    EXPECT_EQ(Gets("/userdata/Voice/Loop/sub/x.wav"), 1u);
    ASSERT_EQ(CWaveView::WaveViews().size(), 1u);
    CWaveView* view = CWaveView::WaveViews().front();
    EXPECT_EQ(view->GetTrackLength(), 2000);
    EXPECT_EQ(view->m_nState, CWaveView::kPlaying);
    const char* dir = std::getenv("VELDRA_TEST_PNG_DIR");
    EXPECT_TRUE(driver_->SavePng(d, ((dir ? std::filesystem::path(dir) : root()) / "play_wave_dialog.png").string()));
    driver_->Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(CWaveView::WaveViews().empty());  // closing destroys the control
}

TEST_F(PlayWaveDialogTest, EmptyNameAndPathsOutsideTheFolderPlayNothing) {
  {
    PlayWaveDialog dialog(nullptr);
    dialog.m_strProfile = u"Work";
    driver_->ExpectDialog(IDD_PLAY_WAVE, [&](HWND d) {
      driver_->Pump();
      EXPECT_EQ(dialog.m_wave.GetStrWaveFilename(), CString(u"/userdata/Voice/Loop/"));
      ASSERT_EQ(CWaveView::WaveViews().size(), 1u);
      EXPECT_NE(CWaveView::WaveViews().front()->m_nState, CWaveView::kPlaying);
      driver_->Click(GetDlgItem(d, IDOK));
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
  }
  // The loop pages' player: nothing opens for a path outside the loop folder (an unexpected
  // dialog would fail the test).
  configurator::MakePlayWaveDialogPlayback()->Play(nullptr, u"Work", "/userdata/other/x.wav");
  EXPECT_TRUE(CWaveView::WaveViews().empty());
}

}  // namespace

#endif  // TPX_PROGRAM
