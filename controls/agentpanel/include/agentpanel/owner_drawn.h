// The behaviour of the panel's small owner-drawn controls, apart from their windows: the masked
// date-time edit (`DateTimeMaskEdit`), the spin control's position rules (`SpinPosition`) and the
// fading copy's steps (`FaderSteps`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "afxdisp.h"

namespace agentpanel {

inline constexpr char kDateTimeEditMask[] = "MM/DD/YYYY hh:mm:ss";
inline constexpr char kDateTimeEditMessage[] = "WM_DATETIME_EDIT";

// A text edited through a mask of field letters (D day, M month, Y year, h hour, m minute,
// s second; a run of one letter is one field as many digits wide) and literals. The control
// inserts nothing itself: typing replaces digits in place when the result is a date that exists.
class DateTimeMaskEdit {
 public:
  explicit DateTimeMaskEdit(std::string mask = kDateTimeEditMask) : mask_(std::move(mask)) {}

  // The text of a value: each field clamped and zero-padded to its width (an invalid value shows
  // day 00, month 01, year 1900, time 00:00:00); literals copied.
  std::string Write(const COleDateTime& value) const;
  // The value of a text, fields missing from the mask taken from `now`; invalid when a field is
  // not a number, a literal does not match, or the date does not exist.
  COleDateTime Read(std::string_view text, const COleDateTime& now) const;

  // Sets the text from a value (the caret stays).
  void SetValue(const COleDateTime& value) { text_ = Write(value); }
  // A character typed; true when the text changed (the owner is then notified).
  bool OnChar(char c, const COleDateTime& now);
  enum class Key { kUp, kDown, kInsert, kDelete, kOther };
  // A key pressed; `changed` tells whether the text changed. False: the default handling.
  bool OnKey(Key key, const COleDateTime& now, bool& changed);

  const std::string& Text() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }
  std::size_t Caret() const { return caret_; }
  void SetCaret(std::size_t caret) { caret_ = caret; }
  const std::string& Mask() const { return mask_; }

 private:
  void Advance();

  std::string mask_;
  std::string text_;
  std::size_t caret_ = 0;
};

// The spin control's position: a change asked for by UDN_DELTAPOS, clamped to the range.
class SpinPosition {
 public:
  enum Limit { kInside = 0, kUpper = 1, kLower = 2, kBoth = 3 };

  // The range and position read at set-up; a position outside the range counts as the lower.
  void Setup(int lower, int upper, int position);
  // True (result 1) when the change is refused: the new position equals the current one.
  bool OnDeltaPos(int position, int delta);
  int Position() const { return position_; }
  Limit LimitState() const { return limit_; }
  bool Pressed() const { return pressed_; }
  void Release() { pressed_ = false; }

 private:
  int lower_ = 0;
  int upper_ = 100;
  int position_ = 0;
  Limit limit_ = kInside;
  bool pressed_ = false;
};

// The panel's narrow texts (its own, the server's, the user's settings) are in the thread's ANSI
// code page: AgentWide makes window text of one, AgentNarrow the narrow text of a window text
// ("?" for what the page cannot hold). A text taken back unedited is the text given.
std::u16string AgentWide(std::string_view text);
std::string AgentNarrow(std::u16string_view text);

// The position a buddy edit's text gives: non-breaking spaces (character 160) removed, then the
// leading integer as atoi reads it.
int SpinPositionFromText(std::string_view text);

// The fading copy: the timer period and the opacity at each tick.
class FaderSteps {
 public:
  FaderSteps(int duration_ms, int start_opacity, int step);
  int IntervalMs() const { return interval_; }
  int Opacity() const { return opacity_; }
  // One tick; false when the fade has ended (the window goes away).
  bool Tick();

 private:
  int interval_ = 0;
  int opacity_ = 0;
  int step_ = 1;
};

}  // namespace agentpanel
