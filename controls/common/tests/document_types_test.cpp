/*
 * Checks how a document's type is found from its content and name, and how a file is copied
 * without replacing another. Fax samples start as a TIFF built in memory, which the libtiff tools
 * recompress into files; some of those bytes are then damaged and passed straight to TiffFaxType.
 * The other samples are written as small files and go through GetDocumentType by their Windows
 * path. The copy test relies on names already present in the test's root folder.
 */
#include "uicommon/document_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cheapcvl/cvl_stream.h"
#include "testing/root_fixture.h"
#include "testing/run_command.h"
#include "win32/path_map.h"

namespace {

// A one-page, 1-bit, uncompressed little-endian TIFF (1728 x 8, 204 x 196 dpi) with a few black
// runs, written field by field.
std::vector<std::uint8_t> PlainBilevelTiff() {
  // One bit per pixel makes a row 1728 / 8 = 216 bytes.
  const std::uint32_t width = 1728, height = 8, rowBytes = width / 8;
  std::vector<std::uint8_t> f;
  // Both writers put the low byte first, matching the II mark in the header.
  auto u16 = [&](unsigned v) { f.push_back(v & 0xFF), f.push_back(v >> 8 & 0xFF); };
  auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  // The directory at 8 takes 2 bytes for its count, 11 * 12 for its entries and 4 for the next
  // offset, so the rationals start at 146 and the pixels at 162. The count must equal the number
  // of entry calls below, or these offsets go wrong.
  const std::uint32_t entries = 11, ifd = 8, rationals = ifd + 2 + entries * 12 + 4, pixels = rationals + 16;
  f.insert(f.end(), {'I', 'I', 42, 0});
  u32(ifd);
  u16(entries);
  // Each entry is 12 bytes. A short written as a 32-bit value still reads correctly because
  // little-endian order puts its low bytes first. TIFF wants the tags in ascending order.
  auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
    u16(tag), u16(type), u32(count), u32(value);
  };
  entry(256, 4, 1, width);
  entry(257, 4, 1, height);
  entry(258, 3, 1, 1);
  entry(259, 3, 1, 1);
  entry(262, 3, 1, 0);
  entry(273, 4, 1, pixels);
  entry(277, 3, 1, 1);
  entry(278, 4, 1, height);
  entry(279, 4, 1, rowBytes * height);
  // A rational does not fit in the value field, so the entry holds the offset of its numerator and
  // denominator.
  entry(282, 5, 1, rationals);
  entry(283, 5, 1, rationals + 8);
  // A next-directory offset of zero ends the chain after one page.
  u32(0);
  u32(204), u32(1), u32(196), u32(1);
  // Photometric value 0 makes set bits black, so 0xF0 is a run of four black pixels. The runs move
  // one byte to the left on each row, so neighbouring rows differ.
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < rowBytes; ++x) f.push_back((x + y) % 7 == 0 ? 0xF0 : 0x00);
  return f;
}

class DocumentTypesTest : public testing_support::RootTest {
 protected:
  // Binary mode and a std::string keep zero bytes and line ends exactly as given.
  std::filesystem::path Write(const std::string& name, const std::string& bytes) {
    const auto p = root() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  int TypeOf(const std::filesystem::path& p) {
    return GetDocumentType(win32::NativeToWindows(p.string()).c_str());
  }
  // Runs a libtiff tool; fails naming the package when it is missing.
  void Tool(const std::string& command) {
    // A failed ASSERT returns only from this helper; the calling test carries on and is still
    // reported as failed.
    ASSERT_EQ(access("/usr/bin/tiffcp", X_OK), 0) << "install the Debian package libtiff-tools";
    auto [rc, out] = testing_support::RunCommand(command + " 2>&1");
    ASSERT_EQ(rc, 0) << command << "\n" << out;
  }
};

TEST_F(DocumentTypesTest, TiffFaxFixturesMadeByLibtiff) {
  const auto base = root() / "base.tif";
  const auto plain = PlainBilevelTiff();
  std::ofstream(base, std::ios::binary).write(reinterpret_cast<const char*>(plain.data()), plain.size());
  const std::string b = base.string();
  struct Case {
    const char* name;
    const char* compression;
    int expected;
  } cases[] = {
      {"g3.tif", "g3", kDocTiffFaxG3},
      {"g3-2d.tif", "g3:2d", kDocUnknown},
      {"g4.tif", "g4", kDocTiffFaxG4},
      {"g4.TIFF", "g4", kDocTiffFaxG4},
  };
  for (const auto& c : cases) {
    const std::string out = (root() / c.name).string();
    // Naming the base file three times gives a three-page result.
    Tool("tiffcp -c " + std::string(c.compression) + " " + b + " " + b + " " + b + " " + out);
    EXPECT_EQ(TypeOf(out), c.expected) << c.name;
  }
  // G4 at 200 x 100 dpi is not a fax page.
  const std::string lowres = (root() / "g4.tif").string();
  // Tags 282 and 283 are the horizontal and vertical resolution. The same g4.tif was recognised as
  // G4 above, so only the resolution can change the answer.
  Tool("tiffset -s 282 200 " + lowres);
  Tool("tiffset -s 283 100 " + lowres);
  EXPECT_EQ(TypeOf(lowres), kDocUnknown);

  // Damaged files: truncated (directories cut off), a directory chain that loops, a zero
  // denominator: each is "not a fax".
  std::ifstream in(root() / "g3.tif", std::ios::binary);
  std::string g3((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(g3.size(), 64u);
  std::string looped = g3;
  const auto le32 = [](const std::string& s, std::size_t at) {
    return std::uint32_t(std::uint8_t(s[at])) | std::uint32_t(std::uint8_t(s[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(s[at + 2])) << 16 | std::uint32_t(std::uint8_t(s[at + 3])) << 24;
  };
  // Bytes 4 to 7 of a TIFF header hold the offset of the first directory.
  const std::uint32_t first = le32(looped, 4);
  const unsigned count = std::uint8_t(looped[first]) | std::uint8_t(looped[first + 1]) << 8;
  // The next-directory offset follows the 2-byte count and the 12-byte entries. With the first
  // directory's own offset there, a reader that follows the chain without a limit would never
  // finish.
  std::memcpy(&looped[first + 2 + count * 12], &looped[4], 4);  // next directory: itself
  std::string zeroDen(plain.begin(), plain.end());
  // The rationals start at 146, so the denominator of the first one is at 150.
  std::memset(&zeroDen[8 + 2 + 11 * 12 + 4 + 4], 0, 4);  // X resolution 204/0
  struct Damaged {
    const char* what;
    std::string bytes;
  } damaged[] = {
      {"truncated", g3.substr(0, first + 10)},
      {"looped", looped},
      {"zero denominator", zeroDen},
      {"header only", std::string("II*\0\x08\0\0\0", 8)},
      {"entry count past the end", g3.substr(0, first) + "\xff\xff"},
  };
  for (auto& d : damaged) {
    CVL_STREAM stream;
    StreamOpenMemory(stream, d.bytes.data(), d.bytes.size());
    // At most the first 4096 bytes are passed as the buffer; the stream gives access to the whole
    // file.
    EXPECT_EQ(TiffFaxType(reinterpret_cast<const std::uint8_t*>(d.bytes.data()), std::min<std::size_t>(d.bytes.size(), 4096), stream),
              kDocUnknown)
        << d.what;
  }
  // The truncated bytes again, this time as a file on disk through the full type detection.
  EXPECT_EQ(TypeOf(Write("cut.tif", g3.substr(0, first + 10))), kDocUnknown);
}

// Content decides for most names, but .txt wins over binary bytes, and .lgo decides for bytes that
// carry no signature. A single control character is enough to turn plain words into kDocUnknown.
TEST_F(DocumentTypesTest, SignaturesTextAndExtensions) {
  struct Case {
    const char* name;
    std::string bytes;
    int expected;
  } cases[] = {
      {"bin.txt", std::string("\x01\x02\x03\x00zz", 6), kDocText},     // .txt is text whatever it holds
      {"plain", "just some words\r\n\tand a tab\f", 512},  // the conversion library's ANSI text
      {"ctl", std::string("abc\x01", 4), kDocUnknown},
      {"page.htm", "<html><body>hi</body></html>", kDocHtml},
      {"logo.bin", "LOGO\x01\x02", kDocLogo},
      {"lx.bin", "LXAF\x01\x02", kDocLogoLxaf},
      {"x.lgo", std::string("\x01\x02\x03\x04", 4), kDocLogoLxaf},
      {"d.bin", "DBL?\x01\x02", kDocDbl},
  };
  for (const auto& c : cases) EXPECT_EQ(TypeOf(Write(c.name, c.bytes)), c.expected) << c.name;
  EXPECT_EQ(GetDocumentType(u"C:\\missing\\file.dat"), kDocCannotOpen);

  EXPECT_EQ(GetDocumentExtension(kDocHtml), CString(u"htm"));
  EXPECT_EQ(GetDocumentExtension(0x40000000), CString(u"rtf"));
  EXPECT_EQ(GetDocumentExtension(0x40), CString(u"wav"));
  EXPECT_EQ(GetDocumentExtension(kDocUnknown), CString(u"unk"));
  // Tab, line feed, form feed, carriage return, 0x12 and 0x1A all pass as text, while the single
  // 0x1B below makes a buffer binary.
  EXPECT_FALSE(IsBinaryBuffer("a\tb\nc\fd\re\x12\x1a", 11));
  EXPECT_TRUE(IsBinaryBuffer("a\x1b", 2));
}

TEST_F(DocumentTypesTest, CopyToUniqueNames) {
  const auto src = Write("src.txt", "new content");
  Write("a.txt", "first");
  Write("a(1).txt", "second");
  const std::u16string source = win32::NativeToWindows(src.string());
  // The buffer carries the wanted name in and the name actually used out. With a.txt and a(1).txt
  // taken, the copy becomes a(2).txt.
  WCHAR target[MAX_PATH];
  const std::u16string wanted = win32::NativeToWindows((root() / "a.txt").string());
  std::char_traits<char16_t>::copy(target, wanted.c_str(), wanted.size() + 1);
  ASSERT_TRUE(CopyFileToUniqueName(source.c_str(), target, MAX_PATH));
  EXPECT_EQ(std::u16string(target), win32::NativeToWindows((root() / "a(2).txt").string()));
  std::ifstream first(root() / "a.txt");
  std::string kept;
  std::getline(first, kept);
  EXPECT_EQ(kept, "first") << "nothing is overwritten";

  // Without an extension the number goes at the very end of the name.
  Write("noext", "x");
  const std::u16string bare = win32::NativeToWindows((root() / "noext").string());
  std::char_traits<char16_t>::copy(target, bare.c_str(), bare.size() + 1);
  ASSERT_TRUE(CopyFileToUniqueName(source.c_str(), target, MAX_PATH));
  EXPECT_EQ(std::u16string(target), bare + u"(1)");
  EXPECT_FALSE(CopyFileToUniqueName(u"C:\\no\\source", target, MAX_PATH));
}

}  // namespace
