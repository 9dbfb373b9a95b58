// Printers: enumeration at every level, printer information, the default printer, document
// properties and device capabilities, and the property dialogs answered by the driver.
#include "spool_fixture.h"
#include "ui_driver/printing.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_hkey.h"

namespace spooler_test {
namespace {

// Checks what the winspool calls tell a program about printers and how the settings it changes
// come back. A fresh root already has the printer "PDF" as its default, and tests add others
// beside it when they need more. Calls that fill a buffer of unknown size go through Fetch, which
// asks for the size and then calls again. Settings travel as a DEVMODE: DocumentProperties merges
// a request into the printer's defaults, and the result is given to CreateDC or ResetDC, whose
// device caps and job record must agree with it.
class Printers : public SpoolTest {};

TEST_F(Printers, EnumerationAtEveryLevel) {
  // 2159 x 2794 tenths of a millimetre is 215.9 x 279.4 mm, the Letter size that the level 2
  // DEVMODE must name below, together with the 600 dpi.
  ASSERT_TRUE(win32::spooler::AddLocalPrinter(u"Laser", u"PDF:", 2159, 2794, 600));
  DWORD count = 0;
  // Fetch runs the lambda twice, and count keeps the value from the second, successful call.
  auto l1 = Fetch([&](LPBYTE b, DWORD cb, LPDWORD n) { return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 1, b, cb, n, &count); });
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_1W*>(l1.data())[1].pName), u"PDF");
  auto l2 = Fetch([&](LPBYTE b, DWORD cb, LPDWORD n) { return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, b, cb, n, &count); });
  auto* laser = reinterpret_cast<PRINTER_INFO_2W*>(l2.data());
  EXPECT_EQ(std::u16string(laser->pPrinterName), u"Laser");
  EXPECT_EQ(std::u16string(laser->pPortName), u"PDF:");
  ASSERT_NE(laser->pDevMode, nullptr);
  EXPECT_EQ(laser->pDevMode->dmPaperSize, DMPAPER_LETTER);
  EXPECT_EQ(laser->pDevMode->dmYResolution, 600);
  EXPECT_FALSE(laser->Attributes & PRINTER_ATTRIBUTE_DEFAULT);
  EXPECT_TRUE(reinterpret_cast<PRINTER_INFO_2W*>(l2.data())[1].Attributes & PRINTER_ATTRIBUTE_DEFAULT);
  // Every string and the DEVMODE lie inside the caller's buffer.
  auto inside = [&](const void* p) { return p >= l2.data() && p < l2.data() + l2.size(); };
  EXPECT_TRUE(inside(laser->pDriverName) && inside(laser->pDevMode) && inside(laser->pPrintProcessor));
  auto l5 = Fetch([&](LPBYTE b, DWORD cb, LPDWORD n) { return EnumPrintersW(PRINTER_ENUM_DEFAULT, nullptr, 5, b, cb, n, &count); });
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_5W*>(l5.data())->pPrinterName), u"PDF");
  // A short buffer reports the size; an unknown level is refused.
  DWORD needed = 0;
  std::vector<BYTE> small(8);
  EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, small.data(), 8, &needed, &count));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The size reported on failure must be the one Fetch used, since a caller allocates exactly that
  // much for its second try.
  EXPECT_EQ(needed, l2.size());
  EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 3, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  EXPECT_EQ(ui::Printing::Printers(), (std::vector<std::u16string>{u"Laser", u"PDF"}));

  HANDLE h = Open(u"Laser");
  auto g5 = Fetch([&](LPBYTE b, DWORD cb, LPDWORD n) { return GetPrinterW(h, 5, b, cb, n); });
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_5W*>(g5.data())->pPortName), u"PDF:");
  EXPECT_FALSE(GetPrinterW(h, 4, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  ClosePrinter(h);
  // Closing the same handle again must be refused, so a closed handle has to be recognised as no
  // longer valid.
  EXPECT_FALSE(ClosePrinter(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Printers, DefaultPrinterIsTheDeviceValue) {
  ASSERT_TRUE(win32::spooler::AddLocalPrinter(u"Fax", u"FILE:"));
  ASSERT_TRUE(SetDefaultPrinterW(u"Fax"));
  win32::ScopedHKey key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows", 0, KEY_READ,
                          key.receive()), ERROR_SUCCESS);
  WCHAR device[64] = {};
  // The registry counts bytes, not characters, so the size of the whole array is passed.
  DWORD size = sizeof device, type = 0;
  ASSERT_EQ(RegQueryValueExW(key.get(), u"Device", nullptr, &type, reinterpret_cast<LPBYTE>(device), &size), ERROR_SUCCESS);
  key.reset();
  // The value joins the printer name, the word winspool and the port with commas, in the form
  // programs read directly from the registry.
  EXPECT_EQ(std::u16string(device), u"Fax,winspool,FILE:");
  WCHAR name[8];
  // Two characters are too few for "Fax". The failing call sets n to 4, three letters and the
  // terminating null, and the next call passes that n on as its buffer size.
  DWORD n = 2;
  EXPECT_FALSE(GetDefaultPrinterW(name, &n));
  EXPECT_EQ(n, 4u);
  ASSERT_TRUE(GetDefaultPrinterW(name, &n));
  EXPECT_EQ(std::u16string(name), u"Fax");
  EXPECT_FALSE(SetDefaultPrinterW(u"Nobody"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
}

TEST_F(Printers, DocumentPropertiesRoundTripAndThePrinterDcFollows) {
  HANDLE h = Open(u"PDF");
  // With no mode flags the call only answers how many bytes a DEVMODE for this printer takes.
  EXPECT_EQ(DocumentPropertiesW(nullptr, h, nullptr, nullptr, nullptr, 0), LONG(sizeof(DEVMODEW)));
  DEVMODEW dm{};
  // A result of 1 is IDOK; dm now holds the printer's defaults and is the starting point for each
  // case below.
  ASSERT_EQ(DocumentPropertiesW(nullptr, h, nullptr, &dm, nullptr, DM_OUT_BUFFER), 1);
  EXPECT_EQ(std::u16string(dm.dmDeviceName), u"PDF");
  EXPECT_EQ(dm.dmPaperSize, DMPAPER_A4);
  EXPECT_EQ(dm.dmOrientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(dm.dmCopies, 1);

  // The want columns give the merged result. In the second row paper 999 and orientation 7 are
  // unknown and fall back to A4 and portrait, while 0 copies become 1. In the third row only the
  // copies are named, so 5000 is cut to 999 and the A5 landscape request has no effect.
  struct Case {
    DWORD fields;
    short paper, orientation, copies, color;
    short wantPaper, wantOrientation, wantCopies, wantColor;
  } cases[] = {
      {DM_PAPERSIZE | DM_ORIENTATION | DM_COPIES, DMPAPER_A5, DMORIENT_LANDSCAPE, 2, 0, DMPAPER_A5, DMORIENT_LANDSCAPE, 2, DMCOLOR_COLOR},
      {DM_PAPERSIZE | DM_ORIENTATION | DM_COPIES | DM_COLOR, 999, 7, 0, DMCOLOR_MONOCHROME, DMPAPER_A4, DMORIENT_PORTRAIT, 1, DMCOLOR_MONOCHROME},
      {DM_COPIES, DMPAPER_A5, DMORIENT_LANDSCAPE, 5000, 0, DMPAPER_A4, DMORIENT_PORTRAIT, 999, DMCOLOR_COLOR},  // unnamed fields stay
  };
  for (auto& c : cases) {
    // Each case starts from a new copy of the defaults, so no case sees what an earlier one asked
    // for.
    DEVMODEW in = dm, outDm{};
    in.dmFields = c.fields;
    // All four members are written even when fields leaves their bits out, which is what lets the
    // third row show that unnamed members are ignored.
    in.dmPaperSize = c.paper, in.dmOrientation = c.orientation, in.dmCopies = c.copies, in.dmColor = c.color;
    ASSERT_EQ(DocumentPropertiesW(nullptr, h, nullptr, &outDm, &in, DM_IN_BUFFER | DM_OUT_BUFFER), 1);
    EXPECT_EQ(outDm.dmPaperSize, c.wantPaper);
    EXPECT_EQ(outDm.dmOrientation, c.wantOrientation);
    EXPECT_EQ(outDm.dmCopies, c.wantCopies);
    EXPECT_EQ(outDm.dmColor, c.wantColor);
  }
  // A5 landscape at 300 dpi: 210 x 148 mm.
  DEVMODEW in = dm, a5{};
  in.dmFields = DM_PAPERSIZE | DM_ORIENTATION | DM_COPIES;
  in.dmPaperSize = DMPAPER_A5, in.dmOrientation = DMORIENT_LANDSCAPE, in.dmCopies = 2;
  ASSERT_EQ(DocumentPropertiesW(nullptr, h, nullptr, &a5, &in, DM_IN_BUFFER | DM_OUT_BUFFER), 1);
  win32::ScopedDC printer_dc(CreateDCW(nullptr, u"PDF", nullptr, &a5));
  HDC dc = printer_dc.get();
  ASSERT_NE(dc, nullptr);
  // 210 mm / 25.4 * 300 is 2480.3 and 148 mm / 25.4 * 300 is 1748.03, both cut to whole pixels.
  // Landscape puts the longer side in the width.
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 2480);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), 1748);
  // ResetDC between pages turns the next page.
  a5.dmOrientation = DMORIENT_PORTRAIT;
  // ResetDC answers the same DC when it succeeds, so the handle that printer_dc owns stays the
  // right one.
  EXPECT_EQ(ResetDCW(dc, &a5), dc);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 1748);
  DOCINFOW di{sizeof di, u"copies", nullptr, nullptr, 0};
  a5.dmOrientation = DMORIENT_LANDSCAPE;
  // Back to landscape before StartDoc; the A5 settings with their 2 copies are thus the ones in
  // force when the job is made.
  ResetDCW(dc, &a5);
  int job = StartDocW(dc, &di);
  ASSERT_GT(job, 0);
  StartPage(dc);
  EXPECT_EQ(ResetDCW(dc, &a5), nullptr);  // not inside a page
  AbortDoc(dc);
  printer_dc.reset();
  // The record can still be found after AbortDoc, and its copies come from the DEVMODE given to
  // the DC.
  EXPECT_EQ(win32::spooler::FindJob(DWORD(job))->copies, 2);
  // Errors: an unknown printer, a missing buffer.
  std::u16string nobody = u"Nobody";
  // Without a handle the printer is found by its name, so an unknown name has to give a negative
  // result.
  EXPECT_LT(DocumentPropertiesW(nullptr, nullptr, nobody.data(), &dm, nullptr, DM_OUT_BUFFER), 0);
  EXPECT_LT(DocumentPropertiesW(nullptr, h, nullptr, nullptr, nullptr, DM_OUT_BUFFER), 0);
  ClosePrinter(h);
}

TEST_F(Printers, PropertyDialogsAreAnsweredByTheDriver) {
  HANDLE h = Open(u"PDF", PRINTER_ALL_ACCESS);
  DEVMODEW dm{};
  {
    ui::Printing unanswered;  // no answer: the dialog is cancelled and the output untouched
    // 77 is a marker: it is still there afterwards only if the cancelled dialog wrote nothing to
    // the caller's DEVMODE.
    dm.dmCopies = 77;
    // The result 2 is IDCANCEL, which sets a cancelled dialog apart from an error, whose result is
    // negative.
    EXPECT_EQ(DocumentPropertiesW(nullptr, h, nullptr, &dm, nullptr, DM_OUT_BUFFER | DM_IN_PROMPT), 2);
    EXPECT_EQ(dm.dmCopies, 77);
    EXPECT_FALSE(PrinterProperties(nullptr, h));
    EXPECT_EQ(GetLastError(), ERROR_CANCELLED);
  }
  // One handler answers both dialogs and tells them apart by kind. Its changes to r.devmode are
  // the person's input, and returning true accepts the dialog. The unanswered driver above has
  // gone out of scope before this one is made.
  ui::Printing printing([](win32::spooler::PrinterDialogRequest& r) {
    if (r.kind == win32::spooler::PrinterDialog::DocumentProperties) r.devmode.dmCopies = 3;
    else r.devmode.dmOrientation = DMORIENT_LANDSCAPE;
    return true;
  });
  ASSERT_EQ(DocumentPropertiesW(nullptr, h, nullptr, &dm, nullptr, DM_OUT_BUFFER | DM_IN_PROMPT), 1);
  EXPECT_EQ(dm.dmCopies, 3);
  ASSERT_TRUE(PrinterProperties(nullptr, h));
  // Asked without a prompt, so the landscape read here comes from the printer's stored settings
  // and not from a dialog.
  ASSERT_EQ(DocumentPropertiesW(nullptr, h, nullptr, &dm, nullptr, DM_OUT_BUFFER), 1);
  EXPECT_EQ(dm.dmOrientation, DMORIENT_LANDSCAPE);  // the printer's new default
  auto dialogs = ui::Printing::Dialogs();
  // Two dialogs, the document's and then the printer's; the two cancelled under the earlier driver
  // are not among them.
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[1].kind, win32::spooler::PrinterDialog::PrinterProperties);
  EXPECT_EQ(dialogs[1].printer, u"PDF");
  ClosePrinter(h);
}

TEST_F(Printers, DeviceCapabilities) {
  // Without an output buffer the call answers only the number of entries, and the arrays of five
  // below are sized to match it.
  EXPECT_EQ(DeviceCapabilitiesW(u"PDF", nullptr, DC_PAPERS, nullptr, nullptr), 5);
  WORD papers[5];
  // The output parameter is typed as a string for every capability, so arrays of other types are
  // cast; the capability decides what is written.
  DeviceCapabilitiesW(u"PDF", nullptr, DC_PAPERS, reinterpret_cast<LPWSTR>(papers), nullptr);
  EXPECT_EQ(papers[4], DMPAPER_A5);
  POINT sizes[5];
  DeviceCapabilitiesW(u"PDF", nullptr, DC_PAPERSIZE, reinterpret_cast<LPWSTR>(sizes), nullptr);
  // Sizes are in tenths of a millimetre and in the same order as the paper numbers, so index 4 is
  // A5 here too: 148 x 210 mm.
  EXPECT_EQ(sizes[4].x, 1480);
  EXPECT_EQ(sizes[4].y, 2100);
  // Each paper name takes a fixed slot of 64 characters, so the name at index 3 starts 192
  // characters into the buffer.
  WCHAR names[5][64];
  DeviceCapabilitiesW(u"PDF", nullptr, DC_PAPERNAMES, &names[0][0], nullptr);
  EXPECT_EQ(std::u16string(names[3]), u"A4");
  // Each resolution is a pair of horizontal and vertical dpi. There is room for eight pairs, and
  // three are expected.
  LONG dpis[8][2];
  ASSERT_EQ(DeviceCapabilitiesW(u"PDF", nullptr, DC_ENUMRESOLUTIONS, reinterpret_cast<LPWSTR>(dpis), nullptr), 3);
  EXPECT_EQ(dpis[1][0], 300);
  WCHAR bin[24];
  EXPECT_EQ(DeviceCapabilitiesW(u"PDF", nullptr, DC_BINNAMES, bin, nullptr), 1);
  // The same limit to which DocumentProperties cuts a larger number of copies.
  EXPECT_EQ(DeviceCapabilitiesW(u"PDF", nullptr, DC_COPIES, nullptr, nullptr), 999);
  EXPECT_EQ(DeviceCapabilitiesW(u"Nobody", nullptr, DC_PAPERS, nullptr, nullptr), -1);
  EXPECT_EQ(DeviceCapabilitiesW(u"PDF", nullptr, 999, nullptr, nullptr), -1);
}

}  // namespace
}  // namespace spooler_test
