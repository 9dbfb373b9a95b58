// A packed device-independent bitmap block (40-byte header, colour table, rows padded to 32 bits)
// written as a .bmp file in the temporary folder, for the tests' independent readers (Pillow,
// ImageMagick, NumPy).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace testing_support {

// Answers the file's path ("<name>-<pid>.bmp"); the caller removes it.
inline std::string WriteDibFile(const unsigned char* block, const std::string& name) {
  std::int32_t width = 0, height = 0;
  std::uint16_t bits = 0;
  std::uint32_t used = 0;
  std::memcpy(&width, block + 4, 4);
  std::memcpy(&height, block + 8, 4);
  std::memcpy(&bits, block + 14, 2);
  std::memcpy(&used, block + 32, 4);
  const std::uint32_t colours = bits > 8 ? 0 : used ? used : 1u << bits;
  const std::uint32_t stride = static_cast<std::uint32_t>((static_cast<long long>(width) * bits + 31) / 32 * 4);
  const std::uint32_t pixels = stride * static_cast<std::uint32_t>(std::abs(height));
  const std::uint32_t offset = 14 + 40 + 4 * colours;
  std::string file = "BM";
  auto put32 = [&file](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put32(offset + pixels);
  put32(0);
  put32(offset);
  file.append(reinterpret_cast<const char*>(block), offset - 14 + pixels);
  const std::string path =
      (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()) + ".bmp")).string();
  std::ofstream(path, std::ios::binary) << file;
  return path;
}

}  // namespace testing_support
