// The voice view: panel, commands, their enabling and the sound-card operations.
#include "wave/wave_view.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "richcvl/voice_device.h"
#include "tpxclient/tpx_api.h"
#include "uicommon/message_box.h"
#include "wave/wave_doc.h"
#include "wave/wave_ids.h"
#include "wave/wave_settings.h"
#include "wave/wave_settings_dlg.h"
#include "wizard/edit_list_box.h"
#include "win32/mci.h"
#include "win32/synch.h"
#include "win32/sysmetrics.h"
#include "win32/systime.h"
#include "win32/tickclock.h"
#include "win32/utf.h"

namespace {

// Drives playback and recording of one voice file, either on the sound card through the MCI device
// whose id the document holds, or, while PhoneInUse() is true, by text commands sent to a
// telephone line. The command handlers move m_nState between playing, recording, stopped and
// paused, and the update handlers read that state to enable the buttons. While sound runs, a 250
// ms timer sends ID_WAVE_UPDATE_POSITION, which refreshes m_nPosition, the slider and the status
// panes and watches the end of the selected loop. Positions and lengths are in milliseconds, the
// position slider counts tenths of a second, and -1 marks an unset loop end or an unread length.
constexpr const char* kViewTopic = "WavePlayer";

struct WaveToolbarLayout {
  RECT place;  // left, top, width, height
  UINT buttons[2];
  int count;
  // Size of a single picture in the strip. OnCreate derives the button size from it, so it has to
  // fit the bitmap chosen with it.
  SIZE lowImage, highImage;
  UINT lowBitmap, highBitmap, hotBitmap;
};

// The row order matters: the index is also the index into m_toolBars and the image lists, and
// kAppendToolbar and kSettingsToolbar below name rows 8 and 9. Rows with one button leave the
// second id 0, and count keeps it from being used.
const WaveToolbarLayout kWaveToolbars[10] = {
    {{3, 15, 60, 32}, {ID_WAVE_PLAY_TEL}, 1, {48, 24}, {48, 24}, 12020, 12033, 12046},
    {{3, 47, 60, 32}, {ID_WAVE_PLAY}, 1, {48, 24}, {48, 24}, 12021, 12036, 12047},
    {{60, 49, 60, 28}, {ID_WAVE_PAUSE, ID_WAVE_STOP}, 2, {16, 16}, {20, 20}, 12019, 12031, 12032},
    {{120, 49, 60, 28}, {ID_WAVE_RECORD_TEL, ID_WAVE_RECORD}, 2, {16, 16}, {20, 20}, 12029, 12034, 12038},
    {{180, 49, 60, 28}, {ID_WAVE_BACK, ID_WAVE_FORWARD}, 2, {16, 16}, {20, 20}, 12042, 12043, 12044},
    {{240, 49, 60, 28}, {ID_WAVE_HANGUP}, 1, {16, 16}, {20, 20}, 12048, 12049, 12050},
    {{270, 49, 60, 28}, {ID_WAVE_PICKUP}, 1, {16, 16}, {20, 20}, 12051, 12052, 12053},
    {{338, 53, 70, 28}, {ID_WAVE_LOOP_START, ID_WAVE_LOOP_END}, 2, {16, 16}, {26, 14}, 12030, 12035, 12039},
    {{486, 16, 30, 30}, {ID_WAVE_APPEND}, 1, {16, 16}, {20, 20}, 12028, 12040, 12041},
    {{486, 46, 30, 30}, {ID_WAVE_SETTINGS}, 1, {16, 16}, {20, 20}, 12037, 12045, 12045},
};
constexpr int kAppendToolbar = 8;
constexpr int kSettingsToolbar = 9;

// Windows calls this procedure in place of sending WM_TIMER to the window, so OnTimer does not see
// these ticks. Turning the tick into a command lets it arrive at OnUpdatePosition through the
// message map.
void CALLBACK WavePositionTimerProc(HWND hwnd, UINT, UINT_PTR, DWORD) {
  ::SendMessageW(hwnd, WM_COMMAND, ID_WAVE_UPDATE_POSITION, 0);
}

CString ViewString(UINT id) {
  CString s;
  s.LoadString(id);
  return s;
}

// Asks a device with no element whether the sound card records or plays.
void ProbeSoundCard(BOOL& canRecord, BOOL& canPlay) {
  // Set first, so that a device that cannot be opened or asked counts as able to do neither.
  canRecord = canPlay = FALSE;
  CString alias;
  alias.Format(u"%lu", static_cast<unsigned long>(GetTickCount()));
  MCI_WAVE_OPEN_PARMSW open{};
  open.dwCallback = reinterpret_cast<DWORD_PTR>(GetDesktopWindow());
  open.lpstrDeviceType = u"WaveAudio";
  open.lpstrElementName = u"";
  open.lpstrAlias = alias.GetString();
  MCIERROR error = 0;
  // Only a duplicate alias leads to another try; success or a different error ends the loop. With
  // a tick count of 123456 the names tried are 123456_probe0, 123456_probe1 and so on.
  for (int attempt = 0; attempt < 100; ++attempt) {
    CString tryAlias = alias;
    tryAlias.AppendFormat(u"_probe%d", attempt);
    open.lpstrAlias = tryAlias.GetString();
    error = mciSendCommandW(0, MCI_OPEN, MCI_WAIT | MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_OPEN_ALIAS,
                            reinterpret_cast<DWORD_PTR>(&open));
    if (error != MCIERR_DUPLICATE_ALIAS) break;
  }
  // Also reached when all 100 aliases were taken. Nothing was opened in either case, so there is
  // nothing to close.
  if (error) return;
  MCI_GETDEVCAPS_PARMS caps{0, 0, MCI_GETDEVCAPS_CAN_RECORD};
  if (!mciSendCommandW(open.wDeviceID, MCI_GETDEVCAPS, MCI_WAIT | MCI_GETDEVCAPS_ITEM, reinterpret_cast<DWORD_PTR>(&caps)))
    canRecord = caps.dwReturn != 0;
  caps = {0, 0, MCI_GETDEVCAPS_CAN_PLAY};
  if (!mciSendCommandW(open.wDeviceID, MCI_GETDEVCAPS, MCI_WAIT | MCI_GETDEVCAPS_ITEM, reinterpret_cast<DWORD_PTR>(&caps)))
    canPlay = caps.dwReturn != 0;
  // The probe opened the device only to ask about it; closing it frees the alias and the device
  // for the document's own use.
  MCI_GENERIC_PARMS close{};
  mciSendCommandW(open.wDeviceID, MCI_CLOSE, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&close));
}

}  // namespace

// The message map stores the address of this variable, not its value, so an id assigned at run
// time is still matched.
UINT CWaveView::s_waveCommandMessage = 0;

IMPLEMENT_DYNCREATE(CWaveView, CView)
BEGIN_MESSAGE_MAP(CWaveView, CView)
  ON_WM_CREATE()
  ON_WM_SIZE()
  ON_WM_ERASEBKGND()
  ON_WM_HSCROLL()
  ON_WM_VSCROLL()
  ON_WM_DESTROY()
  ON_WM_TIMER()
  ON_REGISTERED_MESSAGE(CWaveView::s_waveCommandMessage, OnWaveCommand)
  ON_COMMAND(ID_WAVE_PLAY_TEL, OnWavePlayTel)
  ON_COMMAND(ID_WAVE_RECORD_TEL, OnWaveAnnotateTel)
  ON_COMMAND(ID_WAVE_HANGUP, OnHangup)
  ON_COMMAND(ID_WAVE_PICKUP, OnPickup)
  ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFF, OnTooltipText)
  ON_COMMAND(ID_WAVE_PLAY, OnWavePlay)
  ON_COMMAND(ID_WAVE_PAUSE, OnWavePause)
  ON_COMMAND(ID_WAVE_STOP, OnWaveStop)
  ON_COMMAND(ID_WAVE_RECORD, OnWaveRecord)
  ON_COMMAND(ID_WAVE_BACK, OnWaveBack)
  ON_COMMAND(ID_WAVE_FORWARD, OnWaveForward)
  ON_COMMAND(ID_WAVE_APPEND, OnWaveAppend)
  ON_COMMAND(ID_WAVE_SETTINGS, OnWaveSettings)
  ON_COMMAND(ID_WAVE_LOOP_START, OnLoopStart)
  ON_COMMAND(ID_WAVE_LOOP_END, OnLoopEnd)
  ON_COMMAND(ID_WAVE_UPDATE_POSITION, OnUpdatePosition)
  ON_COMMAND(57608, OnFilePrint)
  ON_UPDATE_COMMAND_UI(ID_WAVE_PLAY, OnUpdatePlay)
  ON_UPDATE_COMMAND_UI(ID_WAVE_PAUSE, OnUpdatePause)
  ON_UPDATE_COMMAND_UI(ID_WAVE_STOP, OnUpdateStop)
  ON_UPDATE_COMMAND_UI(ID_WAVE_RECORD, OnUpdateRecord)
  ON_UPDATE_COMMAND_UI(ID_WAVE_PLAY_TEL, OnUpdateAlways)
  ON_UPDATE_COMMAND_UI(ID_WAVE_SETTINGS, OnUpdateAlways)
  ON_UPDATE_COMMAND_UI(ID_WAVE_RECORD_TEL, OnUpdateRecordTel)
  ON_UPDATE_COMMAND_UI(ID_WAVE_HANGUP, OnUpdateHangup)
  ON_UPDATE_COMMAND_UI(ID_WAVE_PICKUP, OnUpdatePickup)
  ON_UPDATE_COMMAND_UI(ID_WAVE_BACK, OnUpdateBack)
  ON_UPDATE_COMMAND_UI(ID_WAVE_FORWARD, OnUpdateForward)
  ON_UPDATE_COMMAND_UI(ID_WAVE_APPEND, OnUpdateAppend)
  ON_UPDATE_COMMAND_UI(ID_WAVE_LOOP_START, OnUpdateLoopStart)
  ON_UPDATE_COMMAND_UI(ID_WAVE_LOOP_END, OnUpdateLoopEnd)
  ON_UPDATE_COMMAND_UI(57634, OnUpdateDisabled)
  ON_UPDATE_COMMAND_UI(57635, OnUpdateDisabled)
  ON_UPDATE_COMMAND_UI(57637, OnUpdateDisabled)
  ON_UPDATE_COMMAND_UI(57639, OnUpdateDisabled)
  ON_UPDATE_COMMAND_UI(57641, OnUpdateDisabled)
END_MESSAGE_MAP()

CWaveView::CWaveView() {
  WaveTrace(kViewTopic, "Version: %s", "8.11 Release build 18296");
  cvl_RegisterWaveCodecs();
  ProbeSoundCard(m_bCanRecord, m_bCanPlay);
  WaveTrace(kViewTopic, "MMC - record possible <%s>, play on sound card possible <%s>", m_bCanRecord ? "TRUE" : "FALSE",
            m_bCanPlay ? "TRUE" : "FALSE");
  WaveCommandMessage();
  // Manual reset and not signalled at first: once set, it stays set for every waiter until it is
  // reset explicitly.
  m_hLoginDone.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

CWaveView::~CWaveView() = default;

// Gives null when no document is attached or it is of another class. Device() turns that into
// device id 0.
CWaveDoc* CWaveView::GetDocument() const { return dynamic_cast<CWaveDoc*>(CView::GetDocument()); }

BOOL CWaveView::PreCreateWindow(CREATESTRUCT& cs) {
  // The frame styles are taken off because OnDraw paints its own edge when m_bDrawBorder is set.
  cs.style &= ~WS_BORDER;
  cs.dwExStyle &= ~WS_EX_CLIENTEDGE;
  return CView::PreCreateWindow(cs);
}

BOOL CWaveView::PreTranslateMessage(MSG* pMsg) { return CView::PreTranslateMessage(pMsg); }

// Deactivation, or activation without a view, passes a null window, so this view stops being the
// receiver. Nothing is set while the client library has not started.
void CWaveView::OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView) {
  CView::OnActivateView(bActivate, pActivateView, pDeactiveView);
  // Transactions of the client library go to the active voice view.
  if (tpx::state() != tpx::kNotStarted)
    tpx::set_transaction_mode(nullptr, bActivate && pActivateView ? pActivateView->m_hWnd : nullptr,
                              s_waveCommandMessage);
}

// Looked up on each call rather than stored, because the id belongs to the document. 0 means that
// there is no device.
MCIDEVICEID CWaveView::Device() const {
  CWaveDoc* doc = GetDocument();
  return doc ? doc->m_nDeviceId : 0;
}

// Builds the panel in fixed pixel positions: sliders, ten toolbars, then the status bar. Returning
// -1 makes the creation of the window fail. The panes are filled last, since UpdateInformationRect
// needs the status bar.
int CWaveView::OnCreate(LPCREATESTRUCT lpcs) {
  if (CView::OnCreate(lpcs) == -1) return -1;
  LOGFONTW lf{};
  lf.lfHeight = -11;
  lf.lfWeight = 400;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    lf = metrics.lfMessageFont;
    // Only the typeface follows the user's system setting. Height and weight stay fixed because
    // the labels are placed at fixed pixel positions above the sliders.
    lf.lfHeight = -11;
    lf.lfWeight = 400;
  }
  m_font.CreateFontIndirect(&lf);

  // The sliders' class, as a program registers it before creating them.
  const INITCOMMONCONTROLSEX bars{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
  InitCommonControlsEx(&bars);
  m_posSlider.Create(WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS | TBS_BOTH | TBS_NOTICKS, CRect(60, 21, 410, 45), this,
                     IDC_WAVE_POSITION);
  m_volumeSlider.Create(WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS | TBS_BOTH | TBS_NOTICKS | TBS_VERT | TBS_DOWNISLEFT,
                        CRect(425, 13, 449, 79), this, IDC_WAVE_VOLUME);
  // The full range of a 16-bit volume level. A vertical slider has its minimum at the top, so the
  // code that reads or sets it converts with 65535 minus the level.
  m_volumeSlider.SetRange(0, 65535);

  CClientDC screen(nullptr);
  const bool highColour = screen.GetDeviceCaps(NUMCOLORS) == -1;
  for (int i = 0; i < 10; ++i) {
    const WaveToolbarLayout& t = kWaveToolbars[i];
    CToolBar& bar = m_toolBars[i];
    if (!bar.CreateEx(this, TBSTYLE_FLAT | TBSTYLE_TRANSPARENT | TBSTYLE_TOOLTIPS,
                      WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP | CBRS_TOOLTIPS, CRect(0, 0, 0, 0),
                      static_cast<UINT>(AFX_IDW_TOOLBAR + 1 + i)))
      return -1;
    bar.SetButtons(t.buttons, t.count);
    // The high-colour pictures where the display has more than 256 colours and they exist.
    const bool high = highColour && ::FindResourceW(nullptr, MAKEINTRESOURCEW(t.highBitmap), RT_BITMAP);
    const SIZE image = high ? t.highImage : t.lowImage;
    // A toolbar button must be at least 7 pixels wider and 6 higher than its picture, to leave
    // room for the edges. A 48 x 24 picture gives a 55 x 30 button.
    bar.SetSizes(CSize(image.cx + 7, image.cy + 6), image);
    // The image lists are members because a toolbar does not own the list it is given; they have
    // to live as long as the bar does. Light grey is the colour treated as transparent.
    if (m_images[i].Create(high ? t.highBitmap : t.lowBitmap, image.cx, 1, RGB(0xC0, 0xC0, 0xC0)))
      bar.GetToolBarCtrl().SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(m_images[i].GetSafeHandle()));
    // Hot pictures go only with the high-colour set, since they are cut with the same width.
    if (high && m_hotImages[i].Create(t.hotBitmap, image.cx, 1, RGB(0xC0, 0xC0, 0xC0)))
      bar.GetToolBarCtrl().SendMessage(TB_SETHOTIMAGELIST, 0, reinterpret_cast<LPARAM>(m_hotImages[i].GetSafeHandle()));
    // MoveWindow wants width and height, which is what the table keeps in right and bottom.
    bar.MoveWindow(t.place.left, t.place.top, t.place.right, t.place.bottom);
  }
  // Stays hidden until ShowSettingsButton is called.
  m_toolBars[kSettingsToolbar].ShowWindow(SW_HIDE);
  ShowAppendState();

  static const UINT panes[] = {ID_SEPARATOR, ID_SEPARATOR, ID_SEPARATOR, ID_SEPARATOR, ID_SEPARATOR};
  if (!m_statusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, IDC_WAVE_STATUS) ||
      !m_statusBar.SetIndicators(panes, 5))
    return -1;
  const int widths[] = {90, 90, 170, 90};
  for (int i = 0; i < 4; ++i) m_statusBar.SetPaneInfo(i, ID_SEPARATOR, SBPS_NORMAL, widths[i]);
  // The last pane takes the remaining width, because its text (name, error, selection) varies most
  // in length.
  m_statusBar.SetPaneInfo(4, ID_SEPARATOR, SBPS_STRETCH | SBPS_NOBORDERS, 0);
  m_strPhoneDisplay = PhoneplayDisplay();
  UpdateInformationRect();
  // The shared list holds plain pointers, and the search keeps this view from being entered twice.
  if (std::find(WaveViews().begin(), WaveViews().end(), this) == WaveViews().end()) WaveViews().push_back(this);
  // Fires once a minute. Play, pause, stop, record and seek each set m_nIdleMinutes back to 0.
  SetTimer(kIdleTimer, 60000, nullptr);
  return 0;
}

void CWaveView::OnSize(UINT nType, int cx, int cy) {
  CView::OnSize(nType, cx, cy);
  // The status bar's top edge. The sliders keep their place and are cut off there instead of
  // overlapping it: at cy = 60 the edge is 38, which leaves the position slider 17 of its 24
  // pixels and the volume slider 25 of its 66. The handle tests are needed because a size message
  // can come before OnCreate has made the controls.
  const int a = cy - 22;
  if (m_posSlider.m_hWnd) m_posSlider.MoveWindow(60, 21, 350, std::clamp(a, 21, 45) - 21);
  if (m_volumeSlider.m_hWnd) m_volumeSlider.MoveWindow(425, 13, 24, std::clamp(a, 13, 79) - 13);
  if (m_statusBar.m_hWnd) m_statusBar.MoveWindow(2, a, cx - 4, 20);
}

void CWaveView::OnDraw(CDC* pTarget) {
  CMemDC memory(pTarget);  // off-screen, copied to the window at the end: no flicker
  CDC* pDC = memory.IsDirect() ? pTarget : &memory;
  CRect client;
  GetClientRect(&client);
  pDC->FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
  if (m_bDrawBorder) pDC->Draw3dRect(&client, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
  CFont* old = pDC->SelectObject(&m_font);
  pDC->SetBkMode(TRANSPARENT);
  const COLORREF normal = ::GetSysColor(COLOR_BTNTEXT), grey = ::GetSysColor(COLOR_BTNSHADOW);
  // Each label follows the state of its slider: grey when the slider is disabled.
  pDC->SetTextColor(m_posSlider.IsWindowEnabled() ? normal : grey);
  pDC->TextOut(60 + 8, 21 - 19, ViewString(IDS_WAVE_POSITION));
  pDC->SetTextColor(m_volumeSlider.IsWindowEnabled() ? normal : grey);
  pDC->TextOut(425 - 6, 13 - 11 - 2, ViewString(IDS_WAVE_VOLUME));
  // The old font goes back before the device context is released, so m_font does not stay selected
  // in it.
  pDC->SelectObject(old);
}

BOOL CWaveView::OnTooltipText(UINT, NMHDR* pNMHDR, LRESULT* pResult) {
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(pNMHDR);
  UINT_PTR id = pNMHDR->idFrom;
  // With this flag idFrom holds a window handle, not a command id, so the id is asked from that
  // window.
  if (info->uFlags & TTF_IDISHWND) id = static_cast<UINT_PTR>(::GetDlgCtrlID(reinterpret_cast<HWND>(id)));
  CString text;
  // FALSE tells the framework that the request was not answered here.
  if (!id || !text.LoadString(static_cast<UINT>(id))) return FALSE;
  // A command string may hold the status bar text, a line break and then the tip; only the part
  // after the break is shown. A string without a break is used whole.
  const int lineBreak = text.Find(u'\n');
  if (lineBreak >= 0) text = text.Mid(lineBreak + 1);
  // szText has room for 80 characters, so 79 are left beside the terminating zero that the copy
  // below includes.
  text = text.Left(79);
  std::char_traits<char16_t>::copy(info->szText, text.GetString(), static_cast<std::size_t>(text.GetLength()) + 1);
  info->lpszText = info->szText;
  if (pNMHDR->hwndFrom)
    ::SetWindowPos(pNMHDR->hwndFrom, HWND_TOP, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOSIZE | SWP_NOMOVE);
  *pResult = 0;
  return TRUE;
}

void CWaveView::SetActiveForEditing(int flag) {
  // Only the value 1 turns editing on. CanRecordLocal reads the flag too, so recording is blocked
  // along with the append button being hidden.
  m_bEditMode = flag == 1;
  WaveTrace(kViewTopic, m_bEditMode ? "SetActiveForEditing TRUE" : "SetActiveForEditing FALSE");
  if (m_toolBars[kAppendToolbar].m_hWnd) m_toolBars[kAppendToolbar].ShowWindow(m_bEditMode ? SW_SHOW : SW_HIDE);
}

void CWaveView::SetVirtualFilename(const CString& text) {
  m_strVirtualName = text;
  UpdateLastPane();
}

void CWaveView::ShowSettingsButton() {
  if (m_toolBars[kSettingsToolbar].m_hWnd) m_toolBars[kSettingsToolbar].ShowWindow(SW_SHOWNORMAL);
}

void CWaveView::ShowMciError(DWORD error) {
  WCHAR text[256] = {};
  mciGetErrorStringW(error, text, 256);
  WaveTrace(kViewTopic, "MCI error %u: %s", static_cast<unsigned>(error), win32::Utf16ToUtf8(text).c_str());
  ShowMessageBox(m_hWnd, text, IDS_CAPTION_ERROR, MB_ICONERROR);
}

void CWaveView::StartPositionTimer() {
  // Setting a timer with the same window and id replaces the running one, so a second start does
  // not double the ticks.
  if (m_hWnd) m_nTimerId = ::SetTimer(m_hWnd, ID_WAVE_UPDATE_POSITION, 250, WavePositionTimerProc);
}

void CWaveView::StopPositionTimer() {
  if (m_nTimerId && m_hWnd) ::KillTimer(m_hWnd, ID_WAVE_UPDATE_POSITION);
  m_nTimerId = 0;
}

// Answers from m_nLength where it can. The device is asked while that is still -1, and on each
// call during a recording, because the length grows. An error returns 0 and leaves m_nLength
// alone, so a value of -1 is tried again next time.
int CWaveView::GetTrackLength() {
  if (PhoneInUse()) return m_nPhoneLength;
  const MCIDEVICEID device = Device();
  if ((m_nLength == -1 || m_nState == kRecording) && device) {
    MCI_STATUS_PARMS status{0, 0, MCI_STATUS_LENGTH, 0};
    const MCIERROR error = mciSendCommandW(device, MCI_STATUS, MCI_WAIT | MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status));
    if (error) {
      WCHAR text[256] = {};
      mciGetErrorStringW(error, text, 256);
      WaveTrace(kViewTopic, "GetTrackLength %s", win32::Utf16ToUtf8(text).c_str());
      return 0;
    }
    m_nLength = static_cast<int>(status.dwReturn);
  }
  // Without a device the length may never have been read; the telephone's length then stands in.
  return m_nLength >= 0 ? m_nLength : m_nPhoneLength;
}

UINT CWaveView::GetPosition() {
  if (PhoneInUse()) return static_cast<UINT>(m_nPhonePosition);
  const MCIDEVICEID device = Device();
  if (!device) return 0;
  // The mode is asked only for the trace; a failure here does not stop the position from being
  // read.
  MCI_STATUS_PARMS status{0, 0, MCI_STATUS_MODE, 0};
  if (mciSendCommandW(device, MCI_STATUS, MCI_WAIT | MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status)))
    WaveTrace(kViewTopic, "GetPosition mode error");
  else if (status.dwReturn == MCI_MODE_RECORD)
    WaveTrace(kViewTopic, "GetPosition mode recording");
  status = {0, 0, MCI_STATUS_POSITION, 0};
  if (const MCIERROR error =
          mciSendCommandW(device, MCI_STATUS, MCI_WAIT | MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status))) {
    ShowMciError(error);
    return 0;
  }
  return static_cast<UINT>(status.dwReturn);
}

void CWaveView::OnDocumentLoaded() {
  // One slider step is 100 ms, so a file of 2000 ms gives the range 0 to 20.
  m_posSlider.SetRange(0, GetTrackLength() / 100, TRUE);
  m_posSlider.SetPos(0);
  // The low word of the answer is the left channel, and the slider shows that one. Full volume,
  // 65535, becomes position 0 at the top.
  DWORD volume = 0;
  if (const MMRESULT rc = waveOutGetVolume(nullptr, &volume))
    WaveTrace(kViewTopic, "OnDocumentLoaded - waveOutGetVolume failed with <%d>", static_cast<int>(rc));
  else
    m_volumeSlider.SetPos(65535 - static_cast<int>(LOWORD(volume)));
}

void CWaveView::UpdateSlider() {
  if (m_posSlider.m_hWnd) {
    CRect strip;
    m_posSlider.GetWindowRect(&strip);
    ScreenToClient(&strip);
    // Repaints the 13 pixels above the slider, where OnDraw writes the label, so that its colour
    // follows the slider's state.
    InvalidateRect(CRect(strip.left, strip.top - 13, strip.left + 100, strip.top), FALSE);
  }
  // Done even without a slider: the status panes, the loop check and several update handlers use
  // this stored position instead of asking the device again.
  m_nPosition = GetPosition();
  if (!m_posSlider.m_hWnd) return;
  if (m_nState != kRecording) m_posSlider.SetRange(0, GetTrackLength() / 100, TRUE);
  m_posSlider.SetPos(static_cast<int>(m_nPosition / 100));
}

CString CWaveView::FormatTimePane(const CString& label, UINT ms) {
  // Rounds to the nearest second, with an exact half going down: 1500 becomes 1999 and shows 1 s,
  // 1501 becomes 2000 and shows 2 s. The sum is 64 bits wide so that a very large position cannot
  // wrap. Hours appear as soon as the rounded value reaches one, from 3599501 ms on.
  const unsigned long long rounded = static_cast<unsigned long long>(ms) + 499;
  const unsigned seconds = static_cast<unsigned>(rounded / 1000);
  CString text;
  if (rounded < 3600000)
    text.Format(u"%s: %02d:%02d", label.GetString(), (seconds / 60) % 60, seconds % 60);
  else
    text.Format(u"%s: %02d:%02d:%02d", label.GetString(), seconds / 3600, (seconds / 60) % 60, seconds % 60);
  return text;
}

CString CWaveView::LastPaneText() const {
  CString text = m_strVirtualName;
  if (!m_strError.IsEmpty()) text += (text.IsEmpty() ? CString(u"Error: ") : CString(u", Error: ")) + m_strError;
  // A loop end without a start is not shown.
  if (m_nLoopStart >= 0) {
    if (!text.IsEmpty()) text += u", ";
    // The start is cut to whole seconds while the end is rounded, so 1900 to 4600 ms reads 00:01 -
    // 00:05. Minutes are not folded into hours here.
    const int startS = m_nLoopStart / 1000;
    CString selection;
    if (m_nLoopEnd < 0) {
      selection.Format(u"Selection: %02d:%02d - ..:..", startS / 60, startS % 60);
    } else {
      const int endS = (m_nLoopEnd + 499) / 1000;
      selection.Format(u"Selection: %02d:%02d - %02d:%02d", startS / 60, startS % 60, endS / 60, endS % 60);
    }
    text += selection;
  }
  return text;
}

void CWaveView::UpdateLastPane() {
  if (m_statusBar.m_hWnd) m_statusBar.SetPaneText(4, LastPaneText());
}

void CWaveView::UpdateInformationRect() {
  if (!m_statusBar.m_hWnd) return;
  // Uses the position last stored by UpdateSlider, which is why callers run that first.
  m_statusBar.SetPaneText(0, FormatTimePane(ViewString(IDS_WAVE_POSITION), m_nPosition));
  m_statusBar.SetPaneText(1, FormatTimePane(ViewString(IDS_WAVE_LENGTH), static_cast<UINT>(std::max(GetTrackLength(), 0))));
  CString phone;
  // Trim changes the member itself, so the Format call after it already gets the trimmed number.
  if (!m_strPhoneDisplay.Trim().IsEmpty())
    phone.Format(u"%s: %s              ", ViewString(IDS_WAVE_PHONE).GetString(), m_strPhoneDisplay.GetString());
  m_statusBar.SetPaneText(2, phone);
  // Indexed by m_nState, so the order must match the values of the state constants. The mask keeps
  // the index within the four entries.
  static const UINT stateStrings[] = {IDS_WAVE_PLAYING, IDS_WAVE_RECORDING, IDS_WAVE_STOPPED, IDS_WAVE_PAUSED};
  m_statusBar.SetPaneText(3, ViewString(stateStrings[m_nState & 3]).Trim());
  UpdateLastPane();
}

void CWaveView::OnUpdatePosition() {
  if (!GetDocument()) return;
  UpdateSlider();
  UpdateInformationRect();
  // Reaching the loop end stops play and goes back to the loop start. Play is given no end
  // position, so the end is noticed on a timer tick, up to about 250 ms late.
  if (m_nLoopStart >= 0 && m_nLoopEnd >= 0 && m_nPosition >= static_cast<UINT>(m_nLoopEnd))
    SeekTo(static_cast<UINT>(m_nLoopStart), true);
}

void CWaveView::OnWavePlay() {
  m_strError.Empty();
  UpdateLastPane();
  // A waiting output file is opened before playing, and its name is then cleared so that the next
  // Play does not open it again.
  if (!m_strOutFile.IsEmpty()) {
    m_dwMessageId = 0;
    GetDocument()->OpenChangedDocument(m_strOutFile);
    m_strOutFile.Empty();
  }
  m_nIdleMinutes = 0;
  StartPositionTimer();
  const UINT position = GetPosition();
  const int length = GetTrackLength();
  // At the very end, Play starts again from the beginning.
  UINT from = static_cast<int>(position) == length ? 0 : position;
  if (m_nLoopStart >= 0 && m_nLoopEnd >= 0) {
    // The loop end itself counts as outside. With a loop from 2000 to 5000, Play when paused at
    // 3000 goes on from 3000, while 5000 or 6000 starts at 2000.
    const bool inside = position >= static_cast<UINT>(m_nLoopStart) && position < static_cast<UINT>(m_nLoopEnd);
    from = (m_nState == kPaused || m_nState == kStopped) && inside ? position : static_cast<UINT>(m_nLoopStart);
  }
  MCI_PLAY_PARMS play{reinterpret_cast<DWORD_PTR>(m_hWnd), from, 0};
  // Without MCI_WAIT the call returns as soon as play has begun; the window is notified when it
  // finishes.
  if (const MCIERROR error = mciSendCommandW(Device(), MCI_PLAY, MCI_NOTIFY | MCI_FROM, reinterpret_cast<DWORD_PTR>(&play))) {
    StopPositionTimer();
    ShowMciError(error);
    return;
  }
  m_nState = kPlaying;
  UpdateSlider();
  UpdateInformationRect();
}

void CWaveView::OnWavePause() {
  m_nIdleMinutes = 0;
  if (PhoneInUse()) {
    // On the telephone only the request is sent; m_nState is not changed here.
    SendToLine("PAUSE");
    return;
  }
  StopPositionTimer();
  // The recording has made the file longer, so the stored length is dropped and read again.
  if (m_nState == kRecording) m_nLength = -1;
  MCI_GENERIC_PARMS pause{reinterpret_cast<DWORD_PTR>(m_hWnd)};
  if (const MCIERROR error =
          mciSendCommandW(Device(), MCI_PAUSE, MCI_WAIT | MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&pause))) {
    ShowMciError(error);
    return;
  }
  m_nState = kPaused;
  UpdateSlider();
  UpdateInformationRect();
}

void CWaveView::OnWaveStop() {
  // The user's Stop also drops the loop. SeekTo calls DoWaveStop directly, so moving within a loop
  // keeps it.
  m_nLoopStart = m_nLoopEnd = -1;
  DoWaveStop(TRUE);
}

void CWaveView::DoWaveStop(BOOL resetPosition) {
  m_nIdleMinutes = 0;
  if (PhoneInUse()) {
    SendToLine("PAUSE");
    SendToLine("SEEK POSMS=0");
    return;
  }
  // A recording changed the length: read it again.
  if (m_nState == kRecording) m_nLength = -1;
  StopPositionTimer();
  const MCIDEVICEID device = Device();
  if (device) {
    MCI_GENERIC_PARMS stop{reinterpret_cast<DWORD_PTR>(m_hWnd)};
    if (const MCIERROR error = mciSendCommandW(device, MCI_STOP, MCI_WAIT | MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&stop))) {
      ShowMciError(error);
      return;
    }
    // SeekTo passes FALSE because it sets the new position itself.
    if (resetPosition) {
      MCI_SEEK_PARMS seek{0, 0};
      mciSendCommandW(device, MCI_SEEK, MCI_WAIT | MCI_SEEK_TO_START, reinterpret_cast<DWORD_PTR>(&seek));
    }
  }
  // Must come before OnUpdatePosition. Past a loop end that method calls SeekTo, which would call
  // this one again and again if the state were not yet stopped.
  m_nState = kStopped;
  UpdateSlider();
  OnUpdatePosition();
}

void CWaveView::OnWaveRecord() {
  m_strError.Empty();
  m_nIdleMinutes = 0;
  CWaveDoc* doc = GetDocument();
  if (!m_strOutFile.IsEmpty()) {
    m_dwMessageId = 0;
    doc->OpenChangedDocument(m_strOutFile);
    m_strOutFile.Empty();
  }
  doc->DeleteTemporaryDocuments();
  doc->SetModifiedFlagEx(TRUE);
  // Read before anything is deleted, as the place where the new sound goes.
  UINT from = GetPosition();
  const MCIDEVICEID device = Device();
  // Only an empty file gets a format; one that already has sound keeps its own. One channel of 8
  // bits at 8000 samples a second makes 1 byte per block and 8000 bytes a second.
  if (GetTrackLength() == 0) {
    MCI_WAVE_SET_PARMS format{};
    format.nChannels = 1;
    format.nSamplesPerSec = 8000;
    format.nAvgBytesPerSec = 8000;
    format.nBlockAlign = 1;
    format.wBitsPerSample = 8;
    if (const MCIERROR error = mciSendCommandW(
            device, MCI_SET,
            MCI_WAIT | MCI_WAVE_SET_CHANNELS | MCI_WAVE_SET_SAMPLESPERSEC | MCI_WAVE_SET_AVGBYTESPERSEC |
                MCI_WAVE_SET_BLOCKALIGN | MCI_WAVE_SET_BITSPERSAMPLE,
            reinterpret_cast<DWORD_PTR>(&format))) {
      ShowMciError(error);
      return;
    }
    MCI_WAVE_SET_PARMS tag{};
    tag.wFormatTag = WaveSettings().voiceMailFormat ? WAVE_FORMAT_ALAW : WAVE_FORMAT_MULAW;
    const MCIERROR error =
        mciSendCommandW(device, MCI_SET, MCI_WAIT | MCI_WAVE_SET_FORMATTAG, reinterpret_cast<DWORD_PTR>(&tag));
    // A device that answers out of range to the A-law or mu-law tag is accepted, and recording
    // goes on in the format it has.
    if (error && error != MCIERR_OUTOFRANGE) {
      ShowMciError(error);
      return;
    }
  }
  // Without append, recording replaces the loaded sound: a delete with no range removes all of it.
  // With append the sound stays and from remains the current position.
  if (m_bLoadedWithData && !m_bAppend) {
    MCI_WAVE_DELETE_PARMS erase{};
    if (const MCIERROR error = mciSendCommandW(device, MCI_DELETE, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&erase)))
      WaveTrace(kViewTopic, "OnWaveRecord MCI_DELETE failed: %d", static_cast<int>(error));
    else
      from = 0;  // nothing is left before the old position
  }
  MCI_RECORD_PARMS record{reinterpret_cast<DWORD_PTR>(m_hWnd), from, 0};
  if (const MCIERROR error =
          mciSendCommandW(device, MCI_RECORD, MCI_NOTIFY | MCI_FROM, reinterpret_cast<DWORD_PTR>(&record))) {
    WaveTrace(kViewTopic, "OnWaveRecord MCI_RECORD failed: %d", static_cast<int>(error));
    ShowMciError(error);
    return;
  }
  // Set only after the device accepted the command. From here on GetTrackLength asks the device
  // each time, and UpdateSlider leaves the range alone.
  m_nState = kRecording;
  m_bHasData = TRUE;
  StartPositionTimer();
  m_bLocalChanges = TRUE;
  m_dwMessageId = 0;
}

void CWaveView::OnWaveBack() {
  static const int steps[] = {1000, 2000, 4000, 8000};
  // Settings 0 to 3 mean 1, 2, 4 and 8 seconds; a larger stored value is taken as 3.
  DoWaveSeek(-steps[std::min<DWORD>(WaveSettings().seekSelection, 3)]);
}

void CWaveView::OnWaveForward() {
  static const int steps[] = {1000, 2000, 4000, 8000};
  DoWaveSeek(steps[std::min<DWORD>(WaveSettings().seekSelection, 3)]);
}

void CWaveView::DoWaveSeek(int deltaMs) {
  m_nIdleMinutes = 0;
  const long long length = GetTrackLength();
  // Worked out in 64 bits with sign, because the position is unsigned: 1000 back from 500 gives
  // -500 and is held at 0 instead of wrapping to a huge value.
  const long long target = std::clamp<long long>(static_cast<long long>(GetPosition()) + deltaMs, 0, length);
  // Leaving the selection drops it. With no end set, m_nLoopEnd is -1 and each target lies beyond
  // it, so a start set alone is dropped as well.
  if (target < m_nLoopStart || target > m_nLoopEnd) {
    m_nLoopStart = m_nLoopEnd = -1;
    UpdateLastPane();
  }
  SeekTo(static_cast<UINT>(target), true);
}

// Serves the buttons, the loop and slider drags. endOfDrag is false for the steps in between,
// which must not flood the line or the device with seeks.
void CWaveView::SeekTo(UINT targetMs, bool endOfDrag) {
  if (PhoneInUse()) {
    // Of one drag the line gets the first step and the final one. After the first, m_bSeekPending
    // holds back the rest, which only move the slider, until the end of the drag clears it.
    if (endOfDrag || !m_bSeekPending) {
      if (m_nState == kPlaying) SendToLine("PAUSE");
      char seek[48];
      std::snprintf(seek, sizeof seek, "SEEK POSMS=%d", static_cast<int>(targetMs));
      SendToLine(seek);
      m_bSeekPending = !endOfDrag;
    } else if (m_posSlider.m_hWnd) {
      m_posSlider.SetPos(static_cast<int>(targetMs / 100));
    }
    return;
  }
  // The first step of a drag stops the sound without rewinding; later steps find it stopped and
  // return below. The seek itself waits for the release.
  if (m_nState != kStopped) DoWaveStop(FALSE);
  if (!endOfDrag) return;
  MCI_SEEK_PARMS seek{0, targetMs};
  if (const MCIERROR error = mciSendCommandW(Device(), MCI_SEEK, MCI_WAIT | MCI_TO, reinterpret_cast<DWORD_PTR>(&seek)))
    WaveTrace(kViewTopic, "Seek to %u failed: %d", targetMs, static_cast<int>(error));
  UpdateSlider();
  UpdateInformationRect();
}

void CWaveView::OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar) {
  if (!pScrollBar || pScrollBar->m_hWnd != m_posSlider.m_hWnd) return;
  // Otherwise a tick would pull the slider back to the playing position while the user drags it.
  StopPositionTimer();
  // nPos is valid only for these two codes; for keys, page clicks and the end of a drag the slider
  // has to be asked. Position 25 means 2500 ms.
  const int value = (nSBCode == TB_THUMBTRACK || nSBCode == TB_THUMBPOSITION) ? static_cast<int>(nPos) : m_posSlider.GetPos();
  const int target = value * 100;
  const bool still = m_nState == kPaused || m_nState == kStopped;
  // Moving the slider during play or recording drops the loop at once; when paused or stopped,
  // that is decided on release.
  if (!still) {
    m_nLoopStart = m_nLoopEnd = -1;
  } else if (nSBCode == TB_ENDTRACK && m_nLoopStart >= 0) {
    // Both ends count as inside. While the end is still open, only a target before the start is
    // outside.
    const bool outside = m_nLoopEnd >= 0 ? (target < m_nLoopStart || target > m_nLoopEnd) : target < m_nLoopStart;
    if (outside) {
      m_nLoopStart = m_nLoopEnd = -1;
      UpdateLastPane();
    }
  }
  SeekTo(static_cast<UINT>(target), nSBCode == TB_ENDTRACK);
}

void CWaveView::OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar) {
  if (!pScrollBar || pScrollBar->m_hWnd != m_volumeSlider.m_hWnd) return;
  const int value = (nSBCode == TB_THUMBTRACK || nSBCode == TB_THUMBPOSITION) ? static_cast<int>(nPos) : m_volumeSlider.GetPos();
  // The slider's top is 0 but means loudest. Position 16384 gives 49151 (0xBFFF), and the same
  // level goes into both halves, 0xBFFFBFFF, so left and right are set alike.
  const DWORD level = static_cast<DWORD>(65535 - std::clamp(value, 0, 65535));
  if (const MMRESULT rc = waveOutSetVolume(nullptr, level | (level << 16)))
    WaveTrace(kViewTopic, "waveOutSetVolume failed with %d", static_cast<int>(rc));
}

void CWaveView::OnWaveAppend() {
  m_bAppend = !m_bAppend;
  ShowAppendState();
}

void CWaveView::ShowAppendState() {
  CToolBar& bar = m_toolBars[kAppendToolbar];
  if (!bar.m_hWnd) return;
  // The bar has two pictures: 0 while appending is on, 1 while it is off.
  bar.SetButtonInfo(0, ID_WAVE_APPEND, TBBS_CHECKBOX | (m_bAppend ? TBBS_CHECKED : 0), m_bAppend ? 0 : 1);
}

void CWaveView::OnLoopStart() {
  // A start alone only shows in the last pane; Play and OnUpdatePosition use the loop once both
  // ends are set.
  m_nLoopStart = static_cast<int>(GetPosition());
  UpdateLastPane();
}

void CWaveView::OnLoopEnd() {
  m_nLoopEnd = static_cast<int>(GetPosition());
  UpdateLastPane();
}

BOOL CWaveView::CanRecordLocal() const {
  // A loop mark blocks recording too; Stop clears both marks and so makes it possible again.
  return m_bEditMode && m_bCanRecord && m_nState != kPlaying && m_nState != kRecording && m_strLine.IsEmpty() &&
         m_nLoopStart < 0 && m_nLoopEnd < 0;
}

BOOL CWaveView::CanDoPlay() {
  const int length = GetTrackLength();
  // This check has a side effect: sound that has played to its end is marked stopped here, so Play
  // is enabled again when the buttons are next updated.
  if (m_nState == kPlaying && length == static_cast<int>(GetPosition())) m_nState = kStopped;
  CWaveDoc* doc = GetDocument();
  return m_bCanPlay && m_nState != kPlaying && m_nState != kRecording && m_strLine.IsEmpty() && length != 0 &&
         ((doc && doc->m_bOpenedLocal) || m_nLength > 0);
}

void CWaveView::OnUpdatePlay(CCmdUI* pCmdUI) { pCmdUI->Enable(CanDoPlay()); }
void CWaveView::OnUpdatePause(CCmdUI* pCmdUI) { pCmdUI->Enable(m_nState == kPlaying || m_nState == kRecording); }
void CWaveView::OnUpdateStop(CCmdUI* pCmdUI) {
  // A set loop end keeps Stop available, because Stop is also the way to clear the loop. When
  // already stopped away from the start, it rewinds.
  pCmdUI->Enable(m_nLoopEnd > 0 || m_nState == kPlaying || m_nState == kRecording ||
                 (m_nState == kStopped && m_nPosition > 0));
}
void CWaveView::OnUpdateRecord(CCmdUI* pCmdUI) { pCmdUI->Enable(CanRecordLocal()); }
void CWaveView::OnUpdateAlways(CCmdUI* pCmdUI) { pCmdUI->Enable(TRUE); }
void CWaveView::OnUpdateDisabled(CCmdUI* pCmdUI) { pCmdUI->Enable(FALSE); }
void CWaveView::OnUpdateBack(CCmdUI* pCmdUI) { pCmdUI->Enable(m_nState != kRecording && m_nPosition > 0); }
void CWaveView::OnUpdateForward(CCmdUI* pCmdUI) {
  // Compares the position stored at the last slider update with the length, so the device is not
  // asked for its position here.
  pCmdUI->Enable(m_nState != kRecording && static_cast<int>(m_nPosition) < GetTrackLength());
}
void CWaveView::OnUpdateAppend(CCmdUI* pCmdUI) {
  pCmdUI->Enable(m_bLoadedWithData && CanRecordLocal());
  pCmdUI->SetCheck(m_bAppend ? 1 : 0);
}
void CWaveView::OnUpdateLoopStart(CCmdUI* pCmdUI) {
  pCmdUI->Enable((m_nState == kPaused || m_nState == kStopped) && GetTrackLength() > 0);
  pCmdUI->SetCheck(m_nLoopStart >= 0 ? 1 : 0);
}
void CWaveView::OnUpdateLoopEnd(CCmdUI* pCmdUI) {
  pCmdUI->Enable((m_nState == kPaused || m_nState == kStopped) && GetTrackLength() > 0);
  pCmdUI->SetCheck(m_nLoopEnd >= 0 ? 1 : 0);
}
