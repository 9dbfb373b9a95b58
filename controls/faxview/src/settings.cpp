/*
 * Keeps the fax viewer's options in one process-wide object and moves them to and from the current
 * user's registry. GetViewerSettings creates that object on first use, LoadSettings fills it and
 * SaveSettings writes values back. Fonts are stored as raw LOGFONTA structures, so helpers here
 * build default fonts and convert between the ANSI and wide forms. The last functions derive the
 * log file's path and set up logging for a client.
 */
#include "faxview/settings.h"

#include <cstring>

#include "faxview/stamps.h"
#include "foundation/unified_log_cfg.h"
#include "uicommon/registry_keys.h"
#include "win32/sysmetrics.h"
#include "win32/codepage.h"

namespace {

// Part of the stored format, 28 bytes of numeric fields plus a 32-byte face name, so reader and
// writer must agree on it.
constexpr DWORD kLogFontBytes = sizeof(LOGFONTA);
constexpr int kSettingsSmDbcsEnabled = 42;  // SM_DBCSENABLED

void SettingsReadFont(CAppKey& key, LOGFONTA& font, LPCWSTR name) {
  const LOGFONTA fallback = DefaultTextLogFont();
  key.GetBinaryDefault(&font, &fallback, kLogFontBytes, name);
}

void SettingsReadColor(CAppKey& key, COLORREF& color, COLORREF fallback, LPCWSTR name) {
  key.GetBinaryDefault(&color, &fallback, sizeof color, name);
}

}  // namespace

LOGFONTA MakeLogFontA(LPCWSTR face, LONG height, LONG weight) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  if (face)
    WideCharToMultiByte(1252, 0, face, -1, lf.lfFaceName, LF_FACESIZE - 1, nullptr, nullptr);
  // Guarantees a terminator even when the conversion runs out of room; a null face leaves the name
  // empty.
  lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return lf;
}

LOGFONTA DefaultTextLogFont() { return MakeLogFontA(u"Courier New", -12, FW_NORMAL); }

LOGFONTW LogFontFromAnsi(const LOGFONTA& a) {
  LOGFONTW w{};
  // Everything before lfFaceName has the same layout in both structures, five LONGs and eight
  // BYTEs, so only the name needs converting.
  std::memcpy(&w, &a, offsetof(LOGFONTA, lfFaceName));
  char face[LF_FACESIZE + 1] = {};
  std::memcpy(face, a.lfFaceName, LF_FACESIZE);
  MultiByteToWideChar(1252, 0, face, -1, w.lfFaceName, LF_FACESIZE - 1);
  w.lfFaceName[LF_FACESIZE - 1] = 0;
  return w;
}

LOGFONTA LogFontToAnsi(const LOGFONTW& w) {
  WCHAR face[LF_FACESIZE + 1] = {};
  std::memcpy(face, w.lfFaceName, sizeof w.lfFaceName);
  // The zeros are placeholders: the copy below overwrites them with the real height and weight, so
  // it must come after this call.
  LOGFONTA a = MakeLogFontA(face, 0, 0);
  std::memcpy(&a, &w, offsetof(LOGFONTW, lfFaceName));
  return a;
}

void FaxViewerSettings::LoadSettings() {
  // Set outside the registry branch, so it is 1 after any load; the fields read below keep their
  // earlier values if the key can't be created.
  nPaperFormat = 1;
  CAppKey key;
  if (key.Create(HKEY_CURRENT_USER, kFaxViewerKey)) {
    nZoomMode = static_cast<int>(key.GetDwordDefault(0, u"FaxZoom"));
    nGrid = static_cast<int>(key.GetDwordDefault(0, u"FaxGrid"));
    nZoomFactor = static_cast<int>(key.GetDwordDefault(50, u"FaxZm"));
    nLeftMargin = static_cast<int>(key.GetDwordDefault(10, u"LeftFaxMargin"));
    nRightMargin = static_cast<int>(key.GetDwordDefault(0, u"RightFaxMargin"));
    nPrintMode = static_cast<int>(key.GetDwordDefault(1, u"FaxPrintMode"));
    key.GetStringDefault(strLastSavePath, u"", u"lastSavePath");
    SettingsReadFont(key, lfText, u"FaxTxtFnt");
    SettingsReadFont(key, lfLogo, u"FaxLogoFnt");
    SettingsReadColor(key, crText, 0, u"FaxTxtFntCol");
    SettingsReadColor(key, crFill, 0xFFFFFF, u"FaxFillCol");
    SettingsReadColor(key, crLine, 0, u"FaxLineCol");
    // A stored font of height 0 would draw nothing readable.
    if (lfLogo.lfHeight == 0) lfLogo = DefaultTextLogFont();
    if (lfText.lfHeight == 0) lfText = DefaultTextLogFont();
  }
  EnsureDefaultStamps();
}

void FaxViewerSettings::SaveSettings() {
  CAppKey key;
  if (!key.Create(HKEY_CURRENT_USER, kFaxViewerKey)) return;
  // The casts keep negative values intact: -1 is stored as 0xFFFFFFFF and turns back into -1 in
  // LoadSettings.
  key.SetDword(static_cast<DWORD>(nZoomMode), u"FaxZoom");
  key.SetDword(static_cast<DWORD>(nGrid), u"FaxGrid");
  key.SetDword(static_cast<DWORD>(nZoomFactor), u"FaxZm");
  key.SetDword(static_cast<DWORD>(nLeftMargin), u"LeftFaxMargin");
  key.SetDword(static_cast<DWORD>(nRightMargin), u"RightFaxMargin");
  key.SetString(strLastSavePath, u"lastSavePath");
  key.SetBinary(&lfText, kLogFontBytes, u"FaxTxtFnt");
  key.SetBinary(&lfLogo, kLogFontBytes, u"FaxLogoFnt");
  key.SetBinary(&crText, sizeof crText, u"FaxTxtFntCol");
  key.SetBinary(&crFill, sizeof crFill, u"FaxFillCol");
  key.SetBinary(&crLine, sizeof crLine, u"FaxLineCol");
}

FaxViewerSettings& GetViewerSettings() {
  static FaxViewerSettings* settings = [] {
    auto* s = new FaxViewerSettings;  // lives as long as the process, like the module's record
    if (!GetSystemMetrics(kSettingsSmDbcsEnabled)) {
      NONCLIENTMETRICSW ncm{};
      ncm.cbSize = sizeof ncm;
      if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0)) {
        ncm.lfMessageFont.lfHeight = -11;
        s->fontDialog.CreateFontIndirect(&ncm.lfMessageFont);
      }
    }
    return s;
  }();
  return *settings;
}

std::string ViewerLogFileName(const std::string& logPath) {
  std::string name = logPath;
  // The empty test must come first, as back() is undefined on an empty string. A path with or
  // without a trailing backslash ends up with one before the file name.
  if (name.empty() || name.back() != '\\') name += '\\';
  return name + "VantorelFaxView.log";
}

void ConfigureViewerLog(CZyqClient& log, const char* topic) {
  log.SetTopic(topic);
  VoUnifiedLogCfg cfg;
  cfg.readCurrentSettings();
  // Mask, file name and open file belong to the class, not to this client, so calling this for
  // another client sets them again. The name has to be in place before the file is opened.
  CZyqClient::SetLevelMask(cfg.getLogFilter());
  CZyqClient::SetLogFileName(ViewerLogFileName(cfg.getLogPath()));
  if (cfg.getLogActive()) CZyqClient::OpenLogFile(true, false);
}
