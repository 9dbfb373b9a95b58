/*
 * Holds the logic of the panel's own controls apart from any window: a date and time edited
 * through a mask, the position of a spin, text conversion and the steps of a fade.
 * DateTimeMaskEdit treats its text and mask as aligned by index; a typed digit or an arrow key is
 * tried on a copy, and the text changes only if a valid date results. SpinPosition needs Setup
 * before OnDeltaPos, which tracks the position and which end it has reached. FaderSteps works out
 * its interval once, and Tick then lowers the opacity until less than a step is left.
 */
#include "agentpanel/owner_drawn.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "win32/codepage.h"

namespace agentpanel {

namespace {

// Case matters: 'M' is the month and 'm' the minute. Any other character is literal text.
bool MaskIsField(char c) {
  return c == 'D' || c == 'M' || c == 'Y' || c == 'h' || c == 'm' || c == 's';
}

// The clamp range of a field when the value is read and when it is written.
struct MaskRange {
  int read_low;
  // Differs from read_low for the day only: an invalid value is written with day 00, while a 00
  // that is read counts as 1.
  int write_low;
  int high;
};

MaskRange MaskRangeOf(char field) {
  switch (field) {
    case 'D': return {1, 0, 31};
    case 'M': return {1, 1, 12};
    case 'Y': return {1900, 1900, 9990};
    case 'h': return {0, 0, 23};
    default: return {0, 0, 59};
  }
}

// The length of the run of the letter at `at`.
std::size_t MaskRun(const std::string& mask, std::size_t at) {
  std::size_t end = at;
  while (end < mask.size() && mask[end] == mask[at]) ++end;
  return end - at;
}

struct MaskFields {
  int year, month, day, hour, minute, second;
  // Returns a reference, so callers can also assign through it. Any unknown letter falls to the
  // seconds, so test with MaskIsField first.
  int& Of(char field) {
    switch (field) {
      case 'D': return day;
      case 'M': return month;
      case 'Y': return year;
      case 'h': return hour;
      case 'm': return minute;
      default: return second;
    }
  }
};

MaskFields MaskFieldsOf(const COleDateTime& v) {
  return {v.GetYear(), v.GetMonth(), v.GetDay(), v.GetHour(), v.GetMinute(), v.GetSecond()};
}

COleDateTime MaskMake(const MaskFields& f) {
  COleDateTime v;
  v.SetDateTime(f.year, f.month, f.day, f.hour, f.minute, f.second);
  // Only a date that converts back to the same fields exists.
  if (v.GetStatus() == COleDateTime::valid &&
      (v.GetYear() != f.year || v.GetMonth() != f.month || v.GetDay() != f.day ||
       v.GetHour() != f.hour || v.GetMinute() != f.minute || v.GetSecond() != f.second))
    v.SetStatus(COleDateTime::invalid);
  return v;
}

// Digits with a sign allowed first, blanks dropped; none otherwise.
std::optional<int> MaskNumber(std::string_view chars) {
  std::string digits;
  for (char c : chars)
    if (c != ' ') digits += c;
  if (digits.empty()) return std::nullopt;
  // A sign alone is no number. Blanks are dropped wherever they stand, so " 5" gives 5 and "1 2"
  // gives 12.
  std::size_t i = (digits[0] == '-' || digits[0] == '+') ? 1 : 0;
  if (i == digits.size()) return std::nullopt;
  for (std::size_t k = i; k < digits.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(digits[k]))) return std::nullopt;
  return std::atoi(digits.c_str());
}

}  // namespace

std::string DateTimeMaskEdit::Write(const COleDateTime& value) const {
  const bool valid = value.GetStatus() == COleDateTime::valid;
  // The -1 lies below every lower bound, so each field of an invalid value is clamped up to its
  // write_low: the mask "DD.MM.YYYY" gives "00.01.1900".
  MaskFields f = valid ? MaskFieldsOf(value) : MaskFields{-1, -1, -1, -1, -1, -1};
  std::string out;
  for (std::size_t i = 0; i < mask_.size();) {
    if (!MaskIsField(mask_[i])) {
      out += mask_[i++];
      continue;
    }
    const std::size_t n = MaskRun(mask_, i);
    const MaskRange r = MaskRangeOf(mask_[i]);
    const int v = std::clamp(f.Of(mask_[i]), r.write_low, r.high);
    char buffer[32];
    // The run length is the minimum width, padded with zeros: 3 under "MM" gives "03". The cap of
    // 20 keeps a long run within the buffer. A wider value is not cut, so a run must be as long as
    // its largest value for text and mask to stay aligned.
    std::snprintf(buffer, sizeof buffer, "%0*d", static_cast<int>(std::min<std::size_t>(n, 20)),
                  v);
    out += buffer;
    i += n;
  }
  return out;
}

// Fields that the mask lacks are taken from now, so "hh:mm" yields a time on that day. Literals
// must match exactly.
COleDateTime DateTimeMaskEdit::Read(std::string_view text, const COleDateTime& now) const {
  MaskFields f = MaskFieldsOf(now);
  COleDateTime bad;
  bad.SetStatus(COleDateTime::invalid);
  std::size_t pos = 0;
  for (std::size_t i = 0; i < mask_.size();) {
    if (!MaskIsField(mask_[i])) {
      if (pos >= text.size() || text[pos] != mask_[i]) return bad;
      ++pos;
      ++i;
      continue;
    }
    const std::size_t n = MaskRun(mask_, i);
    // substr throws if it starts beyond the end. With the start limited, a text that is too short
    // gives an empty piece, which MaskNumber rejects.
    const std::string_view chars = text.substr(std::min(pos, text.size()), n);
    pos += chars.size();
    const auto number = MaskNumber(chars);
    if (!number) return bad;
    const MaskRange r = MaskRangeOf(mask_[i]);
    // Out-of-range numbers are pulled in and not refused: day 45 becomes 31. MaskMake then still
    // rejects 31 in a shorter month.
    f.Of(mask_[i]) = std::clamp(*number, r.read_low, r.high);
    i += n;
  }
  return MaskMake(f);
}

// Steps to the next field letter: in "DD.MM" the caret goes from 1 past the dot to 3. It may come
// to rest at the end of the mask.
void DateTimeMaskEdit::Advance() {
  ++caret_;
  while (caret_ < mask_.size() && !MaskIsField(mask_[caret_])) ++caret_;
}

bool DateTimeMaskEdit::OnChar(char c, const COleDateTime& now) {
  // These only step back, because deleting a character would shift the text against the mask.
  if (c == '\b' || c == '&') {
    if (caret_ > 0) --caret_;
    return false;
  }
  bool changed = false;
  if (std::isdigit(static_cast<unsigned char>(c)) && caret_ < text_.size() &&
      caret_ < mask_.size() && MaskIsField(mask_[caret_]) && text_[caret_] != c) {
    std::string copy = text_;
    copy[caret_] = c;
    // The whole text is read again, so a digit can alter its neighbour: a 4 typed over the first
    // digit of day "15" makes 45, which is clamped and written as "31".
    const COleDateTime v = Read(copy, now);
    if (v.GetStatus() == COleDateTime::valid) {
      text_ = Write(v);
      changed = true;
    }
  }
  Advance();
  return changed;
}

// The return value says whether the key was consumed, and changed whether the text is different.
bool DateTimeMaskEdit::OnKey(Key key, const COleDateTime& now, bool& changed) {
  changed = false;
  if (key == Key::kInsert || key == Key::kDelete) return true;
  if (key != Key::kUp && key != Key::kDown) return false;
  if (caret_ >= mask_.size()) return false;
  std::size_t at = caret_;
  if (!MaskIsField(mask_[at])) {
    // On a literal the field just before the caret is meant: at the dot of "DD.MM" the arrows
    // change the day.
    if (at == 0 || !MaskIsField(mask_[at - 1])) return true;
    --at;
  }
  const COleDateTime v = Read(text_, now);
  if (v.GetStatus() != COleDateTime::valid) return true;
  MaskFields f = MaskFieldsOf(v);
  // There is no carry into the next field: day 31 plus one is no date, so the key is consumed and
  // the text stays.
  f.Of(mask_[at]) += key == Key::kUp ? 1 : -1;
  const COleDateTime next = MaskMake(f);
  if (next.GetStatus() != COleDateTime::valid) return true;
  text_ = Write(next);
  changed = true;
  return true;
}

void SpinPosition::Setup(int lower, int upper, int position) {
  lower_ = lower;
  upper_ = upper;
  // A position outside the range goes to the lower end and not to the nearest one: 400 in 0 to 300
  // becomes 0.
  position_ = position < lower || position > upper ? lower : position;
  limit_ = position_ == lower_ ? kLower : position_ == upper_ ? kUpper : kInside;
}

bool SpinPosition::OnDeltaPos(int position, int delta) {
  // Sorting the ends allows a range whose lower end is the larger number; std::clamp requires them
  // in order. Returning true means that nothing moved.
  const int next = std::clamp(position + delta, std::min(lower_, upper_), std::max(lower_, upper_));
  if (next == position_) return true;
  if (delta != 0) pressed_ = true;
  if (next == upper_)
    limit_ = lower_ == upper_ ? kBoth : kUpper;
  else if (next == lower_)
    limit_ = kLower;
  else
    limit_ = kInside;
  position_ = next;
  return false;
}

std::u16string AgentWide(std::string_view text) { return win32::MultiByteToWide(text, CP_THREAD_ACP); }

std::string AgentNarrow(std::u16string_view text) { return win32::WideToMultiByte(text, CP_THREAD_ACP); }

int SpinPositionFromText(std::string_view text) {
  std::string kept;
  for (char c : text)
    if (static_cast<unsigned char>(c) != 160) kept += c;
  // atoi stops at the first character that is not a digit, so byte 160 had to go first: "1", 160,
  // "234" gives 1234 and not 1. Text without a leading number gives 0.
  return std::atoi(kept.c_str());
}

FaderSteps::FaderSteps(int duration_ms, int start_opacity, int step)
    : opacity_(std::clamp(start_opacity, 0, 255)), step_(std::max(step, 1)) {
  // From 255 in steps of 10 there are 25 steps, so 1000 ms gives an interval of 40 ms. The minimum
  // step of 1 rules out a division by zero.
  const int steps = opacity_ / step_;
  interval_ = steps > 0 ? duration_ms / steps : duration_ms;
}

bool FaderSteps::Tick() {
  // The opacity never goes below zero: 255 in steps of 10 ends at 5, and later calls return false.
  if (opacity_ < step_) return false;
  opacity_ -= step_;
  return true;
}

}  // namespace agentpanel
