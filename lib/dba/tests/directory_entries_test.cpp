// Entry operations against the in-process directory service: writes that create and replace,
// case folding and uniqueness by key properties, finds, whole-object reads bounded by the count
// asked for, the ANSI and UTF-8 forms checked against iconv, and the record's text form.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "cutil/token_stream.h"
#include "directory_fixture.h"

namespace {

using dba_test::DirectoryTest;
using dba_test::Sent;

// Output of iconv over the input, each byte on its own line so that an unmappable byte (dropped
// by -c) shows as an empty line.
std::vector<std::string> IconvLines(const std::string& from, const std::string& to, const std::vector<std::string>& items,
                                    const std::filesystem::path& folder) {
  if (!std::filesystem::exists("/usr/bin/iconv")) {
    ADD_FAILURE() << "/usr/bin/iconv is missing: install the Debian package libc-bin";
    return {};
  }
  const auto in = folder / "iconv.in";
  {
    std::ofstream f(in, std::ios::binary);
    for (const auto& s : items) f << s << '\n';
  }
  const std::string cmd = "/usr/bin/iconv -c -f " + from + " -t " + to + " " + in.string();
  std::vector<std::string> lines;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    std::istringstream s(out);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
  }
  return lines;
}

TEST_F(DirectoryTest, WriteCreatesThenReplacesOnlyTheValue) {
  ASSERT_TRUE(DBA_CorrelWriteEntry("USER", "ALICE", "PHONE", "111"));
  T_CORREL first;
  char value[64];
  ASSERT_TRUE(DBA_CorrelReadEntry("USER", "ALICE", "PHONE", value, &first, 1));
  EXPECT_STREQ(first.domain, "SYS");
  EXPECT_STREQ(value, "111");
  ASSERT_TRUE(DBA_DCorrelWriteEntry("SYS", "USER", "ALICE", "PHONE", "222"));
  T_CORREL second;
  ASSERT_TRUE(DBA_CorrelReadEntry("USER", "ALICE", "PHONE", value, &second, 1));
  EXPECT_EQ(second.a_id, first.a_id);
  EXPECT_STREQ(value, "222");
  EXPECT_EQ(directory_.Records().size(), 1u);

  // Deleted entries are found by the writer and come back to life.
  ASSERT_TRUE(DBA_CorrelDeleteEntry("USER", "ALICE", "PHONE", 1));
  EXPECT_FALSE(DBA_CorrelReadEntry("USER", "ALICE", "PHONE", value, &second, 1));
  EXPECT_STREQ(value, "");
  EXPECT_EQ(second.a_id, 0u);
  ASSERT_TRUE(DBA_CorrelWriteEntry("USER", "ALICE", "PHONE", "333"));
  ASSERT_TRUE(DBA_CorrelReadEntry("USER", "ALICE", "PHONE", value, nullptr, 1));
  EXPECT_EQ(directory_.Records().size(), 1u);
}

TEST_F(DirectoryTest, TooLongTextsSendNothing) {
  const std::string v64(64, 'x'), c16(16, 'c');
  char value[64] = "keep";
  EXPECT_FALSE(DBA_CorrelWriteEntryA("USER", "ALICE", "PHONE", v64.c_str()));
  EXPECT_FALSE(DBA_CorrelWriteEntry("USER", "ALICE", "PHONE", v64.c_str()));
  EXPECT_FALSE(DBA_CorrelReadEntry(c16.c_str(), "ALICE", "PHONE", value, nullptr, 1));
  EXPECT_STREQ(value, "keep");
  EXPECT_TRUE(Sent().empty());
}

TEST_F(DirectoryTest, KeyPropertiesFoldAndGuardUniqueValues) {
  dba::SetKeyFlagsLookup([](const char* key, const char*) -> std::uint32_t {
    if (std::strcmp(key, "NAME") == 0) return dba::kKeyUpper;
    if (std::strcmp(key, "MAIL") == 0) return dba::kKeyLower;
    if (std::strcmp(key, "PIN") == 0) return dba::kKeyUnique | dba::kKeyMulti;
    return 0;
  });
  char value[64];
  ASSERT_TRUE(DBA_CorrelWriteEntryA("USER", "ALICE", "NAME", "m\xFCller"));
  ASSERT_TRUE(DBA_CorrelReadEntryA("USER", "ALICE", "NAME", value, nullptr, 1));
  EXPECT_STREQ(value, "M\xDCLLER");
  ASSERT_TRUE(DBA_CorrelWriteEntry("USER", "ALICE", "MAIL", "A@B.C"));
  ASSERT_TRUE(DBA_CorrelReadEntry("USER", "ALICE", "MAIL", value, nullptr, 1));
  EXPECT_STREQ(value, "a@b.c");
  // Other classes keep flags 0: no folding.
  ASSERT_TRUE(DBA_CorrelWriteEntry("GROUP", "G1", "NAME", "mixed"));
  ASSERT_TRUE(DBA_CorrelReadEntry("GROUP", "G1", "NAME", value, nullptr, 1));
  EXPECT_STREQ(value, "mixed");

  Put("SYS", "USER", "BOB", "PIN.02", "4711");
  EXPECT_EQ(DBA_DCorrelWriteEntryEx(nullptr, "USER", "ALICE", "PIN", "4711", nullptr, 0), -3);
  EXPECT_FALSE(DBA_CorrelWriteEntry("USER", "ALICE", "PIN", "4711"));
  EXPECT_EQ(DBA_DCorrelWriteEntryEx(nullptr, "USER", "BOB", "PIN", "4711", nullptr, 0), 1);  // same user
  EXPECT_EQ(DBA_DCorrelWriteEntryEx(nullptr, "USER", "ALICE", "PIN", "4712", nullptr, 0), 1);

  // A multi-valued key: the value found in a numbered sub-key.
  char owner[64];
  T_CORREL record;
  Put("SYS", "USER", "CAROL", "PIN.05", "999");
  ASSERT_TRUE(DBA_CorrelFindObject("USER", "PIN", "999", owner, &record, 1));
  EXPECT_STREQ(owner, "CAROL");
  EXPECT_STREQ(record.keyname, "PIN.05");
  EXPECT_FALSE(DBA_CorrelFindObject("USER", "PIN", "998", owner, &record, 1));
  EXPECT_STREQ(owner, "");
}

TEST_F(DirectoryTest, FindsAndObjectReads) {
  for (const char* key : {"A1", "A2", "A3", "A4", "A5"}) Put("SYS", "USER", "ALICE", key, key);
  Put("SYS", "USER", "BOB", "A3", "A3");
  char owner[64], key[16];
  ASSERT_TRUE(DBA_CorrelFindObject("USER", "A3", "A3", owner, nullptr, 1));
  EXPECT_STREQ(owner, "ALICE");
  ASSERT_TRUE(DBA_DCorrelFindByValue(nullptr, "USER", "A4", "ALICE", key, nullptr, 1));
  EXPECT_STREQ(key, "A4");

  T_CORREL records[8];
  std::uint32_t count = 8;
  ASSERT_TRUE(DBA_CorrelReadObject("USER", "ALICE", "A2", records, &count, 1));
  ASSERT_EQ(count, 3u);
  EXPECT_STREQ(records[0].keyname, "A3");
  EXPECT_STREQ(records[2].keyname, "A5");
  // Never more records than asked for, and the result file is gone afterwards.
  count = 2;
  T_CORREL two[2];
  ASSERT_TRUE(DBA_CorrelReadObject("USER", "ALICE", nullptr, two, &count, 1));
  EXPECT_EQ(count, 2u);
  EXPECT_STREQ(two[1].keyname, "A2");
  for (const auto& e : std::filesystem::directory_iterator(root()))
    EXPECT_EQ(e.path().filename().string().rfind("result", 0), std::string::npos) << e.path();
}

TEST_F(DirectoryTest, AnsiFormsAgreeWithIconv) {
  // Every OEM byte 1..255 (the line feed aside) stored as a value, read back in ANSI.
  std::vector<std::string> bytes;
  for (int b = 1; b < 256; ++b)
    if (b != '\n') bytes.emplace_back(1, static_cast<char>(b));
  const auto expected = IconvLines("CP850", "CP1252", bytes, root());
  ASSERT_EQ(expected.size(), bytes.size());
  std::string values;
  for (const auto& b : bytes) values += b;
  for (std::size_t at = 0; at < values.size(); at += 63) {
    Put("SYS", "USER", "ALICE", ("K" + std::to_string(at)).c_str(), values.substr(at, 63).c_str());
  }
  std::string ansi;
  for (std::size_t at = 0; at < values.size(); at += 63) {
    char value[64];
    T_CORREL record;
    ASSERT_TRUE(DBA_CorrelReadEntryA("USER", "ALICE", ("K" + std::to_string(at)).c_str(), value, &record, 1));
    EXPECT_STREQ(record.keyvalue, value);
    ansi += value;
  }
  ASSERT_EQ(ansi.size(), bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char oem = static_cast<unsigned char>(bytes[i][0]);
    // The two pairs kept convertible both ways, and bytes without a CP1252 character (best fit).
    if (oem == 0xFE || oem == 0xFF || expected[i].empty()) continue;
    EXPECT_EQ(ansi[i], expected[i][0]) << "OEM byte " << int(oem);
  }

  // UTF-8 in, OEM stored: the same text as iconv UTF-8 -> CP850.
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xC3\xA9t\xC3\xA9 \xC3\x85ngstr\xC3\xB6m";
  ASSERT_TRUE(DBA_CorrelWriteEntryUtf8("USER", "ALICE", "UTF", utf8.c_str()));
  char stored[64];
  ASSERT_TRUE(DBA_CorrelReadEntry("USER", "ALICE", "UTF", stored, nullptr, 1));
  const auto oem = IconvLines("UTF-8", "CP850", {utf8}, root());
  ASSERT_EQ(oem.size(), 1u);
  EXPECT_EQ(std::string(stored), oem[0]);
}

TEST_F(DirectoryTest, RecordTextFormReadsBack) {
  const T_CORREL r = Entry("SYS/$SYSTEM", "USER", "Alice_1", "PHONE", "say \"hi\", {now}");
  std::ostringstream out;
  out << r;
  EXPECT_EQ(out.str(), "{\"SYS/$SYSTEM\",USER,Alice_1,PHONE,\"say \"\"hi\"\", {now}\"}");
  std::istringstream in(out.str());
  std::string fields[5];
  ASSERT_TRUE(TokenStream::ExpectChar(in, '{'));
  for (int i = 0; i < 5; ++i) {
    TokenStream::ReadQuoted(in, fields[i]);
    ASSERT_TRUE(TokenStream::ExpectChar(in, i < 4 ? ',' : '}')) << i;
  }
  EXPECT_EQ(fields[0], "SYS/$SYSTEM");
  EXPECT_EQ(fields[4], "say \"hi\", {now}");
}

}  // namespace
