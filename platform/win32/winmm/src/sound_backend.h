// The sound server a process plays to and records from: PulseAudio, ALSA, or none (the file sink
// and source). Chosen once per process from the value "Backend" of the platform registry's key
// HKLM "Software\Veldra\Platform\Sound": "auto" tries PulseAudio, then ALSA; "pulse"; "alsa";
// anything else or no value: the files, so that a fresh system root, as every test has, never
// makes a sound. "AlsaDevice" names the ALSA device (default "default").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace win32::sound {

enum class Backend { Files, Pulse, Alsa };

// A stream of interleaved PCM frames (unsigned 8-bit or signed 16-bit little-endian).
class Stream {
 public:
  virtual ~Stream() = default;
  // Output: hands the bytes to the server; false when it failed.
  virtual bool Write(const char* bytes, std::size_t size) = 0;
  // Input: fills the bytes from the server; false when it failed.
  virtual bool Read(char* bytes, std::size_t size) = 0;
};

// The back end of this process (looked up once).
Backend ProcessBackend();
// Forgets the choice, so that the next stream looks again (tests that switch back ends).
void ResetBackend();

// Opens a stream on the chosen server; null for the files or when the server refuses.
std::unique_ptr<Stream> OpenStream(bool output, int bits, int channels, std::uint32_t rate);

}  // namespace win32::sound
