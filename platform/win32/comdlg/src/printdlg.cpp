// The print and print setup dialogs over the GDI's printers.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "comdlg_common.h"
#include "win32/button.h"
#include "win32/combobox.h"
#include "win32/edit.h"
#include "win32/gdi_dc.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/path_map.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/static.h"
#include "win32/utf.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace win32::comdlg {

namespace {

// Runs the Print and Print Setup dialogs and hands the choice back as a DEVNAMES block, a DEVMODEW
// block and, when asked, a DC. PrintDlgW checks the caller's handles against the installed
// printers, settles a starting printer and builds the template. PrintDlgProc then fills the
// controls, and PrintDlgOk reads them into a PrintDlgState, from which PrintDlgW updates the
// caller's structure after OK. PrintDlgFinish ends both that path and the PD_RETURNDEFAULT path,
// which shows no dialog. The order of the printer list matters, because the combo box's selection
// is used as an index into it.
constexpr const char16_t* kPrintDlgPrintersKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\";
constexpr const char16_t* kPrintDlgDriver = u"winspool";

// Asks EnumPrintersW twice, first with no buffer to learn the size, then with a buffer of that
// many bytes. A needed size of zero means there is nothing to list. A failed second call also
// gives an empty list, which PrintDlgW reports as PDERR_NODEVICES.
std::vector<std::u16string> PrintDlgPrinters() {
  std::vector<std::u16string> names;
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count);
  if (!needed) return names;
  std::vector<BYTE> buf(needed);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, buf.data(), needed, &needed, &count)) return names;
  // The pPrinterName pointers lead into buf, so the names are copied into strings of their own
  // before buf goes away on return.
  const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(buf.data());
  for (DWORD i = 0; i < count; ++i)
    if (info[i].pPrinterName) names.emplace_back(info[i].pPrinterName);
  return names;
}

// Gives empty text when there is no default printer, and also when the name and its terminator
// don't fit in 256 characters, since GetDefaultPrinterW fails then.
std::u16string PrintDlgDefaultPrinter() {
  WCHAR name[256];
  DWORD n = 256;
  return GetDefaultPrinterW(name, &n) ? std::u16string(name) : std::u16string();
}

// A value of the printer's key: text for REG_SZ, else the number as text is not wanted: 0.
std::u16string PrintDlgPrinterString(const std::u16string& printer, const char16_t* value) {
  win32::ScopedHKey key;
  std::u16string out;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kPrintDlgPrintersKey + printer).c_str(), 0, KEY_READ, key.receive()) != ERROR_SUCCESS)
    return out;
  WCHAR buf[256] = {};
  DWORD type = 0, size = sizeof buf - sizeof(WCHAR);
  // The stored size of a REG_SZ may or may not count the terminator, so trailing zeros are
  // stripped after the read: "LPT1:" stored with one arrives as 12 bytes, six characters, and
  // leaves five.
  if (RegQueryValueExW(key.get(), value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) == ERROR_SUCCESS && type == REG_SZ)
    out.assign(buf, size / sizeof(WCHAR));
  key.reset();
  while (!out.empty() && out.back() == u'\0') out.pop_back();
  return out;
}

// The fallback answers for a key that can't be opened, a missing value and a value that isn't
// REG_DWORD. A stored zero is returned as it is.
DWORD PrintDlgPrinterNumber(const std::u16string& printer, const char16_t* value, DWORD fallback) {
  win32::ScopedHKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kPrintDlgPrintersKey + printer).c_str(), 0, KEY_READ, key.receive()) != ERROR_SUCCESS)
    return fallback;
  DWORD v = 0, type = 0, size = sizeof v;
  const bool ok = RegQueryValueExW(key.get(), value, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) == ERROR_SUCCESS &&
                  type == REG_DWORD;
  key.reset();
  return ok ? v : fallback;
}

// The printer a DEVNAMES block names and whether it claims to be the default; false when the
// block is malformed.
bool PrintDlgReadDevNames(HGLOBAL h, std::u16string& device, bool& isDefault) {
  const SIZE_T size = GlobalSize(h);
  const auto* p = static_cast<const BYTE*>(GlobalLock(h));
  if (!p) return false;
  bool ok = false;
  if (size >= sizeof(DEVNAMES)) {
    DEVNAMES dn;
    std::memcpy(&dn, p, sizeof dn);
    isDefault = (dn.wDefault & DN_DEFAULTPRN) != 0;
    const std::size_t chars = size / sizeof(WCHAR);
    std::size_t at = dn.wDeviceOffset;
    // DEVNAMES offsets count characters from the start of the block. The structure itself takes 8
    // bytes, so a device offset below 4 would point into it and is refused, as is one at or past
    // the block's end.
    if (at * sizeof(WCHAR) >= sizeof(DEVNAMES) && at < chars) {
      device.clear();
      // The scan is bounded by the block, and a name without a terminator inside it leaves ok
      // false. An empty name with its terminator is accepted, and PrintDlgW then takes the printer
      // from the device mode.
      for (; at < chars; ++at) {
        WCHAR c;
        std::memcpy(&c, p + at * sizeof(WCHAR), sizeof c);
        if (c == 0) {
          ok = true;
          break;
        }
        device += c;
      }
    }
  }
  GlobalUnlock(h);
  return ok;
}

bool PrintDlgReadDevMode(HGLOBAL h, DEVMODEW& dm) {
  const SIZE_T size = GlobalSize(h);
  const void* p = GlobalLock(h);
  if (!p) return false;
  dm = DEVMODEW{};
  // Copies no more than the block holds, so the members a shorter block lacks stay zero. The name
  // gets a forced terminator because it may fill its whole field, and the result is true only if
  // the block reaches as far as dmFields.
  std::memcpy(&dm, p, std::min<SIZE_T>(size, sizeof dm));
  GlobalUnlock(h);
  dm.dmDeviceName[CCHDEVICENAME - 1] = u'\0';
  return size >= offsetof(DEVMODEW, dmFields);
}

// Puts `bytes` into the caller's block (grown in place) or a new movable block.
HGLOBAL PrintDlgStore(HGLOBAL h, const void* bytes, std::size_t n) {
  // The caller's handle is kept when its block already holds n bytes. Just the first n are
  // overwritten, so whatever follows them in a larger block stays.
  if (h && GlobalSize(h) < n) {
    if (HGLOBAL grown = GlobalReAlloc(h, n, GMEM_MOVEABLE)) h = grown;
    else h = nullptr;
  }
  if (!h) h = GlobalAlloc(GMEM_MOVEABLE, n);
  if (!h) return nullptr;
  void* p = GlobalLock(h);
  if (!p) return nullptr;
  std::memcpy(p, bytes, n);
  GlobalUnlock(h);
  return h;
}

DEVMODEW PrintDlgDefaultDevMode(const std::u16string& printer) {
  DEVMODEW dm{};
  // The name is cut to 31 characters so that a zero from dm{} remains as its terminator. PrintDlgW
  // cuts names to the same length before comparing them with a device mode's.
  std::copy_n(printer.begin(), std::min<std::size_t>(printer.size(), CCHDEVICENAME - 1), dm.dmDeviceName);
  dm.dmSpecVersion = 0x0401;
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmFields = DM_ORIENTATION | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  // DEVMODEW measures paper in tenths of a millimetre, so the fallbacks give a sheet of 210 by 297
  // mm when the printer's key has no size.
  dm.dmPaperWidth = static_cast<short>(PrintDlgPrinterNumber(printer, u"PaperWidth", 2100));
  dm.dmPaperLength = static_cast<short>(PrintDlgPrinterNumber(printer, u"PaperLength", 2970));
  dm.dmCopies = 1;
  // A positive dmPrintQuality is the horizontal resolution in dots per inch, and dmYResolution the
  // vertical one. One registry value serves both, so a printer without it gets 300 by 300.
  dm.dmPrintQuality = dm.dmYResolution = static_cast<short>(PrintDlgPrinterNumber(printer, u"Resolution", 300));
  return dm;
}

std::vector<BYTE> PrintDlgDevNamesBlock(const std::u16string& printer, bool isDefault) {
  const std::u16string port = PrintDlgPrinterString(printer, u"Port");
  std::u16string strings;
  // Offsets count characters from the block's start, header included. The driver sits at 4 and the
  // device at 4 + 9 = 13, after "winspool" and its terminator. A printer "Laser" on port "LPT1:"
  // puts the output at 19 and makes the block 8 + 21 * 2 = 50 bytes.
  const auto base = static_cast<WORD>(sizeof(DEVNAMES) / sizeof(WCHAR));
  DEVNAMES dn{};
  dn.wDriverOffset = base;
  strings += kPrintDlgDriver;
  strings += u'\0';
  dn.wDeviceOffset = static_cast<WORD>(base + strings.size());
  strings += printer + u'\0';
  dn.wOutputOffset = static_cast<WORD>(base + strings.size());
  strings += port + u'\0';
  dn.wDefault = isDefault ? DN_DEFAULTPRN : 0;
  std::vector<BYTE> block(sizeof dn + strings.size() * sizeof(WCHAR));
  std::memcpy(block.data(), &dn, sizeof dn);
  std::memcpy(block.data() + sizeof dn, strings.data(), strings.size() * sizeof(WCHAR));
  return block;
}

// Lives on PrintDlgW's stack while the dialog runs. The dialog code reads pd but doesn't write
// through it, so Cancel leaves the caller's structure as it was. range holds one of PD_ALLPAGES,
// PD_SELECTION and PD_PAGENUMS, ready to be ORed into Flags.
struct PrintDlgState {
  PRINTDLGW* pd = nullptr;
  HWND dlg = nullptr;
  std::vector<std::u16string> printers;
  std::u16string printer;
  DWORD range = PD_ALLPAGES;
  WORD from = 0, to = 0, copies = 1;
  bool toFile = false, collate = false;
};

// Empty text or a number too large for UINT clears ok and is refused like a value out of range.
// out changes only on success. The bounds passed in come from WORD page numbers or stop at 9999,
// so the cast loses nothing.
bool PrintDlgNumber(HWND dlg, int id, UINT lo, UINT hi, WORD& out) {
  BOOL ok = FALSE;
  const UINT v = GetDlgItemInt(dlg, id, &ok, FALSE);
  if (ok && v >= lo && v <= hi) {
    out = static_cast<WORD>(v);
    return true;
  }
  const std::u16string text = u"This value is not within the page range.\nEnter a number between " +
                              Utf8ToUtf16(std::to_string(lo)) + u" and " + Utf8ToUtf16(std::to_string(hi)) + u".";
  DialogWarning(dlg, text);
  // Once the warning is dismissed, the field gets the focus with its whole text selected, so the
  // next number typed replaces the refused one.
  SetFocus(GetDlgItem(dlg, id));
  SendDlgItemMessageW(dlg, id, EM_SETSEL, 0, -1);
  return false;
}

// An early return leaves the dialog open for another try, since EndDialog comes last. Values
// stored in st before a refusal do no harm, because the next OK reads the controls again.
void PrintDlgOk(PrintDlgState& st) {
  HWND dlg = st.dlg;
  const PRINTDLGW& pd = *st.pd;
  const LRESULT at = SendDlgItemMessageW(dlg, cmb4, CB_GETCURSEL, 0, 0);
  if (at < 0 || at >= static_cast<LRESULT>(st.printers.size())) return;
  st.printer = st.printers[static_cast<std::size_t>(at)];
  if (!(pd.Flags & PD_PRINTSETUP)) {
    st.range = IsDlgButtonChecked(dlg, rad3) == BST_CHECKED   ? PD_PAGENUMS
               : IsDlgButtonChecked(dlg, rad2) == BST_CHECKED ? PD_SELECTION
                                                              : PD_ALLPAGES;
    if (st.range == PD_PAGENUMS) {
      // A maximum below the minimum is raised to it, so at least one page is accepted: nMinPage 1
      // with nMaxPage 0 allows page 1.
      const UINT lo = pd.nMinPage, hi = std::max(pd.nMinPage, pd.nMaxPage);
      if (!PrintDlgNumber(dlg, edt1, lo, hi, st.from)) return;
      // The first page is the lower bound for the last. With pages 1 to 20 and 5 typed as the
      // first, a last page of 3 is refused.
      if (!PrintDlgNumber(dlg, edt2, st.from, hi, st.to)) return;
    }
    if (!PrintDlgNumber(dlg, edt3, 1, 9999, st.copies)) return;
    st.toFile = IsDlgButtonChecked(dlg, chx1) == BST_CHECKED;
    st.collate = IsDlgButtonChecked(dlg, chx2) == BST_CHECKED;
  }
  EndDialog(dlg, IDOK);
}

INT_PTR CALLBACK PrintDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  // DWLP_USER is zero until WM_INITDIALOG stores the state, so st is null for messages that arrive
  // earlier and they get the default handling.
  auto* st = reinterpret_cast<PrintDlgState*>(GetWindowLongPtrW(dlg, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    st = reinterpret_cast<PrintDlgState*>(lParam);
    SetWindowLongPtrW(dlg, DWLP_USER, lParam);
    st->dlg = dlg;
    const PRINTDLGW& pd = *st->pd;
    // Strings are added in the vector's order and the template gives the combo box no CBS_SORT,
    // which is what lets PrintDlgOk use the selected index on st.printers.
    for (const auto& p : st->printers) SendDlgItemMessageW(dlg, cmb4, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p.c_str()));
    const auto it = std::find(st->printers.begin(), st->printers.end(), st->printer);
    SendDlgItemMessageW(dlg, cmb4, CB_SETCURSEL, static_cast<WPARAM>(it - st->printers.begin()), 0);
    // PD_ALLPAGES is zero and can't be tested as a flag, so All is what remains when neither other
    // range is set. Pages wins if both are.
    const int radio = (pd.Flags & PD_PAGENUMS) ? rad3 : (pd.Flags & PD_SELECTION) ? rad2 : rad1;
    CheckRadioButton(dlg, rad1, rad3, radio);
    if (pd.Flags & PD_NOSELECTION) EnableWindow(GetDlgItem(dlg, rad2), FALSE);
    if (pd.Flags & PD_NOPAGENUMS)
      for (int id : {rad3, edt1, edt2}) EnableWindow(GetDlgItem(dlg, id), FALSE);
    SetDlgItemInt(dlg, edt1, pd.nFromPage, FALSE);
    SetDlgItemInt(dlg, edt2, pd.nToPage, FALSE);
    // A count of zero is shown as 1, the lowest number PrintDlgOk accepts.
    SetDlgItemInt(dlg, edt3, std::max<WORD>(pd.nCopies, 1), FALSE);
    CheckDlgButton(dlg, chx1, (pd.Flags & PD_PRINTTOFILE) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dlg, chx2, (pd.Flags & PD_COLLATE) ? BST_CHECKED : BST_UNCHECKED);
    if (pd.Flags & PD_DISABLEPRINTTOFILE) EnableWindow(GetDlgItem(dlg, chx1), FALSE);
    if (pd.Flags & PD_HIDEPRINTTOFILE) ShowWindow(GetDlgItem(dlg, chx1), SW_HIDE);
    return TRUE;
  }
  if (msg != WM_COMMAND || !st) return FALSE;
  // Edit boxes send EN_CHANGE when SetDlgItemInt fills them too. The focus test below tells typing
  // from filling; without it, setting the page numbers at the start could switch the range to
  // Pages.
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  if (id == IDOK && code == BN_CLICKED) PrintDlgOk(*st);
  else if (id == IDCANCEL && code == BN_CLICKED) EndDialog(dlg, IDCANCEL);
  else if ((id == edt1 || id == edt2) && code == EN_CHANGE && GetFocus() == GetDlgItem(dlg, id))
    CheckRadioButton(dlg, rad1, rad3, rad3);  // typing a page number chooses the range
  else return FALSE;
  return TRUE;
}

// Hands the chosen printer back through the caller's handles and makes the DC asked for.
BOOL PrintDlgFinish(PRINTDLGW& pd, const std::u16string& printer, DEVMODEW dm) {
  const auto names = PrintDlgDevNamesBlock(printer, printer == PrintDlgDefaultPrinter());
  HGLOBAL dn = PrintDlgStore(pd.hDevNames, names.data(), names.size());
  HGLOBAL mode = PrintDlgStore(pd.hDevMode, &dm, sizeof dm);
  // Both blocks must exist before either handle is written back, so a shortage of memory leaves
  // the two handle fields in pd unchanged.
  if (!dn || !mode) {
    if (dn && dn != pd.hDevNames) GlobalFree(dn);
    if (mode && mode != pd.hDevMode) GlobalFree(mode);
    return CallFailed(CDERR_MEMALLOCFAILURE);
  }
  pd.hDevNames = dn;
  pd.hDevMode = mode;
  pd.hDC = nullptr;
  // PD_RETURNDC wins when both flags are set. hDC is cleared first, so it is null when neither is
  // set.
  if (pd.Flags & (PD_RETURNDC | PD_RETURNIC)) {
    pd.hDC = (pd.Flags & PD_RETURNDC) ? CreateDCW(kPrintDlgDriver, printer.c_str(), nullptr, &dm)
                                      : CreateICW(kPrintDlgDriver, printer.c_str(), nullptr, &dm);
    if (!pd.hDC) return CallFailed(PDERR_CREATEICFAILURE);
  }
  return TRUE;
}

}  // namespace

}  // namespace win32::comdlg

// Failures found here return through CallFailed with a code, while Cancel returns plain FALSE
// further down.
BOOL PrintDlgW(LPPRINTDLGW lppd) {
  using namespace win32::comdlg;
  if (!CallStart(lppd)) return FALSE;
  PRINTDLGW& pd = *lppd;
  const auto printers = PrintDlgPrinters();
  if (printers.empty()) return CallFailed(PDERR_NODEVICES);
  const auto installed = [&](const std::u16string& name) {
    return std::find(printers.begin(), printers.end(), name) != printers.end();
  };

  if (pd.Flags & PD_RETURNDEFAULT) {
    // PD_RETURNDEFAULT asks for new blocks that describe the default printer, so handles passed in
    // along with it are an error.
    if (pd.hDevMode || pd.hDevNames) return CallFailed(PDERR_RETDEFFAILURE);
    const std::u16string def = PrintDlgDefaultPrinter();
    if (def.empty() || !installed(def)) return CallFailed(PDERR_NODEFAULTPRN);
    return PrintDlgFinish(pd, def, PrintDlgDefaultDevMode(def));
  }

  // The printer the caller's handles name, checked against each other and the installed ones.
  std::u16string fromNames, fromMode;
  bool namesDefault = false;
  DEVMODEW dm{};
  if (pd.hDevNames && !PrintDlgReadDevNames(pd.hDevNames, fromNames, namesDefault))
    return CallFailed(PDERR_PARSEFAILURE);
  if (pd.hDevMode && !PrintDlgReadDevMode(pd.hDevMode, dm)) return CallFailed(PDERR_GETDEVMODEFAIL);
  if (pd.hDevMode) fromMode = dm.dmDeviceName;
  // A device mode holds at most 31 characters of the name, so a 40-character name is compared by
  // its first 31.
  if (!fromNames.empty() && !fromMode.empty() && fromNames.substr(0, CCHDEVICENAME - 1) != fromMode)
    return CallFailed(PDERR_DNDMMISMATCH);
  PrintDlgState st;
  st.pd = lppd;
  st.printers = printers;
  st.printer = !fromNames.empty() ? fromNames : fromMode;
  if (!st.printer.empty() && !installed(st.printer)) return CallFailed(PDERR_PRINTERNOTFOUND);
  // Names that were the default printer's when taken, while another printer is the default now.
  if (namesDefault && fromNames != PrintDlgDefaultPrinter()) return CallFailed(PDERR_DEFAULTDIFFERENT);
  // With no printer named by the caller, the default is the starting choice, and the first in the
  // list stands in when the default is missing or not installed. The list is known not to be empty
  // here.
  if (st.printer.empty()) st.printer = PrintDlgDefaultPrinter();
  if (!installed(st.printer)) st.printer = printers.front();

  const bool setup = (pd.Flags & PD_PRINTSETUP) != 0;
  // Print Setup creates the range, copies and check box controls without WS_VISIBLE instead of
  // leaving them out, so PrintDlgProc can fill them the same way in both forms.
  const DWORD ranges = setup ? 0 : WS_VISIBLE;
  DialogTemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK, 240, 140,
                         setup ? u"Print Setup" : u"Print");
  t.Add(DlgClass::Static, stc1, u"&Name:", SS_LEFT | WS_VISIBLE, 7, 9, 30, 8);
  t.Add(DlgClass::ComboBox, cmb4, u"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE, 40, 7, 193, 100);
  t.Add(DlgClass::Button, rad1, u"&All", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | ranges, 7, 30, 60, 10);
  t.Add(DlgClass::Button, rad2, u"Selectio&n", BS_AUTORADIOBUTTON | ranges, 7, 44, 60, 10);
  t.Add(DlgClass::Button, rad3, u"&Pages", BS_AUTORADIOBUTTON | ranges, 7, 58, 40, 10);
  t.Add(DlgClass::Static, stc2, u"&from:", SS_LEFT | ranges, 50, 59, 20, 8);
  t.Add(DlgClass::Edit, edt1, u"", ES_NUMBER | WS_BORDER | WS_TABSTOP | ranges | WS_GROUP, 72, 57, 30, 12);
  t.Add(DlgClass::Static, stc3, u"&to:", SS_LEFT | ranges, 106, 59, 14, 8);
  t.Add(DlgClass::Edit, edt2, u"", ES_NUMBER | WS_BORDER | WS_TABSTOP | ranges, 122, 57, 30, 12);
  t.Add(DlgClass::Static, stc4, u"Number of &copies:", SS_LEFT | ranges, 7, 80, 70, 8);
  t.Add(DlgClass::Edit, edt3, u"", ES_NUMBER | WS_BORDER | WS_TABSTOP | ranges, 80, 78, 30, 12);
  t.Add(DlgClass::Button, chx2, u"C&ollate", BS_AUTOCHECKBOX | WS_TABSTOP | ranges, 120, 80, 60, 10);
  t.Add(DlgClass::Button, chx1, u"Print to fi&le", BS_AUTOCHECKBOX | WS_TABSTOP | ranges, 7, 96, 80, 10);
  t.Add(DlgClass::Button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE | WS_GROUP, 123, 119, 50, 14);
  t.Add(DlgClass::Button, IDCANCEL, u"Cancel", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 183, 119, 50, 14);
  // The call is modal, so st and t on this stack frame outlive the dialog that uses them.
  const INT_PTR r = DialogBoxIndirectParamW(pd.hInstance, t.Get(), pd.hwndOwner, &PrintDlgProc, reinterpret_cast<LPARAM>(&st));
  if (r == -1) return CallFailed(CDERR_DIALOGFAILURE);
  if (r != IDOK) return FALSE;

  // The caller's device mode carries over when the printer stays; a new printer starts afresh.
  if (!pd.hDevMode || st.printer.substr(0, CCHDEVICENAME - 1) != fromMode) dm = PrintDlgDefaultDevMode(st.printer);
  if (!setup) {
    // The old choices are cleared before the new ones are ORed in. Since PD_ALLPAGES is zero,
    // clearing the range bits is the way to say that all pages were chosen.
    pd.Flags &= ~(PD_SELECTION | PD_PAGENUMS | PD_PRINTTOFILE | PD_COLLATE);
    pd.Flags |= st.range | (st.toFile ? PD_PRINTTOFILE : 0) | (st.collate ? PD_COLLATE : 0);
    if (st.range == PD_PAGENUMS) {
      pd.nFromPage = st.from;
      pd.nToPage = st.to;
    }
    // With this flag the count travels in the device mode and nCopies becomes 1, so the caller
    // doesn't multiply the two: 3 copies give dmCopies 3 and nCopies 1. Without it nCopies is 3
    // and dmCopies is left alone.
    if (pd.Flags & PD_USEDEVMODECOPIES) {
      dm.dmCopies = static_cast<short>(st.copies);
      dm.dmFields |= DM_COPIES;
      pd.nCopies = 1;
    } else {
      pd.nCopies = st.copies;
    }
  }
  return PrintDlgFinish(pd, st.printer, dm);
}
