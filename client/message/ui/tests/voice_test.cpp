// The main client's voice branch: the play number and recording format from the settings (a
// recording judged by sox), the play device's phone state shared by two views, the question
// before a changed voice message closes.
#include "message_ui/voice.h"

#include <gtest/gtest.h>

#include "client_options/options.h"
#include "telephony/telephony_host.h"
#include "wave/wave_ids.h"
#include "wave_fixture.h"

namespace {

TEST(VoiceSettings, PlayNumberAndRecordingFormat) {
  COptions options;
  options.m_LocalPhone = u"201";
  struct Case {
    DWORD playPc2, mailFormat;
    const char* number;
    WORD tag;
  } cases[] = {{1, 1, "201", 6}, {0, 1, "1088", 6}, {1, 0, "201", 7}, {0, 0, "1088", 7}};
  for (const Case& c : cases) {
    options.m_VoicePlayPc2 = c.playPc2;
    options.m_VoiceMailFormat = c.mailFormat;
    EXPECT_EQ(message_ui::PlayNumber(options, "1088"), c.number);
    const WAVEFORMATEX f = message_ui::RecordingFormat(options);
    EXPECT_EQ(f.wFormatTag, c.tag);
    EXPECT_EQ(f.nChannels, 1);
    EXPECT_EQ(f.nSamplesPerSec, 8000u);
    EXPECT_EQ(f.nAvgBytesPerSec, 8000u);
    EXPECT_EQ(f.nBlockAlign, 1);
    EXPECT_EQ(f.wBitsPerSample, 8);
  }
  EXPECT_EQ(message_ui::PhonePlayAddress("201"), "ZVK:VOICE/201");
}

TEST(VoicePhoneState, TwoViewsOfOneDeviceShareTheMonitorsObject) {
  telephony::TelephonyHost host;
  telephony::CTelephone own(host);
  telephony::PhoneMonitor monitor(host, own);
  message_ui::PlayDeviceWatch first(&monitor, host, "201", true), second(&monitor, host, "201", true),
      other(&monitor, host, "202", true), none(&monitor, host, "", true), offline(&monitor, host, "201", false);
  ASSERT_NE(first.State(), nullptr);
  EXPECT_EQ(second.State(), first.State());
  EXPECT_EQ(first.State()->ref_count, 2);
  EXPECT_NE(other.State(), first.State());
  EXPECT_EQ(none.State(), nullptr);
  EXPECT_EQ(offline.State(), nullptr);
  EXPECT_EQ(monitor.Phones().size(), 2u);
}

using MainClientVoice = wave_tests::WaveTest;

// "VoiceMailFormat" 1: a recording is A-law, 8 kHz, 8 bits, mono as soxi reads it.
TEST_F(MainClientVoice, TheSettingsRecordALaw) {
  COptions options;
  options.m_VoiceMailFormat = 1;
  WaveSettings().voiceMailFormat = 0;
  message_ui::ApplyVoiceSettings(options, "1088");
  const auto mic = MakeWave("mic.wav", "-r 8000 -b 16 -e signed -c 1", "1 sine 300 vol 0.5");
  win32::SetWaveSourceFile(mic);
  NewDocument();
  Command(ID_WAVE_RECORD);
  Run(1000);
  Command(ID_WAVE_STOP);
  ASSERT_TRUE(doc_->DoSave(u"C:\\rec.wav"));
  const std::string saved = wave_tests::Native(std::string("C:\\rec.wav"));
  EXPECT_EQ(wave_tests::Tool("soxi -e '" + saved + "'"), "A-law\n");
  EXPECT_EQ(wave_tests::Tool("soxi -r '" + saved + "'"), "8000\n");
  EXPECT_EQ(wave_tests::Tool("soxi -c '" + saved + "'"), "1\n");
  EXPECT_EQ(wave_tests::Tool("soxi -b '" + saved + "'"), "8\n");
}

// An unchanged voice message closes without a question; a changed one asks, and Cancel keeps it.
TEST_F(MainClientVoice, OnlyAChangedMessageAsksBeforeClosing) {
  message_ui::CMessageWaveDoc doc;
  doc.m_bAutoDelete = FALSE;
  ASSERT_TRUE(doc.OnNewDocument());
  EXPECT_TRUE(doc.SaveModified());
  EXPECT_TRUE(driver_->MessageBoxes().empty());
  doc.SetModifiedFlag(TRUE);
  driver_->ExpectMessageBox(IDCANCEL, u"Do you want to save your changes?");
  EXPECT_FALSE(doc.SaveModified());
  driver_->ExpectMessageBox(IDNO);
  EXPECT_TRUE(doc.SaveModified());
  EXPECT_EQ(driver_->MessageBoxes().size(), 2u);
  doc.OnCloseDocument();
}

}  // namespace
