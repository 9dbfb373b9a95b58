/*
 * Stores rubber stamps in the current user's registry, one key per stamp in kMaxStamps numbered
 * slots. A stamp's strKey names its slot and must be set before Load or Save, which otherwise do
 * nothing. A slot counts as taken when Load succeeds, and that test drives the listing, the search
 * for a free slot and the decision to write the default set. Expand turns a stamp's text into what
 * is shown, with the current date and time filled in.
 */
#include "faxview/stamps.h"

#include "faxview/settings.h"
#include "uicommon/registry_keys.h"
#include "win32/datefmt.h"
#include "win32/locale.h"
#include "win32/systime.h"

namespace {

constexpr DWORD kStampFontBytes = sizeof(LOGFONTA);

CString StampLoadText(UINT id) {
  CString s;
  s.LoadString(id);
  return s;
}

}  // namespace

CString StampKeyName(int n) {
  CString key;
  key.Format(u"Stamp\\Stamp%d", n);
  return key;
}

LOGFONTA DefaultStampLogFont() { return MakeLogFontA(u"Arial", -14, FW_NORMAL); }

StampData NewStamp() {
  StampData s;
  s.lfFont = DefaultStampLogFont();
  return s;
}

bool StampData::Load() {
  CAppKey key;
  // An empty key fails here before the registry is touched, and the other fields keep their
  // values.
  if (strKey.IsEmpty() || !key.Open(HKEY_CURRENT_USER, strKey, KEY_ALL_ACCESS)) return false;
  key.GetStringDefault(strName, u"", u"name");
  key.GetStringDefault(strDisplay, u"", u"displaystring");
  key.GetStringDefault(strBitmap, u"", u"bitmap");
  const LOGFONTA fallback = DefaultStampLogFont();
  key.GetBinaryDefault(&lfFont, &fallback, kStampFontBytes, u"font");
  crText = key.GetDwordDefault(0, u"textcolor");
  return true;
}

void StampData::Save() const {
  if (strKey.IsEmpty()) return;
  CAppKey key;
  if (!key.Create(HKEY_CURRENT_USER, strKey)) return;
  key.SetString(strName, u"name");
  key.SetString(strDisplay, u"displaystring");
  key.SetString(strBitmap, u"bitmap");
  key.SetBinary(&lfFont, kStampFontBytes, u"font");
  key.SetDword(crText, u"textcolor");
}

CString StampData::Expand() const {
  CString text = strDisplay;
  SYSTEMTIME now{};
  // One reading serves both placeholders, so date and time come from the same moment.
  GetLocalTime(&now);
  const LCID locale = GetThreadLocale();
  WCHAR buffer[128];
  if (text.Find(u"%DATE") >= 0) {
    const int n = GetDateFormatW(locale, DATE_SHORTDATE, &now, nullptr, buffer, 128);
    // If formatting fails, n is 0 and the placeholder is dropped, so "Paid %DATE" becomes "Paid "
    // and the unfilled buffer is not used.
    text.Replace(u"%DATE", n > 0 ? buffer : u"");
  }
  if (text.Find(u"%TIME") >= 0) {
    const int n = GetTimeFormatW(locale, TIME_NOSECONDS, &now, nullptr, buffer, 128);
    text.Replace(u"%TIME", n > 0 ? buffer : u"");
  }
  return text;
}

void EnsureDefaultStamps() {
  {
    CAppKey root;
    if (root.Open(HKEY_CURRENT_USER, kStampRootKey, KEY_ALL_ACCESS)) {
      for (int n = 0; n < kMaxStamps; ++n) {
        StampData probe;
        probe.strKey = StampKeyName(n);
        // One loadable stamp in any slot is enough to leave the registry alone, so a deleted
        // default isn't restored while others remain.
        if (probe.Load()) return;
      }
    }
  }
  CAppKey root;
  if (!root.Create(HKEY_CURRENT_USER, kStampRootKey)) return;
  const struct {
    UINT name, text;
  } defaults[] = {{IDS_STAMP_NAME_APPROVED, IDS_STAMP_TEXT_APPROVED},
                  {IDS_STAMP_NAME_RECEIVED, IDS_STAMP_TEXT_RECEIVED},
                  {IDS_STAMP_NAME_REJECTED, IDS_STAMP_TEXT_REJECTED},
                  {IDS_STAMP_NAME_DRAFT, IDS_STAMP_TEXT_DRAFT}};
  int n = 0;
  for (const auto& d : defaults) {
    StampData s = NewStamp();
    s.strKey = StampKeyName(n++);
    s.strName = StampLoadText(d.name);
    s.strDisplay = StampLoadText(d.text);
    s.Save();
  }
}

void LoadStamps(CArray<StampData, const StampData&>& stamps) {
  stamps.RemoveAll();
  CAppKey root;
  // Opened only to learn whether stamps were stored; Load opens each stamp by its own key. Gaps
  // are skipped, so array index and slot number can differ.
  if (!root.Open(HKEY_CURRENT_USER, kStampRootKey, KEY_ALL_ACCESS)) return;
  for (int n = 0; n < kMaxStamps; ++n) {
    StampData s;
    s.strKey = StampKeyName(n);
    if (s.Load()) stamps.Add(s);
  }
}

void DeleteStamp(const StampData& stamp) {
  if (!stamp.strKey.IsEmpty()) RegDeleteAppTree(HKEY_CURRENT_USER, stamp.strKey);
}

int FirstFreeStampSlot() {
  for (int n = 0; n < kMaxStamps; ++n) {
    StampData probe;
    probe.strKey = StampKeyName(n);
    // Takes the lowest gap: with slots 0, 2 and 3 in use the result is 1.
    if (!probe.Load()) return n;
  }
  return -1;
}
