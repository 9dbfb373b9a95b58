// Packed bitmap blocks written as .bmp files for the independent readers of the tests.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "faxview/dib.h"

inline BITMAPINFOHEADER HeaderOf(const BYTE* block) {
  BITMAPINFOHEADER h;
  std::memcpy(&h, block, sizeof h);
  return h;
}

// The packed block as a .bmp file: a file header in front of header, table and rows.
inline std::string WriteBmp(const BYTE* block, const std::string& name) {
  const BITMAPINFOHEADER h = HeaderOf(block);
  const DWORD stride = static_cast<DWORD>((static_cast<long long>(h.biWidth) * h.biBitCount + 31) / 32 * 4);
  const DWORD pixels = stride * static_cast<DWORD>(std::abs(h.biHeight));
  const DWORD table = h.biBitCount <= 8 ? DibPaletteSize(block) : 0;
  const DWORD offset = 14 + 40 + table;
  std::string file = "BM";
  auto put32 = [&file](DWORD v) {
    for (int i = 0; i < 4; ++i) file += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put32(offset + pixels);
  put32(0);
  put32(offset);
  file.append(reinterpret_cast<const char*>(block), offset - 14 + pixels);
  const std::string path = (std::filesystem::temp_directory_path() /
                            (name + "-" + std::to_string(getpid()) + ".bmp")).string();
  std::ofstream(path, std::ios::binary) << file;
  return path;
}

