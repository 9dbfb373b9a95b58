// The fax viewer control in a host that made it by class id: properties and methods by DISPID,
// the open that waits for the first activation, the commands the view receives, the stamp
// drop-down, the borders of both looks, persistence, registration and safety, and the German
// texts of the machine-wide switch.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "faxview/module.h"
#include "faxview/stamps.h"
#include "faxview_control/control_ids.h"
#include "faxview_control_fixture.h"
#include "ui_driver/driver.h"
#include "win32/locale.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/toolbar.h"

namespace {

// Gives -1 when there is no frame or toolbar window, which an empty toolbar's 0 cannot be mistaken
// for.
int ButtonCount(CVantorelFaxviewCtrl* ctl) {
  CFaxOcxFrame* frame = ctl->GetFaxFrame();
  return frame && frame->m_wndToolBar.GetSafeHwnd() ? frame->m_wndToolBar.GetToolBarCtrl().GetButtonCount() : -1;
}

// The commands the view window receives, recorded in front of its own window procedure.
std::vector<UINT>* g_commands = nullptr;
// Holds the view's own procedure while RecordingProc is installed, and is needed again to put it
// back.
WNDPROC g_viewProc = nullptr;
// Notes the low word of wParam, the command id, and then passes the message on, so the view still
// carries out each command. With g_commands null it only forwards.
LRESULT CALLBACK RecordingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND && g_commands) g_commands->push_back(LOWORD(wp));
  return CallWindowProcW(g_viewProc, h, msg, wp, lp);
}

TEST_F(FaxviewControlTest, AnswersPropertiesAndMethodsByDispidAndSwitchesTheToolbar) {
  CVantorelFaxviewCtrl* ctl = Create();
  ASSERT_NE(ctl, nullptr);
  ASSERT_NE(ctl->GetFaxView(), nullptr);
  CString name;
  control_.GetProperty(faxview::kStrFaxFilename, VT_BSTR, &name);
  EXPECT_TRUE(name.IsEmpty());

  // Editing mode by property and by method: 33 buttons with the tools, 15 without.
  Put(faxview::kBEditMode, VT_BOOL, TRUE);
  EXPECT_EQ(ButtonCount(ctl), 33);
  EXPECT_TRUE(ctl->GetFaxView()->editable);
  static const BYTE shortParam[] = VTS_I2;
  // The method switches the toolbar and the view without touching the stored property, which the
  // check of bEditMode below confirms: it still reads TRUE.
  control_.InvokeHelper(faxview::kSetEditingActive, DISPATCH_METHOD, VT_EMPTY, nullptr, shortParam, short{0});
  EXPECT_EQ(ButtonCount(ctl), 15);
  EXPECT_FALSE(ctl->GetFaxView()->editable);
  BOOL editMode = FALSE;
  control_.GetProperty(faxview::kBEditMode, VT_BOOL, &editMode);
  EXPECT_TRUE(editMode);

  // The queries a host makes.
  EXPECT_FALSE(Call(faxview::kCanEditCut));
  EXPECT_FALSE(Call(faxview::kCanEditCopy));
  EXPECT_FALSE(Call(faxview::kCanEditPaste));
  EXPECT_FALSE(Call(faxview::kIsModified));
  // Login only needs a view to pass the profile to. The same call returns FALSE once the document
  // and its view are closed.
  EXPECT_TRUE(CallWith(faxview::kLogin, u"profile"));
  BSTR untouched = SysAllocString(u"as passed");
  // Starts as TRUE so that the FALSE expected below can only come from the call.
  BOOL stationery = TRUE;
  static const BYTE nameParams[] = VTS_I4 VTS_PBSTR;
  control_.InvokeHelper(faxview::kGetStationaryName, DISPATCH_METHOD, VT_BOOL, &stationery, nameParams, LONG{0},
                        &untouched);
  EXPECT_FALSE(stationery);
  EXPECT_EQ(std::u16string(untouched), u"as passed");
  // The control did not replace the string, so it is still the one allocated here and is freed
  // here.
  SysFreeString(untouched);
}

TEST_F(FaxviewControlTest, FileNameSetBeforeActivationOpensAtTheFirstActivation) {
  const std::string fax = MakeTiff("two.tif", "-c g4");
  // A control without a window keeps the name and opens nothing.
  CComPtr<IDispatch> bare;
  // Created without a container, the object never gets a window, so DoOpenDocument only stores the
  // name and leaves the open pending.
  ASSERT_EQ(CoCreateInstance(faxview::kControlClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&bare)),
            S_OK);
  // A property put passes its single value as a named argument, DISPID_PROPERTYPUT; the two counts
  // of 1 stand for one argument and one name.
  auto put = [&](DISPID id, const VARIANT& value) {
    DISPID named = DISPID_PROPERTYPUT;
    VARIANT arg = value;
    DISPPARAMS params{&arg, &named, 1, 1};
    return bare->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
  };
  CComVariant path(win32::NativeToWindows(fax).c_str());
  CComVariant edit(true);
  ASSERT_EQ(put(faxview::kBEditMode, edit), S_OK);
  ASSERT_EQ(put(faxview::kStrFaxFilename, path), S_OK);
  CComQIPtr<IPersistStreamInit> persist(bare.p);
  ASSERT_TRUE(persist);
  CComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  // The saved state holds the name, the editing mode and the pending flag that the name change
  // set.
  ASSERT_EQ(persist->Save(stream, TRUE), S_OK);
  // Both references must go for the first control to be destroyed; what the second one knows comes
  // from the stream alone.
  bare.Release();
  persist.Release();

  LARGE_INTEGER start{};
  // Saving left the position at the end of the data. Without the rewind the load would find
  // nothing to read.
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  // Creation loads the stream and activates the control in place, and the activation runs the
  // pending open.
  CVantorelFaxviewCtrl* ctl = Create(stream);
  ASSERT_NE(ctl, nullptr);
  CFaxOcxDoc* doc = ctl->GetDocument();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->pageCount, 2);
  EXPECT_EQ(doc->format, CVL_MSK_TG4);
  // The open clears the flag, so another activation does not load the file again.
  EXPECT_FALSE(ctl->m_bOpenDocument);
  // With the editing mode of that moment.
  EXPECT_EQ(ButtonCount(ctl), 33);
  EXPECT_TRUE(ctl->GetFaxView()->editable);
  // An empty name changes nothing.
  Put(faxview::kStrFaxFilename, VT_BSTR, u"");
  // The change handler returns early for an empty name, so the two pages stay loaded.
  EXPECT_EQ(ctl->GetDocument()->pageCount, 2);
}

// The table holds plain numbers instead of the named constants, so renumbering a dispatch or
// command id fails here, where constants would follow the change unnoticed. Hosts bind to these
// dispatch ids.
TEST_F(FaxviewControlTest, EachCommandMemberSendsItsCommandToTheView) {
  CVantorelFaxviewCtrl* ctl = Create();
  ASSERT_NE(ctl, nullptr);
  const struct {
    DISPID dispid;
    UINT command;
  } table[] = {
      {5, 13162},  {6, 13164},  {7, 13144},  {8, 13146},  {9, 13147},  {10, 13150}, {11, 13149},
      {12, 13145}, {13, 13143}, {14, 13160}, {15, 13161}, {16, 13166}, {17, 13167}, {18, 13148},
      {19, 13169}, {20, 13165}, {21, 13172}, {22, 13173}, {23, 13155}, {24, 13154}, {25, 13156},
      {26, 13157}, {28, 57607}, {29, 57635}, {30, 57634}, {31, 57637},
  };
  std::vector<UINT> commands;
  g_commands = &commands;
  const HWND view = ctl->GetFaxView()->m_hWnd;
  // The old procedure is stored only after the new one is in place. That works because the window
  // belongs to this thread and no message is dispatched between the two steps.
  g_viewProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingProc)));
  for (const auto& row : table) {
    SCOPED_TRACE(row.dispid);
    // Emptied for each row, so the comparison also fails when a method sends two commands or none.
    commands.clear();
    // The command is sent, not posted, so it is already recorded when this call returns.
    control_.InvokeHelper(row.dispid, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
    EXPECT_EQ(commands, std::vector<UINT>{row.command});
  }
  // The view's own procedure goes back before the local vector is gone, as g_commands points to
  // that vector.
  SetWindowLongPtrW(view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_viewProc));
  g_commands = nullptr;

  // The view keeps its angle modulo 360 (rotation is offered for a fax file only).
  MakeTiff("turn.tif", "-c g4");
  Put(faxview::kStrFaxFilename, VT_BSTR, Windows("turn.tif").c_str());
  // The starting angle is read, not assumed. From 0 the four turns give 90, 180, 270 and 0 again;
  // from 270 the first would give 0.
  const int start = ctl->GetFaxView()->rotation;
  for (int turn = 1; turn <= 4; ++turn) {
    control_.InvokeHelper(faxview::kRotateRight, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
    EXPECT_EQ(ctl->GetFaxView()->rotation, (start + 90 * turn) % 360);
  }
  EXPECT_EQ(ctl->GetFaxView()->rotation, start);
}

TEST_F(FaxviewControlTest, StampDropDownListsTheStoredStampsAndRefusesIdsBeyondThem) {
  ui::Driver driver;
  CVantorelFaxviewCtrl* ctl = Create();
  ASSERT_NE(ctl, nullptr);
  MakeTiff("doc.tif", "-c g4");
  Put(faxview::kStrFaxFilename, VT_BSTR, Windows("doc.tif").c_str());
  Put(faxview::kBEditMode, VT_BOOL, TRUE);
  CArray<StampData, const StampData&> stored;
  // Read from the same store as the control's own list, to compare the menu with.
  LoadStamps(stored);
  ASSERT_EQ(stored.GetSize(), 4) << "the default stamps";

  CFaxOcxFrame* frame = ctl->GetFaxFrame();
  CToolBarCtrl& bar = frame->m_wndToolBar.GetToolBarCtrl();
  CRect button;
  // GetItemRect takes a button's position, not its command id, hence the conversion by
  // CommandToIndex.
  bar.GetItemRect(bar.CommandToIndex(ID_FAX_STAMP), &button);
  std::vector<std::pair<UINT, std::u16string>> items;
  // Has to be set up before the click, because the menu runs inside it. The handler plays the
  // user: it copies the items while the menu exists and returns the id to choose, here that of the
  // second stamp.
  driver.ExpectPopupMenu([&](const win32::PopupMenuCall& call) -> UINT {
    for (int i = 0; i < GetMenuItemCount(call.menu); ++i) {
      WCHAR text[64] = {};
      GetMenuStringW(call.menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
      items.emplace_back(GetMenuItemID(call.menu, i), text);
    }
    return ID_FAX_STAMP_FIRST + 1;
  });
  // The arrow at the button's right edge.
  driver.Click(ui::Driver::ScreenPoint(bar.m_hWnd, {button.right - 3, button.CenterPoint().y}));
  ASSERT_EQ(items.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    // Item i carries ID_FAX_STAMP_FIRST + i, and this offset is what leads from a chosen id back
    // to its stamp.
    EXPECT_EQ(items[i].first, ID_FAX_STAMP_FIRST + static_cast<UINT>(i));
    EXPECT_EQ(items[i].second, std::u16string(stored[i].strName.GetString()));
  }
  // The chosen stamp is on the page.
  ASSERT_EQ(ctl->GetDocument()->objects.GetCount(), 1);
  EXPECT_TRUE(ctl->GetDocument()->IsModified());

  // An id past the loaded stamps is the framework's invalid-argument error.
  bool refused = false;
  try {
    // Four stamps use the offsets 0 to 3, so offset 4 is the first id without a stamp.
    frame->OnCmdMsg(ID_FAX_STAMP_FIRST + 4, CN_COMMAND, nullptr, nullptr);
  } catch (CException* e) {
    refused = e->IsKindOf(RUNTIME_CLASS(CInvalidArgException));
    // MFC exceptions are caught by pointer and have to be released with Delete().
    e->Delete();
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(ctl->GetDocument()->objects.GetCount(), 1);
  // Takes back the change made by the stamp before TearDown destroys the control.
  ctl->GetDocument()->SetModifiedFlag(FALSE);
}

// Goes from the normal look to the flat one and back, so a value that is set for the flat look but
// not restored would fail the third case.
TEST_F(FaxviewControlTest, BordersAndMarginFollowTheLook) {
  CVantorelFaxviewCtrl* ctl = Create();
  ASSERT_NE(ctl, nullptr);
  Put(faxview::kBEditMode, VT_BOOL, FALSE);
  struct Case {
    BOOL flat;
    CRect border;
    int margin;
  } cases[] = {{FALSE, CRect(0, 2, 0, 2), 4}, {TRUE, CRect(0, 0, 0, 0), 0}, {FALSE, CRect(0, 2, 0, 2), 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flat);
    Put(faxview::kBOutlook2003, VT_BOOL, c.flat);
    // The rectangle is used as four widths, not as an area: (0, 2, 0, 2) means 2 pixels at the top
    // and at the bottom and none at the sides.
    EXPECT_EQ(ctl->GetFaxFrame()->GetBorderRect(), c.border);
    EXPECT_EQ(ctl->GetFaxView()->PageMargin(), c.margin);
    // The border lies between the bars and the view: the room of the separator lines.
    CRect viewRect, barRect, statusRect;
    ctl->GetFaxView()->GetWindowRect(&viewRect);
    ctl->GetFaxFrame()->m_wndToolBar.GetWindowRect(&barRect);
    ctl->GetFaxFrame()->m_wndStatusBar.GetWindowRect(&statusRect);
    // The toolbar starts at the top of the frame's client area, so the border cannot lie above it.
    EXPECT_EQ(barRect.top, ui::Driver::ScreenPoint(ctl->GetFaxFrame()->m_hWnd, {0, 0}).y);
    // Measured on the real windows: the gap is 2 pixels in the normal look and 0 in the flat one,
    // which shows that the layout was redone after the switch.
    EXPECT_EQ(viewRect.top - barRect.bottom, c.border.top);
    EXPECT_EQ(statusRect.top - viewRect.bottom, c.border.bottom);
  }
}

// A stored state as a name -> value map.
class MapExchange : public CPropExchange {
 public:
  // The flag decides whether the PX_ functions read from the map or write to it.
  explicit MapExchange(bool loading) { m_bLoading = loading; }
  std::map<std::u16string, CComVariant> values;

 protected:
  // False for an absent name stands for a state that never stored the property; the tests remove
  // an entry to imitate that.
  bool ReadValue(LPCWSTR name, VARIANT* value) override {
    const auto at = values.find(name);
    if (at == values.end()) return false;
    return SUCCEEDED(VariantCopy(value, &at->second));
  }
  bool WriteValue(LPCWSTR name, const VARIANT& value) override {
    values[name] = value;
    return true;
  }
};

TEST_F(FaxviewControlTest, PersistedPropertiesRoundTripAndAnOlderStateLacksTheFlatLook) {
  CVantorelFaxviewCtrl* ctl = Create();
  ASSERT_NE(ctl, nullptr);
  // The members are set directly, so no change handler runs: nothing is opened and the flag stays
  // TRUE for the save.
  ctl->m_strFaxFilename = u"C:\\fax\\in.tif";
  ctl->m_bEditMode = TRUE;
  ctl->m_bOpenDocument = TRUE;
  ctl->m_bOutlook2003 = TRUE;
  CComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(ctl->SaveToStream(stream, TRUE), S_OK);
  MapExchange saved(false);
  // Takes the same state a second time into a map, where single entries can be removed, unlike in
  // the stream.
  ctl->DoPropExchange(&saved);
  EXPECT_EQ(saved.GetVersion(), faxview::kPersistVersion);
  // The fixture has one control_ window object, which must be free before Create can use it again.
  control_.DestroyWindow();

  LARGE_INTEGER start{};
  // Back to the start of what SaveToStream wrote.
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  CVantorelFaxviewCtrl* loaded = Create(stream);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(std::u16string(loaded->m_strFaxFilename.GetString()), u"C:\\fax\\in.tif");
  EXPECT_TRUE(loaded->m_bEditMode);
  EXPECT_TRUE(loaded->m_bOutlook2003);
  // The pending open ran at the activation (an empty document: the file is not there).
  EXPECT_FALSE(loaded->m_bOpenDocument);
  // Opening a missing file leaves a document with no pages, so GetDocument() still gives an object
  // to ask.
  EXPECT_EQ(loaded->GetDocument()->pageCount, 0);

  // A state stored before the flat look existed.
  MapExchange older(true);
  older.values = saved.values;
  // Turns the saved values into a state without the flat look's entry.
  older.values.erase(u"bOutlook2003");
  // The control has bOutlook2003 TRUE from the stream, so the FALSE below shows that the missing
  // entry resets the member and does not merely leave it alone. No activation follows this load,
  // so the pending flag remains TRUE.
  loaded->DoPropExchange(&older);
  EXPECT_FALSE(loaded->m_bOutlook2003);
  EXPECT_TRUE(loaded->m_bEditMode);
  EXPECT_TRUE(loaded->m_bOpenDocument);
  EXPECT_EQ(std::u16string(loaded->m_strFaxFilename.GetString()), u"C:\\fax\\in.tif");
}

// Follows one control through its whole life: open by property page, reset, close and open again.
TEST_F(FaxviewControlTest, PropertyPageAboutBoxResetAndACloseThatTakesTheFrameAlong) {
  ui::Driver driver;
  CVantorelFaxviewCtrl* ctl = Create();
  ASSERT_NE(ctl, nullptr);
  MakeTiff("a.tif", "-c g4");
  MakeTiff("b.tif", "-c g3");

  // The page's edit field is bound to strFaxFilename: a name typed there opens that file.
  std::u16string shown = u"<no page>";
  // Registered ahead of ShowProperties, which does not return until the sheet is closed; the
  // handler works the sheet meanwhile.
  driver.ExpectDialog(u"fax Properties", [&](HWND sheet) {
    const HWND edit = driver.ChildById(sheet, IDC_FAXFILENAME);
    shown = ui::Driver::Text(edit);
    SetFocus(edit);
    // Selects the whole field, so that the typed path replaces its content.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    driver.Type(Windows("a.tif"));
    // OK applies the page: the text goes to strFaxFilename, whose change handler opens the file in
    // the live control.
    driver.Click(GetDlgItem(sheet, IDOK));
  });
  EXPECT_EQ(control_.GetControlSite()->ShowProperties(), S_OK);
  EXPECT_EQ(shown, u"");
  ASSERT_NE(ctl->GetDocument(), nullptr);
  EXPECT_EQ(ctl->GetDocument()->pageCount, 2);
  EXPECT_EQ(ctl->GetDocument()->format, CVL_MSK_TG4);

  bool about = false;
  driver.ExpectDialog(IDD_ABOUTBOX_FAXVIEW, [&](HWND box) {
    about = true;
    driver.Click(GetDlgItem(box, IDOK));
  });
  control_.InvokeHelper(DISPID_ABOUTBOX, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
  EXPECT_TRUE(about);

  // Reset drops the pages and the changes.
  ctl->GetDocument()->SetModifiedFlag(TRUE);
  // Despite its name the method also unloads the fax, hence the two checks for zero pages.
  control_.InvokeHelper(faxview::kResetModifiedFlag, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
  EXPECT_FALSE(Call(faxview::kIsModified));
  EXPECT_EQ(ctl->GetDocument()->pageCount, 0);
  EXPECT_EQ(ctl->GetDocument()->pages.GetCount(), 0);

  // Closing the document takes its frame and view along: no view, no login; the next file name
  // brings a new frame with the current modes.
  control_.InvokeHelper(faxview::kOnCloseDocument, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
  // From here on the control has a window but neither frame nor view, the state in which calls
  // must fail quietly.
  EXPECT_EQ(ctl->GetFaxView(), nullptr);
  EXPECT_FALSE(CallWith(faxview::kLogin, u"profile"));
  EXPECT_FALSE(CallWith(faxview::kOnSaveDocument, Windows("never.tif").c_str()));
  // With no frame to change, only the property is stored. The open below makes a frame, notices
  // that it is a new one and applies the look to it.
  Put(faxview::kBOutlook2003, VT_BOOL, TRUE);
  Put(faxview::kStrFaxFilename, VT_BSTR, Windows("b.tif").c_str());
  ASSERT_NE(ctl->GetFaxView(), nullptr);
  // The new frame has to be a child of the control's window, not a window of its own.
  EXPECT_EQ(::GetParent(ctl->GetFaxFrame()->m_hWnd), ctl->m_hWnd);
  EXPECT_EQ(ctl->GetDocument()->format, CVL_MSK_TG3);
  EXPECT_EQ(ctl->GetFaxFrame()->GetBorderRect(), CRect(0, 0, 0, 0));
  EXPECT_TRUE(ctl->GetFaxView()->IsOutlookMode());
  EXPECT_TRUE(CallWith(faxview::kLogin, u"profile"));
  // The save tried while there was no view must not have created a file.
  EXPECT_FALSE(std::filesystem::exists(root() / "never.tif"));
}

// Checks the writes themselves, not just the final values, since only a record in sequence can
// show the order or an extra write.
TEST_F(FaxviewControlTest, DestroyedControlWritesTheSettingsInTheirOrderAndNeverThePrintMode) {
  CVantorelFaxviewCtrl* ctl = Create();
  ASSERT_NE(ctl, nullptr);
  // Every value write to the per-user hive's "FaxViewer" key from now on goes to a log table, by
  // a trigger of the hive's database (SQLite's own record of the writes, in their order).
  const std::string hives = (root() / "registry").string();
  // The key is found by its name and its FaxZoom value, which has to exist once the control is
  // created. Triggers for both insert and update are needed, as storing an existing value may
  // arrive as either. The script prints the path of the database that it prepared.
  const std::string armed = testing_support::RunPython(R"(
import glob, sqlite3
for path in glob.glob(')" + hives + R"(/*.db'):
    db = sqlite3.connect(path, timeout=30)
    keys = [k for (k,) in db.execute("SELECT r.id FROM regkeys r JOIN regvalues v ON v.key = r.id "
                                      "WHERE r.name = 'FaxViewer' AND v.name = 'FaxZoom'")]
    if keys:
        db.executescript("CREATE TABLE writelog(seq INTEGER PRIMARY KEY, name TEXT);"
            "CREATE TRIGGER logins AFTER INSERT ON regvalues WHEN NEW.key = %d BEGIN "
            "INSERT INTO writelog(name) VALUES(NEW.name); END;"
            "CREATE TRIGGER logupd AFTER UPDATE ON regvalues WHEN NEW.key = %d BEGIN "
            "INSERT INTO writelog(name) VALUES(NEW.name); END;" % (keys[0], keys[0]))
        print(path)
    db.close()
)");
  // No path printed means no database held the key, and the test stops before it could read a log
  // that does not exist.
  ASSERT_NE(armed.find(".db"), std::string::npos) << armed;
  // Destroying the window ends the control, and its destructor saves the settings.
  control_.DestroyWindow();
  const std::string written = testing_support::RunPython(R"(
import sqlite3
db = sqlite3.connect(')" + armed.substr(0, armed.find('\n')) + R"(', timeout=30)
print(' '.join(n for (n,) in db.execute('SELECT name FROM writelog ORDER BY seq')))
)");
  // An exact comparison: a missing name, another order or any additional value such as the print
  // mode fails.
  EXPECT_EQ(written,
            "FaxZoom FaxGrid FaxZm LeftFaxMargin RightFaxMargin lastSavePath FaxTxtFnt FaxLogoFnt FaxTxtFntCol "
            "FaxFillCol FaxLineCol\n");
}

std::u16string ClassesValue(const std::u16string& key, LPCWSTR name = nullptr) {
  win32::ScopedHKey h;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, h.receive()) != ERROR_SUCCESS) return u"<none>";
  WCHAR text[512] = {};
  // Counted in bytes, as the registry call wants: 512 characters are 1024 bytes. A longer value
  // makes the call fail and shows up as "<no value>".
  DWORD size = sizeof text;
  DWORD type = 0;
  if (RegQueryValueExW(h.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS)
    return u"<no value>";
  return text;
}

TEST_F(FaxviewControlTest, RegistrationWritesTheClassKeysAndNoSafetyIsClaimed) {
  ASSERT_EQ(faxview::DllRegisterServer(), S_OK);
  const std::u16string clsid = u"CLSID\\{733FAC7E-52CB-40A9-BBA0-00DE9ADBD1E1}";
  // The display name is the IDS_FAXVIEW_TYPENAME text, so this expects the English resources.
  EXPECT_EQ(ClassesValue(clsid), u"Vantorel Fax View Control");
  EXPECT_EQ(ClassesValue(clsid + u"\\ProgID"), u"VANTORELFAXVIEW.VantorelFaxviewCtrl.1");
  EXPECT_EQ(ClassesValue(clsid + u"\\TypeLib"), u"{A20A87A7-A6C0-4982-8D55-C65F7E3CBBFB}");
  EXPECT_EQ(ClassesValue(clsid + u"\\Version"), u"1.0");
  EXPECT_EQ(ClassesValue(clsid + u"\\MiscStatus\\1"), u"131473");
  EXPECT_EQ(ClassesValue(clsid + u"\\InprocServer32", u"ThreadingModel"), u"Apartment");
  EXPECT_EQ(ClassesValue(u"VANTORELFAXVIEW.VantorelFaxviewCtrl.1\\CLSID"), u"{733FAC7E-52CB-40A9-BBA0-00DE9ADBD1E1}");
  EXPECT_EQ(ClassesValue(u"TypeLib\\{A20A87A7-A6C0-4982-8D55-C65F7E3CBBFB}\\1.0"),
            u"VantorelFaxview ActiveX Control module");
  // Written by the property page's own factory, whose UpdateRegistry sets the keys by hand.
  EXPECT_EQ(ClassesValue(u"CLSID\\{5FFD9C07-0FA7-4853-B4F2-1899852DD710}"), u"Vantorel Fax View Properties");
  // Neither safety category is claimed.
  EXPECT_EQ(ClassesValue(clsid + u"\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}"), u"<none>");
  EXPECT_EQ(ClassesValue(clsid + u"\\Implemented Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}"), u"<none>");

  // Unregistering must remove the class key itself, not only its values.
  ASSERT_EQ(faxview::DllUnregisterServer(), S_OK);
  EXPECT_EQ(ClassesValue(clsid), u"<none>");

  // The object itself reports no safety and refuses to be made safe.
  CVantorelFaxviewCtrl* ctl = Create();
  ASSERT_NE(ctl, nullptr);
  CComPtr<IObjectSafety> safety;
  // Reaches the object that GetInterfaceHook returns for this id.
  ASSERT_EQ(ctl->ExternalQueryInterface(&IID_IObjectSafety, reinterpret_cast<void**>(&safety)), S_OK);
  // An id that the control does not implement, for the failing rows below.
  static const IID kMissing = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  struct Get {
    const IID* iid;
    HRESULT hr;
  } gets[] = {{&IID_IDispatch, S_OK}, {&IID_IPersistStreamInit, S_OK}, {&kMissing, E_NOINTERFACE}};
  for (const Get& g : gets) {
    // Both start at 99, so the zeros prove that the call wrote them, for the unknown interface
    // too.
    DWORD supported = 99, enabled = 99;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(*g.iid, &supported, &enabled), g.hr);
    EXPECT_EQ(supported, 0u);
    EXPECT_EQ(enabled, 0u);
  }
  struct Set {
    const IID* iid;
    DWORD mask, enabled;
    HRESULT hr;
  } sets[] = {
      {&IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER, INTERFACESAFE_FOR_UNTRUSTED_CALLER, E_FAIL},
      {&IID_IDispatch, 3, 3, E_FAIL},
      {&IID_IPersistStreamInit, INTERFACESAFE_FOR_UNTRUSTED_DATA, INTERFACESAFE_FOR_UNTRUSTED_DATA, E_FAIL},
      {&IID_IDispatch, 1, 0, S_OK},
      {&kMissing, 1, 0, E_NOINTERFACE},
  };
  // Asking for any option fails, alone or with the other; mask 1 with enabled 0 only asks to leave
  // one off and succeeds. The last row shows that an unknown interface is reported even then.
  for (const Set& s : sets) EXPECT_EQ(safety->SetInterfaceSafetyOptions(*s.iid, s.mask, s.enabled), s.hr);
}

// The switch acts in the control's constructor, so each case writes it first and then creates a
// fresh control.
TEST_F(FaxviewControlTest, MachineWideSwitchGivesGermanTexts) {
  struct Case {
    const char* what;
    int value;  // -1: not there
    const char16_t* typeName;
  } cases[] = {{"switch missing", -1, u"Vantorel Fax View Control"},
               {"switch 0", 0, u"Vantorel Fax View Control"},
               {"switch 1", 1, u"Vantorel Fax-Ansicht-Steuerelement"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      CAppKey machine;
      ASSERT_TRUE(machine.Create(HKEY_LOCAL_MACHINE, kFaxViewerKey));
      // The first case comes before anything wrote the switch.
      if (c.value >= 0) machine.SetDword(static_cast<DWORD>(c.value), u"ForceGermanLanguage");
    }
    CVantorelFaxviewCtrl* ctl = Create();
    ASSERT_NE(ctl, nullptr);
    CString text;
    // The string is picked by the thread's UI language, which the constructor set, so the test
    // sees the switch without asking the control.
    text.LoadString(IDS_FAXVIEW_TYPENAME);
    EXPECT_EQ(std::u16string(text.GetString()), c.typeName);
    control_.DestroyWindow();
    // A missing switch is written with its default.
    CAppKey machine;
    ASSERT_TRUE(machine.Create(HKEY_LOCAL_MACHINE, kFaxViewerKey));
    // 99 would come back if nothing had been stored. The case without a switch expects 0, which
    // shows that the constructor wrote the default.
    EXPECT_EQ(machine.GetDwordDefault(99, u"ForceGermanLanguage"), static_cast<DWORD>(c.value < 0 ? 0 : c.value));
    // The language belongs to the thread and outlives the control; without this reset later tests
    // on the thread would load German texts.
    SetThreadUILanguage(0);
    SetThreadLocale(LOCALE_USER_DEFAULT);
  }
}

}  // namespace
