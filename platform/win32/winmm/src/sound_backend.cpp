/*
 * Reads the registry to decide which sound server, if any, carries the process's audio, and wraps
 * that server's blocking calls in a Stream. OpenStream asks ProcessBackend for the cached choice,
 * which Choose makes on first use by opening a trial playback stream, and then opens a second
 * connection that the returned Stream owns and closes. The cached choice is guarded by g_lock; the
 * streams have no lock of their own, so their user must serialize calls. After ResetBackend the
 * next request reads the registry again, while streams already open keep their server.
 */
#include "sound_backend.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>

#include "win32/registry.h"
#include "win32/scoped_hkey.h"

#if VELDRA_HAVE_PULSE
#include <pulse/error.h>
#include <pulse/simple.h>
#endif
#if VELDRA_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace win32::sound {
namespace {

constexpr char16_t kKey[] = u"Software\\Veldra\\Platform\\Sound";

// A missing key, a missing value, a type other than REG_SZ and text too long for the buffer all
// give an empty string, so callers need just one test for "not set".
std::u16string Setting(const char16_t* name) {
  win32::ScopedHKey k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, k.receive()) != ERROR_SUCCESS) return {};
  WCHAR value[256] = {};
  // One WCHAR is held back from the size, so the zeroed array still ends in a terminator when the
  // stored string has none.
  DWORD type = 0, size = sizeof value - sizeof(WCHAR);
  const LSTATUS rc = RegQueryValueExW(k.get(), name, nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
  k.reset();
  return rc == ERROR_SUCCESS && type == REG_SZ ? std::u16string(value) : std::u16string();
}

// Converts unit by unit, which is exact for ASCII text such as the names Choose compares.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

std::mutex g_lock;
std::optional<Backend> g_backend;

#if VELDRA_HAVE_PULSE
class PulseStream : public Stream {
 public:
  explicit PulseStream(pa_simple* s) : s_(s) {}
  ~PulseStream() override {
    int error = 0;
    // Waits until buffered playback has been heard, so that closing does not cut off the end of a
    // sound.
    pa_simple_drain(s_, &error);
    pa_simple_free(s_);
  }
  bool Write(const char* bytes, std::size_t size) override {
    int error = 0;
    return pa_simple_write(s_, bytes, size, &error) == 0;
  }
  bool Read(char* bytes, std::size_t size) override {
    int error = 0;
    return pa_simple_read(s_, bytes, size, &error) == 0;
  }

 private:
  pa_simple* s_;
};

pa_simple* OpenPulse(bool output, int bits, int channels, std::uint32_t rate) {
  pa_sample_spec spec{bits == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE, rate, static_cast<std::uint8_t>(channels)};
  int error = 0;
  return pa_simple_new(nullptr, "Veldra", output ? PA_STREAM_PLAYBACK : PA_STREAM_RECORD, nullptr,
                       output ? "wave out" : "wave in", &spec, nullptr, nullptr, &error);
}
#endif

#if VELDRA_HAVE_ALSA
class AlsaStream : public Stream {
 public:
  AlsaStream(snd_pcm_t* pcm, std::size_t frameBytes) : pcm_(pcm), frame_(frameBytes) {}
  ~AlsaStream() override {
    snd_pcm_drain(pcm_);
    snd_pcm_close(pcm_);
  }
  bool Write(const char* bytes, std::size_t size) override {
    // ALSA counts in frames, not bytes: 4096 bytes of 16-bit stereo are 1024 frames of 4 bytes.
    snd_pcm_uframes_t left = size / frame_;
    while (left > 0) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, bytes, left);
      // A recovered underrun or suspend turns n into 0, so the loop offers the same frames again;
      // an error that cannot be recovered stays negative and ends the write.
      if (n < 0) n = snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0 ? n : 0;
      if (n < 0) return false;
      bytes += n * frame_;
      left -= static_cast<snd_pcm_uframes_t>(n);
    }
    return true;
  }
  bool Read(char* bytes, std::size_t size) override {
    // A period at a time: plugins such as "file" refuse a read longer than their buffer.
    snd_pcm_uframes_t buffer = 0, period = 0;
    if (snd_pcm_get_params(pcm_, &buffer, &period) < 0 || period == 0) period = 256;
    snd_pcm_uframes_t left = size / frame_;
    while (left > 0) {
      snd_pcm_sframes_t n = snd_pcm_readi(pcm_, bytes, std::min(left, period));
      if (n < 0) n = snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0 ? n : 0;
      if (n < 0) return false;
      bytes += n * frame_;
      left -= static_cast<snd_pcm_uframes_t>(n);
    }
    return true;
  }

 private:
  snd_pcm_t* pcm_;
  std::size_t frame_;
};

snd_pcm_t* OpenAlsa(bool output, int bits, int channels, std::uint32_t rate) {
  std::string device = Narrow(Setting(u"AlsaDevice"));
  if (device.empty()) device = "default";
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, device.c_str(), output ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE, 0) < 0)
    return nullptr;
  // The 1 lets ALSA resample when the hardware lacks the rate; 200000 is the wanted latency in
  // microseconds, 0.2 seconds.
  if (snd_pcm_set_params(pcm, bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                         static_cast<unsigned>(channels), rate, 1, 200000) < 0) {
    // The caller sees just null, so the opened device has to be closed here.
    snd_pcm_close(pcm);
    return nullptr;
  }
  return pcm;
}
#endif

// A server named outright that refuses the trial stream leads to Files, not to the other server.
Backend Choose() {
  const std::string wanted = Narrow(Setting(u"Backend"));
#if VELDRA_HAVE_PULSE
  if (wanted == "pulse" || wanted == "auto") {
    if (pa_simple* probe = OpenPulse(true, 16, 2, 44100)) {
      pa_simple_free(probe);
      return Backend::Pulse;
    }
  }
#endif
#if VELDRA_HAVE_ALSA
  if (wanted == "alsa" || wanted == "auto") {
    if (snd_pcm_t* probe = OpenAlsa(true, 16, 2, 44100)) {
      snd_pcm_close(probe);
      return Backend::Alsa;
    }
  }
#endif
  return Backend::Files;
}

}  // namespace

Backend ProcessBackend() {
  // The lock is held through Choose, so threads that ask at the same time share one trial and one
  // answer.
  std::lock_guard g(g_lock);
  if (!g_backend) g_backend = Choose();
  return *g_backend;
}

void ResetBackend() {
  std::lock_guard g(g_lock);
  g_backend.reset();
}

std::unique_ptr<Stream> OpenStream(bool output, int bits, int channels, std::uint32_t rate) {
  switch (ProcessBackend()) {
#if VELDRA_HAVE_PULSE
    case Backend::Pulse:
      if (pa_simple* s = OpenPulse(output, bits, channels, rate)) return std::make_unique<PulseStream>(s);
      return nullptr;
#endif
#if VELDRA_HAVE_ALSA
    case Backend::Alsa:
      if (snd_pcm_t* pcm = OpenAlsa(output, bits, channels, rate))
        return std::make_unique<AlsaStream>(pcm, static_cast<std::size_t>(channels * bits / 8));
      return nullptr;
#endif
    default:
      return nullptr;
  }
}

}  // namespace win32::sound
