// Signature settings in the per-user settings file: the one-line text form, defaults for missing
// keys, and the file as Python's configparser reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "directory/signatures.h"
#include "testing/root_fixture.h"

namespace {

std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

class DirectorySignatures : public testing_support::RootTest {};

TEST_F(DirectorySignatures, TextForms) {
  struct Case {
    const char* text;
    const char* line;
    const char* back;
  };
  const Case cases[] = {
      {"Best regards\r\nAnna", "Best regards\\rAnna", "Best regards\r\nAnna"},
      {"a\nb\rc", "a\\rb\\rc", "a\r\nb\r\nc"},  // lone breaks would end the settings line
      {"\r\n\r\n", "\\r\\r", "\r\n\r\n"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(directory::EncodeSignatureText(c.text), c.line) << c.line;
    EXPECT_EQ(directory::DecodeSignatureText(c.line), c.back) << c.line;
  }
}

TEST_F(DirectorySignatures, SaveLoadAndDefaults) {
  const std::string file = (root() / "ANNAatNODE.usr").string();
  directory::SignatureSettings defaults;
  defaults.signature = 1;
  defaults.signatureReply = 2;
  defaults.defaultSignature1 = 3;
  defaults.signature3ForSms = 4;  // not a default of the file's key
  defaults.signatureForward = 5;
  defaults.texts = {"Default one\r\nline two", "d2", "d3", "d4"};

  // Nothing stored yet: the defaults, Signature3ForSms 0.
  auto loaded = directory::LoadSignatures(file, defaults);
  EXPECT_EQ(loaded.signature, 1);
  EXPECT_EQ(loaded.signatureReply, 2);
  EXPECT_EQ(loaded.defaultSignature1, 3);
  EXPECT_EQ(loaded.signature3ForSms, 0);
  EXPECT_EQ(loaded.signatureForward, 5);
  EXPECT_EQ(loaded.texts[0], "Default one\r\nline two");

  directory::SignatureSettings saved;
  saved.signature = 7;
  saved.signature3ForSms = 1;
  saved.texts = {"Best regards\r\nAnna", "", "Three", "C:\\temp"};
  ASSERT_TRUE(directory::SaveSignatures(file, saved));
  loaded = directory::LoadSignatures(file, defaults);
  EXPECT_EQ(loaded.signature, 7);
  EXPECT_EQ(loaded.signatureReply, 0);
  EXPECT_EQ(loaded.signature3ForSms, 1);
  EXPECT_EQ(loaded.texts[0], "Best regards\r\nAnna");
  EXPECT_EQ(loaded.texts[1], "");  // an empty signature stays empty
  EXPECT_EQ(loaded.texts[3], "C:\\temp");

  // The file is plain INI, one line per text.
  const std::string script =
      "import configparser,sys\n"
      "p=configparser.RawConfigParser(); p.optionxform=str; p.read(sys.argv[1])\n"
      "s=p['SignatureInfo']; print(s['Signature'], repr(s['Sig1']), sorted(s.keys()))\n";
  const auto py = root() / "check.py";
  { std::FILE* f = std::fopen(py.c_str(), "w"); std::fputs(script.c_str(), f); std::fclose(f); }
  EXPECT_EQ(CommandOutput("/usr/bin/python3 " + py.string() + " " + file),
            "7 'Best regards\\\\rAnna' ['DefaultSignature1', 'Sig1', 'Sig2', 'Sig3', 'Sig4', 'Signature', "
            "'Signature3ForSms', 'SignatureForward', 'SignatureReply']\n");

  // A text over 9999 characters is refused before anything is written.
  const std::string other = (root() / "other.usr").string();
  saved.texts[2] = std::string(10000, 'x');
  EXPECT_FALSE(directory::SaveSignatures(other, saved));
  EXPECT_FALSE(std::filesystem::exists(other));
  saved.texts[2] = std::string(9999, 'x');
  ASSERT_TRUE(directory::SaveSignatures(other, saved));
  EXPECT_EQ(directory::LoadSignatures(other, defaults).texts[2], saved.texts[2]);
}

}  // namespace
