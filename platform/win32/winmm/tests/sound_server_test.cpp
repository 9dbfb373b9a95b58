#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sox_judge.h"
#include "testing/wait.h"
#include "testing/root_fixture.h"
#include "testing/run_command.h"
#include "win32/mmsystem.h"
#include "win32/registry.h"
#include "win32/scoped_generic.h"
#include "win32/scoped_hkey.h"
#include "win32/synch.h"
#include "win32/tickclock.h"

namespace {

using sound_tests::SoxRaw;
using sound_tests::SoxSeconds;
using testing_support::RunCommand;

std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

void SetSoundSetting(const char16_t* name, const std::u16string& value) {
  win32::ScopedHKey k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veldra\\Platform\\Sound", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, k.receive(), nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * 2));
}

std::vector<std::int16_t> Tone(int frames) {
  std::vector<std::int16_t> s(frames);
  for (int i = 0; i < frames; ++i) s[i] = static_cast<std::int16_t>(9000 * std::sin(i * 2 * M_PI * (200 + i / 20) / 8000));
  return s;
}

WAVEFORMATEX Mono16() { return WAVEFORMATEX{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0}; }

// Each case names its sound server in the registry and the environment; both go back afterwards.
class SoundServer : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    if (const char* home = std::getenv("HOME")) home_ = home;
  }
  void TearDown() override {
    win32::ResetSoundBackend();
    setenv("HOME", home_.c_str(), 1);
    unsetenv("PULSE_SERVER");
    RootTest::TearDown();
  }

 private:
  std::string home_;
};

// ALSA's file plugin as the named device: what is played lands in its WAVE file; what is recorded
// comes from its raw input file.
TEST_F(SoundServer, AlsaDeviceWritesAndReadsThroughTheFilePlugin) {
  const auto played = root() / "alsa-out.wav", spoken = root() / "alsa-in.raw";
  std::ofstream(root() / ".asoundrc") << "pcm.veldra_test {\n  type file\n  slave.pcm \"null\"\n  file \""
                                      << played.string() << "\"\n  format \"wav\"\n  infile \"" << spoken.string()
                                      << "\"\n}\n";
  // ALSA reads the configuration of $HOME at its first use in the process.
  setenv("HOME", root().c_str(), 1);
  SetSoundSetting(u"Backend", u"alsa");
  SetSoundSetting(u"AlsaDevice", u"veldra_test");
  win32::ResetSoundBackend();

  win32::ManualTickClock clock;
  const WAVEFORMATEX f = Mono16();
  std::vector<std::int16_t> tone = Tone(8000);
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 0, &f, 0, 0, 0), MMSYSERR_NOERROR) << "ALSA (libasound2) could not open the device";
  WAVEHDR h{};
  h.lpData = reinterpret_cast<LPSTR>(tone.data());
  h.dwBufferLength = 16000;
  waveOutPrepareHeader(out, &h, sizeof h);
  waveOutWrite(out, &h, sizeof h);
  clock.Advance(1000);
  EXPECT_TRUE(h.dwFlags & WHDR_DONE);
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  EXPECT_DOUBLE_EQ(SoxSeconds(played), 1.0);
  EXPECT_TRUE(SoxRaw(played) == std::string(reinterpret_cast<const char*>(tone.data()), 16000))
      << "the file plugin's WAVE holds other samples than those played";
  EXPECT_FALSE(std::filesystem::exists(win32::WaveSinkFile(0)));

  // Recording on the same device: two buffers of half a second get the input file's samples in order.
  const std::vector<std::int16_t> voice = Tone(8000);
  std::ofstream(spoken, std::ios::binary).write(reinterpret_cast<const char*>(voice.data()), 16000);
  HWAVEIN in = nullptr;
  ASSERT_EQ(waveInOpen(&in, 0, &f, 0, 0, 0), MMSYSERR_NOERROR) << "ALSA could not open the device for recording";
  std::vector<std::int16_t> recorded(8000, 0x5555);
  WAVEHDR halves[2]{};
  for (int i = 0; i < 2; ++i) {
    halves[i].lpData = reinterpret_cast<LPSTR>(recorded.data() + i * 4000);
    halves[i].dwBufferLength = 8000;
    ASSERT_EQ(waveInPrepareHeader(in, &halves[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(in, &halves[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
  clock.Advance(1000);
  for (const WAVEHDR& h : halves) {
    EXPECT_TRUE(h.dwFlags & WHDR_DONE);
    EXPECT_EQ(h.dwBytesRecorded, 8000u);
  }
  EXPECT_TRUE(recorded == voice) << "the recorded buffers differ from the input file from sample "
                                 << std::mismatch(recorded.begin(), recorded.end(), voice.begin()).first - recorded.begin();
  ASSERT_EQ(waveInReset(in), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInClose(in), MMSYSERR_NOERROR);

}

// A private PulseAudio server with an 8 kHz null sink: parecord of its monitor holds the samples
// played, from where they start.
TEST_F(SoundServer, PulseAudioPlaysToTheServer) {
  const auto runtime = root() / "pulse";
  std::filesystem::create_directories(runtime);
  const std::string env = "HOME=" + Quote(root()) + " XDG_RUNTIME_DIR=" + Quote(runtime) + " ";
  const std::string socket = (runtime / "native").string();
  const auto started = RunCommand(
      env + "pulseaudio --daemonize=yes -n --exit-idle-time=-1 --disable-shm=yes --log-target=stderr "
            "--load='module-null-sink sink_name=veldra rate=8000 channels=1 format=s16le' "
            "--load='module-native-protocol-unix socket=" + socket + " auth-anonymous=1' 2>/dev/null");
  ASSERT_EQ(started.first, 0) << "a private PulseAudio server (Debian package pulseaudio) did not start";
  setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  struct Stop {
    std::string env;
    ~Stop() { RunCommand(env + "pulseaudio --kill 2>/dev/null"); }
  } stop{env};

  // parecord of the monitor; its stream is there before anything is played.
  const auto recording = root() / "monitor.raw";
  ASSERT_EQ(RunCommand(env + "PULSE_SERVER=unix:" + socket + " parecord --device=veldra.monitor --raw --format=s16le "
                       "--rate=8000 --channels=1 " + Quote(recording) + " >/dev/null 2>&1 & echo $! > " +
                       Quote(root() / "parecord.pid")).first,
            0);
  const bool listening = testing_support::PollUntil([&] {
    return !RunCommand("PULSE_SERVER=unix:" + socket + " pactl list short source-outputs 2>/dev/null").second.empty();
  });
  ASSERT_TRUE(listening) << "parecord (Debian package pulseaudio-utils) did not connect";

  SetSoundSetting(u"Backend", u"pulse");
  win32::ResetSoundBackend();
  const WAVEFORMATEX f = Mono16();
  std::vector<std::int16_t> tone = Tone(8000);
  win32::ScopedHandle done(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 0, &f, reinterpret_cast<DWORD_PTR>(done.get()), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  WaitForSingleObject(done.get(), 0);  // WOM_OPEN
  WAVEHDR h{};
  h.lpData = reinterpret_cast<LPSTR>(tone.data());
  h.dwBufferLength = 16000;
  waveOutPrepareHeader(out, &h, sizeof h);
  waveOutWrite(out, &h, sizeof h);
  ASSERT_EQ(WaitForSingleObject(done.get(), 60000), WAIT_OBJECT_0);
  ASSERT_TRUE(h.dwFlags & WHDR_DONE);
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);  // drains the stream
  done.reset();
  // parecord may lag behind the server on a busy machine: stop it once its file holds the tone's
  // last samples (the checks below say what is missing if it never does).
  const auto readRecording = [&] {
    std::ifstream in(recording, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  };
  const auto sounding = [](auto from, auto to) {
    std::vector<std::int16_t> out;
    std::copy_if(from, to, std::back_inserter(out), [](std::int16_t v) { return v != 0; });
    return out;
  };
  const std::vector<std::int16_t> ending = sounding(tone.end() - 64, tone.end());
  // Each wait ends when parecord writes to its file (the cap only bounds a recorder that stopped).
  std::vector<std::int16_t> got;
  testing_support::WaitForFileChanges({recording}, [&] {
    got = readRecording();
    const std::vector<std::int16_t> heard = sounding(got.begin(), got.end());
    return std::search(heard.begin(), heard.end(), ending.begin(), ending.end()) != heard.end();
  }, 60000);
  RunCommand("kill $(cat " + Quote(root() / "parecord.pid") + ") 2>/dev/null");
  // The monitor's recording may begin a little into the tone: align on its first sound, then the
  // rest of the tone must follow sample for sample. A sound thread stalled on a busy machine lets
  // the server play silence until the next samples come (nothing is dropped), so silence is left
  // out on both sides.
  const std::vector<std::int16_t> heard = sounding(got.begin(), got.end()), tune = sounding(tone.begin(), tone.end());
  ASSERT_GE(heard.size(), 64u) << "nothing reached the monitor";
  const auto at = std::search(tune.begin(), tune.end(), heard.begin(), heard.begin() + 64);
  ASSERT_NE(at, tune.end()) << "what reached the monitor is not the tone";
  EXPECT_LE(static_cast<std::size_t>(at - tune.begin()), tune.size() / 2) << "the recording began late";
  ASSERT_GE(heard.size(), static_cast<std::size_t>(tune.end() - at));
  EXPECT_TRUE(std::equal(at, tune.end(), heard.begin()));
}

}  // namespace
