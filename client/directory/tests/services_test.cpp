// Platform codes, the number wrappers and the text helpers of the directory code.
#include <gtest/gtest.h>

#include <stdexcept>

#include "directory/dba_object.h"
#include "directory/platform_services.h"
#include "win32/msgbox.h"
#include "win32/osversion.h"
#include "win32/security.h"
#include "win32/utf.h"

namespace {

// Checks the directory helpers by fixed inputs and expected results: version triples to platform
// codes, process identities to the administrator answer, phone numbers through an installed
// engine, and stored texts through their conversions. The identity, the number engine and the
// message box answerer are replaced through setters that outlast a single call, so the tests that
// set them pass null again before they end. The number test needs its engine installed first,
// since the wrappers hand their work to it.
TEST(PlatformServices, PlatformCodes) {
  struct Case {
    DWORD platform, major, minor;
    int code;
  };
  // The platform value is decisive: 6.1 gives 7 on platform 2 but 0 on platform 0. Codes do not
  // rise with the version either, as 10.0 on platform 2 gives 6, the same as 5.2.
  const Case cases[] = {{1, 4, 0, 1},  {1, 4, 10, 2}, {1, 4, 90, 2}, {2, 4, 0, 3}, {2, 3, 51, 3}, {2, 5, 0, 4},
                        {2, 5, 1, 5},  {2, 5, 2, 6},  {2, 6, 0, 7},  {2, 6, 1, 7}, {2, 6, 3, 7},  {2, 10, 0, 6},
                        {0, 6, 1, 0},  {3, 10, 0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(directory::PlatformCodeOf(c.platform, c.major, c.minor), c.code)
        << c.platform << " " << c.major << "." << c.minor;
  // The reported version by default (XP).
  EXPECT_EQ(directory::GetPlatformCode(), 5);
}

// The administrators group in the process token: the super-user and a member of the system's
// administrative group (whose token holds the group for deny only) are administrators, others not.
TEST(PlatformServices, AdministratorIsTheTokensAdministratorsGroup) {
  const struct {
    win32::ProcessIdentity identity;
    bool administrator;
  } cases[] = {{{0, 0, {0}, {"root"}, 0}, true},
               {{1000, 1000, {1000, 10}, {"ann", "wheel"}, 0}, true},
               {{1000, 1000, {1000, 100}, {"ann", "users"}, 0}, false}};
  for (const auto& c : cases) {
    win32::SetProcessIdentityForTesting(&c.identity);
    EXPECT_EQ(directory::IsUserAdministrator(), c.administrator) << c.identity.groupNames.back();
  }
  // A failed EXPECT does not leave the test, so this reset is reached even after a wrong answer.
  win32::SetProcessIdentityForTesting(nullptr);
}

// An engine that puts numbers in brackets and rejects those that hold letters.
class BracketEngine : public directory::NumberEngine {
 public:
  std::string LocalizeForUser(const std::string& number, const std::string& user) override {
    Check(number);
    return "(" + number + ")" + user;
  }
  std::string NormalizeForUser(const std::string& number, const std::string& user) override {
    Check(number);
    return "+" + number + user;
  }

 private:
  // The cast matters because isalpha is undefined for negative char values, which bytes above 127
  // can be.
  static void Check(const std::string& number) {
    for (char c : number)
      if (std::isalpha(static_cast<unsigned char>(c))) throw std::runtime_error("rejected");
  }
};

TEST(PlatformServices, NumberWrappers) {
  BracketEngine engine;
  directory::InstallNumberEngine(&engine);
  std::vector<std::string> boxes;
  // The lambda holds boxes by reference, so it must be removed before that vector goes out of
  // scope.
  win32::SetMessageBoxAnswerer([&](const win32::MessageBoxCall& call) {
    boxes.push_back(win32::Utf16ToUtf8(call.caption) + "|" + win32::Utf16ToUtf8(call.text));
    EXPECT_EQ(call.style & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
    return IDOK;
  });
  EXPECT_EQ(directory::LocalizeNumberForUser("0301", "U"), "(0301)U");
  EXPECT_EQ(directory::NormalizeNumberForUser("0301", "U"), "+0301U");
  // The engine throws on the x; the wrapper swallows that and hands back its input.
  EXPECT_EQ(directory::LocalizeNumberForUser("03x1", "U"), "03x1");
  EXPECT_EQ(directory::NormalizeNumberForUser("03x1", "U"), "03x1");
  // The old value shows that an empty number overwrites the output instead of leaving it alone.
  std::string normalized = "old";
  EXPECT_TRUE(directory::NormalizeNumberOrReport("", "U", nullptr, normalized, nullptr));
  EXPECT_EQ(normalized, "");
  EXPECT_TRUE(directory::NormalizeNumberOrReport("0301", "U", nullptr, normalized, "PHONE"));
  EXPECT_EQ(normalized, "+0301U");
  EXPECT_TRUE(boxes.empty());
  // A failure is reported in a box, and the field is named only if one was passed: MOBILE appears
  // there as 'Mobile'.
  EXPECT_FALSE(directory::NormalizeNumberOrReport("03x1", "U", nullptr, normalized, nullptr));
  EXPECT_FALSE(directory::NormalizeNumberOrReport("03y1", "U", nullptr, normalized, "MOBILE"));
  const std::vector<std::string> expected = {
      "Zovaderoriviza - Error|Normalization of the number '03x1' failed.",
      "Zovaderoriviza - Error|Normalization of the field 'Mobile' with the number '03y1' failed."};
  EXPECT_EQ(boxes, expected);
  win32::SetMessageBoxAnswerer(nullptr);
  // The engine is a local object, so its pointer is withdrawn while it still exists.
  directory::InstallNumberEngine(nullptr);
  EXPECT_EQ(directory::NormalizeNumberForUser("03x1", "U"), "03x1");
}

TEST(DirectoryTexts, ConversionsOfStoredTexts) {
  std::string text = "line one\\rline two\\r";
  directory::UnescapeLineBreaks(text);
  EXPECT_EQ(text, "line one\r\nline two\r\n");
  directory::EscapeLineBreaks(text, 100);
  EXPECT_EQ(text, "line one\\rline two\\r");
  // The fifth character is the blank after "line", and it is not kept.
  directory::EscapeLineBreaks(text, 5);
  EXPECT_EQ(text, "line");
  EXPECT_EQ(directory::UnquoteString("\"John@Doe\" <john@doe.org>"), "John.Doe");
  // Without a closing quote the opening one stays, yet the @ still becomes a dot.
  EXPECT_EQ(directory::UnquoteString("\"unclosed@x"), "\"unclosed.x");
  EXPECT_EQ(directory::ExtractAngleAddress("John <john@doe.org> x"), "john@doe.org");
  EXPECT_EQ(directory::ExtractAngleAddress("John <john@doe.org"), "");
  EXPECT_EQ(directory::LetterCharacters('?').find('@') != std::string::npos, true);
  EXPECT_EQ(directory::LetterCharacters('b'), "Bb");
  // 0xFC is the u with diaeresis in Latin-1, a single byte.
  EXPECT_NE(directory::LetterCharacters('u').find('\xFC'), std::string::npos);
}

}  // namespace
