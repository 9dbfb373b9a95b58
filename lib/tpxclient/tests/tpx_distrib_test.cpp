// The pieces of the distribution commands that need no server: which names may become local
// file names, how arguments are quoted, and the record layouts (judged by Python's struct).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tpxclient/tpx_distrib.h"

namespace {

TEST(DistribNames, OnlyPlainComponentsAreFileNames) {
  const struct {
    const char* name;
    bool plain;
  } cases[] = {
      {"setup.bin", true}, {"my letter.txt", true}, {"..x", true},   {"x..", true},
      {"", false},         {".", false},            {"..", false},   {"../x", false},
      {"..\\x", false},    {"a/b", false},          {"C:x", false},  {"\\\\host\\x", false},
      {"/etc", false},     {"tab\tname", false},    {"nl\n", false}, {"del\x7f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tpx::distrib::IsPlainFileName(c.name), c.plain) << c.name;
  // The explicit length of 5 keeps the zero byte inside the string. Built from a plain C string it
  // would end at "nul", and the embedded zero would go untested.
  EXPECT_FALSE(tpx::distrib::IsPlainFileName(std::string("nul\0x", 5)));
  EXPECT_EQ(tpx::distrib::BaseName("/update/app/setup.bin"), "setup.bin");
  EXPECT_EQ(tpx::distrib::BaseName("setup.bin"), "setup.bin");
  // A path that ends in a slash has no last component, so the result is empty, a name the table
  // above refuses.
  EXPECT_EQ(tpx::distrib::BaseName("/update/app/"), "");
}

TEST(DistribArguments, QuotedWhenBlankRefusedWithAQuote) {
  std::string out = "unchanged";
  ASSERT_TRUE(tpx::distrib::QuoteArgument("/a b/c", out));
  EXPECT_EQ(out, "\"/a b/c\"");
  ASSERT_TRUE(tpx::distrib::QuoteArgument("/a/c", out));
  EXPECT_EQ(out, "/a/c");
  // Reset so that the refusal can be seen to leave the caller's string alone.
  out = "unchanged";
  EXPECT_FALSE(tpx::distrib::QuoteArgument("say \"hi\"", out));
  EXPECT_EQ(out, "unchanged");
  for (const char* bad : {"a b", "a\tb", "a\"b", " "}) EXPECT_FALSE(tpx::distrib::IsBareArgument(bad)) << bad;
  EXPECT_TRUE(tpx::distrib::IsBareArgument("/inventory/pc-17"));
}

// The program text is placed inside double quotes on a shell command line, so it must hold no
// double quote, dollar sign or backquote; the callers quote with single ones. If the pipe cannot
// be opened the result is empty and the comparison fails.
std::string PythonHex(const std::string& program) {
  const std::string command = "/usr/bin/python3 -c \"" + program + "\"";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

template <std::size_t N>
std::string Hex(const std::array<std::uint8_t, N>& bytes) {
  std::string s;
  char b[3];
  for (std::uint8_t c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    s += b;
  }
  return s;
}

TEST(DistribRecords, LayoutsMatchAnIndependentPacking) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/python3")) << "install the Debian package python3";
  tpx::distrib::Node node;
  node.path = "/update/app/setup.bin";
  node.name = "setup.bin";
  node.size = 0x01020304;
  node.date = {20, 26, 12, 17, 9, 30, 5, 'c'};
  const auto record = tpx::distrib::NodeRecord(node);
  // "<" means little-endian without padding: 128 + 64 + 4 + 8 = 204 bytes. The size has four
  // different bytes, packed as 04 03 02 01, so a wrong byte order shows. Python fills short texts
  // with zeros, so the record must too.
  EXPECT_EQ(Hex(record), PythonHex("import struct; print(struct.pack('<128s64sI8B', b'/update/app/setup.bin', "
                                   "b'setup.bin', 0x01020304, 20, 26, 12, 17, 9, 30, 5, 99).hex())"));
  const auto back = tpx::distrib::ParseNodeRecord(record.data());
  EXPECT_EQ(back.path, node.path);
  EXPECT_EQ(back.name, node.name);
  EXPECT_EQ(back.size, node.size);
  EXPECT_EQ(back.date, node.date);

  const auto key = tpx::distrib::KeyRecord("VERSION", "2.1.7");
  EXPECT_EQ(Hex(key), PythonHex("import struct; print(struct.pack('<16s66s', b'VERSION', b'2.1.7').hex())"));
  // Over-long texts are cut so that each field keeps its terminating zero.
  const auto parsed = tpx::distrib::ParseKeyRecord(tpx::distrib::KeyRecord(std::string(20, 'K'), std::string(70, 'v')).data());
  EXPECT_EQ(parsed.name, std::string(15, 'K'));
  // The packed field is 66 bytes wide, yet 63 characters come back: the text limit is 64 with its
  // zero, not the field width.
  EXPECT_EQ(parsed.value, std::string(63, 'v'));
}

}  // namespace
