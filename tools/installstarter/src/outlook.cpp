/*
 * Decides whether the registered Outlook satisfies a condition term such as exactly{2010$+1} or
 * atleast{2007$2}. The registry's CurVer entry names the installed generation, and the same text
 * leads to the key that holds the bitness. OutlookTermTest takes a term apart and hands year and
 * level to CompareOutlook, which compares generations first and the build of outlook.exe second.
 * Terms that lack a usable year or level throw ConfigurationError, while text with no condition in
 * it is simply false.
 */
#include "installstarter/outlook.h"

#include <climits>
#include <regex>

#include "installstarter/conditions.h"
#include "win32/utf.h"

namespace installstarter {
namespace {

struct OutlookYear {
  int year;
  const char16_t* registered;
  const char16_t* installRoot;
  long long builds[4];
};

// Fills levels a year doesn't have. An ordinary build number minus this is negative, so such a
// level counts as not reached.
constexpr long long kNever = 2147483647;

const OutlookYear kOutlookYears[] = {
    {2003, u"Outlook.Application.11", u"SOFTWARE\\Microsoft\\Office\\11.0\\Outlook\\InstallRoot",
     {5510, 6353, 7969, 8169}},
    {2007, u"Outlook.Application.12", u"SOFTWARE\\Microsoft\\Office\\12.0\\Outlook\\InstallRoot",
     {4518, 6212, 6423, 6607}},
    {2010, u"Outlook.Application.14", u"SOFTWARE\\Microsoft\\Office\\14.0\\Outlook\\InstallRoot",
     {4760, 6025, 7105, kNever}},
    {2013, u"Outlook.Application.15", u"SOFTWARE\\Microsoft\\Office\\15.0\\Outlook\\InstallRoot",
     {4420, kNever, kNever, kNever}},
};

const OutlookYear* FindYear(int year) {
  for (const auto& y : kOutlookYears)
    if (y.year == year) return &y;
  return nullptr;
}

long long TableBuild(int year, int level) {
  const OutlookYear* y = FindYear(year);
  if (!y || level < 0 || level > 3) return kNever;
  return y->builds[level];
}

// A whole number of decimal digits (an optional leading minus); false for anything else.
bool OutlookNumber(const std::string& text, int& out) {
  // Nine characters at most keep the value inside int, so stoi can't overflow. On failure out is
  // left untouched.
  if (text.empty() || text.size() > 9) return false;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (std::size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  out = std::stoi(text);
  return true;
}

}  // namespace

std::u16string RegisteredOutlookVersion() {
  return ReadString(HKEY_CLASSES_ROOT, u"Outlook.Application\\CurVer\\", u"", u"", 0);
}

std::u16string OutlookKey() {
  const std::u16string registered = RegisteredOutlookVersion();
  // "Outlook.Application." is 20 characters long, so Outlook.Application.15 yields 15 and the key
  // ends in Office\15.0\Outlook. A shorter text, including an empty one, gives no key.
  if (registered.size() < 20) return {};
  return u"SOFTWARE\\Microsoft\\Office\\" + registered.substr(20) + u".0\\Outlook";
}

bool IsOutlook64() {
  const std::u16string key = OutlookKey();
  if (key.empty()) return false;
  // A missing Bitness value reads as x86, and so counts as 32-bit.
  return ReadString(HKEY_LOCAL_MACHINE, key, u"Bitness", u"x86", 0) == u"x64";
}

long long CompareOutlook(int year, int level, bool orNewer) {
  // The install path is read from the registry view that matches Outlook's own bitness. On 32-bit
  // Windows there is only one view, so no flag is passed.
  const DWORD view = IsOutlook64() ? KEY_WOW64_64KEY : IsWindows64() ? KEY_WOW64_32KEY : 0;
  const std::u16string registered = RegisteredOutlookVersion();
  std::u16string folder;
  if (const OutlookYear* y = FindYear(year)) {
    // Comparing as text works because the table's names differ only in a two-digit ending.
    const int order = registered.compare(y->registered);
    if (order < 0) return -1;
    if (order > 0) return year == 2013 ? -1 : 1;
    folder = ReadString(HKEY_LOCAL_MACHINE, y->installRoot, u"Path", u"", view);
  }
  if (!folder.empty() && folder.back() != u'\\') folder += u'\\';
  folder += u"outlook.exe";
  const long long build = FileVersion(folder)[2];
  long long result = build - TableBuild(year, level);
  // Turns "this level or newer" into equality. For 2010 level 1, build 7015 gives 7015 - 6025 =
  // 990, which becomes 0. A different generation has already returned above, so the clamp acts
  // within one year only.
  if (orNewer && result > 0) result = 0;
  return result;
}

// The lazy group stops at the first closing brace. If both forms occur, exactly wins, and empty
// braces count as no match.
std::optional<VersionCondition> FindVersionCondition(const std::u16string& term) {
  const std::string text = win32::Utf16ToUtf8(term);
  static const std::regex exactly("exactly\\{(.*?)\\}", std::regex::ECMAScript);
  static const std::regex atleast("atleast\\{(.*?)\\}", std::regex::ECMAScript);
  std::smatch match;
  if (std::regex_search(text, match, exactly) && match[1].length() > 0)
    return VersionCondition{true, win32::Utf8ToUtf16(match[1].str())};
  if (std::regex_search(text, match, atleast) && match[1].length() > 0)
    return VersionCondition{false, win32::Utf8ToUtf16(match[1].str())};
  return std::nullopt;
}

bool OutlookTermTest(const std::u16string& term) {
  if (term == u"any") return !RegisteredOutlookVersion().empty();
  const auto condition = FindVersionCondition(term);
  if (!condition) return false;
  const bool exact = condition->exact;
  const std::string text = win32::Utf16ToUtf8(term);
  const auto pieces = SplitList(condition->inner, u"$");
  int year = 0, level = 0;
  bool orNewer = false;
  if (pieces.size() < 2 || !OutlookNumber(win32::Utf16ToUtf8(pieces[0]), year))
    throw ConfigurationError("Outlook condition without a year and a level: " + text);
  const std::string levelText = win32::Utf16ToUtf8(pieces[1]);
  // "any" keeps level 0 and accepts newer builds, so exactly{2007$any} means build 4518 or later
  // within 2007.
  if (levelText == "any") {
    orNewer = true;
  } else if (!levelText.empty() && levelText[0] == '+') {
    orNewer = true;
    if (!OutlookNumber(levelText.substr(1), level))
      throw ConfigurationError("Outlook condition with a bad level: " + text);
  } else if (!OutlookNumber(levelText, level)) {
    throw ConfigurationError("Outlook condition with a bad level: " + text);
  }
  // For atleast, a newer build already gives a positive result, so no clamping is asked for.
  if (!exact) return CompareOutlook(year, level, false) >= 0;
  return CompareOutlook(year, level, orNewer) == 0;
}

}  // namespace installstarter
