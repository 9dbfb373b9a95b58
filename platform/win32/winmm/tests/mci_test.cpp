#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/root_fixture.h"
#include "testing/run_command.h"
#include "sox_judge.h"
#include "win32/mci.h"
#include "win32/message.h"
#include "win32/synch.h"
#include "win32/tickclock.h"
#include "win32/window.h"

namespace {

using sound_tests::SoxRaw;
using sound_tests::SoxSeconds;
using testing_support::RunCommand;

class Mci : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"MciNotices";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, u"MciNotices", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    std::filesystem::create_directories(root() / "drive_c");
  }
  void TearDown() override {
    DestroyWindow(window_);
    RootTest::TearDown();
  }

  // Sends a command string; the error number, the answer in `answer`.
  MCIERROR Send(const std::u16string& command, std::u16string* answer = nullptr) {
    WCHAR text[128] = {};
    const MCIERROR rc = mciSendStringW(command.c_str(), text, 128, window_);
    if (answer) *answer = text;
    return rc;
  }
  std::u16string Ask(const std::u16string& command) {
    std::u16string answer;
    EXPECT_EQ(Send(command, &answer), 0u) << std::string(command.begin(), command.end());
    return answer;
  }
  // The MM_MCINOTIFY notices that reached the window, as (what, device).
  std::vector<std::pair<WPARAM, LPARAM>> Notices() {
    std::vector<std::pair<WPARAM, LPARAM>> out;
    MSG m;
    while (PeekMessageW(&m, window_, MM_MCINOTIFY, MM_MCINOTIFY, PM_REMOVE)) out.emplace_back(m.wParam, m.lParam);
    return out;
  }
  // The notices once at least `count` have come: a recording that ends by itself tells it from
  // the device's callback thread, which may run a little after the clock moved.
  std::vector<std::pair<WPARAM, LPARAM>> NoticesWhenThere(std::size_t count) {
    std::vector<std::pair<WPARAM, LPARAM>> out = Notices();
    // Each wait ends when a message is posted to this thread (the cap only bounds a lost notice).
    while (out.size() < count && MsgWaitForMultipleObjects(0, nullptr, FALSE, 60000, QS_POSTMESSAGE) == WAIT_OBJECT_0)
      for (const auto& n : Notices()) out.push_back(n);
    return out;
  }

  win32::ManualTickClock clock_;
  HWND window_ = nullptr;
};

// A new recording as a voice view makes it: 8-bit mono 8 kHz, the telephony tag refused with
// 282 when no codec serves it; record, then record again inserted at 500 ms, save: soxi reads
// the summed length.
TEST_F(Mci, RecordInsertAndSave) {
  const auto source = root() / "mic.wav";
  ASSERT_EQ(RunCommand("sox -n -r 8000 -b 8 -e unsigned -c 1 '" + source.string() + "' synth 5 sine 500").first, 0)
      << "sox (Debian package sox) is needed";
  win32::SetWaveSourceFile(source);
  // The answer is the device id: numbered across the process, so not the same in every run.
  const std::u16string id = Ask(u"open new type waveaudio alias rec buffer 5 wait");
  ASSERT_FALSE(id.empty());
  const LPARAM device = std::stoi(std::string(id.begin(), id.end()));
  EXPECT_GT(device, 0);
  EXPECT_EQ(Ask(u"capability rec can record"), u"true");
  EXPECT_EQ(Ask(u"capability rec can play"), u"true");
  Ask(u"set rec time format milliseconds");
  Ask(u"set rec channels 1 samplespersec 8000 bytespersec 8000 alignment 1 bitspersample 8");
  EXPECT_EQ(Send(u"set rec format tag 7"), MCIERR_OUTOFRANGE);
  EXPECT_EQ(Ask(u"status rec length"), u"0");

  Ask(u"record rec insert");
  EXPECT_EQ(Ask(u"status rec mode"), u"recording");
  clock_.Advance(1000);
  Ask(u"stop rec");
  EXPECT_EQ(Ask(u"status rec length"), u"1000");
  EXPECT_EQ(Send(u"set rec channels 2"), MCIERR_NONAPPLICABLE_FUNCTION);  // data holds its format
  Ask(u"record rec insert from 500 to 1250 notify");
  clock_.Advance(1000);  // the recording ends by itself at 750 ms of recording
  EXPECT_EQ(NoticesWhenThere(1), (std::vector<std::pair<WPARAM, LPARAM>>{{MCI_NOTIFY_SUCCESSFUL, device}}));
  EXPECT_EQ(Ask(u"status rec mode"), u"stopped");
  EXPECT_EQ(Ask(u"status rec length"), u"1750");
  Ask(u"save rec C:\\voice.wav");
  EXPECT_DOUBLE_EQ(SoxSeconds(root() / "drive_c" / "voice.wav"), 1.75);
  Ask(u"delete rec from 0 to 750");
  EXPECT_EQ(Ask(u"status rec length"), u"1000");
  Ask(u"close rec");
  EXPECT_EQ(Send(u"status rec length"), MCIERR_INVALID_DEVICE_NAME);
}

// Playing a file: notices on completion, superseded and aborted plays, pause and resume on the
// clock, seeks; the same device through command structures.
TEST_F(Mci, PlayNoticesPauseSeek) {
  const auto file = root() / "drive_c" / "msg.wav";
  ASSERT_EQ(RunCommand("sox -n -r 8000 -b 16 -c 1 '" + file.string() + "' synth 2 sine 300").first, 0);
  std::u16string id;
  ASSERT_EQ(Send(u"open C:\\msg.wav type waveaudio alias msg", &id), 0u);
  EXPECT_EQ(Ask(u"status msg length"), u"2000");
  Ask(u"play msg from 0 to 1500 notify");
  clock_.Advance(1500);
  const LPARAM device = std::stoi(std::string(id.begin(), id.end()));
  EXPECT_EQ(NoticesWhenThere(1), (std::vector<std::pair<WPARAM, LPARAM>>{{MCI_NOTIFY_SUCCESSFUL, device}}));
  EXPECT_EQ(Ask(u"status msg position"), u"1500");
  EXPECT_EQ(Ask(u"status msg mode"), u"stopped");

  Ask(u"play msg from 0 notify");
  Ask(u"play msg from 0 notify");
  Ask(u"stop msg");
  EXPECT_EQ(NoticesWhenThere(2), (std::vector<std::pair<WPARAM, LPARAM>>{{MCI_NOTIFY_SUPERSEDED, device},
                                                                {MCI_NOTIFY_ABORTED, device}}));
  Ask(u"play msg from 0");
  clock_.Advance(500);
  Ask(u"pause msg");
  EXPECT_EQ(Ask(u"status msg mode"), u"paused");
  clock_.Advance(500);
  EXPECT_EQ(Ask(u"status msg position"), u"500");
  Ask(u"resume msg");
  clock_.Advance(250);
  EXPECT_EQ(Ask(u"status msg position"), u"750");
  Ask(u"seek msg to 250");
  EXPECT_EQ(Ask(u"status msg position"), u"250");
  Ask(u"seek msg to end");
  EXPECT_EQ(Ask(u"status msg position"), u"2000");

  MCI_STATUS_PARMS status{0, 0, MCI_STATUS_LENGTH, 0};
  MCI_WAVE_SET_PARMS set{};
  set.dwTimeFormat = MCI_FORMAT_SAMPLES;
  ASSERT_EQ(mciSendCommandW(static_cast<MCIDEVICEID>(device), MCI_SET, MCI_SET_TIME_FORMAT,
                            reinterpret_cast<DWORD_PTR>(&set)),
            0u);
  ASSERT_EQ(mciSendCommandW(static_cast<MCIDEVICEID>(device), MCI_STATUS, MCI_STATUS_ITEM,
                            reinterpret_cast<DWORD_PTR>(&status)),
            0u);
  EXPECT_EQ(status.dwReturn, 16000u);
  EXPECT_EQ(Ask(u"status msg time format"), u"samples");
  MCI_GENERIC_PARMS close{reinterpret_cast<DWORD_PTR>(window_)};
  EXPECT_EQ(mciSendCommandW(static_cast<MCIDEVICEID>(device), MCI_CLOSE, MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&close)),
            0u);
  EXPECT_EQ(NoticesWhenThere(1), (std::vector<std::pair<WPARAM, LPARAM>>{{MCI_NOTIFY_SUCCESSFUL, device}}));
}

// Errors of command strings and structures, with their texts.
TEST_F(Mci, ErrorsAndTheirTexts) {
  const auto file = root() / "drive_c" / "msg.wav";
  ASSERT_EQ(RunCommand("sox -n -r 8000 -b 16 -c 1 '" + file.string() + "' synth 1 sine 300").first, 0);
  std::ofstream(root() / "drive_c" / "junk.wav") << "not a wave file";
  struct Case {
    std::u16string command;
    MCIERROR error;
  } cases[] = {
      {u"open C:\\msg.wav type cdaudio alias a", MCIERR_INVALID_DEVICE_NAME},
      {u"open C:\\msg.wav alias a", MCIERR_DEVICE_TYPE_REQUIRED},
      {u"open C:\\missing.wav type waveaudio alias a", MCIERR_FILE_NOT_FOUND},
      {u"open C:\\junk.wav type waveaudio alias a", MCIERR_INVALID_FILE},
      {u"open C:\\msg.wav type waveaudio alias msg", 0},
      {u"open new type waveaudio alias msg", MCIERR_DUPLICATE_ALIAS},
      {u"open \"C:\\msg.wav type waveaudio", 294},
      {u"play nosuch", MCIERR_INVALID_DEVICE_NAME},
      {u"play msg from 5000", MCIERR_OUTOFRANGE},
      {u"play msg from x", MCIERR_NO_INTEGER},
      {u"play msg sideways", MCIERR_UNRECOGNIZED_KEYWORD},
      {u"status msg volume", MCIERR_UNRECOGNIZED_KEYWORD},
      {u"set msg time format frames", MCIERR_BAD_TIME_FORMAT},
      {u"seek msg to 99999", MCIERR_OUTOFRANGE},
      {u"save msg", MCIERR_FILENAME_REQUIRED},
      {u"rewind msg", MCIERR_UNRECOGNIZED_COMMAND},
      {u"close msg", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Send(c.command), c.error) << std::string(c.command.begin(), c.command.end());
  EXPECT_EQ(mciSendCommandW(77, MCI_PLAY, 0, 0), MCIERR_INVALID_DEVICE_ID);
  EXPECT_EQ(mciSendCommandW(0, MCI_OPEN, 0, 0), MCIERR_NULL_PARAMETER_BLOCK);
  WCHAR text[256];
  ASSERT_TRUE(mciGetErrorStringW(MCIERR_OUTOFRANGE, text, 256));
  EXPECT_EQ(std::u16string(text), u"The specified parameter is out of range for the specified command.");
  ASSERT_TRUE(mciGetErrorStringW(MCIERR_OUTOFRANGE, text, 10));
  EXPECT_EQ(std::u16string(text), u"The speci");
  EXPECT_FALSE(mciGetErrorStringW(12345, text, 256));
  EXPECT_EQ(text[0], 0);
}

}  // namespace
