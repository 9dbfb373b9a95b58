/*
 * Turns POSIX TZ rule texts, given directly or taken from the last line of a TZif file, into the
 * biases and recurring dates of a TIME_ZONE_INFORMATION. A cursor walks the text once from left to
 * right, and a required part that is missing ends the parse with false. Offsets stay in seconds
 * west of UTC until the conversion to minutes; Windows biases count in the same direction, so no
 * sign changes.
 */
#include "posix_tz.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>
#include "win32/read_file.h"

namespace win32::tz {
namespace {

// Holds a reference, so the text must outlive the cursor. Peek gives '\0' at the end, which stops
// Take and the digit and letter loops there without bounds checks of their own.
class Cursor {
 public:
  explicit Cursor(const std::string& text) : text_(text) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }
  bool Number(int max_digits, int& value) {
    int digits = 0;
    value = 0;
    while (std::isdigit(static_cast<unsigned char>(Peek())) && digits < max_digits) {
      value = value * 10 + (text_[pos_++] - '0');
      ++digits;
    }
    return digits > 0;
  }
  // Letters only, or in angle brackets anything up to '>', as in "<+03>-3", whose name is "+03".
  bool Name(std::string& name) {
    name.clear();
    if (Take('<')) {
      while (!AtEnd() && Peek() != '>') name += text_[pos_++];
      return Take('>') && name.size() >= 3;
    }
    while (std::isalpha(static_cast<unsigned char>(Peek()))) name += text_[pos_++];
    return name.size() >= 3;
  }
  // [+-]hh[:mm[:ss]] in seconds.
  bool Time(int max_hours, int& seconds) {
    int sign = 1;
    if (Take('-')) sign = -1;
    else Take('+');
    int h = 0, m = 0, s = 0;
    if (!Number(3, h) || h > max_hours) return false;
    if (Take(':')) {
      if (!Number(2, m) || m > 59) return false;
      if (Take(':') && (!Number(2, s) || s > 59)) return false;
    }
    // The sign covers minutes and seconds too: "-5:30" gives -(18000 + 1800) = -19800.
    seconds = sign * (h * 3600 + m * 60 + s);
    return true;
  }
  bool Rule(PosixRule& rule) {
    if (!Take('M')) return false;  // Jn and n forms have no recurring Windows equivalent
    if (!Number(2, rule.month) || rule.month < 1 || rule.month > 12 || !Take('.') ||
        !Number(1, rule.week) || rule.week < 1 || rule.week > 5 || !Take('.') ||
        !Number(1, rule.weekday) || rule.weekday > 6)
      return false;
    rule.time = 7200;
    if (Take('/') && !Time(167, rule.time)) return false;
    return true;
  }

 private:
  const std::string& text_;
  std::size_t pos_ = 0;
};

// Moves a rule time outside 0..24h onto the neighbouring weekday (same week number).
void SetRule(const PosixRule& rule, SYSTEMTIME& st) {
  int time = rule.time;
  int shift = 0;
  while (time < 0) {
    time += 86400;
    --shift;
  }
  while (time >= 86400) {
    time -= 86400;
    ++shift;
  }
  st = SYSTEMTIME{};
  st.wMonth = static_cast<WORD>(rule.month);
  st.wDay = static_cast<WORD>(rule.week);
  // The added 7 keeps a backward shift in range: weekday 0 at -1h becomes 23:00 with shift -1, and
  // (-1 % 7 + 7) % 7 = 6, Saturday.
  st.wDayOfWeek = static_cast<WORD>(((rule.weekday + shift) % 7 + 7) % 7);
  st.wHour = static_cast<WORD>(time / 3600);
  st.wMinute = static_cast<WORD>(time / 60 % 60);
  st.wSecond = static_cast<WORD>(time % 60);
}

}  // namespace

bool ParsePosixTz(const std::string& text, PosixZone& zone) {
  zone = PosixZone{};
  Cursor in(text);
  if (!in.Name(zone.std_name) || !in.Time(24, zone.std_offset)) return false;
  if (in.AtEnd()) return true;
  if (!in.Name(zone.dst_name)) return false;
  zone.has_dst = true;
  // West is positive, so an hour ahead is 3600 less: "CET-1CEST" gives -3600 and -7200.
  zone.dst_offset = zone.std_offset - 3600;
  if (in.Peek() != ',' && !in.AtEnd() && !in.Time(24, zone.dst_offset)) return false;
  if (in.AtEnd()) {
    // No rules given: the traditional US rules.
    zone.start = {3, 2, 0, 7200};
    zone.end = {11, 1, 0, 7200};
    return true;
  }
  if (!in.Take(',') || !in.Rule(zone.start) || !in.Take(',') || !in.Rule(zone.end)) return false;
  if (!in.AtEnd()) return false;
  // "IST-1GMT0,M10.5.0,M3.5.0/1" arrives with offsets -3600 and 0; after the swap GMT (0) is
  // standard, IST (-3600) is daylight time, and it starts with M3.5.0/1.
  if (zone.dst_offset > zone.std_offset) {
    // "Negative" daylight time (Europe/Dublin: winter is the saving time): Windows describes the
    // summer offset as daylight time, so the two are swapped; each rule keeps its clock.
    std::swap(zone.std_name, zone.dst_name);
    std::swap(zone.std_offset, zone.dst_offset);
    std::swap(zone.start, zone.end);
  }
  return true;
}

std::optional<std::string> ReadTzifFooter(const std::filesystem::path& file) {
  const std::optional<std::string> read = win32::ReadWholeFile(file);
  if (!read) return std::nullopt;
  const std::string& data = *read;
  if (data.size() < 6 || data.compare(0, 4, "TZif") != 0 || data[4] < '2') return std::nullopt;
  if (data.back() != '\n') return std::nullopt;
  // The footer stands between two newlines. The search starts before the final one, which the size
  // check above makes possible, and finds the one that opens the line.
  const std::size_t start = data.rfind('\n', data.size() - 2);
  if (start == std::string::npos) return std::nullopt;
  return data.substr(start + 1, data.size() - start - 2);
}

std::optional<std::filesystem::path> ZoneFile(const std::string& iana) {
  // Joining an absolute path with operator/ would discard the tzdata directory.
  if (iana.empty() || iana.front() == '/' || iana.size() > 255) return std::nullopt;
  for (const auto& part : std::filesystem::path(iana)) {
    if (part == ".." || part == ".") return std::nullopt;
  }
  const char* dir = std::getenv("TZDIR");
  const std::filesystem::path file =
      std::filesystem::path(dir && *dir ? dir : "/usr/share/zoneinfo") / iana;
  std::error_code ec;
  // Rejects directories such as "Europe"; the error_code overload reports a missing file without
  // throwing.
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

void ToTimeZoneInformation(const PosixZone& zone, TIME_ZONE_INFORMATION& tzi) {
  tzi.Bias = zone.std_offset / 60;
  tzi.StandardBias = 0;
  tzi.StandardDate = SYSTEMTIME{};
  tzi.DaylightDate = SYSTEMTIME{};
  tzi.DaylightBias = 0;
  if (!zone.has_dst) return;
  tzi.DaylightBias = (zone.dst_offset - zone.std_offset) / 60;
  // StandardDate is when standard time begins, hence the end rule. Without daylight time both
  // months stay 0, which HasDaylightTime relies on.
  SetRule(zone.end, tzi.StandardDate);
  SetRule(zone.start, tzi.DaylightDate);
}

}  // namespace win32::tz
