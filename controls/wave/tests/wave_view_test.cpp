// The voice view driven as a user drives it, on the virtual clock: which commands are offered in
// each state, loop marks, seeking by the buttons and the position slider, the status panes and
// the tooltips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>
#include <string>

#include "wave/wave_ids.h"
#include "wave_fixture.h"
#include "win32/tooltip.h"

namespace wave_tests {
namespace {

class VoiceView : public WaveTest {
 protected:
  // The button of a command on the view's toolbars.
  CToolBarCtrl* BarOf(UINT id) {
    for (CToolBar& bar : view_->m_toolBars)
      if (bar.CommandToIndex(id) >= 0) return &bar.GetToolBarCtrl();
    ADD_FAILURE() << "no button " << id;
    return nullptr;
  }
  // What the program's idle pass does: the bars ask their commands' update handlers.
  void IdleUpdate() {
    driver_->Pump();
    frame_->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
  }
  bool Enabled(UINT id) { return BarOf(id)->IsButtonEnabled(static_cast<int>(id)) != FALSE; }
  bool Checked(UINT id) { return BarOf(id)->IsButtonChecked(static_cast<int>(id)) != FALSE; }
  void Open(const std::string& name, const std::string& seconds) {
    MakeWave(name, "-r 8000 -b 8 -e unsigned -c 1", seconds + " sine 440");
    ASSERT_TRUE(doc_->OnOpenDocument(CString(win32::Utf8ToUtf16("C:\\" + name).c_str())));
  }
  // The slider moved to `tenths` of seconds and released (or only dragged there).
  void Slide(int tenths, bool release) {
    view_->m_posSlider.SetPos(tenths);
    const WPARAM code = release ? TB_ENDTRACK : TB_THUMBTRACK;
    view_->SendMessage(WM_HSCROLL, MAKEWPARAM(code, tenths), reinterpret_cast<LPARAM>(view_->m_posSlider.m_hWnd));
    driver_->Pump();
  }
  CString Pane(int i) { return view_->m_statusBar.GetPaneText(i); }
};

// The enabling table of the commands over the view's states, read from the toolbar buttons after
// the idle update; without a script on the telephone, recording through it follows the edit mode
// and the sound card's state, and there is nothing to hang up.
TEST_F(VoiceView, CommandsOfferedInEachState) {
  NewDocument();
  const UINT ids[] = {ID_WAVE_PLAY,     ID_WAVE_PAUSE,      ID_WAVE_STOP,    ID_WAVE_RECORD,   ID_WAVE_BACK,
                      ID_WAVE_FORWARD,  ID_WAVE_APPEND,     ID_WAVE_LOOP_START, ID_WAVE_LOOP_END, ID_WAVE_PLAY_TEL,
                      ID_WAVE_SETTINGS, ID_WAVE_RECORD_TEL, ID_WAVE_HANGUP};
  struct Row {
    const char* state;
    std::function<void()> enter;
    const char* enabled;  // one letter per id above: 1 enabled, 0 disabled
    const char* checked;  // append, loop start, loop end
  };
  const Row rows[] = {
      {"empty, stopped", [] {}, "0001000001110", "100"},
      {"empty, recording", [&] { Command(ID_WAVE_RECORD); Run(500); }, "0110000001100", "100"},
      {"recorded, stopped", [&] { Command(ID_WAVE_STOP); }, "1001010111110", "100"},
      {"loaded, stopped at 0", [&] { Open("two.wav", "2"); }, "1001011111110", "100"},
      {"loaded, playing", [&] { Command(ID_WAVE_PLAY); Run(500); }, "0110110001100", "100"},
      {"loaded, paused", [&] { Command(ID_WAVE_PAUSE); }, "1001111111110", "100"},
      {"loaded, replace mode", [&] { Command(ID_WAVE_APPEND); }, "1001111111110", "000"},
      {"loaded, loop start set", [&] { Command(ID_WAVE_LOOP_START); }, "1000110111110", "010"},
      {"loaded, loop end set", [&] { Command(ID_WAVE_LOOP_END); }, "1010110111110", "011"},
      {"loaded, not for editing", [&] { Command(ID_WAVE_STOP); view_->SetActiveForEditing(0); },
       "1000010111100", "000"},
  };
  for (const Row& row : rows) {
    row.enter();
    IdleUpdate();
    std::string enabled, checked;
    for (UINT id : ids) enabled += Enabled(id) ? '1' : '0';
    for (UINT id : {ID_WAVE_APPEND, ID_WAVE_LOOP_START, ID_WAVE_LOOP_END}) checked += Checked(id) ? '1' : '0';
    EXPECT_EQ(enabled, row.enabled) << row.state;
    EXPECT_EQ(checked, row.checked) << row.state;
  }
}

// With both loop marks set, playback started inside the loop starts there; reaching the end mark
// it stops and waits at the start mark. Seeking outside the loop forgets the marks.
TEST_F(VoiceView, LoopMarksPlayAndReturnToTheStart) {
  NewDocument();
  Open("four.wav", "4");
  Slide(10, true);
  Command(ID_WAVE_LOOP_START);
  EXPECT_EQ(Pane(4), CString(u"Selection: 00:01 - ..:.."));
  Slide(20, true);
  Command(ID_WAVE_LOOP_END);
  EXPECT_EQ(view_->m_nLoopStart, 1000);
  EXPECT_EQ(view_->m_nLoopEnd, 2000);
  EXPECT_EQ(Pane(4), CString(u"Selection: 00:01 - 00:02"));
  Slide(15, true);
  Command(ID_WAVE_PLAY);
  EXPECT_EQ(view_->GetPosition(), 1500u);
  Run(500);
  EXPECT_EQ(view_->m_nState, CWaveView::kStopped);
  EXPECT_EQ(view_->GetPosition(), 1000u);
  Run(1000);
  EXPECT_EQ(view_->GetPosition(), 1000u);  // waits there
  Command(ID_WAVE_PLAY);                   // inside the loop again: from the start mark
  Run(1000);
  EXPECT_EQ(view_->GetPosition(), 1000u);
  EXPECT_EQ(view_->m_nLoopEnd, 2000);
  Command(ID_WAVE_FORWARD);
  Command(ID_WAVE_FORWARD);  // 3000 lies outside the loop
  EXPECT_EQ(view_->GetPosition(), 3000u);
  EXPECT_EQ(view_->m_nLoopStart, -1);
  EXPECT_EQ(Pane(4), CString());
}

// Recording into a loaded message appends at the position with the toggle pressed and replaces
// the message with it released.
TEST_F(VoiceView, AppendToggleKeepsOrReplacesTheMessage) {
  for (const auto& [append, length] : {std::pair{true, 2500}, std::pair{false, 500}}) {
    NewDocument();
    Open("two.wav", "2");
    if (!append) Command(ID_WAVE_APPEND);
    EXPECT_EQ(view_->m_bAppend != FALSE, append);
    Command(ID_WAVE_RECORD);
    Run(500);
    Command(ID_WAVE_STOP);
    EXPECT_EQ(view_->GetTrackLength(), length) << append;
    EXPECT_TRUE(doc_->IsModified());
    app_->CloseAllDocuments(FALSE);
  }
}

// Go back and forward move by the configured step and stay inside the track.
TEST_F(VoiceView, SeekStepsFollowTheSetting) {
  NewDocument();
  Open("ten.wav", "10");
  struct Case {
    DWORD selection;
    UINT command;
    int presses;
    UINT from, expected;
  } cases[] = {
      {0, ID_WAVE_FORWARD, 1, 0, 1000},    {1, ID_WAVE_FORWARD, 1, 0, 2000},
      {2, ID_WAVE_FORWARD, 2, 0, 8000},    {3, ID_WAVE_FORWARD, 1, 0, 8000},
      {7, ID_WAVE_FORWARD, 2, 0, 10000},   {3, ID_WAVE_BACK, 1, 5000, 0},
      {0, ID_WAVE_BACK, 2, 5000, 3000},
  };
  for (const auto& c : cases) {
    WaveSettings().seekSelection = c.selection;
    Slide(static_cast<int>(c.from / 100), true);
    for (int i = 0; i < c.presses; ++i) Command(c.command);
    EXPECT_EQ(view_->GetPosition(), c.expected) << c.selection << " " << c.command << " x" << c.presses;
  }
}

// Dragging the position slider while playing stops the playback; the device seeks only when the
// drag ends.
TEST_F(VoiceView, SliderSeeksOnlyWhenReleased) {
  NewDocument();
  Open("five.wav", "5");
  Command(ID_WAVE_PLAY);
  Run(500);
  Slide(30, false);
  EXPECT_EQ(view_->m_nState, CWaveView::kStopped);
  EXPECT_EQ(view_->GetPosition(), 500u);
  Slide(30, true);
  EXPECT_EQ(view_->GetPosition(), 3000u);
  EXPECT_EQ(Pane(0), CString(u"Position: 00:03"));
  EXPECT_EQ(Pane(1), CString(u"Length: 00:05"));
  EXPECT_EQ(Pane(3), CString(u"Stopped"));
}

// Status pane texts: rounding to the second, hours from one hour on, the last pane's parts.
TEST_F(VoiceView, StatusPaneTexts) {
  const struct {
    UINT ms;
    const char16_t* text;
  } times[] = {
      {0, u"Length: 00:00"},         {500, u"Length: 00:00"},       {501, u"Length: 00:01"},
      {59501, u"Length: 01:00"},     {3599500, u"Length: 59:59"},   {3599501, u"Length: 01:00:00"},
      {3600000, u"Length: 01:00:00"}, {7384000, u"Length: 02:03:04"},
  };
  for (const auto& t : times) EXPECT_EQ(CWaveView::FormatTimePane(u"Length", t.ms), CString(t.text)) << t.ms;

  NewDocument();
  const struct {
    const char16_t* name;
    const char16_t* error;
    int start, end;
    const char16_t* text;
  } last[] = {
      {u"", u"", -1, -1, u""},
      {u"msg 1", u"", -1, -1, u"msg 1"},
      {u"", u"FILE NOT OPEN", -1, -1, u"Error: FILE NOT OPEN"},
      {u"msg 1", u"BAD MID", 61000, -1, u"msg 1, Error: BAD MID, Selection: 01:01 - ..:.."},
      {u"", u"", 0, 1501, u"Selection: 00:00 - 00:02"},
  };
  for (const auto& l : last) {
    view_->m_strError = l.error;
    view_->m_nLoopStart = l.start;
    view_->m_nLoopEnd = l.end;
    view_->SetVirtualFilename(l.name);
    EXPECT_EQ(Pane(4), CString(l.text));
  }
}

// Tooltips show the text after the first line break of the command's string.
TEST_F(VoiceView, TooltipsAndPicture) {
  NewDocument();
  Open("two.wav", "2");
  for (auto [id, text] : std::map<UINT, std::u16string>{{ID_WAVE_PLAY, u"Play voice mail on speaker"},
                                                        {ID_WAVE_APPEND, u"Append or overwrite original message (toggle)"},
                                                        {ID_WAVE_PAUSE, u"Break"}}) {
    NMTTDISPINFOW info{};
    info.hdr.code = TTN_NEEDTEXTW;
    info.hdr.idFrom = id;
    view_->SendMessage(WM_NOTIFY, id, reinterpret_cast<LPARAM>(&info));
    ASSERT_NE(info.lpszText, nullptr) << id;
    EXPECT_EQ(std::u16string(info.lpszText), text);
  }
  Command(ID_WAVE_PLAY);
  Run(750);
  EXPECT_TRUE(driver_->SavePng(frame_->m_hWnd, (root() / "wave_view.png").string()));
  if (const char* keep = std::getenv("WAVE_VIEW_PNG")) std::filesystem::copy_file(root() / "wave_view.png", keep,
                                                                                  std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace wave_tests
