// The voice document against the test messaging server through the real provider program: a
// voice message in the server's file tree is fetched after the login wait and saved back as the
// same bytes; a temporary upload lands under the user's name and goes again.
#include <gtest/gtest.h>

#ifdef TPX_PROGRAM

#include "e2e/child_process.h"
#include "e2e/provider_env.h"
#include "testing_server/distribution_service.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/address.h"
#include "tpxclient/tpx_api.h"
#include "wave_fixture.h"
#include "win32/synch.h"

namespace wave_tests {
namespace {

class VoiceServer : public WaveTest {
 protected:
  void SetUp() override {
    WaveTest::SetUp();
    ResetWaveSessionServices();  // the client library's own login state and file store commands
    distribution_.Serve(server_);
    const std::uint16_t port = server_.Start();
    provider_ = e2e::StartProvider(TPX_PROGRAM, port, (root() / "logs").string());
    ASSERT_TRUE(provider_);
  }
  void TearDown() override {
    if (app_) app_->CloseAllDocuments(FALSE);
    if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
    tpx::clear_user_address();
    EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider_, HasFailure()), 0);
    server_.Stop();
    WaveTest::TearDown();
  }
  void LogIn() {
    ASSERT_TRUE(tpx::startup("voice", nullptr)) << tpx::last_error();
    ASSERT_TRUE(tpx::attach("TESTSRV")) << tpx::last_error();
    tpx::set_user_address("TESTSRV", "ALICE");
  }

  testing_server::MessagingServer server_;
  testing_server::DistributionService distribution_;
  std::unique_ptr<e2e::Child> provider_;
};

TEST_F(VoiceServer, FetchesAndUploadsThroughTheServer) {
  const auto wave = MakeWave("x.wav", "-r 8000 -b 8 -e unsigned -c 1", "2 sine 500");
  const std::string bytes = ReadBytes(wave);
  distribution_.AddFile("/userdata", "x.wav", bytes);
  distribution_.AddFile("/userdata/playing", "other.wav", "RIFF");  // the folder of temporary uploads
  NewDocument();
  EXPECT_FALSE(doc_->OnOpenDocument(u"/userdata/x.wav"));  // not logged in: at once
  EXPECT_TRUE(distribution_.Commands().empty());

  LogIn();
  ::SetEvent(view_->m_hLoginDone.get());
  ASSERT_TRUE(doc_->OnOpenDocument(u"/userdata/x.wav"));
  EXPECT_EQ(view_->GetTrackLength(), 2000);
  ASSERT_TRUE(doc_->OnSaveDocument(u"/userdata/y.wav"));
  EXPECT_EQ(distribution_.File("/userdata/y.wav"), bytes);

  ASSERT_TRUE(doc_->CreateTempDistribFilename());
  const std::string name = win32::Utf16ToUtf8(doc_->m_strDistribFile.GetString());
  EXPECT_EQ(name.rfind("/userdata/playing/ALICE_", 0), 0u) << name;
  EXPECT_TRUE(distribution_.File(name).has_value());
  doc_->DeleteTemporaryDocuments();
  EXPECT_FALSE(distribution_.File(name).has_value());
  EXPECT_EQ(distribution_.File("/userdata/x.wav"), bytes);
}

}  // namespace
}  // namespace wave_tests

#endif  // TPX_PROGRAM
