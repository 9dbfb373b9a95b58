// The voice view on the telephone, logged in against the test server: transcripts of what the
// view sends for each scenario of script reports (the sends recorded where the view hands them to
// the transaction layer), with the view's state after it; reports from unexpected senders; the
// idle hang-up on the virtual clock; the recording that comes back from the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "testing/wait.h"
#include "tpxclient/tpx_login.h"
#include "wave/login_thread.h"
#include "wave/wave_ids.h"
#include "wave_fixture.h"

namespace wave_tests {
namespace {

constexpr char kPort[] = "ZVK:TESTSRV/VP3";
constexpr char kCti[] = "ZVK:CTI/200";

class VoicePhone : public WaveTest {
 protected:
  void SetUp() override {
    WaveTest::SetUp();
    saved_ = CWaveView::WaveTransactionSender();
    CWaveView::WaveTransactionSender() = [this](const char* to, const char* text) {
      sent_.push_back(std::string(to) + " | " + text);
      return 1;
    };
    NewDocument();
    MakeWave("two.wav", "-r 8000 -b 8 -e unsigned -c 1", "2 sine 440");
    ASSERT_TRUE(doc_->OnOpenDocument(u"C:\\two.wav"));
    distribution_.AddFile("/userdata/playing", "other.wav", "RIFF");
    CWaveView::SetPhoneplayNumber(u"200");
    CWaveView::StartupServerConnection(view_, u"Work", TRUE);
    driver_->Pump();
    ASSERT_EQ(client::LoginState(), 1);
    ASSERT_EQ(WaveLoginOwner(), view_->m_hWnd);
    reply_ = tpx::address();
    sent_.clear();
  }
  void TearDown() override {
    CWaveView::WaveTransactionSender() = saved_;
    WaveTest::TearDown();
  }
  void From(const std::string& sender, const std::string& text, std::uint32_t code = 1) {
    view_->DispatchInput(sender, text, code);
    driver_->Pump();
  }
  std::string Upload() const { return win32::Utf16ToUtf8(doc_->m_strDistribFile.GetString()); }
  std::string Open(const std::string& what) const {
    return std::string(kPort) + " | OPEN " + what + " REPLY=" + reply_ + " USER=\"alice\"";
  }
  static std::string ToPort(const std::string& text) { return std::string(kPort) + " | " + text; }
  // Play on the telephone up to the script's OPEN.
  void PlayUntilOpen() {
    Command(ID_WAVE_PLAY_TEL);
    From(kPort, std::string("PLAYWAVE PROT=PLAYWAVE ADDR=") + kPort);
    From(kPort, "PLAYWAVE OPEN");
  }

  CWaveView::TransactionSender saved_;
  std::vector<std::string> sent_;
  std::string reply_;
};

// Each scenario as the exact texts sent and the view's state after them.
TEST_F(VoicePhone, TranscriptsOfTheScriptScenarios) {
  struct Scenario {
    const char* what;
    std::function<void()> run;
    std::function<std::vector<std::string>()> texts;
    int startup;
    int state;
  };
  const std::string start = "ZVK:TELELIB | SCRIPTSTART PROT=PLAYWAVE PHONE=200";
  const Scenario scenarios[] = {
      {"play on the phone",
       [&] { Command(ID_WAVE_PLAY_TEL); },
       [&] { return std::vector<std::string>{start}; }, 0, CWaveView::kStopped},
      {"announced and opened: OPEN FILE, then PLAY",
       [&] {
         PlayUntilOpen();
         From(kPort, "PLAYWAVE PLAY LENMS=2000");
       },
       [&] { return std::vector<std::string>{start, Open("FILE=\"" + Upload() + "\""), ToPort("PLAY")}; }, 2,
       CWaveView::kPlaying},
      {"a stored message the script cannot open: a second OPEN with the upload",
       [&] {
         view_->SetMessageId(42);
         Command(ID_WAVE_PLAY_TEL);
         From(kPort, std::string("PLAYWAVE PROT=PLAYWAVE ADDR=") + kPort);
         From(kPort, "PLAYWAVE ERROR=\"BAD MID\"");
       },
       [&] { return std::vector<std::string>{start, Open("MID=42"), Open("FILE=\"" + Upload() + "\"")}; }, 1,
       CWaveView::kStopped},
      {"the telephone goes idle while the file is open: EXIT",
       [&] {
         PlayUntilOpen();
         From(kCti, "MONITORSTATUS DEVICE=200 STATE=IDLE");
       },
       [&] { return std::vector<std::string>{start, Open("FILE=\"" + Upload() + "\""), ToPort("PLAY"), ToPort("EXIT")}; },
       2, CWaveView::kStopped},
      {"pause and stop on the phone",
       [&] {
         PlayUntilOpen();
         From(kPort, "PLAYWAVE PLAY");
         Command(ID_WAVE_PAUSE);
         Command(ID_WAVE_STOP);
       },
       [&] {
         return std::vector<std::string>{start, Open("FILE=\"" + Upload() + "\""), ToPort("PLAY"), ToPort("PAUSE"),
                                         ToPort("PAUSE"), ToPort("SEEK POSMS=0")};
       },
       2, CWaveView::kPlaying},  // until the script reports the pause
      {"a report from an unexpected sender changes nothing",
       [&] {
         From("ZVK:TESTSRV/EVIL", "PLAYWAVE PROT=PLAYWAVE ADDR=ZVK:TESTSRV/EVIL");
         PlayUntilOpen();
         From("ZVK:TESTSRV/EVIL", "PLAYWAVE EXIT");
         From("ZVK:CTI/999", "MONITORSTATUS DEVICE=999 STATE=IDLE");
       },
       [&] { return std::vector<std::string>{start, Open("FILE=\"" + Upload() + "\""), ToPort("PLAY")}; }, 2,
       CWaveView::kStopped},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    sent_.clear();
    s.run();
    EXPECT_EQ(sent_, s.texts());
    EXPECT_EQ(view_->m_startup, s.startup);
    EXPECT_EQ(view_->m_nState, s.state);
    // Back to no script for the next scenario.
    if (view_->PhoneInUse()) From(kPort, "PLAYWAVE EXIT");
    view_->m_bScriptStartPending = FALSE;
    view_->m_bAutoHangup = FALSE;
    view_->m_bPhoneIsIdle = TRUE;
    view_->SetMessageId(0);
    view_->m_nState = CWaveView::kStopped;
  }
}

// A voice port's first report counts only while a script start is outstanding; an OUTFILE outside
// the user's file store is refused.
TEST_F(VoicePhone, UnexpectedReportsAreIgnored) {
  From(kPort, std::string("PLAYWAVE PROT=PLAYWAVE ADDR=") + kPort);
  EXPECT_FALSE(view_->PhoneInUse());
  EXPECT_TRUE(sent_.empty());
  PlayUntilOpen();
  ASSERT_TRUE(view_->PhoneInUse());
  From(kPort, "PLAYWAVE OUTFILE=/etc/passwd");
  EXPECT_TRUE(view_->m_strOutFile.IsEmpty());
  From("ZVK:TESTSRV/OTHER", "PLAYWAVE OUTFILE=/userdata/x.wav");
  EXPECT_TRUE(view_->m_strOutFile.IsEmpty());
}

// After the script has gone, five idle minutes on the clock hang the telephone up.
TEST_F(VoicePhone, FiveIdleMinutesHangUp) {
  PlayUntilOpen();
  From(kPort, "PLAYWAVE EXIT");
  ASSERT_FALSE(view_->PhoneInUse());
  sent_.clear();
  for (int minute = 1; minute <= 4; ++minute) {
    driver_->Advance(60000);
    driver_->Pump();
  }
  EXPECT_TRUE(sent_.empty());
  driver_->Advance(60000);
  driver_->Pump();
  EXPECT_EQ(sent_, std::vector<std::string>{"ZVK:CTI/200 | DISCONNECT DEVICE=200"});
  const auto trace = TakeWaveTraceLines();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "WavePlayer: AutoHangup!"), trace.end());
}

// Record on the telephone: RECORD once the file is open; the script's recording (OUTFILE) is
// fetched from the server when the script ends, and replaces the document.
TEST_F(VoicePhone, RecordingComesBackFromTheServer) {
  Command(ID_WAVE_RECORD_TEL);
  From(kPort, std::string("PLAYWAVE PROT=PLAYWAVE ADDR=") + kPort);
  From(kPort, "PLAYWAVE OPEN");
  EXPECT_EQ(sent_.back(), ToPort("RECORD"));
  From(kPort, "PLAYWAVE RECORD");
  EXPECT_EQ(view_->m_nState, CWaveView::kRecording);
  const auto rec = MakeWave("rec.wav", "-r 8000 -b 8 -e unsigned -c 1", "3 sine 300");
  distribution_.AddFile("/userdata/rec", "r.wav", ReadBytes(rec));
  From(kPort, "PLAYWAVE OUTFILE=\"/userdata/rec/r.wav\" ENDPLAY");
  EXPECT_EQ(view_->m_strOutFile, CString(u"/userdata/rec/r.wav"));
  From(kPort, "PLAYWAVE EXIT");
  EXPECT_TRUE(view_->m_strOutFile.IsEmpty());
  EXPECT_EQ(view_->GetTrackLength(), 3000);
}

// With a script on the line the telephone buttons follow the script: hang-up is offered, the
// telephone's recording and local recording are not while it plays; a ringing telephone can be
// picked up.
TEST_F(VoicePhone, TelephoneButtonsFollowTheScript) {
  auto enabled = [&](UINT id) {
    frame_->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
    for (CToolBar& bar : view_->m_toolBars)
      if (bar.CommandToIndex(id) >= 0) return bar.GetToolBarCtrl().IsButtonEnabled(static_cast<int>(id)) != FALSE;
    return false;
  };
  EXPECT_FALSE(enabled(ID_WAVE_HANGUP));
  EXPECT_FALSE(enabled(ID_WAVE_PICKUP));
  EXPECT_TRUE(enabled(ID_WAVE_RECORD_TEL));
  From(kCti, "MONITORSTATUS DEVICE=200 STATE=ALERTING");
  EXPECT_TRUE(enabled(ID_WAVE_PICKUP));
  Command(ID_WAVE_PICKUP);
  EXPECT_EQ(sent_.back(), "ZVK:CTI/200 | ANSWERCALL DEVICE=200");
  From(kCti, "MONITORSTATUS DEVICE=200 STATE=IDLE");
  PlayUntilOpen();
  From(kPort, "PLAYWAVE PLAY LENMS=2000");
  From(kPort, "PLAYWAVE PUTPOS POSMS=700");
  EXPECT_TRUE(enabled(ID_WAVE_HANGUP));
  // The picture of the view playing on the telephone (the folder of VELDRA_TEST_PNG_DIR when set).
  const char* dir = std::getenv("VELDRA_TEST_PNG_DIR");
  const std::string png = (dir ? std::filesystem::path(dir) : root()) / "wave_phone_playing.png";
  driver_->Pump();
  EXPECT_TRUE(driver_->SavePng(frame_->m_hWnd, png));
  EXPECT_FALSE(enabled(ID_WAVE_RECORD_TEL));
  EXPECT_FALSE(enabled(ID_WAVE_RECORD));
  Command(ID_WAVE_HANGUP);
  EXPECT_EQ(sent_.back(), ToPort("EXIT"));
}

}  // namespace
}  // namespace wave_tests

namespace wave_tests {
namespace {

class VoiceLogin : public WaveTest {
 protected:
  void TearDown() override {
    WaveLoginThread().EndWorker();
    WaveTest::TearDown();
  }
};

std::size_t Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// The first asynchronous login starts the worker, which starts the client library for the view's
// window and logs in; the view hears of it (60001) and watches its telephone. A later request
// finds the user logged in: the messages are taken over and 60001 comes without a new login.
TEST_F(VoiceLogin, WorkerLogsInOnceAndLaterRequestsTakeOver) {
  NewDocument();
  CWaveView::SetPhoneplayNumber(u"200");
  EXPECT_FALSE(WaveLoginThread().WorkerStarted());
  CWaveView::StartupServerConnection(view_, u"Work", FALSE);
  EXPECT_TRUE(WaveLoginThread().WorkerStarted());
  std::vector<std::string> trace;
  ASSERT_TRUE(testing_support::PollUntil([&] {
    driver_->Pump();
    for (std::string& l : TakeWaveTraceLines()) trace.push_back(std::move(l));
    return std::find_if(trace.begin(), trace.end(), [](const std::string& l) {
             return l.rfind("WavePlayer: APL_TransactionSendSimpleA (ZVK:CTI/200) MONITOR DEVICE=200", 0) == 0;
           }) != trace.end();
  }));
  EXPECT_EQ(client::LoginState(), 1);
  EXPECT_EQ(WaveLoginOwner(), view_->m_hWnd);
  EXPECT_EQ(Count(trace, "WavePlayer: LoginThread::Work - Login successfully"), 1u);

  trace.clear();
  CWaveView::StartupServerConnection(view_, u"Work", FALSE);  // runs on this thread now
  driver_->Pump();
  for (std::string& l : TakeWaveTraceLines()) trace.push_back(std::move(l));
  EXPECT_EQ(Count(trace, "WavePlayer: LoginThread::Work - Login successfully"), 0u);
  EXPECT_NE(std::find_if(trace.begin(), trace.end(), [](const std::string& l) {
              return l.rfind("WavePlayer: LoginThread::Work - changing the post target succeeded", 0) == 0;
            }), trace.end());
  EXPECT_EQ(WaveLoginOwner(), view_->m_hWnd);
}

}  // namespace
}  // namespace wave_tests
