// WAVE files of the sound devices: the format and data chunks of a RIFF image (chunks walked by
// their sizes, odd sizes padded), and a sink file that appends 8- or 16-bit PCM frames and keeps
// its header's sizes current.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

#include "win32/mmsystem.h"

namespace win32::wave {

struct Image {
  WAVEFORMATEX format{};
  std::string_view data;  // the data chunk's bytes (within the image)
};

// The format and data of a RIFF WAVE image; nullopt when it is not one, or its chunks run past
// its end.
std::optional<Image> ParseImage(std::string_view bytes);

// Bytes of one frame and whether the format is one the devices serve: PCM of 8 or 16 bits, or an
// 8-bit format of a registered codec; 1 or 2 channels, 8000 to 48000 frames per second.
bool Serves(const WAVEFORMATEX& format);

class SinkFile {
 public:
  SinkFile() = default;
  SinkFile(const SinkFile&) = delete;
  SinkFile& operator=(const SinkFile&) = delete;
  ~SinkFile();
  // Opens the file for frames of `bits` bits (8 or 16), `channels` and `rate`; an existing file of
  // that very format is appended to, any other is replaced. Processes that play into one file at
  // once take turns under a lock on it: each piece goes at its end, and the header's sizes
  // follow the file's real length.
  bool Open(const std::filesystem::path& path, int bits, int channels, std::uint32_t rate);
  bool Append(const void* bytes, std::size_t size);
  void Close();

 private:
  bool WriteSizes();
  int fd_ = -1;
};

}  // namespace win32::wave
