#include "wave_riff.h"
#include "win32/byte_order.h"

#include <cstring>
#include <fstream>
#include <string>

namespace win32::wave {
namespace {

void Put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

constexpr long kHeaderSize = 44;

}  // namespace

std::optional<Image> ParseImage(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") return std::nullopt;
  Image image;
  bool haveFormat = false, haveData = false;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string_view id = bytes.substr(at, 4);
    const std::uint32_t size = win32::GetLe32(bytes.data() + at + 4);
    if (size > bytes.size() - at - 8) return std::nullopt;
    const char* body = bytes.data() + at + 8;
    if (id == "fmt " && size >= 16) {
      image.format.wFormatTag = win32::GetLe16(body);
      image.format.nChannels = win32::GetLe16(body + 2);
      image.format.nSamplesPerSec = win32::GetLe32(body + 4);
      image.format.nAvgBytesPerSec = win32::GetLe32(body + 8);
      image.format.nBlockAlign = win32::GetLe16(body + 12);
      image.format.wBitsPerSample = win32::GetLe16(body + 14);
      haveFormat = true;
    } else if (id == "data" && !haveData) {
      image.data = bytes.substr(at + 8, size);
      haveData = true;
    }
    at += 8 + static_cast<std::size_t>(size) + (size & 1u);
  }
  if (!haveFormat || !haveData) return std::nullopt;
  return image;
}

SinkFile::~SinkFile() { Close(); }

bool SinkFile::Open(const std::filesystem::path& path, int bits, int channels, std::uint32_t rate) {
  Close();
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  const std::uint16_t block = static_cast<std::uint16_t>(channels * bits / 8);
  unsigned char header[kHeaderSize] = {};
  std::memcpy(header, "RIFF", 4);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  Put32(header + 16, 16);
  Put16(header + 20, WAVE_FORMAT_PCM);
  Put16(header + 22, static_cast<std::uint16_t>(channels));
  Put32(header + 24, rate);
  Put32(header + 28, rate * block);
  Put16(header + 32, block);
  Put16(header + 34, static_cast<std::uint16_t>(bits));
  std::memcpy(header + 36, "data", 4);

  // An existing file of the same format, written by this writer (data last), is appended to.
  std::ifstream in(path, std::ios::binary);
  std::string old(kHeaderSize, '\0');
  if (in && in.read(old.data(), kHeaderSize) && std::memcmp(old.data() + 8, header + 8, 28) == 0 &&
      std::memcmp(old.data() + 36, "data", 4) == 0) {
    const std::uint32_t size = win32::GetLe32(old.data() + 40);
    in.close();
    if (std::filesystem::file_size(path, error) == kHeaderSize + std::uintmax_t{size} && !error) {
      file_ = std::fopen(path.c_str(), "r+b");
      dataBytes_ = size;
      if (file_ && std::fseek(file_, 0, SEEK_END) == 0) return true;
      Close();
    }
  }
  file_ = std::fopen(path.c_str(), "wb");
  dataBytes_ = 0;
  if (!file_ || std::fwrite(header, 1, sizeof header, file_) != sizeof header || !WriteSizes()) {
    Close();
    return false;
  }
  return true;
}

bool SinkFile::Append(const void* bytes, std::size_t size) {
  if (!file_) return false;
  if (size == 0) return true;
  if (std::fwrite(bytes, 1, size, file_) != size) return false;
  dataBytes_ += static_cast<std::uint32_t>(size);
  return WriteSizes();
}

bool SinkFile::WriteSizes() {
  unsigned char riff[4], data[4];
  Put32(riff, dataBytes_ + kHeaderSize - 8);
  Put32(data, dataBytes_);
  const long end = std::ftell(file_);
  const bool ok = std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(riff, 1, 4, file_) == 4 &&
                  std::fseek(file_, 40, SEEK_SET) == 0 && std::fwrite(data, 1, 4, file_) == 4 &&
                  std::fseek(file_, end, SEEK_SET) == 0 && std::fflush(file_) == 0;
  return ok;
}

void SinkFile::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace win32::wave
