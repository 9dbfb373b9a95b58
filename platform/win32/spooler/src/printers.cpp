// Printers of both back ends: enumeration, handles, printer information, document properties,
// device capabilities and the property dialogs.
#include <algorithm>
#include <map>
#include <mutex>

#include "handles_internal.h"
#include "spool_internal.h"
#include "win32/scoped_hkey.h"
#include "win32/text_buffer.h"
#include "win32/utf.h"

namespace win32::spooler {

SpoolKey::SpoolKey(HKEY root, const std::u16string& path, bool create) {
  // With create set, an existing key is opened and keeps its values. A failure is not thrown: it
  // leaves key_ empty, which callers see through operator bool and which makes the readers return
  // their fallback and the writers false.
  LSTATUS rc = create ? RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key_.receive(), nullptr)
                      : RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, key_.receive());
  if (rc != ERROR_SUCCESS) key_.reset();
}

SpoolKey::~SpoolKey() = default;

// Asks for the size first, then reads. A missing value, or one that is not REG_SZ, gives the
// fallback, but a stored empty string is returned as empty.
std::u16string SpoolKey::String(const char16_t* name, const std::u16string& fallback) const {
  if (!key_) return fallback;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key_.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) return fallback;
  // Sizes are in bytes. "PDF:" stored with its terminator is 10 bytes, so the buffer gets 6 units;
  // the result is cut to 5 and then loses its trailing zero. The spare unit also keeps the buffer
  // non-empty for a value of size 0.
  std::u16string v(size / 2 + 1, u'\0');
  size = DWORD(v.size() * 2);
  if (RegQueryValueExW(key_.get(), name, nullptr, &type, reinterpret_cast<LPBYTE>(v.data()), &size) != ERROR_SUCCESS)
    return fallback;
  v.resize(size / 2);
  while (!v.empty() && v.back() == 0) v.pop_back();
  return v;
}

DWORD SpoolKey::Dword(const char16_t* name, DWORD fallback) const {
  DWORD v = 0, type = 0, size = sizeof v;
  // A value wider than four bytes makes the query fail, so it gives the fallback just as a missing
  // one does.
  if (!key_ || RegQueryValueExW(key_.get(), name, nullptr, &type, reinterpret_cast<LPBYTE>(&v), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return fallback;
  return v;
}

bool SpoolKey::SetString(const char16_t* name, const std::u16string& value) {
  // The byte count includes the terminator, as REG_SZ expects: "PDF:" is written as (4 + 1) * 2 =
  // 10 bytes.
  return key_ && RegSetValueExW(key_.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                DWORD((value.size() + 1) * 2)) == ERROR_SUCCESS;
}

bool SpoolKey::SetDword(const char16_t* name, DWORD value) {
  return key_ && RegSetValueExW(key_.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
                     ERROR_SUCCESS;
}


// The name must be a single key component. ValidName refuses backslashes, so check names from
// outside with it before they get here.
std::u16string PrinterKeyPath(const std::u16string& name) { return std::u16string(gdi::kPrintersKey) + u"\\" + name; }

// Matches exactly, in tenths of a millimetre, and without swapping the sides: 2100 by 2970 is A4,
// but 2970 by 2100 gives 256. Landscape is expressed by dmOrientation, not by exchanged lengths.
short PaperIdOf(long w, long l) {
  for (short id : {DMPAPER_LETTER, DMPAPER_LEGAL, DMPAPER_A3, DMPAPER_A4, DMPAPER_A5}) {
    long pw = 0, pl = 0;
    gdi::PaperSizeOf(id, pw, pl);
    if (pw == w && pl == l) return id;
  }
  return 256;  // DMPAPER_USER
}


void SpoolCopyName(WCHAR* to, size_t n, const std::u16string& s) {
  win32::CopyToBuffer(to, n, s);
}

DEVMODEW DefaultDevMode(const std::u16string& name, const gdi::PrinterPaper& paper, short orientation, short color) {
  // Zeroing leaves dmDriverExtra at 0, so no private driver data follows the structure and copying
  // sizeof(DEVMODEW) bytes takes all of it.
  DEVMODEW dm{};
  SpoolCopyName(dm.dmDeviceName, CCHDEVICENAME, name);
  dm.dmSpecVersion = 0x401;
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES | DM_PRINTQUALITY |
                DM_YRESOLUTION | DM_COLOR | DM_DEFAULTSOURCE;
  // The value can come straight from the registry, so anything other than landscape becomes
  // portrait. dmColor is treated the same way, with colour as the fallback.
  dm.dmOrientation = orientation == DMORIENT_LANDSCAPE ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  dm.dmPaperSize = PaperIdOf(paper.width, paper.length);
  dm.dmPaperWidth = short(paper.width);
  dm.dmPaperLength = short(paper.length);
  dm.dmScale = 100;
  dm.dmCopies = 1;
  dm.dmDefaultSource = DMBIN_AUTO;
  dm.dmPrintQuality = dm.dmYResolution = short(paper.dpi);
  dm.dmColor = color == DMCOLOR_MONOCHROME ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR;
  return dm;
}

// Guards dialogAnswer and dialogLog. It is not recursive, so it must not be held while an answer
// runs.
std::mutex dialogMutex;
PrinterDialogAnswer dialogAnswer;
std::vector<PrinterDialogRequest> dialogLog;


// A backslash would split the registry path built by PrinterKeyPath, and a comma starts the ",Xcv"
// object names that OpenPrinterW recognises. A colon is allowed, so port names such as "PDF:"
// pass. The limit of 220 counts UTF-16 units.
bool ValidName(const std::u16string& name) {
  if (name.empty() || name.size() > 220) return false;
  for (char16_t c : name)
    if (c < 0x20 || c == u'\\' || c == u'/' || c == u',' || c == 0x7f) return false;
  return name != u"." && name != u"..";
}

// Reads the printer afresh on each call, so callers see current settings and not those of an
// earlier lookup. A registry printer hides a CUPS printer of the same name, because CUPS is asked
// only when the registry has none.
std::optional<PrinterDef> FindPrinter(const std::u16string& name) {
  if (!ValidName(name)) return std::nullopt;
  // Stays in force until the function returns, so it covers the registry reads and the CUPS lookup
  // alike.
  SpoolerFiles self;
  PrinterDef p;
  if (gdi::RegistryPrinterPaper(name, p.paper)) {
    SpoolKey key(HKEY_LOCAL_MACHINE, PrinterKeyPath(name), false);
    p.name = name;
    // Only the paper lookup decides whether the printer exists; the values read here may each be
    // missing and then take their fallback. AddLocalPrinter relies on this, as it writes no
    // driver, comment or location.
    p.port = key.String(u"Port", u"PDF:");
    p.driver = key.String(u"Printer Driver", u"Veldra PDF");
    p.comment = key.String(u"Description");
    p.location = key.String(u"Location");
    p.status = key.Dword(u"Status", 0);
    p.defaults = DefaultDevMode(name, p.paper, short(key.Dword(u"Orientation", DMORIENT_PORTRAIT)),
                                short(key.Dword(u"Color", DMCOLOR_COLOR)));
    return p;
  }
  return FindCupsPrinter(name);
}

// Starts from the printer's defaults and takes a field only when its dmFields bit is set. Values
// that fail a range check are skipped without an error, and the result keeps the dmFields of the
// defaults.
DEVMODEW MergeDevMode(const PrinterDef& printer, const DEVMODEW* in) {
  DEVMODEW dm = printer.defaults;
  // The fields read below all lie before dmFormName, so a shorter, older DEVMODE that reaches that
  // far is accepted.
  if (!in || in->dmSize < offsetof(DEVMODEW, dmFormName)) return dm;
  DWORD f = in->dmFields;
  if ((f & DM_ORIENTATION) && (in->dmOrientation == DMORIENT_PORTRAIT || in->dmOrientation == DMORIENT_LANDSCAPE))
    dm.dmOrientation = in->dmOrientation;
  long w = 0, l = 0;
  // A known paper id brings its own measurements, so the width and length in the same DEVMODE are
  // not read.
  if ((f & DM_PAPERSIZE) && gdi::PaperSizeOf(in->dmPaperSize, w, l)) {
    dm.dmPaperSize = in->dmPaperSize;
    dm.dmPaperWidth = short(w);
    dm.dmPaperLength = short(l);
  }
  // A custom size: both lengths within 1 cm .. 1.2 m.
  auto sane = [](short v) { return v >= 100 && v <= 12000; };
  if ((f & DM_PAPERWIDTH) && (f & DM_PAPERLENGTH) && !(f & DM_PAPERSIZE) && sane(in->dmPaperWidth) &&
      sane(in->dmPaperLength)) {
    dm.dmPaperWidth = in->dmPaperWidth;
    dm.dmPaperLength = in->dmPaperLength;
    // The id is derived from the lengths, so 2100 by 2970 is recorded as A4 while 2000 by 3000
    // becomes 256.
    dm.dmPaperSize = PaperIdOf(in->dmPaperWidth, in->dmPaperLength);
  }
  // Out-of-range counts are clamped, not ignored: 0 becomes 1 and 5000 becomes 999, the maximum
  // that DC_COPIES reports.
  if (f & DM_COPIES) dm.dmCopies = short(std::clamp<int>(in->dmCopies, 1, 999));
  auto dpiOk = [](short v) { return v >= 72 && v <= 2400; };
  // The order matters: print quality sets both resolutions, then an explicit dmYResolution may
  // replace the vertical one. Quality 600 with dmYResolution 300 ends as 600 by 300. The negative
  // DMRES_ constants fail dpiOk and leave the default.
  if ((f & DM_PRINTQUALITY) && dpiOk(in->dmPrintQuality)) dm.dmPrintQuality = dm.dmYResolution = in->dmPrintQuality;
  if ((f & DM_YRESOLUTION) && dpiOk(in->dmYResolution)) dm.dmYResolution = in->dmYResolution;
  if ((f & DM_COLOR) && (in->dmColor == DMCOLOR_MONOCHROME || in->dmColor == DMCOLOR_COLOR)) dm.dmColor = in->dmColor;
  if (f & DM_DEFAULTSOURCE) dm.dmDefaultSource = in->dmDefaultSource;
  return dm;
}

// With no answer installed the dialog counts as cancelled, though the request is still logged. On
// Cancel the caller's devmode is left untouched.
bool AskPrinterDialog(PrinterDialog kind, const std::u16string& printer, DEVMODEW& devmode) {
  PrinterDialogAnswer answer;
  PrinterDialogRequest request{kind, printer, devmode};
  {
    std::lock_guard<std::mutex> lock(dialogMutex);
    // The answer is copied under the lock and run outside it, so it may itself call
    // SetPrinterDialogAnswer or PrinterDialogRequests without deadlock.
    answer = dialogAnswer;
  }
  bool ok = answer && answer(request);
  {
    std::lock_guard<std::mutex> lock(dialogMutex);
    // Logged after the answer has run, so the entry holds the request as the answer left it.
    dialogLog.push_back(request);
  }
  if (ok) devmode = request.devmode;
  return ok;
}

void SetPrinterDialogAnswer(PrinterDialogAnswer answer) {
  // The new answer and the emptied log take effect under one lock. A dialog already running with
  // the previous answer can still add its entry afterwards.
  std::lock_guard<std::mutex> lock(dialogMutex);
  dialogAnswer = std::move(answer);
  dialogLog.clear();
}

std::vector<PrinterDialogRequest> PrinterDialogRequests() {
  // The copy is made while the lock is held, so the caller can walk it while other dialogs add
  // entries.
  std::lock_guard<std::mutex> lock(dialogMutex);
  return dialogLog;
}

bool AddLocalPrinter(const std::u16string& name, const std::u16string& port, long paperWidth, long paperLength,
                     int dpi, const std::u16string& directory) {
  // A bad port name is reported with the same error as a bad printer name.
  if (!ValidName(name) || !ValidName(port)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  gdi::RegistryPrinterNames();  // a fresh machine keeps its "PDF" printer beside the new one
  SpoolKey key(HKEY_LOCAL_MACHINE, PrinterKeyPath(name), true);
  // Writing stops at the first failure. For a printer that already exists these values replace the
  // stored ones, while an empty directory leaves a stored "Directory" as it is.
  return key && key.SetString(u"Port", port) && key.SetDword(u"PaperWidth", DWORD(paperWidth)) &&
         key.SetDword(u"PaperLength", DWORD(paperLength)) && key.SetDword(u"Resolution", DWORD(dpi)) &&
         (directory.empty() || key.SetString(u"Directory", directory));
}

// ---- The printer list.

std::vector<PrinterDef> ListPrinters(DWORD flags) {
  std::vector<PrinterDef> out;
  std::u16string def = gdi::DefaultPrinterName();
  // Skips a name already in the list. Registry printers are added before CUPS ones, so for a
  // shared name the registry entry stays.
  auto add = [&](PrinterDef p) {
    for (auto& o : out)
      if (o.name == p.name) return;
    out.push_back(std::move(p));
  };
  // This flag overrides the others: the result is the default printer alone, or an empty list when
  // its name cannot be resolved.
  if (flags & PRINTER_ENUM_DEFAULT) {
    gdi::RegistryPrinterNames();
    if (auto p = FindPrinter(gdi::DefaultPrinterName())) out.push_back(*p);
    return out;
  }
  if (flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME)) {
    for (auto& n : gdi::RegistryPrinterNames())
      if (auto p = FindPrinter(n)) add(*p);
  }
  // PRINTER_ENUM_CONNECTIONS alone reaches only this step, so it lists CUPS printers without the
  // registry ones.
  if (flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME | PRINTER_ENUM_CONNECTIONS))
    for (auto& p : CupsPrinters()) add(p);
  return out;
}


DWORD PrinterQueuedJobs(const PrinterDef& p) {
  // CUPS keeps its own queue, so its jobs are counted there and not among the spooler's records.
  if (p.cups) return DWORD(CupsJobs(p.name).size());
  DWORD n = 0;
  for (auto& j : LoadJobs())
    if (j.printer == p.name && JobQueued(j)) ++n;
  return n;
}

DWORD PrinterAttributesOf(const PrinterDef& p) {
  DWORD a = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_QUEUED;
  if (p.cups) a |= PRINTER_ATTRIBUTE_NETWORK;
  // Compared by name on each call, so a change of default shows up without touching any printer's
  // record.
  if (p.name == gdi::DefaultPrinterName()) a |= PRINTER_ATTRIBUTE_DEFAULT;
  return a;
}

// PackRecords runs each filler twice, first to measure and then to write. Both passes must make
// the same Put calls with the same lengths, since the writing pass trusts the measured total;
// never make a Put depend on filling(). While measuring, Put returns null, so its result must not
// be dereferenced. The name "PDF" costs 8 bytes plus 2 reserved for alignment.
template <class Rec>
void FillPrinter(const PrinterDef& p, Rec& r, Packer& pack);

template <>
void FillPrinter(const PrinterDef& p, PRINTER_INFO_1W& r, Packer& pack) {
  r.Flags = PRINTER_ENUM_ICON8;
  r.pName = pack.Put(p.name);
  r.pDescription = pack.Put(p.name);
  r.pComment = pack.Put(p.comment);
}

template <>
void FillPrinter(const PrinterDef& p, PRINTER_INFO_2W& r, Packer& pack) {
  r.pServerName = nullptr;
  r.pPrinterName = pack.Put(p.name);
  r.pShareName = pack.Put(u"");
  r.pPortName = pack.Put(p.port);
  r.pDriverName = pack.Put(p.driver);
  r.pComment = pack.Put(p.comment);
  r.pLocation = pack.Put(p.location);
  // The blob is copied into the caller's buffer with the structure's own alignment, so the pointer
  // does not depend on this PrinterDef staying alive.
  r.pDevMode = static_cast<LPDEVMODEW>(pack.PutBytes(&p.defaults, sizeof(DEVMODEW), alignof(DEVMODEW)));
  r.pSepFile = pack.Put(u"");
  r.pPrintProcessor = pack.Put(u"WinPrint");
  r.pDatatype = pack.Put(u"RAW");
  r.pParameters = pack.Put(u"");
  r.Attributes = PrinterAttributesOf(p);
  r.Priority = r.DefaultPriority = 1;
  r.Status = p.status;
  // Counting may load every job record, and the measuring pass discards its result, so it is done
  // only when writing. This is allowed because the count does not change the packed size.
  r.cJobs = pack.filling() ? PrinterQueuedJobs(p) : 0;
}

template <>
void FillPrinter(const PrinterDef& p, PRINTER_INFO_4W& r, Packer& pack) {
  r.pPrinterName = pack.Put(p.name);
  r.pServerName = nullptr;
  r.Attributes = PrinterAttributesOf(p);
}

template <>
void FillPrinter(const PrinterDef& p, PRINTER_INFO_5W& r, Packer& pack) {
  r.pPrinterName = pack.Put(p.name);
  r.pPortName = pack.Put(p.port);
  r.Attributes = PrinterAttributesOf(p);
  r.DeviceNotSelectedTimeout = 15000;
  r.TransmissionRetryTimeout = 45000;
}

template <class Rec>
BOOL PackPrinters(const std::vector<PrinterDef>& list, LPBYTE out, DWORD cb, LPDWORD needed, LPDWORD returned) {
  // The type of the record selects the FillPrinter specialisation. Each one must be declared above
  // its first use here.
  return PackRecords<Rec>(out, cb, list.size(), needed, returned,
                          [&](size_t i, Rec& r, Packer& pack) { FillPrinter(list[i], r, pack); });
}

BOOL PackPrintersAt(DWORD level, const std::vector<PrinterDef>& list, LPBYTE out, DWORD cb, LPDWORD needed,
                    LPDWORD returned) {
  // A new level needs a PRINTER_INFO type with its FillPrinter, a case here, and a place in the
  // level checks of EnumPrintersImpl or GetPrinterW, which test the level on their own.
  switch (level) {
    case 1: return PackPrinters<PRINTER_INFO_1W>(list, out, cb, needed, returned);
    case 2: return PackPrinters<PRINTER_INFO_2W>(list, out, cb, needed, returned);
    case 4: return PackPrinters<PRINTER_INFO_4W>(list, out, cb, needed, returned);
    case 5: return PackPrinters<PRINTER_INFO_5W>(list, out, cb, needed, returned);
  }
  SetLastError(ERROR_INVALID_LEVEL);
  return FALSE;
}


BOOL EnumPrintersImpl(DWORD flags, LPWSTR, DWORD level, LPBYTE out, DWORD cb, LPDWORD needed, LPDWORD returned) {
  if (!needed || !returned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Checked before ListPrinters runs, so a bad level costs no registry or CUPS query. A sizing
  // call with a null buffer passes on and fails with ERROR_INSUFFICIENT_BUFFER and the size in
  // needed; an empty list succeeds with both counts 0.
  if (level != 1 && level != 2 && level != 4 && level != 5) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  return PackPrintersAt(level, ListPrinters(flags), out, cb, needed, returned);
}

BOOL GetDefaultPrinterImpl(LPWSTR buf, LPDWORD cch) {
  if (!cch) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The returned names are dropped; the call is made for its effect on a fresh machine, before the
  // default name is read.
  gdi::RegistryPrinterNames();
  std::u16string def = gdi::DefaultPrinterName();
  if (def.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // Counts characters with the terminator, so "PDF" needs 4. The caller's count receives this
  // number on success as well as when the buffer is short.
  DWORD need = DWORD(def.size() + 1);
  if (!buf || *cch < need) {
    *cch = need;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::copy_n(def.c_str(), need, buf);
  *cch = need;
  return TRUE;
}

BOOL SetDefaultPrinterImpl(LPCWSTR name) {
  std::u16string n = name ? name : u"";
  if (n.empty()) {  // null or empty: the first printer becomes the default
    auto names = gdi::RegistryPrinterNames();
    if (names.empty()) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return FALSE;
    }
    n = names.front();
  }
  // Looking the printer up rejects unknown names and supplies the port that is stored beside the
  // name. CUPS printers can become the default too.
  auto p = FindPrinter(n);
  if (!p) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  return gdi::WriteDefaultPrinter(p->name, p->port) ? TRUE : FALSE;
}

}  // namespace win32::spooler

using win32::spooler::AbortPrinterJob;
using win32::spooler::PackPrintersAt;
using win32::spooler::PrinterKeyPath;
using win32::spooler::SpoolCopyName;
using win32::spooler::AddPrinterHandle;
using win32::spooler::AskPrinterDialog;
using win32::spooler::CupsControlPrinter;
using win32::spooler::FindPrinter;
using win32::spooler::FindPrinterHandle;
using win32::spooler::JobQueued;
using win32::spooler::LoadJobs;
using win32::spooler::MergeDevMode;
using win32::spooler::OpenXcv;
using win32::spooler::PrinterDef;
using win32::spooler::PrinterDialog;
using win32::spooler::PrinterHandle;
using win32::spooler::ReleaseHeldJobs;
using win32::spooler::SpoolKey;
using win32::spooler::TakePrinterHandle;
namespace gdi = win32::gdi;

BOOL OpenPrinterW(LPWSTR name, LPHANDLE out, LPPRINTER_DEFAULTSW defaults) {
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *out = nullptr;
  auto h = std::make_shared<PrinterHandle>();
  // Administrative access has to be asked for when opening. SetPrinterW refuses a handle without
  // it, and PrinterProperties then stores nothing.
  h->access = defaults && defaults->DesiredAccess ? defaults->DesiredAccess : PRINTER_ACCESS_USE;
  std::u16string n = name ? name : u"";
  // "\\server\" of this machine names the local server.
  if (n.size() > 2 && n[0] == u'\\' && n[1] == u'\\') {
    // "\\HOST\Office" becomes "Office", while "\\HOST" or "\\HOST\" leaves an empty name and so a
    // server handle. This runs before the Xcv test, so a prefixed ",XcvMonitor " name is
    // recognised as well.
    size_t slash = n.find(u'\\', 2);
    n = slash == std::u16string::npos ? u"" : n.substr(slash + 1);
  }
  if (n.empty()) {
    h->kind = PrinterHandle::Server;
  } else if (n.rfind(u",XcvMonitor ", 0) == 0 || n.rfind(u",XcvPort ", 0) == 0) {
    // The fifth character tells the two prefixes apart, 'P' or 'M'. The cut at 9 or 12 is the
    // length of ",XcvPort " or ",XcvMonitor " with its comma and space.
    bool port = n[4] == u'P';
    h->kind = PrinterHandle::Xcv;
    h->xcv = OpenXcv(n.substr(port ? 9 : 12), port);
    if (!h->xcv) return FALSE;
  } else {
    auto p = FindPrinter(n);
    if (!p) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return FALSE;
    }
    h->kind = PrinterHandle::Printer;
    // A snapshot from the time of opening. Calls that need current settings look the printer up
    // again by this name.
    h->printer = *p;
    h->devmode = MergeDevMode(*p, defaults ? defaults->pDevMode : nullptr);
    if (defaults && defaults->pDatatype) h->datatype = defaults->pDatatype;
  }
  *out = AddPrinterHandle(std::move(h));
  return TRUE;
}

BOOL ClosePrinter(HANDLE handle) {
  auto h = TakePrinterHandle(handle);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A raw job still attached to the handle is aborted, as no later call could finish it through a
  // closed handle.
  if (h->rawJob) AbortPrinterJob(*h);
  return TRUE;
}

BOOL GetPrinterW(HANDLE handle, DWORD level, LPBYTE out, DWORD cb, LPDWORD needed) {
  auto h = FindPrinterHandle(handle, PrinterHandle::Printer);
  if (!h) return FALSE;
  if (!needed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (level != 1 && level != 2 && level != 5) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  // Looked up again so that changes made since OpenPrinterW are reported; a printer removed in the
  // meantime fails here.
  auto p = FindPrinter(h->printer.name);
  if (!p) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  DWORD count = 0;
  return PackPrintersAt(level, {*p}, out, cb, needed, &count);
}

BOOL SetPrinterW(HANDLE handle, DWORD level, LPBYTE, DWORD command) {
  auto h = FindPrinterHandle(handle, PrinterHandle::Printer);
  if (!h) return FALSE;
  // Pause, resume and purge are consecutive values, so a range test covers them.
  // PRINTER_CONTROL_SET_STATUS lies above the range and is refused.
  if (level != 0 || command < PRINTER_CONTROL_PAUSE || command > PRINTER_CONTROL_PURGE) {
    SetLastError(level != 0 ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!(h->access & PRINTER_ACCESS_ADMINISTER)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (h->printer.cups) return CupsControlPrinter(h->printer.name, command) ? TRUE : FALSE;
  if (command == PRINTER_CONTROL_PURGE) {
    // The loop walks a loaded list of records, so deleting jobs does not disturb it. Finished and
    // cancelled jobs are passed over.
    for (auto& j : LoadJobs())
      if (j.printer == h->printer.name && JobQueued(j)) SetJobW(handle, j.id, 0, nullptr, JOB_CONTROL_DELETE);
    return TRUE;
  }
  // Opened without creating: if the printer's key has gone, SetDword returns false and the call
  // fails instead of bringing back an empty printer.
  SpoolKey key(HKEY_LOCAL_MACHINE, PrinterKeyPath(h->printer.name), false);
  if (!key.SetDword(u"Status", command == PRINTER_CONTROL_PAUSE ? PRINTER_STATUS_PAUSED : 0)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  // The paused status is cleared first, so the held jobs go out to a printer already marked as
  // running.
  if (command == PRINTER_CONTROL_RESUME) ReleaseHeldJobs(h->printer.name);
  return TRUE;
}

LONG DocumentPropertiesW(HWND, HANDLE handle, LPWSTR device, PDEVMODEW out, PDEVMODEW in, DWORD mode) {
  std::optional<PrinterDef> p;
  // The handle wins when both are given, and the device name is then not read.
  if (handle) {
    auto h = FindPrinterHandle(handle, PrinterHandle::Printer);
    if (!h) return -1;
    p = FindPrinter(h->printer.name);
  } else if (device) {
    p = FindPrinter(device);
  }
  if (!p) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return -1;
  }
  // The size query comes before the buffer checks, so both pointers may be null, but the printer
  // must exist.
  if (mode == 0) return LONG(sizeof(DEVMODEW));
  if (((mode & DM_IN_BUFFER) && !in) || ((mode & DM_OUT_BUFFER) && !out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  DEVMODEW dm = MergeDevMode(*p, (mode & DM_IN_BUFFER) ? in : nullptr);
  // Returning here leaves the caller's output buffer unwritten on Cancel.
  if ((mode & DM_IN_PROMPT) && !AskPrinterDialog(PrinterDialog::DocumentProperties, p->name, dm)) return 2;  // IDCANCEL
  // The dialog's answer is merged once more, so values outside the accepted ranges do not reach
  // the caller.
  if (mode & DM_OUT_BUFFER) *out = MergeDevMode(*p, &dm);
  return 1;  // IDOK
}

BOOL PrinterProperties(HWND, HANDLE handle) {
  auto h = FindPrinterHandle(handle, PrinterHandle::Printer);
  if (!h) return FALSE;
  auto p = FindPrinter(h->printer.name);
  if (!p) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  DEVMODEW dm = p->defaults;
  if (!AskPrinterDialog(PrinterDialog::PrinterProperties, p->name, dm)) {
    SetLastError(ERROR_CANCELLED);
    return FALSE;
  }
  if (p->cups || !(h->access & PRINTER_ACCESS_ADMINISTER)) return TRUE;  // shown, nothing to store
  // Checks the answer against the current defaults before anything is stored, so a resolution of
  // 5000, for instance, is not written.
  dm = MergeDevMode(*p, &dm);
  SpoolKey key(HKEY_LOCAL_MACHINE, PrinterKeyPath(p->name), false);
  // These become the printer's defaults at the next FindPrinter. The devmode already held by an
  // open handle is not changed.
  key.SetDword(u"PaperWidth", DWORD(dm.dmPaperWidth));
  key.SetDword(u"PaperLength", DWORD(dm.dmPaperLength));
  key.SetDword(u"Resolution", DWORD(dm.dmYResolution));
  key.SetDword(u"Orientation", DWORD(dm.dmOrientation));
  key.SetDword(u"Color", DWORD(dm.dmColor));
  return TRUE;
}

// No buffer size is passed in, so the caller must first call with a null output to get the count
// and then provide room for that many entries.
int DeviceCapabilitiesW(LPCWSTR device, LPCWSTR, WORD capability, LPWSTR output, const DEVMODEW*) {
  auto p = device ? FindPrinter(device) : std::nullopt;
  if (!p) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return -1;
  }
  // DC_PAPERS, DC_PAPERSIZE and DC_PAPERNAMES all walk this table, so entry i means the same paper
  // in each answer. Keep the ids in step with those PaperIdOf tries.
  static const struct {
    short id;
    const char16_t* name;
  } papers[] = {{DMPAPER_LETTER, u"Letter"}, {DMPAPER_LEGAL, u"Legal"}, {DMPAPER_A3, u"A3"}, {DMPAPER_A4, u"A4"},
                {DMPAPER_A5, u"A5"}};
  const int nPapers = int(std::size(papers));
  std::vector<LONG> dpis = {150, 300, 600};
  // The printer's own resolution is added only if it is not listed yet: 1200 gives four entries,
  // 300 leaves three.
  if (std::find(dpis.begin(), dpis.end(), p->paper.dpi) == dpis.end()) dpis.push_back(p->paper.dpi);
  // The output holds WORDs, LONG pairs or characters depending on the capability. Entries are
  // placed by byte offset with memcpy, which needs no alignment of the caller's buffer.
  auto* bytes = reinterpret_cast<BYTE*>(output);
  switch (capability) {
    case DC_FIELDS: return int(p->defaults.dmFields);
    case DC_SIZE: return int(sizeof(DEVMODEW));
    case DC_COPIES: return 999;
    case DC_ORIENTATION: return 90;
    case DC_COLORDEVICE: return 1;
    case DC_PAPERS:
      if (bytes)
        for (int i = 0; i < nPapers; ++i) {
          WORD id = WORD(papers[i].id);
          std::memcpy(bytes + i * sizeof(WORD), &id, sizeof id);
        }
      return nPapers;
    case DC_PAPERSIZE:
      if (bytes)
        for (int i = 0; i < nPapers; ++i) {
          long w = 0, l = 0;
          gdi::PaperSizeOf(papers[i].id, w, l);
          LONG pt[2] = {LONG(w), LONG(l)};
          std::memcpy(bytes + i * sizeof pt, pt, sizeof pt);
        }
      return nPapers;
    case DC_PAPERNAMES:
      if (output)
        for (int i = 0; i < nPapers; ++i) {
          // Names sit in fixed slots of 64 characters, so "A4" at index 3 starts at character 192.
          // The whole slot is cleared first, leaving no old data behind a short name.
          std::fill_n(output + i * 64, 64, u'\0');
          SpoolCopyName(output + i * 64, 64, papers[i].name);
        }
      return nPapers;
    case DC_BINS:
      if (bytes) {
        WORD id = DMBIN_AUTO;
        std::memcpy(bytes, &id, sizeof id);
      }
      return 1;
    case DC_BINNAMES:
      if (output) {
        // Bin names use slots of 24 characters, not the 64 of paper names.
        std::fill_n(output, 24, u'\0');
        SpoolCopyName(output, 24, u"Automatically Select");
      }
      return 1;
    case DC_ENUMRESOLUTIONS:
      if (bytes)
        for (size_t i = 0; i < dpis.size(); ++i) {
          // Each entry is a horizontal and vertical pair, equal here, so the buffer needs two
          // LONGs for every resolution counted.
          LONG pair[2] = {dpis[i], dpis[i]};
          std::memcpy(bytes + i * sizeof pair, pair, sizeof pair);
        }
      return int(dpis.size());
  }
  SetLastError(ERROR_NOT_SUPPORTED);
  return -1;
}
