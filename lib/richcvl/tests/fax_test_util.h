// Shared helpers of the fax tests: a scratch folder, deterministic test pages, PBM files and the
// outside tools (libtiff-tools, netpbm, ImageMagick, python3-pil) that judge our output.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fax_test_page.h"
#include "richcvl/fax_page.h"

namespace fax_test {

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (std::filesystem::temp_directory_path() / "faxt-XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir_ = t;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  const std::string s = ReadFile(path);
  return {s.begin(), s.end()};
}

// Fails the test naming the Debian package when a tool is missing.
inline bool HaveTool(const std::string& tool, const std::string& package) {
  const std::string cmd = "command -v " + tool + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    ADD_FAILURE() << tool << " is missing: install the Debian package " << package;
    return false;
  }
  return true;
}

// Runs a shell command; its standard output, or "" with a test failure when it fails.
inline std::string Run(const std::string& cmd) {
  std::string out;
  std::FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run " << cmd;
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (rc != 0) ADD_FAILURE() << "failed (" << rc << "): " << cmd;
  return out;
}

// PBM (P4): 1 is black, rows of (width + 7) / 8 bytes.
inline std::string ToPbm(const FaxPageBitmap& p) {
  std::string s = "P4\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n";
  const std::size_t rb = static_cast<std::size_t>(p.width + 7) / 8;
  for (int y = 0; y < p.height; ++y)
    for (std::size_t k = 0; k < rb; ++k) s.push_back(static_cast<char>(~p.Row(y)[k]));
  return s;
}
inline bool FromPbm(const std::string& s, FaxPageBitmap& p) {
  int w = 0, h = 0, consumed = 0;
  if (std::sscanf(s.c_str(), "P4 %d %d%n", &w, &h, &consumed) != 2 || w <= 0 || h <= 0) return false;
  std::size_t at = static_cast<std::size_t>(consumed) + 1;
  p.Reset(w, h);
  const std::size_t rb = static_cast<std::size_t>(w + 7) / 8;
  if (s.size() < at + rb * static_cast<std::size_t>(h)) return false;
  for (int y = 0; y < h; ++y)
    for (std::size_t k = 0; k < rb; ++k) p.Row(y)[k] = static_cast<std::uint8_t>(~s[at++]);
  // Bits beyond the width are white.
  if (w % 16)
    for (int y = 0; y < h; ++y)
      for (int x = w; x < static_cast<int>(p.Stride()) * 8; ++x)
        p.Row(y)[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
  return true;
}

// Bitmaps of every page of a TIFF as libtiff decodes it, through Python's PIL.
inline std::vector<FaxPageBitmap> PilPages(const std::string& tiff) {
  std::vector<FaxPageBitmap> pages;
  if (access("/usr/bin/python3", X_OK) != 0 ||
      std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0) {
    ADD_FAILURE() << "Python PIL is missing: install the Debian package python3-pil";
    return pages;
  }
  const std::string script =
      "import sys\nfrom PIL import Image, ImageSequence\nim=Image.open(sys.argv[1])\n"
      "for f in ImageSequence.Iterator(im):\n"
      "  g=f.convert('1')\n"
      "  sys.stdout.buffer.write(b'P4\\n%d %d\\n' % g.size)\n"
      "  sys.stdout.buffer.write(bytes(255-b for b in g.tobytes()))\n";
  WriteFile(tiff + ".py", script);
  const std::string out = Run("/usr/bin/python3 " + tiff + ".py " + tiff);
  std::size_t at = 0;
  while (at < out.size()) {
    FaxPageBitmap p;
    if (!FromPbm(out.substr(at), p)) {
      ADD_FAILURE() << "unreadable PIL output";
      break;
    }
    pages.push_back(p);
    const std::string head = "P4\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n";
    at += head.size() + static_cast<std::size_t>(p.width + 7) / 8 * static_cast<std::size_t>(p.height);
  }
  return pages;
}

}  // namespace fax_test

// Test output for a page: size and a digest, so that a mismatch reads shortly.
inline void PrintTo(const FaxPageBitmap& p, std::ostream* os) {
  std::uint32_t h = 2166136261u;
  for (std::uint8_t b : p.bits) h = (h ^ b) * 16777619u;
  *os << p.width << "x" << p.height << " #" << std::hex << h << std::dec;
}
namespace fax_test {

// First row where two pages differ, -1 when none.
inline int FirstDifferentRow(const FaxPageBitmap& a, const FaxPageBitmap& b) {
  for (int y = 0; y < std::min(a.height, b.height); ++y)
    if (std::memcmp(a.Row(y), b.Row(y), std::min(a.Stride(), b.Stride())) != 0) return y;
  return a.height == b.height ? -1 : std::min(a.height, b.height);
}

}  // namespace fax_test
