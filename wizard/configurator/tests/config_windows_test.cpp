// The configurator's windows driven as a user would: the dialog base's transaction on a user of
// the recording directory, the object list page (add through the object's sheet, selection rules,
// removal, picking, in-place editing, row data, column layouts) and the users list page.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "configurator/config_pages.h"
#include "configurator/resource.h"
#include "configurator/users.h"
#include "configurator_fakes.h"
#include "data/config_test_res.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"

namespace configurator {
namespace {

// Runs the configurator's list page, dialog and sheets in real windows and checks what the user
// sees against what the COM objects hold. Scripted objects sit in a dynamic collection, a page
// shows them, and a driver clicks and types while the window is modal; expectations then compare
// the page's rows with the collection's names. The dialog tests put a recording directory behind a
// user object and check the writes that reach it. A static count of live objects ties the tests
// together: the fixture resets it before each test and expects zero afterwards, so a reference
// leaked by a page, row or collection fails the test.
inline constexpr IID IID_ITestObject = {0x1A2B3C4D, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};

// An object with a name and a configuration sheet answering as scripted; counts the live ones.
class TestObject : public IConfigSheetSupport, public IConfigSheet {
 public:
  explicit TestObject(std::u16string n) : name(std::move(n)) { ++live; }
  virtual ~TestObject() { --live; }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The private test interface yields the same pointer as IConfigSheetSupport. Of() depends on
    // this: it receives the pointer as IConfigSheetSupport and casts it down to TestObject.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IConfigSheetSupport) ||
        IsEqualGUID(riid, IID_ITestObject))
      *ppv = static_cast<IConfigSheetSupport*>(this);
    else if (IsEqualGUID(riid, IID_IConfigSheet))
      *ppv = static_cast<IConfigSheet*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    const ULONG r = --refs;
    // The count starts at 1 for the creator, so an object goes away only when the creator's
    // reference and each later one have been given back. Objects must therefore come from new and
    // never live on the stack.
    if (r == 0) delete this;
    return r;
  }
  HRESULT get_ConfigSheet(long, IConfigSheet** out) override {
    // The object is its own sheet, so the pointer handed out carries a reference on the whole
    // object, which the caller must release.
    AddRef();
    *out = this;
    return S_OK;
  }
  HRESULT Show() override {
    ++shown;
    // Only a confirmed sheet changes the name, which makes the outcome visible in a row: "New"
    // becomes "Shown New" after S_OK and stays "New" after S_FALSE or a failure.
    if (showResult == S_OK) name = u"Shown " + name;
    return showResult;
  }
  // Returns a borrowed pointer, or null for a null unknown or an object of another class. The
  // reference taken by the query is dropped on return, so the result must not outlive the caller's
  // own hold on the object.
  static TestObject* Of(IUnknown* unknown) {
    CComPtr<IConfigSheetSupport> p;
    if (!unknown || FAILED(unknown->QueryInterface(IID_ITestObject, reinterpret_cast<void**>(&p)))) return nullptr;
    return static_cast<TestObject*>(p.p);  // the unknown's holder keeps it
  }

  std::u16string name;
  int shown = 0;
  ULONG refs = 1;
  static inline int live = 0;
  static inline HRESULT showResult = S_OK;
};

// A collection whose new objects are TestObjects.
class ATL_NO_VTABLE TestObjects : public CComObjectRootEx<CComSingleThreadModel>, public IDynamicCollectionImpl {
 public:
  DECLARE_OBJECT_MODULE(ConfiguratorModule())
  BEGIN_COM_MAP(TestObjects)
  COM_INTERFACE_ENTRY(IDynamicCollection)
  COM_INTERFACE_ENTRY(IStaticCollection)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT CreateItem(VARIANT* out) override {
    out->vt = VT_UNKNOWN;
    // The object's initial reference passes to the variant, so no AddRef is needed here; whoever
    // clears the variant releases it.
    out->punkVal = static_cast<IConfigSheetSupport*>(new TestObject(u"New"));
    return S_OK;
  }
  static CComPtr<IDynamicCollection> Make(const std::vector<std::u16string>& names) {
    CComObject<TestObjects>* p = nullptr;
    CComObject<TestObjects>::CreateInstance(&p);
    // CreateInstance leaves the reference count at zero. This smart pointer takes the first
    // reference and must do so before the list is used; the raw pointer stays valid only as long
    // as it does.
    CComPtr<IDynamicCollection> list(p);
    for (const auto& n : names) {
      CComVariant v;
      // Setting the fields by hand adopts the reference from new. Assigning the pointer to the
      // variant would add a second one, which nothing would release, and the live count would
      // never return to zero.
      v.vt = VT_UNKNOWN;
      v.punkVal = static_cast<IConfigSheetSupport*>(new TestObject(n));  // its first reference
      p->Add(v);
    }
    return list;
  }
};

CComVariant ConfigTestAt(IStaticCollection* collection, long i) {
  CComVariant item;
  collection->Item(CComVariant(i), &item);
  return item;
}

std::vector<std::u16string> ConfigTestNames(IStaticCollection* collection) {
  std::vector<std::u16string> names;
  long count = 0;
  collection->get_Count(&count);
  // Items are numbered from 1, unlike the report's rows, which start at 0. Each item must be a
  // TestObject, since the result of Of() is used without a null check.
  for (long i = 1; i <= count; ++i) {
    const CComVariant item = ConfigTestAt(collection, i);
    names.push_back(TestObject::Of(item.punkVal)->name);
  }
  return names;
}

class TestListPage : public ObjectsListPage {
 public:
  bool buttons = true;
  bool restoreLayout = false;
  bool restored = false;

  void InitColumns() override {
    AddColumn(m_report, u"Name", 80, 0);
    AddColumn(m_report, u"Number", 60, 0);
    // The columns have to exist before a stored width and order can be applied to them. The result
    // is kept so that a test can tell a restored layout from the default one.
    if (restoreLayout) restored = RestoreColumnLayout(m_report, u"Layout\\Test", u"TestList");
  }
  void FillRow(int row, IUnknown* object) override {
    // A row whose object is not a TestObject shows "?" and so stands out in Rows(). The Number
    // column is left empty, as the tests compare only the first one.
    const std::u16string name = TestObject::Of(object) ? TestObject::Of(object)->name : u"?";
    m_report.SetItemText(row, 0, name.c_str());
  }
  std::vector<std::u16string> Rows() {
    std::vector<std::u16string> rows;
    for (int i = 0; i < m_report.GetItemCount(); ++i) rows.push_back(m_report.GetItemText(i, 0).GetString());
    return rows;
  }

 protected:
  BOOL OnInitDialog() override {
    // Pages that play the picker clear this flag before the window is created; setting it later
    // has no effect, because it is read once here.
    if (buttons)
      for (int id : {IDC_OBJECTS_ADD, IDC_OBJECTS_EDIT, IDC_OBJECTS_MODIFY, IDC_OBJECTS_REMOVE})
        ::ShowWindow(::GetDlgItem(m_hWnd, id), SW_SHOW);
    return ObjectsListPage::OnInitDialog();
  }
  DECLARE_MESSAGE_MAP()
};

// The Add button and a double-click on a row are routed to handlers inherited from the list page,
// so the tests exercise its own code and not a substitute.
BEGIN_MESSAGE_MAP(TestListPage, ObjectsListPage)
  ON_BN_CLICKED(IDC_OBJECTS_ADD, OnAddButton)
  ON_NOTIFY(RVN_ITEMDBCLICK, IDC_OBJECTS_LIST, OnModifyNotify)
END_MESSAGE_MAP()

class ConfigTestApp : public CWinApp {
 public:
  ConfigTestApp() : CWinApp(u"Configurator") {}
};

class ConfigWindows : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // With a registry key set, the application's profile calls go to the registry under this name.
    // Column layouts and window placements saved by one window can then be read back by a later
    // one in the same test.
    app_.SetRegistryKey(u"Veldra Test");
    // Both values are static and outlive a test, so a leak or a scripted failure in one test would
    // otherwise carry over into the next.
    TestObject::live = 0;
    TestObject::showResult = S_OK;
  }
  void TearDown() override {
    // Runs after the test body's locals are gone, so anything still counted is held by a reference
    // that was never released.
    EXPECT_EQ(TestObject::live, 0);
    CoUninitialize();
    RootTest::TearDown();
  }
  // The page alone in a sheet, shown modally while `act` runs.
  void RunPage(TestListPage& page, const std::function<void(HWND sheet, HWND list)>& act, bool ok = false) {
    Vo::WizardSheet sheet(u"Objects");
    sheet.AddPage(&page);
    // The handler must be registered before DoModal, which does not return until the sheet closes.
    // It runs while the sheet is up, does the test's work and then ends the sheet with OK or
    // Cancel; without that click DoModal would never return.
    driver_.ExpectDialog(u"Objects", [&](HWND h) {
      act(h, page.Report().m_hWnd);
      driver_.Click(GetDlgItem(h, ok ? IDOK : IDCANCEL));
    });
    sheet.DoModal();
  }
  POINT RowPoint(HWND list, int row) {
    RECT r{};
    // The row number travels in wParam and the rectangle comes back in list coordinates. The point
    // lies 20 pixels in from the row's left edge, inside the first column, and halfway down: a row
    // from 16 to 32 is hit at 24.
    SendMessageW(list, RVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    return ui::Driver::ScreenPoint(list, POINT{r.left + 20, (r.top + r.bottom) / 2});
  }
  void ClickRow(HWND list, int row, int key = 0) {
    // The key is held down around the click, so VK_SHIFT extends the selection from the row
    // clicked before.
    if (key) driver_.KeyDown(key);
    driver_.Click(RowPoint(list, row));
    if (key) driver_.KeyUp(key);
    driver_.Advance(1000);  // no double-click with the next one
  }

  ConfigTestApp app_;
  ui::Driver driver_;
};

TEST_F(ConfigWindows, AddKeepsTheObjectTheSheetConfirmedAndDropsACancelledOne) {
  CComPtr<IDynamicCollection> list = TestObjects::Make({u"Ada", u"Bob"});
  TestListPage page;
  page.SetListCollection(list);
  RunPage(page, [&](HWND, HWND) {
    EXPECT_EQ(page.Rows(), (std::vector<std::u16string>{u"Ada", u"Bob"}));
    // The cases run in order on one page, so the lists accumulate: only the first adds a row. A
    // cancelled or failed object that was kept by mistake would appear as an extra "New", in the
    // rows or in the collection.
    const struct {
      HRESULT show;
      std::vector<std::u16string> rows, collection;
    } cases[] = {
        {S_OK, {u"Ada", u"Bob", u"Shown New"}, {u"Ada", u"Bob", u"Shown New"}},
        {S_FALSE, {u"Ada", u"Bob", u"Shown New"}, {u"Ada", u"Bob", u"Shown New"}},
        {E_FAIL, {u"Ada", u"Bob", u"Shown New"}, {u"Ada", u"Bob", u"Shown New"}},
    };
    for (const auto& c : cases) {
      TestObject::showResult = c.show;
      driver_.Click(GetDlgItem(page.m_hWnd, IDC_OBJECTS_ADD));
      EXPECT_EQ(page.Rows(), c.rows) << c.show;
      EXPECT_EQ(ConfigTestNames(list), c.collection) << c.show;
    }
    // The added row is selected; double-clicking it opens its sheet and refreshes the row.
    EXPECT_EQ(page.Report().GetSelectedCount(), 1);
    // The last case left a failure scripted, and with it the double-click would not rename the
    // object.
    TestObject::showResult = S_OK;
    driver_.DoubleClick(RowPoint(page.Report().m_hWnd, 0));
    EXPECT_EQ(page.Rows()[0], u"Shown Ada");
  });
  list.Release();
}

TEST_F(ConfigWindows, SelectionEnablesTheButtonsAndRemoveReanchors) {
  CComPtr<IDynamicCollection> list = TestObjects::Make({u"A", u"B", u"C", u"D"});
  TestListPage page;
  page.SetListCollection(list);
  RunPage(page, [&](HWND, HWND report) {
    HWND edit = GetDlgItem(page.m_hWnd, IDC_OBJECTS_EDIT), modify = GetDlgItem(page.m_hWnd, IDC_OBJECTS_MODIFY),
         remove = GetDlgItem(page.m_hWnd, IDC_OBJECTS_REMOVE), add = GetDlgItem(page.m_hWnd, IDC_OBJECTS_ADD);
    ClickRow(report, 1);
    EXPECT_TRUE(IsWindowEnabled(edit));
    EXPECT_TRUE(IsWindowEnabled(modify));
    // Rows 1 and 2, B and C, are now selected. Editing needs exactly one object, while removal
    // works on several.
    ClickRow(report, 2, VK_SHIFT);
    EXPECT_EQ(page.Report().GetSelectedCount(), 2);
    EXPECT_FALSE(IsWindowEnabled(edit));
    EXPECT_FALSE(IsWindowEnabled(modify));
    EXPECT_TRUE(IsWindowEnabled(remove));

    driver_.Click(remove);
    EXPECT_EQ(page.Rows(), (std::vector<std::u16string>{u"A", u"D"}));
    EXPECT_EQ(ConfigTestNames(list), (std::vector<std::u16string>{u"A", u"D"}));
    // The buffer has room for one row more than expected, so a wrong second selection would show;
    // it is then cut to the number of rows reported.
    std::vector<int> selected(2);
    selected.resize(static_cast<std::size_t>(page.Report().GetSelectedItems(selected.data(), 2)));
    EXPECT_EQ(selected, std::vector<int>{1});  // the row that followed
    EXPECT_TRUE(IsWindowEnabled(edit));

    // D is now the last row. Removing it leaves no following row, so the selection falls back to
    // row 0, A; removing that one empties the list and the focus moves to Add, as Remove is
    // disabled.
    ClickRow(report, 1);
    driver_.Click(remove);
    EXPECT_EQ(page.Report().GetSelectedCount(), 1);  // the new last row
    EXPECT_EQ(page.Report().GetNextItem(-1, RVIS_SELECTED), 0);
    driver_.Click(remove);
    EXPECT_EQ(page.Report().GetItemCount(), 0);
    EXPECT_EQ(GetFocus(), add);
    EXPECT_FALSE(IsWindowEnabled(remove));
  });
  EXPECT_EQ(ConfigTestNames(list), std::vector<std::u16string>{});
  list.Release();
}

TEST_F(ConfigWindows, APickerHidesChosenObjectsAndOkMovesTheSelectionIntoItsCollection) {
  CComPtr<IDynamicCollection> list = TestObjects::Make({u"A", u"B", u"C"});
  CComPtr<IDynamicCollection> chosen = TestObjects::Make({});
  // The same object B is placed in both collections, which is what makes the page leave it out of
  // its rows.
  CComVariant b = ConfigTestAt(list, 2);
  chosen->Add(b);
  b.Clear();
  TestListPage page;
  page.buttons = false;
  page.SetListCollection(list);
  page.SetAuxCollection(chosen);
  RunPage(
      page,
      [&](HWND, HWND report) {
        EXPECT_EQ(page.Rows(), (std::vector<std::u16string>{u"A", u"C"}));
        // Row 1 is C, since the hidden B takes up no row. A mix-up between row numbers and
        // collection positions would pick B instead.
        ClickRow(report, 1);
      },
      true);
  EXPECT_EQ(ConfigTestNames(chosen), (std::vector<std::u16string>{u"B", u"C"}));
  chosen.Release();
  list.Release();
}

// A pick sheet: the picker page over every object.
class PickSheet : public Vo::WizardSheet {
 public:
  // No auxiliary collection is set here, though the test expects objects already listed by the
  // opening page to be missing from this one.
  PickSheet(IDynamicCollection* all, CWnd* parent) : Vo::WizardSheet(u"Pick", parent) {
    page.buttons = false;
    page.SetListCollection(all);
    AddPage(&page);
  }
  TestListPage page;
};

class PickingPage : public TestListPage {
 public:
  IDynamicCollection* universe = nullptr;
  // The text ids returned here end up on the pick sheet: the test finds the first on its OK button
  // and the second as the page's subtitle. The sheet is newly allocated and this class keeps no
  // pointer to it.
  CPropertySheet* CreatePickSheet(UINT* finishText, UINT* subtitle) override {
    *finishText = IDS_LIST;
    *subtitle = IDS_USERS_AVAILABLE;
    return new PickSheet(universe, this);
  }

 protected:
  BOOL OnInitDialog() override {
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_OBJECTS_ADD2), SW_SHOW);
    return TestListPage::OnInitDialog();
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(PickingPage, TestListPage)
  ON_BN_CLICKED(IDC_OBJECTS_ADD2, OnPickButton)
END_MESSAGE_MAP()

TEST_F(ConfigWindows, ObjectsPickedInThePickSheetJoinThePageThatOpenedIt) {
  CComPtr<IDynamicCollection> list = TestObjects::Make({u"A"});
  CComPtr<IDynamicCollection> universe = TestObjects::Make({u"B", u"C"});
  CComVariant a = ConfigTestAt(list, 1);
  // A goes in as the third object, after B and C, and is the same object that the opening page
  // lists.
  universe->Add(a);
  a.Clear();
  PickingPage page;
  page.universe = universe;
  page.SetListCollection(list);
  RunPage(page, [&](HWND, HWND) {
    // The expectation comes before the click on the pick button, because that click runs the
    // nested modal sheet to its end before returning.
    driver_.ExpectDialog(u"Pick", [&](HWND h) {
      // The permanent map holds only windows attached to an existing C++ object, so a null here
      // means that the dialog is not the sheet the page created.
      auto* sheet = dynamic_cast<PickSheet*>(CWnd::FromHandlePermanent(h));
      ASSERT_TRUE(sheet);
      EXPECT_EQ(sheet->page.Rows(), (std::vector<std::u16string>{u"B", u"C"}));  // A is listed already
      EXPECT_EQ(std::u16string(sheet->page.GetSubtitle()), u"The following users are available:");
      EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, IDOK)), u"List");
      ClickRow(sheet->page.Report().m_hWnd, 1);
      driver_.Click(GetDlgItem(h, IDOK));
    });
    driver_.Click(GetDlgItem(page.m_hWnd, IDC_OBJECTS_ADD2));
    EXPECT_EQ(page.Rows(), (std::vector<std::u16string>{u"A", u"C"}));
    EXPECT_EQ(ConfigTestNames(list), (std::vector<std::u16string>{u"A", u"C"}));
  });
  universe.Release();
  list.Release();
}

TEST_F(ConfigWindows, SelectItemTellsThePageAndScrollsF2EditsOnlyInPlaceEditingLists) {
  std::vector<std::u16string> names;
  // Letters repeat after 26, so rows 13 and 39 are both "Object N"; the test tells rows apart by
  // index and not by name. Forty rows are more than the list can show at once, which the scrolling
  // check needs.
  for (int i = 0; i < 40; ++i) names.push_back(u"Object " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)));
  CComPtr<IDynamicCollection> list = TestObjects::Make(names);
  TestListPage page;
  page.SetListCollection(list);
  RunPage(page, [&](HWND, HWND report) {
    CReportCtrl& r = page.Report();
    HWND edit = GetDlgItem(page.m_hWnd, IDC_OBJECTS_EDIT), remove = GetDlgItem(page.m_hWnd, IDC_OBJECTS_REMOVE);
    page.ClearSelection(r);
    EXPECT_FALSE(IsWindowEnabled(remove));  // the page heard of it as of a user's selection
    page.SelectItem(r, 39, 1);
    EXPECT_TRUE(IsWindowEnabled(edit));
    EXPECT_GT(r.GetTopIndex(), 0);
    RECT row{};
    EXPECT_TRUE(r.GetItemRect(39, &row));  // scrolled into view

    // The style bit is cleared in the first pass and set in the second, on the same live list, so
    // the edit key's effect can depend on nothing else.
    for (const bool inPlace : {false, true}) {
      SCOPED_TRACE(inPlace);
      ::SetWindowLongW(report, GWL_STYLE,
                       inPlace ? GetWindowLongW(report, GWL_STYLE) | static_cast<LONG>(RVS_EDITONSECONDCLICK)
                               : GetWindowLongW(report, GWL_STYLE) & ~static_cast<LONG>(RVS_EDITONSECONDCLICK));
      // The key needs a focused cell as well as the keyboard focus on the list; without them a
      // missing editor would prove nothing.
      r.SetFocusColumn(0);
      SetFocus(report);
      driver_.Press(kReportEditKey);
      EXPECT_EQ(r.GetEditor() != nullptr, inPlace);
      // Closes the open editor, so the sheet is not ended with an edit still in progress.
      if (r.GetEditor()) driver_.Press(VK_ESCAPE);
    }
  });
  list.Release();
}

TEST_F(ConfigWindows, RowsReleaseTheirObjectsAndTheColumnLayoutComesBack) {
  CComPtr<IDynamicCollection> list = TestObjects::Make({u"A", u"B"});
  {
    TestListPage page;
    page.restoreLayout = true;
    page.SetListCollection(list);
    RunPage(page, [&](HWND, HWND) {
      EXPECT_FALSE(page.restored);  // nothing stored yet
      CReportCtrl& r = page.Report();
      r.SetColumnWidth(0, 150);
      // Taking column 1 out and putting it back at position 0 turns the order 0, 1 into 1, 0. With
      // the width of 150 instead of 80, this gives a layout that the defaults cannot produce by
      // chance.
      r.DeactivateColumn(1);
      r.ActivateColumn(1, 0);
    });
  }
  // The page is already destroyed at the end of the block above, so after this release nothing
  // should hold the objects. Checking here, before the second list is made, keeps its objects out
  // of the count.
  list.Release();
  EXPECT_EQ(TestObject::live, 0);  // the rows and the collection let their objects go

  list = TestObjects::Make({u"A"});
  TestListPage again;
  again.restoreLayout = true;
  again.SetListCollection(list);
  RunPage(again, [&](HWND, HWND) {
    EXPECT_TRUE(again.restored);
    // The array is larger than the two columns, so the returned count is a check of its own and
    // not just a limit set by the buffer.
    int order[4] = {};
    ASSERT_EQ(again.Report().GetColumnOrder(order, 4), 2);
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 0);
    RVCOLUMN column{};
    again.Report().GetColumn(0, &column);
    EXPECT_EQ(column.iWidth, 150);
  });
  list.Release();
}

// ---- The dialog base over a user of the recording directory.

class NameDialog : public AcdConfiguratorDialog {
 public:
  explicit NameDialog(ITransaction* t) : AcdConfiguratorDialog(0, IDD_CFG_DIALOG, nullptr, 0, nullptr) {
    SetTransaction(t);
  }
};

class ConfigDialogTest : public ConfigWindows {
 protected:
  void SetUp() override {
    ConfigWindows::SetUp();
    // The entries are in place before the login, so that the user list it leads to contains anna.
    directory.entries[{"SRV1", "USER", "anna", "PASSWORD"}] = "pa";
    directory.entries[{"SRV1", "USER", "anna", "NAME"}] = "Anna";
    CComPtr<ITpxLogin> login;
    ASSERT_EQ(TpxLogin::CreateInstance(&login), S_OK);
    ASSERT_EQ(login->Login(Bstr("Office"), &objects), S_OK);
    login.Release();
    ASSERT_EQ(objects->GetUsers(&users), S_OK);
    const CComVariant item = ConfigTestAt(users, 1);
    item.punkVal->QueryInterface(IID_IUser, reinterpret_cast<void**>(&anna));
    // Both interfaces are queried from one user object, so a name set through IUser falls under
    // the transaction handed to the dialog.
    anna->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&transaction));
    // Forgets the calls made while logging in and listing, leaving only those that a test itself
    // causes.
    directory.calls.clear();
  }
  void TearDown() override {
    // The fixture's members are destroyed only after TearDown, too late for both the count of live
    // users and the CoUninitialize in the base class. The pointers are therefore released by hand
    // first.
    transaction.Release();
    anna.Release();
    users.Release();
    objects.Release();
    EXPECT_EQ(User::LiveObjects(), 0);
    ConfigWindows::TearDown();
  }
  void Rename(const char* name) { ASSERT_EQ(anna->put_Name(Bstr(name)), S_OK); }
  std::string Name() {
    BSTR v = nullptr;
    anna->get_Name(&v);
    const std::string text = NarrowText(v);
    // The getter hands over a string that the caller owns, so it is freed once its text has been
    // copied.
    SysFreeString(v);
    return text;
  }

  FakeLibrary library;
  FakeDirectory directory;
  // Members are built in declaration order and destroyed in reverse, so the two fakes exist before
  // this takes them and outlast it.
  UseFakes fakes{library, directory};
  CComPtr<IqelObjects> objects;
  CComPtr<IDynamicCollection> users;
  CComPtr<IUser> anna;
  CComPtr<ITransaction> transaction;
};

TEST_F(ConfigDialogTest, OkCommitsCancelRollsBackApplyCommitsAndBeginsAgain) {
  const std::vector<std::string> written = {"write SRV1 USER anna NAME Ann", "sync SRV1"};
  const struct {
    const char* name;
    std::function<void(HWND)> act;
    INT_PTR result;
    std::vector<std::string> calls;
    std::string after;
  } cases[] = {
      {"OK", [&](HWND h) { Rename("Ann"), driver_.Click(GetDlgItem(h, IDOK)); }, IDOK, written, "Ann"},
      {"Cancel", [&](HWND h) { Rename("Ann"), driver_.Click(GetDlgItem(h, IDCANCEL)); }, IDCANCEL, {}, "Anna"},
      {"Apply twice",
       [&](HWND h) {
         HWND apply = GetDlgItem(h, IDC_PROPSHEET_APPLYNOW);
         Rename("Ann");
         driver_.Click(apply);
         EXPECT_FALSE(IsWindowEnabled(apply));
         // Rename goes straight to the user object and not through a control, so the dialog does
         // not notice a change; the button is enabled by hand for the second click.
         EnableWindow(apply, TRUE);
         Rename("Anne");
         driver_.Click(apply);
         EXPECT_EQ(directory.calls, (std::vector<std::string>{"write SRV1 USER anna NAME Ann", "sync SRV1",
                                                              "write SRV1 USER anna NAME Anne", "sync SRV1"}));
         Rename("Annie");  // into the transaction the second Apply began
         driver_.Click(GetDlgItem(h, IDCANCEL));
       },
       IDCANCEL,
       {"write SRV1 USER anna NAME Ann", "sync SRV1", "write SRV1 USER anna NAME Anne", "sync SRV1"},
       "Anne"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The earlier case may have written another name. Putting "Anna" back lets the Cancel case
    // expect "Anna" although the OK case before it stored "Ann".
    directory.entries[{"SRV1", "USER", "anna", "NAME"}] = "Anna";
    directory.calls.clear();
    NameDialog dialog(transaction);
    driver_.ExpectDialog(IDD_CFG_DIALOG, c.act);
    EXPECT_EQ(dialog.DoModal(), c.result);
    EXPECT_EQ(directory.calls, c.calls);
    EXPECT_EQ(Name(), c.after);
    // After the modal run the dialog no longer holds the transaction, whichever way it was closed.
    EXPECT_EQ(dialog.GetTransaction(), nullptr);
  }
}

TEST_F(ConfigDialogTest, DestroyingTheWindowDiscardsTheChanges) {
  {
    NameDialog dialog(transaction);
    // A modeless window ends here without OK or Cancel, so the rollback must come from the
    // destruction itself. The empty call list shows that the new name never reached the directory.
    ASSERT_TRUE(dialog.Create(IDD_CFG_DIALOG));
    Rename("Ann");
    dialog.DestroyWindow();
  }
  EXPECT_TRUE(directory.calls.empty());
  EXPECT_EQ(Name(), "Anna");
}

// A transaction whose commit fails: OK keeps the dialog open with the changes and says so.
class RefusingTransaction : public ITransaction {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Does not delete at zero, as the object lives on the test's stack. The count starts at 1, so a
  // final value of 1 means that each reference the dialog took was given back.
  ULONG Release() override { return --refs; }
  HRESULT Begin() override {
    calls.push_back("Begin");
    return S_OK;
  }
  HRESULT Commit() override {
    calls.push_back("Commit");
    return commit;
  }
  HRESULT Rollback() override {
    calls.push_back("Rollback");
    return S_OK;
  }
  ULONG refs = 1;
  HRESULT commit = E_FAIL;
  std::vector<std::string> calls;
};

TEST_F(ConfigDialogTest, AFailedCommitKeepsTheDialogOpen) {
  RefusingTransaction t;
  {
    NameDialog dialog(&t);
    bool stayed = false;
    driver_.ExpectDialog(IDD_CFG_DIALOG, [&](HWND h) {
      // Registered before the click, since the message box opens while that click is being
      // handled.
      driver_.ExpectMessageBox(IDOK, u"could not be saved");
      driver_.Click(GetDlgItem(h, IDOK));
      // Noted between the two clicks, because the second commit succeeds and closes the window.
      stayed = IsWindowVisible(h) != FALSE;
      t.commit = S_OK;
      driver_.Click(GetDlgItem(h, IDOK));
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(stayed);
  }
  // The exact list also shows what did not happen: the failed commit caused neither a rollback nor
  // a second Begin, so the retry commits the same transaction. The dialog is gone by now, so its
  // references are counted too.
  EXPECT_EQ(t.calls, (std::vector<std::string>{"Begin", "Commit", "Commit"}));
  EXPECT_EQ(t.refs, 1u);
}

// ---- The users list page.

// The names of a run-time class and of its bases, up to CObject.
std::vector<std::string> ClassChain(const CRuntimeClass* c) {
  std::vector<std::string> names;
  // Each class names its base through a function pointer; a class without one ends the walk.
  for (; c; c = c->m_pfnGetBaseClass ? c->m_pfnGetBaseClass() : nullptr) names.emplace_back(c->m_lpszClassName);
  return names;
}

TEST(ConfigRuntimeClasses, FollowTheClassTree) {
  std::unique_ptr<CObject> page(RUNTIME_CLASS(UsersListPage)->CreateObject());
  ASSERT_NE(page, nullptr);
  const std::vector<std::string> pageBases{"CLayoutPropertyPage", "CUpdatingPropertyPage", "CPropertyPage"};
  std::vector<std::string> expected{"UsersListPage", "ObjectsListPage", "AcdConfiguratorPage", "WizardPage"};
  expected.insert(expected.end(), pageBases.begin(), pageBases.end());
  std::vector<std::string> chain = ClassChain(page->GetRuntimeClass());
  // Guards the range below, which would run past the end of a shorter chain. Classes between the
  // listed ones and CObject are not spelled out; only the first names and the last are compared.
  ASSERT_GE(chain.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(chain.begin(), chain.begin() + expected.size()), expected);
  EXPECT_EQ(chain.back(), "CObject");
  EXPECT_TRUE(page->IsKindOf(RUNTIME_CLASS(CLayoutPropertyPage)));
  EXPECT_TRUE(page->IsKindOf(RUNTIME_CLASS(AcdConfiguratorPage)));
  EXPECT_FALSE(page->IsKindOf(RUNTIME_CLASS(CLayoutPropertySheet)));

  chain = ClassChain(&Vo::WizardSheet::classWizardSheet);
  ASSERT_GE(chain.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(chain.begin(), chain.begin() + 4),
            (std::vector<std::string>{"WizardSheet", "CLayoutPropertySheet", "CUpdatingPropertySheet", "CPropertySheet"}));
}

TEST_F(ConfigDialogTest, ThePlaceholderNamesAnUnnamedFirstUserOnly) {
  CComVariant first, later;
  // The two unnamed users are created once and shown in both passes, on either side of anna, so
  // that position is the only difference between them.
  ASSERT_EQ(users->AddNew(&first), S_OK);
  ASSERT_EQ(users->AddNew(&later), S_OK);
  // With an empty placeholder the first row stays blank like the last one; with a text only the
  // first row shows it, and the unnamed user in row 2 is blank both times.
  for (const char16_t* placeholder : {u"", u"(new agent)"}) {
    SCOPED_TRACE(std::string(placeholder[0] ? "with" : "without") + " placeholder");
    CComPtr<IDynamicCollection> shown;
    ASSERT_EQ(CDynamicCollection::CreateInstance(&shown), S_OK);
    CComVariant a = ConfigTestAt(users, 1);
    shown->Add(first);
    shown->Add(a);
    shown->Add(later);
    a.Clear();
    UsersSheet sheet(shown, nullptr);
    sheet.Page().SetPlaceholderText(placeholder);
    std::vector<std::u16string> rows;
    driver_.ExpectDialog(u"Users", [&](HWND h) {
      CReportCtrl& r = sheet.Page().Report();
      // The rows are copied while the window exists, since the report can no longer be read once
      // DoModal has returned.
      for (int i = 0; i < r.GetItemCount(); ++i) rows.push_back(r.GetItemText(i, 0).GetString());
      driver_.Click(GetDlgItem(h, IDCANCEL));
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(rows, (std::vector<std::u16string>{placeholder, u"Anna", u""}));
    shown.Release();
    // The sheet keeps its placement under its own section.
    LPBYTE data = nullptr;
    UINT size = 0;
    ASSERT_TRUE(app_.GetProfileBinary(u"Layout\\UserList", u"WindowPlacement", &data, &size));
    // GetProfileBinary allocates the buffer with new[] and leaves it to the caller.
    delete[] data;
    EXPECT_EQ(size, sizeof(WINDOWPLACEMENT));
  }
  users->Remove(first);
  users->Remove(later);
}

}  // namespace
}  // namespace configurator
