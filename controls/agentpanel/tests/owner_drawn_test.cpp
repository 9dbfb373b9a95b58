// The owner-drawn controls' rules: the date-time edit's typing and arrow keys (results judged by
// Python's datetime for validity and the automation date), the spin position, the fade steps and
// the layout item's limits.
#include "agentpanel/owner_drawn.h"

#include "agentpanel/pane_item_max.h"

#include <gtest/gtest.h>

#include "win32/locale.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>
#include <sstream>

namespace agentpanel {
namespace {

const COleDateTime kNow(2026, 6, 15, 8, 0, 0);

struct TypingCase {
  const char* start;
  std::size_t caret;
  const char* typed;
  const char* text;
  std::size_t caret_after;
};

// Each case types its characters into the text at the caret.
const TypingCase kTyping[] = {
    {"02/28/2023 10:00:00", 3, "3", "02/28/2023 10:00:00", 4},   // day 38 -> 31: no 31 February
    {"02/28/2023 10:00:00", 0, "3", "12/28/2023 10:00:00", 1},   // month 32 -> 12
    {"02/28/2023 10:00:00", 1, "9", "09/28/2023 10:00:00", 3},   // caret skips the literal
    {"02/28/2023 10:00:00", 6, "1", "02/28/1900 10:00:00", 7},   // year 1023 -> 1900
    {"02/28/2023 10:00:00", 11, "9", "02/28/2023 23:00:00", 12},  // hour 90 -> 23
    {"02/28/2023 10:00:00", 17, "57", "02/28/2023 10:00:57", 19},
    {"02/28/2024 10:00:00", 4, "9", "02/29/2024 10:00:00", 6},   // a leap year has it
    {"02/28/2023 10:00:00", 4, "9", "02/28/2023 10:00:00", 6},   // 2023 does not
    {"02/28/2023 10:00:00", 4, "8", "02/28/2023 10:00:00", 6},   // the same digit: no change
    {"02/28/2023 10:00:00", 4, "x", "02/28/2023 10:00:00", 6},   // other characters only move
    {"02/28/2023 10:00:00", 4, "\b\b", "02/28/2023 10:00:00", 2},
    {"02/28/2023 10:00:00", 0, "&", "02/28/2023 10:00:00", 0},
    {"12/31/9990 23:59:59", 6, "9", "12/31/9990 23:59:59", 7},
};

TEST(DateTimeMaskEdit, TypingTableAgreesWithPythonDatetime) {
  DateTimeMaskEdit edit;
  std::string texts;
  std::vector<COleDateTime> values;
  for (const TypingCase& c : kTyping) {
    SCOPED_TRACE(std::string(c.start) + " @" + std::to_string(c.caret) + " " + c.typed);
    edit.SetText(c.start);
    edit.SetCaret(c.caret);
    bool changed = false;
    for (const char* p = c.typed; *p; ++p) changed |= edit.OnChar(*p, kNow);
    EXPECT_EQ(edit.Text(), c.text);
    EXPECT_EQ(edit.Caret(), c.caret_after);
    EXPECT_EQ(changed, std::string(c.start) != c.text);
    values.push_back(edit.Read(edit.Text(), kNow));
    texts += std::string(" '") + edit.Text() + "'";
  }
  // Python reads each text; the automation date counts days from 30 December 1899.
  const std::string script =
      "import sys, datetime\n"
      "base = datetime.datetime(1899, 12, 30)\n"
      "for t in sys.argv[1:]:\n"
      "  try:\n"
      "    d = datetime.datetime.strptime(t, '%m/%d/%Y %H:%M:%S')\n"
      "    print('%.9f' % ((d - base).total_seconds() / 86400))\n"
      "  except ValueError:\n"
      "    print('invalid')\n";
  FILE* pipe = popen(("/usr/bin/python3 -c \"" + script + "\"" + texts).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[1024];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0) << out;
  std::istringstream lines(out);
  for (const COleDateTime& v : values) {
    std::string word;
    ASSERT_TRUE(lines >> word) << out;
    ASSERT_NE(word, "invalid");
    ASSERT_EQ(v.GetStatus(), COleDateTime::valid);
    EXPECT_NEAR(v.m_dt, std::stod(word), 1e-8);
    // And back: the automation date written gives the same text.
    EXPECT_EQ(edit.Read(edit.Write(COleDateTime(v.m_dt)), kNow), v);
  }
}

TEST(DateTimeMaskEdit, ArrowKeysChangeOneFieldWithoutCarry) {
  struct KeyCase {
    const char* start;
    std::size_t caret;
    DateTimeMaskEdit::Key key;
    const char* text;
  };
  using K = DateTimeMaskEdit::Key;
  const KeyCase cases[] = {
      {"01/31/2023 10:00:00", 3, K::kUp, "01/31/2023 10:00:00"},    // no 32 January
      {"03/01/2023 10:00:00", 4, K::kDown, "03/01/2023 10:00:00"},  // no 0 March
      {"01/31/2023 10:00:00", 0, K::kUp, "01/31/2023 10:00:00"},    // no 31 February
      {"01/15/2023 10:00:00", 2, K::kUp, "02/15/2023 10:00:00"},    // on a literal: the left field
      {"01/15/2023 23:59:59", 12, K::kUp, "01/15/2023 23:59:59"},   // no hour 24, no carry
      {"01/15/2023 10:00:00", 10, K::kDown, "01/15/2022 10:00:00"},
      {"01/15/2023 10:00:59", 18, K::kDown, "01/15/2023 10:00:58"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " @" + std::to_string(c.caret));
    DateTimeMaskEdit edit;
    edit.SetText(c.start);
    edit.SetCaret(c.caret);
    bool changed = false;
    EXPECT_TRUE(edit.OnKey(c.key, kNow, changed));
    EXPECT_EQ(edit.Text(), c.text);
    EXPECT_EQ(changed, std::string(c.start) != c.text);
  }
  DateTimeMaskEdit edit;
  edit.SetText("01/15/2023 10:00:00");
  bool changed = false;
  edit.SetCaret(19);
  EXPECT_FALSE(edit.OnKey(K::kUp, kNow, changed));  // beyond the mask: default handling
  edit.SetCaret(4);
  EXPECT_TRUE(edit.OnKey(K::kDelete, kNow, changed));  // swallowed
  EXPECT_TRUE(edit.OnKey(K::kInsert, kNow, changed));
  EXPECT_FALSE(edit.OnKey(K::kOther, kNow, changed));
  EXPECT_EQ(edit.Text(), "01/15/2023 10:00:00");
}

TEST(DateTimeMaskEdit, ReadingAndWritingClamp) {
  DateTimeMaskEdit edit;
  // A two-digit year: the year takes four characters and the literal behind it no longer
  // matches.
  EXPECT_EQ(edit.Read("02/28/23 10:00:00", kNow).GetStatus(), COleDateTime::invalid);
  EXPECT_EQ(edit.Read("0x/28/2023 10:00:00", kNow).GetStatus(), COleDateTime::invalid);
  EXPECT_EQ(edit.Read("02/28/2023 10:00", kNow).GetStatus(), COleDateTime::invalid);
  const COleDateTime blanks = edit.Read(" 2/ 8/2023 10:00:00", kNow);
  EXPECT_EQ(blanks, COleDateTime(2023, 2, 8, 10, 0, 0));
  COleDateTime invalid;
  invalid.SetStatus(COleDateTime::invalid);
  EXPECT_EQ(edit.Write(invalid), "01/00/1900 00:00:00");
  // Fields the mask lacks come from the current time.
  DateTimeMaskEdit time_only("hh:mm");
  EXPECT_EQ(time_only.Read("09:45", kNow), COleDateTime(2026, 6, 15, 9, 45, 0));
  EXPECT_EQ(time_only.Write(COleDateTime(2026, 6, 15, 7, 5, 0)), "07:05");
}

TEST(OwnerDrawn, SpinPositionRules) {
  EXPECT_EQ(SpinPositionFromText("1\xA0" "000"), 1000);
  EXPECT_EQ(SpinPositionFromText("-5x"), -5);
  EXPECT_EQ(SpinPositionFromText("abc"), 0);

  SpinPosition spin;
  spin.Setup(0, 10, 50);  // outside the range: the lower limit
  EXPECT_EQ(spin.Position(), 0);
  EXPECT_EQ(spin.LimitState(), SpinPosition::kLower);
  EXPECT_TRUE(spin.OnDeltaPos(0, -1));  // clamped to the same position: refused
  EXPECT_FALSE(spin.OnDeltaPos(0, 1));
  EXPECT_TRUE(spin.Pressed());
  EXPECT_EQ(spin.LimitState(), SpinPosition::kInside);
  EXPECT_FALSE(spin.OnDeltaPos(9, 4));
  EXPECT_EQ(spin.Position(), 10);
  EXPECT_EQ(spin.LimitState(), SpinPosition::kUpper);
  spin.Setup(3, 3, 3);
  EXPECT_TRUE(spin.OnDeltaPos(3, 1));
}

TEST(OwnerDrawn, FadeSteps) {
  FaderSteps fade(200, 255, 20);
  EXPECT_EQ(fade.IntervalMs(), 16);
  int ticks = 0;
  while (fade.Tick()) ++ticks;
  EXPECT_EQ(ticks, 12);
  EXPECT_EQ(fade.Opacity(), 15);
}

// Controls are numbers whose rectangles follow the layout.
class OwnerDrawnSurface : public LayoutSurface {
 public:
  HWND Add(int w, int h) {
    HWND c = reinterpret_cast<HWND>(static_cast<intptr_t>(next_++));
    rects_[c] = RECT{0, 0, w, h};
    return c;
  }
  HWND ControlById(int) override { return nullptr; }
  RECT ControlRect(HWND h) override { return rects_.at(h); }
  bool IsComboBox(HWND) override { return false; }
  bool IsDropDownCombo(HWND) override { return false; }
  void MoveControl(HWND h, const RECT& r, bool) override { rects_.at(h) = r; }
  RECT TabFrame(HWND) override { return RECT{}; }
  RECT TabDisplayArea(HWND, const RECT& w) override { return w; }
  void MoveFrame(HWND h, const RECT& r) override { rects_.at(h) = r; }
  int Width(HWND h) const { return rects_.at(h).right - rects_.at(h).left; }

 private:
  std::map<HWND, RECT> rects_;
  int next_ = 100;
};

// The campaign page's button row: each button grows with the row up to 140 pixels; an item
// without a set maximum keeps growing.
TEST(OwnerDrawn, PaneItemMaxLimitsTheWidth) {
  OwnerDrawnSurface surface;
  CLayoutMgr mgr(nullptr, &surface);
  CLayoutMgr::PaneRef row = mgr.CreateRoot(0, 5, 0);
  std::vector<HWND> buttons;
  for (int i = 0; i < 3; ++i) {
    buttons.push_back(surface.Add(60, 20));
    auto* item = new PaneItemMax(&mgr, buttons.back(), 0, 60, 20, 0, 0);
    if (i < 2) item->SetMaxWidth(140);
    row.AddItem(CLayoutMgr::CPaneBase(item));
  }
  RECT area{0, 0, 900, 40};
  mgr.Layout(&area);
  EXPECT_EQ(surface.Width(buttons[0]), 140);
  EXPECT_EQ(surface.Width(buttons[1]), 140);
  EXPECT_GT(surface.Width(buttons[2]), 140);
  area = RECT{0, 0, 200, 40};
  mgr.Layout(&area);
  EXPECT_LT(surface.Width(buttons[0]), 140);
}


// The panel's narrow texts and window text in the thread's ANSI code page, both ways: every byte
// comes back as it was, and a character the page lacks becomes "?".
TEST(OwnerDrawn, NarrowTextsFollowTheThreadsAnsiCodePage) {
  const struct {
    LCID locale;
    std::string narrow;
    std::u16string wide;
    std::u16string foreign;  // a character the page cannot hold
  } rows[] = {
      {0x0407, "Verkauf \x80 M\xFCller", u"Verkauf € Müller", u"П"},
      {0x0419, "\xCF\xE5\xF0\xE5\xF0\xFB\xE2 \xAB\xBB", u"Перерыв «»", u"ğ"},
      {0x041F, "Mola \xFD\xFE\xF0", u"Mola ışğ", u"П"},
  };
  std::string every;
  for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.locale);
    ASSERT_TRUE(SetThreadLocale(row.locale));
    EXPECT_EQ(AgentWide(row.narrow), row.wide);
    EXPECT_EQ(AgentNarrow(row.wide), row.narrow);
    EXPECT_EQ(AgentNarrow(AgentWide(every)), every);
    EXPECT_EQ(AgentNarrow(u"a" + row.foreign), "a?");
  }
  SetThreadLocale(LOCALE_USER_DEFAULT);
}

}  // namespace
}  // namespace agentpanel
