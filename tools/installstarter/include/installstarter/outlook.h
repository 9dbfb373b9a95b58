// The installed mail program's registration, bitness and version conditions such as
// exactly{2010$1} and atleast{2007$3}.
#pragma once

#include <optional>
#include <string>

namespace installstarter {

std::u16string RegisteredOutlookVersion();
std::u16string OutlookKey();
bool IsOutlook64();
// Negative: older than (year, level); 0: at it; positive: newer.
long long CompareOutlook(int year, int level, bool orNewer);
struct VersionCondition {
  bool exact = false;
  std::u16string inner;  // the text between the braces, e.g. 2010$1
};
// The first exactly{...} with a non-empty inner text, else the first such atleast{...}.
std::optional<VersionCondition> FindVersionCondition(const std::u16string& term);

// A term of a condition expression. Throws ConfigurationError for a condition without a "$"
// piece or whose year or level is not a whole number.
bool OutlookTermTest(const std::u16string& term);

}  // namespace installstarter
