// Voice transcoding and MIME decoding against their everyday peers, in the same run:
// one hour of 44.1 kHz stereo 16-bit WAVE to mono mu-law at 8000 per second (ours against
// `sox in.wav -e mu-law -r 8000 -c 1 out.wav`, and sox doing the same work as ours with
// `… remix 1 rate -q 8000`), and a mail with a 50 MB base64 attachment split
// into its parts (ours against coreutils `base64 -d` on the same base64 text); and a mail of
// 10,000 small parts split into as many files, where naming each part must not search again from
// the first number.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cheapcvl/format_codes.h"
#include "cheapcvl/mail_text.h"
#include "richcvl/mime_mail.h"
#include "richcvl/wave_file.h"
#include "temp_root.h"

extern char** environ;

namespace {

constexpr std::uint32_t kVoiceSeconds = 3600;
constexpr std::size_t kAttachment = 50u << 20;

void VoiceMimeRun(const std::vector<std::string>& args, const char* stdoutPath = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutPath)
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int status = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0 ||
      waitpid(pid, &status, 0) != pid || status != 0) {
    std::fprintf(stderr, "%s failed (install the Debian package of that tool)\n", argv[0]);
    std::abort();
  }
  posix_spawn_file_actions_destroy(&actions);
}

struct VoiceMimeFiles {
  bench::TempRoot root;
  std::string dir = root.path(), wave, mail, base64;
  VoiceMimeFiles() {
    wave = dir + "/hour.wav";
    VoiceMimeRun({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer",
                  wave, "synth", std::to_string(kVoiceSeconds), "sine", "300-3000"});
    // The attachment: pseudo-random bytes, base64 with 76-column lines.
    std::string data(kAttachment, '\0');
    std::uint32_t x = 12345;
    for (char& c : data) {
      x = x * 1103515245u + 12345u;
      c = static_cast<char>(x >> 24);
    }
    std::string text;
    cvl_Base64Encode(data.data(), data.size(), text, true);
    base64 = dir + "/att.b64";
    mail = dir + "/big.eml";
    // coreutils reads the same text with plain line feeds (it refuses carriage returns).
    std::string unixText;
    unixText.reserve(text.size());
    for (char c : text)
      if (c != '\r') unixText += c;
    std::FILE* f = std::fopen(base64.c_str(), "wb");
    std::fwrite(unixText.data(), 1, unixText.size(), f);
    std::fclose(f);
    f = std::fopen(mail.c_str(), "wb");
    const std::string head =
        "Mime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\n"
        "Content-Type: application/octet-stream; name=\"big.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n";
    const std::string tail = "\r\n--B--\r\n";
    std::fwrite(head.data(), 1, head.size(), f);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fwrite(tail.data(), 1, tail.size(), f);
    std::fclose(f);
  }
};

VoiceMimeFiles& Files() {
  static VoiceMimeFiles f;
  return f;
}

void BM_OneHourStereoToMuLaw(benchmark::State& state) {
  VoiceMimeFiles& f = Files();
  const std::string out = f.dir + "/ours.wav";
  for (auto _ : state)
    if (cvl_WaveToVoice(f.wave.c_str(), CVL_FRM_WAV, out.c_str(), CVL_FRM_WAV_MU) != 0) std::abort();
  state.counters["samples"] = static_cast<double>(std::filesystem::file_size(out) - 58);
}
BENCHMARK(BM_OneHourStereoToMuLaw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SoxOneHourStereoToMuLaw(benchmark::State& state) {
  VoiceMimeFiles& f = Files();
  const std::string out = f.dir + "/sox.wav";
  for (auto _ : state)
    VoiceMimeRun({"sox", f.wave, "-e", "mu-law", "-r", "8000", "-c", "1", out});
}
BENCHMARK(BM_SoxOneHourStereoToMuLaw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// sox doing the work ours does: the first channel only and a quick rate change without the
// anti-alias filter.
void BM_SoxSameWorkToMuLaw(benchmark::State& state) {
  VoiceMimeFiles& f = Files();
  const std::string out = f.dir + "/sox-quick.wav";
  for (auto _ : state)
    VoiceMimeRun({"sox", f.wave, "-e", "mu-law", "-r", "8000", "-c", "1", out, "remix", "1", "rate", "-q", "8000"});
}
BENCHMARK(BM_SoxSameWorkToMuLaw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_MimeSplit50MBBase64(benchmark::State& state) {
  VoiceMimeFiles& f = Files();
  const std::string tmpl = f.dir + "/part%d.tmp";
  for (auto _ : state) {
    CVL_FILELIST files;
    if (cvl_MimeStrip(f.mail.c_str(), files, tmpl.c_str(), nullptr, nullptr) != 0 ||
        files.size() != 1 || std::filesystem::file_size(files[0].path) != kAttachment)
      std::abort();
    state.PauseTiming();
    std::remove(files[0].path);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kAttachment));
}
BENCHMARK(BM_MimeSplit50MBBase64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_MimeSplit10000Parts(benchmark::State& state) {
  constexpr int kParts = 10000;
  VoiceMimeFiles& f = Files();
  const std::string mail = f.dir + "/parts.eml", folder = f.dir + "/parts";
  {
    std::string text = "Mime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"P\"\r\n\r\n";
    for (int i = 0; i < kParts; ++i)
      text += "--P\r\nContent-Type: application/octet-stream\r\n\r\npart " + std::to_string(i) + "\r\n";
    text += "--P--\r\n";
    std::FILE* out = std::fopen(mail.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  }
  const std::string tmpl = folder + "/p%d.tmp";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    state.ResumeTiming();
    CVL_FILELIST files;
    if (cvl_MimeStrip(mail.c_str(), files, tmpl.c_str(), nullptr, nullptr) != 0 ||
        files.size() != kParts)
      std::abort();
  }
  state.counters["parts"] = kParts;
}
BENCHMARK(BM_MimeSplit10000Parts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CoreutilsBase64Decode50MB(benchmark::State& state) {
  VoiceMimeFiles& f = Files();
  const std::string out = f.dir + "/coreutils.bin";
  for (auto _ : state) VoiceMimeRun({"base64", "-d", f.base64}, out.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kAttachment));
}
BENCHMARK(BM_CoreutilsBase64Decode50MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
