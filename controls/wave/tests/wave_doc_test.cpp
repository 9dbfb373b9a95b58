// The voice document: its empty working copy and recordings judged by sox, saving back to local
// files, the server's file store (fetch, upload, temporary uploads and their removal), playback
// into the sound device's file sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "wave/wave_ids.h"
#include "wave_fixture.h"
#include "win32/osversion.h"
#include "win32/process.h"
#include "win32/synch.h"

namespace wave_tests {
namespace {

using VoiceDocument = WaveTest;

// A new document has a device and no working copy; an upload of it as a temporary file is
// refused with the information box, and its working copy, made on the way, is the empty WAVE
// file that soxi reads as 8 kHz mono 8-bit with no samples.
TEST_F(VoiceDocument, EmptyDocumentHasEmptyWorkingCopyAndIsNotSent) {
  NewDocument();
  EXPECT_NE(doc_->m_nDeviceId, 0u);
  EXPECT_TRUE(doc_->m_strWorkFile.IsEmpty());
  EXPECT_FALSE(doc_->IsModified());

  driver_->ExpectMessageBox(IDOK, u"An empty file will not be send.");
  EXPECT_FALSE(doc_->DoSaveAsTemp(u"C:\\upload.wav"));
  ASSERT_EQ(driver_->MessageBoxes().size(), 1u);
  EXPECT_EQ(driver_->MessageBoxes()[0].caption, u"Zovaderoriviza");

  const std::string work = Native(doc_->m_strWorkFile);
  EXPECT_EQ(ReadBytes(work).size(), 44u);
  EXPECT_EQ(Tool("soxi -r '" + work + "'"), "8000\n");
  EXPECT_EQ(Tool("soxi -c '" + work + "'"), "1\n");
  EXPECT_EQ(Tool("soxi -b '" + work + "'"), "8\n");
  EXPECT_EQ(Tool("soxi -s '" + work + "'"), "0\n");
  doc_->OnCloseDocument();
  EXPECT_FALSE(std::filesystem::exists(work));  // the document's own copy goes with it
}

// Three seconds recorded from the file source into a new document, saved in each law: soxi
// names the encoding and the length, and sox decodes samples that equal the source within the
// law's quantisation.
TEST_F(VoiceDocument, RecordingSavedInEachLawIsReadBySox) {
  const auto mic = MakeWave("mic.wav", "-r 8000 -b 16 -e signed -c 1", "3 sine 300 vol 0.7");
  const auto source = Samples16(Tool("sox '" + mic.string() + "' -t raw -e signed -b 16 -"));
  ASSERT_EQ(source.size(), 24000u);
  win32::SetWaveSourceFile(mic);
  struct Case {
    DWORD setting;
    const char* encoding;
    const char* file;
  } cases[] = {{1, "A-law", "alaw.wav"}, {0, "u-law", "mulaw.wav"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    WaveSettings().voiceMailFormat = c.setting;
    NewDocument();
    Command(ID_WAVE_RECORD);
    ASSERT_EQ(view_->m_nState, CWaveView::kRecording);
    Run(3000);
    Command(ID_WAVE_STOP);
    EXPECT_TRUE(doc_->IsModified());
    const std::string target = std::string("C:\\") + c.file;
    ASSERT_TRUE(doc_->DoSave(CString(win32::Utf8ToUtf16(target).c_str())));
    EXPECT_FALSE(doc_->IsModified());
    const std::string saved = Native(target);
    EXPECT_EQ(Tool("soxi -e '" + saved + "'"), std::string(c.encoding) + "\n");
    EXPECT_EQ(std::stod(Tool("soxi -D '" + saved + "'")), 3.0);
    const auto decoded = Samples16(Tool("sox '" + saved + "' -t raw -e signed -b 16 -"));
    ASSERT_EQ(decoded.size(), source.size());
    int beyond = 0;
    for (std::size_t i = 0; i < source.size(); ++i)
      if (std::abs(decoded[i] - source[i]) > std::abs(source[i]) / 16 + 32) ++beyond;
    EXPECT_EQ(beyond, 0);
    app_->CloseAllDocuments(FALSE);
  }
}

// Saving back to local files: an unchanged document saved elsewhere is a copy of what it was
// opened from; a changed one writes its buffer and copies it over the file it came from.
TEST_F(VoiceDocument, SavesBackToLocalFiles) {
  const auto a = MakeWave("a.wav", "-r 8000 -b 8 -e unsigned -c 1", "1 sine 400");
  const std::string original = ReadBytes(a);
  NewDocument();
  ASSERT_TRUE(doc_->OnOpenDocument(u"C:\\a.wav"));
  EXPECT_EQ(view_->GetTrackLength(), 1000);
  EXPECT_TRUE(doc_->m_bOpenedLocal);
  const std::string work = ReadBytes(Native(doc_->m_strWorkFile));
  ASSERT_TRUE(doc_->OnSaveDocument(u"C:\\b.wav"));
  EXPECT_EQ(ReadBytes(root() / "drive_c" / "b.wav"), original);
  EXPECT_EQ(ReadBytes(Native(doc_->m_strWorkFile)), work);  // left alone

  win32::SetWaveSourceFile(MakeWave("mic.wav", "-r 8000 -b 8 -e unsigned -c 1", "1 sine 900"));
  Command(ID_WAVE_RECORD);  // inserted at the position, 0
  Run(500);
  Command(ID_WAVE_STOP);
  ASSERT_TRUE(doc_->DoSave(nullptr));
  EXPECT_EQ(std::stod(Tool("soxi -D '" + a.string() + "'")), 1.5);
  EXPECT_EQ(ReadBytes(a), ReadBytes(Native(doc_->m_strWorkFile)));
}

// The server's file store: not logged in, a server name fails at once; logged in, the file is
// fetched into a temporary copy (removed at close) and saved back as the same bytes.
TEST_F(VoiceDocument, ServerFilesFetchedAndUploaded) {
  NewDocument();
  const auto stored = MakeWave("x.wav", "-r 8000 -b 8 -e unsigned -c 1", "2 sine 500");
  distribution_.AddFile("/userdata", "x.wav", ReadBytes(stored));
  EXPECT_FALSE(doc_->OnOpenDocument(u"/userdata/x.wav"));
  EXPECT_EQ(StoreCommands("get"), 0u);
  const auto trace = TakeWaveTraceLines();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "CWaveDoc: OnOpenDocument - user not logged in"), trace.end());

  LogIn();
  ASSERT_TRUE(doc_->OnOpenDocument(u"/userdata/x.wav"));
  EXPECT_EQ(view_->GetTrackLength(), 2000);
  const std::string copy = Native(doc_->m_strServerCopy);
  EXPECT_EQ(std::filesystem::path(copy).filename().string().substr(0, 3), "Tra");
  EXPECT_EQ(doc_->m_strDistribFile, CString(u"/userdata/x.wav"));
  ASSERT_TRUE(doc_->OnSaveDocument(u"/userdata/y.wav"));
  EXPECT_EQ(distribution_.File("/userdata/y.wav"), ReadBytes(stored));
  EXPECT_EQ(StoreCommands("rm"), 0u);  // the user's own server file is never removed
  doc_->OnCloseDocument();
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_EQ(distribution_.File("/userdata/x.wav"), ReadBytes(stored));
}

// Temporary uploads: names carry the user, the process and a counter, so two calls differ and
// two programs never collide; an empty document uploads an empty voice file in the configured
// law; only the document's own upload is removed, and a reload from it keeps it.
TEST_F(VoiceDocument, TemporaryUploadsAreOwnedAndRemoved) {
  const CString first = CWaveDoc::MakeTempDistribName(u"ada");
  const CString second = CWaveDoc::MakeTempDistribName(u"ada");
  EXPECT_NE(first, second);
  CString pid;
  pid.Format(u"_%lu_", static_cast<unsigned long>(GetCurrentProcessId()));
  EXPECT_EQ(first.Left(22), CString(u"/userdata/playing/ada_"));
  EXPECT_GE(first.Find(pid), 0);

  WaveSettings().voiceMailFormat = 0;
  distribution_.AddFile("/userdata/playing", "other.wav", "RIFF");  // the folder of temporary uploads
  NewDocument();
  LogIn();
  ASSERT_TRUE(doc_->CreateTempDistribFilename());
  ASSERT_TRUE(doc_->m_bDistribCreated);
  const std::string name = win32::Utf16ToUtf8(doc_->m_strDistribFile.GetString());
  EXPECT_EQ(name.rfind("/userdata/playing/alice_", 0), 0u) << name;
  const auto uploaded = distribution_.File(name);
  ASSERT_TRUE(uploaded.has_value());
  const auto copy = root() / "uploaded.wav";
  std::ofstream(copy, std::ios::binary) << *uploaded;
  EXPECT_EQ(Tool("soxi -e '" + copy.string() + "'"), "u-law\n");

  // The telephone's recording of the same name reloads without losing the upload.
  EXPECT_TRUE(doc_->OpenChangedDocument(doc_->m_strDistribFile));
  EXPECT_TRUE(doc_->m_bDistribCreated);
  EXPECT_TRUE(distribution_.File(name).has_value());
  EXPECT_EQ(StoreCommands("rm"), 0u);

  doc_->DeleteTemporaryDocuments();
  EXPECT_EQ(StoreCommands("rm"), 1u);
  EXPECT_FALSE(distribution_.File(name).has_value());
  EXPECT_FALSE(doc_->m_bDistribCreated);
}

// Windows 95, 98 and ME play only linear files: there an A-law or mu-law message is opened as
// 16-bit PCM; elsewhere the working copy keeps the file's law.
TEST_F(VoiceDocument, TelephonyLawsBecomeLinearOnOldSystemsOnly) {
  MakeWave("alaw.wav", "-r 8000 -e a-law -c 1", "1 sine 500");
  MakeWave("mulaw.wav", "-r 8000 -e mu-law -c 1", "1 sine 500");
  struct Case {
    DWORD platform, major, minor;
    const char* file;
    const char* encoding;
  } cases[] = {
      {VER_PLATFORM_WIN32_WINDOWS, 4, 10, "alaw.wav", "Signed Integer PCM\n"},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 0, "mulaw.wav", "Signed Integer PCM\n"},
      {VER_PLATFORM_WIN32_NT, 5, 1, "alaw.wav", "A-law\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof info;
    info.dwPlatformId = c.platform;
    info.dwMajorVersion = c.major;
    info.dwMinorVersion = c.minor;
    win32::SetReportedVersion(&info);
    NewDocument();
    ASSERT_TRUE(doc_->OnOpenDocument(CString(win32::Utf8ToUtf16(std::string("C:\\") + c.file).c_str())));
    const std::string work = Native(doc_->m_strWorkFile);
    EXPECT_EQ(Tool("soxi -e '" + work + "'"), c.encoding);
    EXPECT_EQ(std::stod(Tool("soxi -D '" + work + "'")), 1.0);
    EXPECT_EQ(view_->GetTrackLength(), 1000);
    app_->CloseAllDocuments(FALSE);
  }
  win32::SetReportedVersion(nullptr);
}

// One document played through the view reaches the sound device's file sink with its samples.
TEST_F(VoiceDocument, PlaybackReachesTheSink) {
  const auto msg = MakeWave("msg.wav", "-r 8000 -b 16 -e signed -c 1", "1 sine 600");
  NewDocument();
  ASSERT_TRUE(doc_->OnOpenDocument(u"C:\\msg.wav"));
  Command(ID_WAVE_PLAY);
  EXPECT_EQ(view_->m_nState, CWaveView::kPlaying);
  Run(1250);
  doc_->DeleteContents();  // closes the device, which flushes the sink
  const std::string sink = win32::WaveSinkFile(0).string();
  EXPECT_EQ(std::stod(Tool("soxi -D '" + sink + "'")), 1.0);
  const auto played = Samples16(Tool("sox '" + sink + "' -t raw -e signed -b 16 -"));
  const auto source = Samples16(Tool("sox '" + msg.string() + "' -t raw -e signed -b 16 -"));
  ASSERT_EQ(played.size(), source.size());
  int worst = 0;
  for (std::size_t i = 0; i < played.size(); ++i) worst = std::max(worst, std::abs(played[i] - source[i]));
  EXPECT_LE(worst, 2);  // full volume scales by 65535/65536 at most
}

}  // namespace
}  // namespace wave_tests
