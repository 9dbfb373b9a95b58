// Saving a voice recording: five minutes recorded in A-law on the sound device (file source, test
// clock) and the device's buffer written to a WAVE file, against sox converting the same samples
// to A-law (`sox in.wav -e a-law out.wav`), in the same run.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "richcvl/voice_device.h"
#include "temp_root.h"
#include "testing/scoped_root.h"
#include "win32/mci.h"
#include "win32/tickclock.h"

extern char** environ;

namespace {

constexpr int kWaveSaveSeconds = 300;

void WaveSaveRun(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int status = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
      status != 0) {
    std::fprintf(stderr, "%s failed (Debian package sox)\n", argv[0]);
    std::abort();
  }
}

void WaveSaveSend(const char16_t* command) {
  if (mciSendStringW(command, nullptr, 0, nullptr) != 0) std::abort();
}

// One recording for the whole run.
struct WaveSaveSetup {
  testing_support::ScopedRoot root;
  const bench::RootGuard guard{root.path()};
  std::unique_ptr<win32::ManualTickClock> clock = std::make_unique<win32::ManualTickClock>();
  std::string source, drive;
  WaveSaveSetup() {
    drive = (root.path() / "drive_c").string();
    std::filesystem::create_directories(drive);
    source = drive + "/mic.wav";
    WaveSaveRun({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer", source, "synth",
                 std::to_string(kWaveSaveSeconds), "sine", "300-3000"});
    cvl_RegisterWaveCodecs();
    win32::SetWaveSourceFile(source);
    WaveSaveSend(u"open new type waveaudio alias rec wait");
    WaveSaveSend(u"set rec time format milliseconds wait");
    WaveSaveSend(u"set rec channels 1 samplespersec 8000 bytespersec 8000 alignment 1 bitspersample 8 wait");
    WaveSaveSend(u"set rec format tag 6 wait");
    WaveSaveSend(u"record rec");
    // The device records buffer by buffer as the clock moves, as a sound card would.
    for (int ms = 0; ms < kWaveSaveSeconds * 1000; ms += 250) {
      clock->Advance(250);
      WaveSaveSend(u"status rec position wait");
    }
    WaveSaveSend(u"stop rec wait");
    WCHAR length[32] = {};
    if (mciSendStringW(u"status rec length wait", length, 32, nullptr) != 0 ||
        std::u16string(length) != std::u16string(u"300000")) {
      std::fprintf(stderr, "the recording is not 5 minutes long\n");
      std::abort();
    }
  }
};

WaveSaveSetup& WaveSaveShared() {
  static WaveSaveSetup setup;
  return setup;
}

void BM_SaveRecordingALaw(benchmark::State& state) {
  WaveSaveSetup& s = WaveSaveShared();
  for (auto _ : state) WaveSaveSend(u"save rec C:\\saved.wav wait");
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(s.drive + "/saved.wav"));
}
BENCHMARK(BM_SaveRecordingALaw)->Unit(benchmark::kMillisecond);

void BM_SoxToALaw(benchmark::State& state) {
  WaveSaveSetup& s = WaveSaveShared();
  for (auto _ : state) WaveSaveRun({"sox", s.source, "-e", "a-law", s.drive + "/sox.wav"});
}
BENCHMARK(BM_SoxToALaw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
