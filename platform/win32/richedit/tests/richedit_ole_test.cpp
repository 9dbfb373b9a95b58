// Embedded objects in the rich edit control: the drawing object inserted through IRichEditOle,
// written as an RTF object group that unrtf and pandoc read, read back alive through the
// container's storages, and, with its class gone, still shown and written back unchanged.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "com/oleobj.h"
#include "richedit_host.h"
#include "richedit_model.h"
#include "testing/scoped_root.h"
#include "win32/richole.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_image.h"
#include "win32/gdi_objects.h"
#include "win32/scoped_gdi.h"

namespace richole_test {

// A container: each new storage is a sub-storage of one temporary compound file.
class Container final : public IRichEditOleCallback {
 public:
  Container() {
    // Without a name the compound file is a temporary one, and STGM_DELETEONRELEASE removes it
    // with the last reference to root_.
    EXPECT_EQ(StgCreateDocfile(nullptr, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_DELETEONRELEASE,
                               0, &root_),
              S_OK);
  }
  ~Container() {
    // The constructor only records a failure and goes on, so root_ may be null here.
    if (root_) root_->Release();
  }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IRichEditOleCallback) {
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }  // lives on the test's stack
  // The answers are fixed and nothing is counted: no Release destroys the container. The fixture's
  // containers_ owns it and must keep it as long as a window may call it.
  ULONG Release() override { return 1; }
  HRESULT GetNewStorage(LPSTORAGE* stg) override {
    // The counter makes the names differ, "Object1", "Object2" and so on; a repeated name under
    // STGM_CREATE would replace the storage of an earlier object. It is one character long, a
    // digit up to 9. Tests also read the counter to see how many storages were asked for.
    ++storagesGiven;
    const std::u16string name = u"Object" + std::u16string(1, static_cast<char16_t>(u'0' + storagesGiven));
    // A storage inside a compound file can be opened only with STGM_SHARE_EXCLUSIVE. The caller
    // gets the reference and has to release it.
    return root_->CreateStorage(name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, stg);
  }
  HRESULT GetInPlaceContext(LPOLEINPLACEFRAME*, LPOLEINPLACEUIWINDOW*, LPOLEINPLACEFRAMEINFO) override {
    return E_NOTIMPL;
  }
  HRESULT ShowContainerUI(BOOL) override { return E_NOTIMPL; }
  // S_FALSE is a success code to SUCCEEDED, so this refusal is noticed only if the control
  // compares with S_OK.
  HRESULT QueryInsertObject(LPCLSID, LPSTORAGE, LONG) override { return refuseInsert ? S_FALSE : S_OK; }
  HRESULT DeleteObject(LPOLEOBJECT) override { return S_OK; }
  HRESULT QueryAcceptData(LPDATAOBJECT data, CLIPFORMAT* cf, DWORD reco, BOOL really, HGLOBAL) override {
    // Noted before forceFormat replaces *cf, so accepts shows the format the control asked about
    // and not the container's choice.
    accepts.push_back({data != nullptr, reco, really != FALSE, *cf});
    if (forceFormat) *cf = forceFormat;
    return refuseData ? E_FAIL : S_OK;
  }
  struct AcceptAsk {
    bool data;
    DWORD reco;
    bool really;
    CLIPFORMAT cf;
  };
  std::vector<AcceptAsk> accepts;
  bool refuseData = false;
  CLIPFORMAT forceFormat = 0;
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT GetClipboardData(CHARRANGE*, DWORD, LPDATAOBJECT*) override { return E_NOTIMPL; }
  HRESULT GetDragDropEffect(BOOL, DWORD, LPDWORD) override { return E_NOTIMPL; }
  HRESULT GetContextMenu(WORD type, LPOLEOBJECT obj, CHARRANGE* range, HMENU* menu) override {
    // The object pointer is noted without a reference and serves only for comparison. -9 for both
    // ends marks a call that gave no range.
    menuAsked.push_back({type, obj, range ? *range : CHARRANGE{-9, -9}});
    *menu = nullptr;
    // No menu is offered: the tests look only at what was asked.
    return E_NOTIMPL;
  }
  struct MenuAsk {
    WORD type;
    IOleObject* obj;
    CHARRANGE range;
  };
  std::vector<MenuAsk> menuAsked;

  IStorage* root_ = nullptr;
  int storagesGiven = 0;
  bool refuseInsert = false;
};

// Fixture for controls with objects: it starts OLE, registers the drawing object's class and keeps
// the containers alive behind the windows.
class RichOleTest : public retest::RichEditTest {
 protected:
  void SetUp() override {
    root_ = std::make_unique<testing_support::ScopedRoot>();
    RichEditTest::SetUp();
    // The class is registered only once OLE is running on this thread.
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    ASSERT_EQ(com::RegisterDrawingObjectServer(), S_OK);
  }
  void TearDown() override {
    // Runs in the opposite order to SetUp. A test may have unregistered the class itself, so this
    // can be the second call. The windows go before OleUninitialize, since destroying them
    // releases the objects and storages they hold.
    com::UnregisterDrawingObjectServer();
    RichEditTest::TearDown();
    OleUninitialize();
    root_.reset();
  }
  // Every call hands out a reference, which the test has to release.
  static IRichEditOle* Ole(HWND h) {
    IRichEditOle* ole = nullptr;
    EXPECT_TRUE(SendMessageW(h, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole)));
    return ole;
  }
  // A new drawing object in a storage of the container, showing text.
  static IOleObject* NewDrawing(Container& c, IStorage** stg, const std::u16string& text) {
    EXPECT_EQ(c.GetNewStorage(stg), S_OK);
    IOleObject* obj = nullptr;
    // OLERENDER_DRAW has the object's picture cached along with it, so it can be shown without its
    // class running.
    EXPECT_EQ(OleCreate(com::CLSID_DrawingObject, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, *stg,
                        reinterpret_cast<void**>(&obj)),
              S_OK);
    IDataObject* data = nullptr;
    EXPECT_EQ(obj->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(&data)), S_OK);
    // Room for the terminating null, at two bytes a character.
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
    std::memcpy(GlobalLock(g), text.c_str(), (text.size() + 1) * 2);
    GlobalUnlock(g);
    FORMATETC fe{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    m.tymed = TYMED_HGLOBAL;
    m.hGlobal = g;
    // TRUE passes the memory to the object, which frees it; a GlobalFree here would free it twice.
    EXPECT_EQ(data->SetData(&fe, &m, TRUE), S_OK);
    data->Release();
    return obj;
  }
  // Containers outlive the windows that hold them (TearDown destroys the windows).
  Container& NewContainer() { return *containers_.emplace_back(std::make_unique<Container>()); }
  std::unique_ptr<testing_support::ScopedRoot> root_;
  // Each container is allocated by itself, so the addresses given to the controls stay valid when
  // the vector grows.
  std::vector<std::unique_ptr<Container>> containers_;
};

// An object takes one position in the text, shown as U+FFFC, and can be looked up by its index, by
// that position or as the selection.
TEST_F(RichOleTest, InsertedObjectIsOneCharacterListedByIndexCpAndSelection) {
  HWND h = Make();
  Container& c = NewContainer();
  SendMessageW(h, EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(&c));
  Replace(h, u"ab");
  IRichEditOle* ole = Ole(h);
  ASSERT_NE(ole, nullptr);
  IStorage* stg = nullptr;
  IOleObject* obj = NewDrawing(c, &stg, u"Hello");
  REOBJECT reo{};
  reo.cbStruct = sizeof reo;
  // Position 1 lies between "a" and "b", so the text becomes three characters with the object in
  // the middle.
  reo.cp = 1;
  reo.clsid = com::CLSID_DrawingObject;
  reo.poleobj = obj;
  reo.pstg = stg;
  reo.dvaspect = DVASPECT_CONTENT;
  // A value of the caller's own that the control only stores; the lookups below must give it back.
  reo.dwUser = 42;
  ASSERT_EQ(ole->InsertObject(&reo), S_OK);
  EXPECT_EQ(Text(h), u"a\ufffcb");
  EXPECT_EQ(ole->GetObjectCount(), 1);

  // Bad requests are refused and change nothing: no object, a cp past the end, a refusing container.
  REOBJECT bad = reo;
  bad.poleobj = nullptr;
  EXPECT_EQ(ole->InsertObject(&bad), E_INVALIDARG);
  // Each bad request is a fresh copy of the good one with one field spoilt, so that field alone is
  // the reason for the refusal.
  bad = reo;
  bad.cp = 99;
  EXPECT_EQ(ole->InsertObject(&bad), E_INVALIDARG);
  c.refuseInsert = true;
  EXPECT_TRUE(FAILED(ole->InsertObject(&reo)));
  c.refuseInsert = false;
  EXPECT_EQ(ole->GetObjectCount(), 1);

  // iob is an index or one of two special values: REO_IOB_USE_CP looks at the position in cp,
  // REO_IOB_SELECTION at the selection. The selection counts only if it is exactly the object: 1
  // to 2 finds it, 0 to 2 takes in the "a" as well and does not.
  struct Case {
    LONG iob, cp, selMin, selMax;
    bool found;
  } cases[] = {{0, 0, 0, 0, true},
               {1, 0, 0, 0, false},
               {REO_IOB_USE_CP, 1, 0, 0, true},
               {REO_IOB_USE_CP, 0, 0, 0, false},  // plain text
               {REO_IOB_SELECTION, 0, 1, 2, true},
               {REO_IOB_SELECTION, 0, 0, 2, false}};
  for (const Case& k : cases) {
    Select(h, k.selMin, k.selMax);
    REOBJECT got{};
    got.cbStruct = sizeof got;
    got.cp = k.cp;
    // The flags choose which interfaces are filled in. Each one comes with a reference of its own,
    // released at the end of the pass.
    const HRESULT hr = ole->GetObject(k.iob, &got, REO_GETOBJ_POLEOBJ | REO_GETOBJ_PSTG);
    ASSERT_EQ(SUCCEEDED(hr), k.found) << k.iob << " " << k.cp;
    if (!k.found) continue;
    // cp is also an output: however the object was looked for, its real position comes back, even
    // when 0 went in.
    EXPECT_EQ(got.cp, 1);
    EXPECT_EQ(got.clsid, com::CLSID_DrawingObject);
    EXPECT_EQ(got.poleobj, obj);
    EXPECT_EQ(got.pstg, stg);
    EXPECT_EQ(got.dwUser, 42u);
    EXPECT_GT(got.sizel.cx, 0);
    got.poleobj->Release();
    got.pstg->Release();
  }
  // The context menu is asked for with what the selection holds.
  for (CHARRANGE sel : {CHARRANGE{1, 2}, CHARRANGE{0, 3}, CHARRANGE{0, 1}}) {
    Select(h, sel.cpMin, sel.cpMax);
    SendMessageW(h, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h), MAKELPARAM(5, 5));
  }
  ASSERT_EQ(c.menuAsked.size(), 3u);
  // The object is passed only when it is selected alone. With text around it the type names both
  // kinds and the pointer is null. A single letter gives SEL_TEXT without SEL_MULTICHAR.
  EXPECT_EQ(c.menuAsked[0].type, SEL_OBJECT);
  EXPECT_EQ(c.menuAsked[0].obj, obj);
  EXPECT_EQ(c.menuAsked[1].type, SEL_OBJECT | SEL_TEXT | SEL_MULTICHAR);
  EXPECT_EQ(c.menuAsked[1].obj, nullptr);
  EXPECT_EQ(c.menuAsked[1].range.cpMax, 3);
  EXPECT_EQ(c.menuAsked[2].type, SEL_TEXT);
  Select(h, 1, 2);
  EXPECT_EQ(SendMessageW(h, EM_SELECTIONTYPE, 0, 0), SEL_OBJECT);
  // The test gives up its references first; the window still holds its own and releases them as it
  // is destroyed.
  obj->Release();
  stg->Release();
  DestroyWindow(h);
  // The interface outlives the window and then refuses.
  REOBJECT got{};
  got.cbStruct = sizeof got;
  EXPECT_TRUE(FAILED(ole->GetObject(0, &got, 0)));
  EXPECT_EQ(ole->GetObjectCount(), 0);
  ole->Release();
}

// One document goes round: written as RTF, read by two other programs, opened again with the class
// present, then opened without it. The string rtf is the measure throughout, and each reopened
// control must write exactly the same bytes.
TEST_F(RichOleTest, ObjectSavedAsRtfIsReadByTheJudgesAndReopensWithOrWithoutItsClass) {
  // A missing tool fails the test instead of skipping it, so that a machine without it cannot
  // report success.
  if (access("/usr/bin/unrtf", X_OK) != 0) FAIL() << "/usr/bin/unrtf is missing: install the Debian package unrtf";
  if (access("/usr/bin/pandoc", X_OK) != 0) FAIL() << "/usr/bin/pandoc is missing: install the Debian package pandoc";
  HWND h = Make();
  Container& c = NewContainer();
  SendMessageW(h, EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(&c));
  Replace(h, u"Before  after");
  IRichEditOle* ole = Ole(h);
  IStorage* stg = nullptr;
  IOleObject* obj = NewDrawing(c, &stg, u"Quarterly");
  REOBJECT reo{};
  reo.cbStruct = sizeof reo;
  // Position 7 is between the two spaces after "Before", so the object has a space on either side.
  reo.cp = 7;
  reo.poleobj = obj;
  reo.pstg = stg;
  ASSERT_EQ(ole->InsertObject(&reo), S_OK);
  obj->Release();
  stg->Release();
  ole->Release();
  const std::string rtf = retest::StreamOut(h, SF_RTF);
  // reo.clsid was left zero, so the class name written here has to come from the object or its
  // storage.
  EXPECT_NE(rtf.find("{\\object\\objemb{\\*\\objclass Veldra.DrawingObject}"), std::string::npos);

  const auto dir = std::filesystem::temp_directory_path() / ("veldra-richole-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Binary mode keeps the bytes as they are. The unnamed stream closes at the end of the
  // statement, so the file is complete before a tool opens it.
  std::ofstream(dir / "doc.rtf", std::ios::binary) << rtf;
  // unrtf writes the pictures it extracts into the current directory, hence the cd into one that
  // is deleted afterwards.
  const std::string html = retest::RunTool("cd '" + dir.string() + "' && /usr/bin/unrtf --html doc.rtf 2>/dev/null");
  EXPECT_NE(html.find("Before"), std::string::npos) << html;
  EXPECT_NE(html.find("<img src=\"pict001.png\""), std::string::npos) << html;
  const std::string pandoc = retest::RunTool("/usr/bin/pandoc -f rtf -t html '" + (dir / "doc.rtf").string() + "'");
  EXPECT_NE(pandoc.find("Before"), std::string::npos) << pandoc;
  EXPECT_NE(pandoc.find("after"), std::string::npos) << pandoc;
  EXPECT_NE(pandoc.find("<img"), std::string::npos) << pandoc;
  std::filesystem::remove_all(dir);

  // Reopened in a container: the object is back, alive in a storage the container gave.
  HWND again = Make();
  Container& c2 = NewContainer();
  SendMessageW(again, EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(&c2));
  ASSERT_GT(retest::StreamIn(again, SF_RTF, rtf), 0);
  EXPECT_EQ(Text(again), u"Before \ufffc after");
  // One object, one storage: the control must not ask for a second while loading.
  EXPECT_EQ(c2.storagesGiven, 1);
  IRichEditOle* ole2 = Ole(again);
  ASSERT_EQ(ole2->GetObjectCount(), 1);
  REOBJECT got{};
  got.cbStruct = sizeof got;
  ASSERT_EQ(ole2->GetObject(0, &got, REO_GETOBJ_POLEOBJ), S_OK);
  EXPECT_EQ(got.clsid, com::CLSID_DrawingObject);
  CLSID cls{};
  // GetUserClassID is asked of the object itself, so it shows that the pointer leads to a working
  // object and not only that the control remembers a class.
  EXPECT_EQ(got.poleobj->GetUserClassID(&cls), S_OK);
  EXPECT_EQ(cls, com::CLSID_DrawingObject);
  got.poleobj->Release();
  ole2->Release();
  EXPECT_EQ(retest::StreamOut(again, SF_RTF), rtf);

  // With the class gone: the document still opens, shows the cached picture and writes it back
  // unchanged, whether a container loads the object or no container holds it.
  com::UnregisterDrawingObjectServer();
  for (bool withContainer : {true, false}) {
    HWND classless = Make();
    Container& c3 = NewContainer();
    if (withContainer) SendMessageW(classless, EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(&c3));
    ASSERT_GT(retest::StreamIn(classless, SF_RTF, rtf), 0);
    EXPECT_EQ(Text(classless), u"Before \ufffc after");
    IRichEditOle* ole3 = Ole(classless);
    // Without a container there is no storage to load the object into, so none is counted. Its
    // character still stands in the text and its data are still written back.
    EXPECT_EQ(ole3->GetObjectCount(), withContainer ? 1 : 0);
    ole3->Release();
    EXPECT_EQ(retest::StreamOut(classless, SF_RTF), rtf) << withContainer;
    if (withContainer) {
      // The cached picture is drawn where the object stands: the drawing's fill, not the page.
      ui::Driver driver;
      const std::string shot = (std::filesystem::temp_directory_path() /
                                ("veldra-richole-" + std::to_string(getpid()) + ".png")).string();
      ASSERT_TRUE(driver.SavePng(classless, shot));
      const win32::ScopedGdiObject saved(LoadPictureFile(shot.c_str()));
      ASSERT_TRUE(saved);
      const win32::ScopedDC mem(CreateCompatibleDC(nullptr));
      const win32::ScopedSelectObject with_saved(mem.get(), saved.get());
      // The object is character 7. The pixel is taken six to the right and six down from its
      // corner, to land inside the picture and not on its edge; white there would mean that only
      // the page was drawn.
      const POINTL at = Pos(classless, 7);
      EXPECT_NE(GetPixel(mem.get(), at.x + 6, at.y + 6), RGB(255, 255, 255));
      std::filesystem::remove(shot);
    }
    DestroyWindow(classless);
  }
}

// The object group as other writers give it: the class unknown to us, data that is not a
// compound file, or no data at all; the result picture is what stays.
TEST_F(RichOleTest, UnknownOrDamagedObjectsKeepTheirResultPicture) {
  HWND h = Make();
  Container& c = NewContainer();
  SendMessageW(h, EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(&c));
  const char* const groups[] = {
      "{\\object\\objemb{\\*\\objclass Other.Thing}\\objw300\\objh300{\\*\\objdata 0105000002000000}"
      "{\\result{\\pict\\pngblip\\picw1\\pich1 89504e47}}}",
      "{\\object\\objemb{\\*\\objclass Other.Thing}{\\*\\objdata d0cf11e0a1b11ae1ffff}"
      "{\\result{\\pict\\pngblip\\picw1\\pich1 89504e47}}}",
      "{\\object\\objemb{\\*\\objclass Other.Thing}{\\result{\\pict\\pngblip\\picw1\\pich1 89504e47}}}",
  };
  // The groups go one after another into the same control, and each stream replaces the text
  // before it. "x" and "y" show that the text around the group survives.
  for (const char* g : groups) {
    const std::string rtf = std::string("{\\rtf1\\ansi x") + g + "y}";
    ASSERT_GT(retest::StreamIn(h, SF_RTF, rtf), 0) << g;
    EXPECT_EQ(Text(h), u"x\ufffcy") << g;
    IRichEditOle* ole = Ole(h);
    // None of these can be loaded as an object, so the count stays 0 although the text keeps the
    // character that stands for the picture.
    EXPECT_EQ(ole->GetObjectCount(), 0) << g;
    ole->Release();
    const std::string out = retest::StreamOut(h, SF_RTF);
    EXPECT_NE(out.find("89504e47"), std::string::npos) << out;
    // Data we could not load is written back as it came.
    const std::string data = std::string(g).substr(std::string(g).find("objdata") + 8, 10);
    if (std::string(g).find("objdata") != std::string::npos) { EXPECT_NE(out.find(data), std::string::npos) << out; }
  }
}

}  // namespace richole_test

namespace richole_test {

// The picture shown for the first object: the \result group of the RTF written.
std::string ResultPicture(HWND h) {
  const std::string rtf = retest::StreamOut(h, SF_RTF);
  const size_t at = rtf.find("{\\result");
  // Runs from the first result group to the end of the document, not just to the end of the group.
  // An empty string means that no object was written.
  return at == std::string::npos ? std::string() : rtf.substr(at);
}

// The data come from an object in a container of its own, so nothing the pasting control does can
// rest on its own storage. Each case pastes between two brackets in a new window.
TEST_F(RichOleTest, PasteTakesTheClipboardsObjectPictureOrTextAsTheContainerAllows) {
  Container& source = NewContainer();
  IStorage* stg = nullptr;
  IOleObject* obj = NewDrawing(source, &stg, u"Clip");
  IDataObject* objectData = nullptr;
  ASSERT_EQ(obj->GetClipboardData(0, &objectData), S_OK);
  CLSID staticClass{};

  // format is the wParam of the message, where 0 leaves the choice to the control. forced is the
  // format the container puts in its place, with 0 for no change. The last three fields describe
  // the control after the paste.
  struct Case {
    const char* name;
    bool objectOnClipboard;  // else text only
    UINT message;
    WPARAM format;
    bool refuse;
    CLIPFORMAT forced;
    std::u16string text;  // what the control then holds
    int objects;
    bool drawingClass;
  } cases[] = {
      {"object pasted as itself", true, WM_PASTE, 0, false, 0, u"[\ufffc]", 1, true},
      {"picture chosen", true, EM_PASTESPECIAL, CF_DIB, false, 0, u"[\ufffc]", 1, false},
      {"container refuses", true, WM_PASTE, 0, true, 0, u"[]", 0, false},
      {"container wants text the data lack", true, WM_PASTE, 0, false, CF_UNICODETEXT, u"[]", 0, false},
      {"text only", false, WM_PASTE, 0, false, 0, u"[plain]", 0, false},
      {"object asked of text", false, EM_PASTESPECIAL, CF_DIB, false, 0, u"[]", 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.objectOnClipboard) {
      ASSERT_EQ(OleSetClipboard(objectData), S_OK);
    } else {
      // Takes the data object of an earlier case off the clipboard before plain text is put there.
      ASSERT_EQ(OleSetClipboard(nullptr), S_OK);
      ASSERT_TRUE(OpenClipboard(nullptr));
      EmptyClipboard();
      // sizeof the literal includes its null: six characters, 12 bytes.
      HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, sizeof(u"plain"));
      std::memcpy(GlobalLock(g), u"plain", sizeof(u"plain"));
      GlobalUnlock(g);
      // The clipboard owns the memory from here on, so it is not freed.
      SetClipboardData(CF_UNICODETEXT, g);
      CloseClipboard();
    }
    HWND h = Make();
    Container& c = NewContainer();
    c.refuseData = k.refuse;
    c.forceFormat = k.forced;
    // Pastable: the text, or with a container the object or picture.
    EXPECT_EQ(SendMessageW(h, EM_CANPASTE, 0, 0) != 0, !k.objectOnClipboard);
    SendMessageW(h, EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(&c));
    EXPECT_EQ(SendMessageW(h, EM_CANPASTE, 0, 0), TRUE);
    Replace(h, u"[]");
    // The caret stands between the brackets, so the text afterwards shows both what was pasted and
    // where.
    Select(h, 1, 1);
    SendMessageW(h, k.message, k.format, 0);
    EXPECT_EQ(Text(h), k.text);
    // The container is asked once, with the clipboard's data and the format asked for.
    ASSERT_EQ(c.accepts.size(), 1u);
    EXPECT_TRUE(c.accepts[0].data);
    EXPECT_EQ(c.accepts[0].reco, RECO_PASTE);
    EXPECT_TRUE(c.accepts[0].really);
    EXPECT_EQ(c.accepts[0].cf, k.format);
    IRichEditOle* ole = Ole(h);
    ASSERT_EQ(ole->GetObjectCount(), k.objects);
    if (k.objects) {
      REOBJECT got{};
      got.cbStruct = sizeof got;
      ASSERT_EQ(ole->GetObject(0, &got, REO_GETOBJ_PSTG), S_OK);
      // Pasted as itself the object keeps its class. Pasted as CF_DIB it becomes a picture under
      // another class, though it still lives in a storage and is counted.
      EXPECT_EQ(got.clsid == com::CLSID_DrawingObject, k.drawingClass);
      if (!k.drawingClass) staticClass = got.clsid;
      // The object lives in a storage the container gave.
      EXPECT_EQ(c.storagesGiven, 1);
      EXPECT_NE(got.pstg, nullptr);
      if (got.pstg) got.pstg->Release();
      EXPECT_NE(ResultPicture(h).find("\\pngblip"), std::string::npos);
    } else {
      EXPECT_EQ(c.storagesGiven, 0) << "no storage is taken for data that make no object";
    }
    ole->Release();
    DestroyWindow(h);
  }
  EXPECT_NE(staticClass, com::CLSID_DrawingObject);
  // The clipboard lets go of the data object here, before the test releases its own reference to
  // it.
  OleSetClipboard(nullptr);

  // ImportDataObject pastes a data object that is not the clipboard's.
  HWND h = Make();
  Container& c = NewContainer();
  SendMessageW(h, EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(&c));
  IRichEditOle* ole = Ole(h);
  EXPECT_EQ(ole->ImportDataObject(nullptr, 0, nullptr), E_INVALIDARG);
  // Format 0 again leaves the choice to the control; the container set above allows it, and the
  // object arrives without the clipboard.
  ASSERT_EQ(ole->ImportDataObject(objectData, 0, nullptr), S_OK);
  EXPECT_EQ(ole->GetObjectCount(), 1);
  ole->Release();
  objectData->Release();
  obj->Release();
  stg->Release();
}

// The control has to notice a change made behind its back: the test alters the object through its
// data interface and sends the window nothing before it looks at the picture again.
TEST_F(RichOleTest, ObjectThatChangesIsDrawnAgain) {
  HWND h = Make();
  Container& c = NewContainer();
  SendMessageW(h, EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(&c));
  IRichEditOle* ole = Ole(h);
  IStorage* stg = nullptr;
  IOleObject* obj = NewDrawing(c, &stg, u"One");
  REOBJECT reo{};
  reo.cbStruct = sizeof reo;
  // REO_CP_SELECTION puts the object at the current selection, so no position needs to be worked
  // out.
  reo.cp = REO_CP_SELECTION;
  reo.poleobj = obj;
  reo.pstg = stg;
  ASSERT_EQ(ole->InsertObject(&reo), S_OK);
  const std::string before = ResultPicture(h);
  ASSERT_NE(before.find("\\pngblip"), std::string::npos);

  // The object's text changes through its data: the control hears it and draws it again.
  IDataObject* data = nullptr;
  ASSERT_EQ(obj->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(&data)), S_OK);
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, sizeof(u"Two changed"));
  std::memcpy(GlobalLock(g), u"Two changed", sizeof(u"Two changed"));
  GlobalUnlock(g);
  FORMATETC fe{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{};
  m.tymed = TYMED_HGLOBAL;
  m.hGlobal = g;
  // TRUE gives the memory to the object. Its notice of the change has to reach the control during
  // this call or by the time the RTF is written.
  ASSERT_EQ(data->SetData(&fe, &m, TRUE), S_OK);
  data->Release();
  const std::string after = ResultPicture(h);
  ASSERT_NE(after.find("\\pngblip"), std::string::npos);
  // Only the object's text has changed, so a difference in the written group means that the
  // picture was made anew.
  EXPECT_NE(after, before);

  // An object taken out of the text (undo keeps it) changes nothing in the control.
  SendMessageW(h, EM_SETSEL, 0, -1);
  // Clearing the selected text takes the object out of the count at once, even though undo could
  // still bring it back.
  SendMessageW(h, WM_CLEAR, 0, 0);
  EXPECT_EQ(ole->GetObjectCount(), 0);
  ole->Release();
  obj->Release();
  stg->Release();
  // The window goes last, after the test's own references, so whatever the undo buffer still holds
  // is released while OLE is running.
  DestroyWindow(h);
}

}  // namespace richole_test
