// Dock layouts in the registry: saving, resetting and loading reproduce the arrangement; the binary
// records are read back by an independent decoder; damaged and crafted layouts give their stated
// outcome and load nothing unsafe; stale keys go; a layout comes up scaled to the window; and the
// text export has its line order and reads back into an equal tree.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "dock_fixture.h"
#include "docking/layout_records.h"
#include "testing/run_command.h"
#include "win32/path_map.h"

namespace docktest {
namespace {

// Base for the tests that save, load, import and export layouts. Its static helpers read the
// stored tree straight through CAppKey, not through the frame, so what SaveLayout wrote is checked
// independently of what LoadLayout makes of it.
class LayoutTest : public DockTest {
 protected:
  void SetUp() override {
    DockTest::SetUp();
    // CreateLayoutFrame builds a tool frame only for an id in this map whose slot is empty. Ids 1
    // to 4 can therefore come back from a stored layout, while other ids can be saved from a live
    // frame but not made again.
    frame.resources = {{1, IDR_DOCK_FOLDERS}, {2, IDR_DOCK_CONTACTS}, {3, IDR_DOCK_JOURNAL}, {4, IDR_DOCK_PLAIN}};
  }

  // Builds the path of a layout's key or of a key below it: LayoutKey(u"L", u"Node000\\Frame000")
  // gives Layout\L\Node000\Frame000. The sub path may hold several levels, because it is appended
  // as it stands.
  static CString LayoutKey(const char16_t* name, const char16_t* sub = nullptr) {
    CString path = CString(u"Layout\\") + name;
    if (sub) path += CString(u"\\") + sub;
    return path;
  }
  static bool HasKey(const CString& path) {
    CAppKey key;
    return key.Open(HKEY_CURRENT_USER, path, KEY_READ) != FALSE;
  }
  // An absent key and an absent value both give the missing marker 0xDEAD, so a test can tell
  // "never written" from a stored 0. The marker must stay a number that no layout value under test
  // takes.
  static DWORD Dword(const CString& path, LPCTSTR name, DWORD missing = 0xDEADu) {
    CAppKey key;
    DWORD v = missing;
    if (!key.Open(HKEY_CURRENT_USER, path, KEY_READ) || !key.GetDword(v, name)) return missing;
    return v;
  }
  // The caller passes the byte count it expects, as record count times record size. A failed read
  // gives an empty vector, so check the size before indexing into it.
  static std::vector<BYTE> Binary(const CString& path, LPCTSTR name, DWORD size) {
    std::vector<BYTE> data(size);
    CAppKey key;
    if (!key.Open(HKEY_CURRENT_USER, path, KEY_READ) || !key.GetBinary(data.data(), size, name)) data.clear();
    return data;
  }

  // The frame's import and export take Windows paths, while the test's own streams need native
  // ones. FileAt converts a name under the test root one way and NativeOf maps it back the other
  // way.
  std::u16string FileAt(const char* name) { return win32::NativeToWindows((root() / name).string()); }
  static std::string NativeOf(const std::u16string& path) {
    std::string native;
    win32::MapPath(path, native);
    return native;
  }
  // Binary mode keeps the line ends exactly as written, which matters because the export is
  // compared as whole text and searched for "\n". A file that cannot be opened reads as an empty
  // string.
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void WriteFile(const char* name, const std::vector<BYTE>& bytes) {
    std::ofstream((root() / name).string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // A layout "L" of two docked nodes side by side, one frame each, saved.
  void SaveTwoDocked() {
    // The name has to be set before saving, since SaveLayout refuses a frame without a layout name
    // or without nodes.
    frame.NewLayout(u"L");
    CFloatFrameWnd* a = NodeWith(1, IDR_DOCK_FOLDERS);
    CFloatFrameWnd* b = NodeWith(2, IDR_DOCK_CONTACTS);
    // The first node fills the area and the second takes its right side, which gives five bars:
    // the four at the borders and one between the nodes.
    DockChain(a, {{b, SplitterGeometry::kRight}});
    ASSERT_TRUE(frame.SaveLayout(nullptr));
  }
};

// Renders a live node in the same words as the Python decoder prints a stored record. The two
// outputs are compared as text, so a change to the wording or field order here needs the same
// change in the script.
std::string NodeLine(const CDockFrame& frame, int i) {
  const CFloatFrameWnd* n = frame.m_arrNodes[i];
  CRect r(0, 0, 0, 0);
  // A docked node keeps the zero rectangle, because its position follows from its four bar
  // indexes. Only nodes placed otherwise report their window rectangle, in screen coordinates.
  if (n->m_nPlace != CFloatFrameWnd::kDocked) n->GetWindowRect(&r);
  // Indexed by m_nPlace, so the order of the names has to follow the numeric values of the place
  // constants.
  static const char* const places[] = {"floating", "docked", "rebar"};
  char line[200];
  std::snprintf(line, sizeof line, "node %s bars %d %d %d %d tab %d rect %d %d %d %d", places[n->m_nPlace],
                n->m_nSplitLeft, n->m_nSplitRight, n->m_nSplitTop, n->m_nSplitBottom, n->m_nCurTab,
                static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right), static_cast<int>(r.bottom));
  return line;
}

// The counterpart of NodeLine for a splitter. It also serves to compare the bars before and after
// a load, so a difference in any printed field shows up as differing text.
std::string BarLine(const DockSplitter& s) {
  char line[200];
  std::snprintf(line, sizeof line, "bar %d %d %d %d %s start %d end %d low %d high %d", static_cast<int>(s.rc.left),
                static_cast<int>(s.rc.top), static_cast<int>(s.rc.right), static_cast<int>(s.rc.bottom),
                s.bHorz ? "horizontal" : "vertical", s.nStart, s.nEnd, s.nLow, s.nHigh);
  return line;
}

// Takes one docked pair and one floating node through the whole cycle: save, check the stored
// values, decode the binary records, reset, load and compare. Everything compared after the load
// is captured before the reset.
TEST_F(LayoutTest, SaveResetAndLoadReproduceTheArrangement) {
  frame.NewLayout(u"Work");
  EXPECT_EQ(frame.GetLockMode(), 0);
  EXPECT_TRUE(HasKey(LayoutKey(u"Work")));
  CFloatFrameWnd* a = NodeWith(1, IDR_DOCK_FOLDERS);
  CFloatFrameWnd* b = NodeWith(2, IDR_DOCK_CONTACTS);
  ASSERT_NE(MakeTool(3, IDR_DOCK_JOURNAL), nullptr);
  b->AddFrame(&frame.slots[3], 3);
  // Adding a frame makes it the current one, so tab 0 has to be selected again. The stored CurTab
  // is then 0 although the last frame added sits at index 1.
  b->SelectTabOfFrame(frame.slots[2]);
  CFloatFrameWnd* c = NodeWith(4, IDR_DOCK_PLAIN);
  DockChain(a, {{b, SplitterGeometry::kBottom}});
  // The third node is left out of DockChain and stays floating, so the layout holds both kinds of
  // place. Its unusual rectangle shows that the position is restored and not defaulted.
  c->SetWindowPos(nullptr, 500, 100, 300, 200, SWP_NOZORDER);
  frame.SetLockMode(2);
  // The argument is the short name, not the key: the layout is still stored under "Work", and "W"
  // is read back into m_strShortName after the load.
  ASSERT_TRUE(frame.SaveLayout(u"W"));

  const CString key = LayoutKey(u"Work");
  // Four border bars plus the one between the two docked nodes.
  EXPECT_EQ(Dword(key, u"Splitters"), 5u);
  EXPECT_EQ(Dword(key, u"Locked"), 2u);
  EXPECT_EQ(Dword(key, u"Nodes"), 3u);
  EXPECT_EQ(Dword(key, u"ReBar"), 0u);
  EXPECT_EQ(Dword(key, u"ReBarHeight"), 25u);
  EXPECT_EQ(Dword(LayoutKey(u"Work", u"Node000"), u"CurTab"), 0xDEADu);  // never had a tab strip
  EXPECT_EQ(Dword(LayoutKey(u"Work", u"Node001"), u"CurTab"), 0u);
  EXPECT_EQ(Dword(LayoutKey(u"Work", u"Node001"), u"Frames"), 2u);
  EXPECT_EQ(Dword(LayoutKey(u"Work", u"Node001\\Frame001"), u"FrameId"), 3u);
  // Frames are saved node by node in list order, and in tab order within a node. The last entry
  // ends at the colon because the plain frame has no window text.
  EXPECT_EQ(frame.saved, (std::vector<std::string>{"1:Folders", "2:Contacts", "3:Journal", "4:"}));

  // The records, read by a decoder written from their tables, say what the frame holds.
  WriteFile("splitters.bin", Binary(key, u"SplitterData", 5 * 36));
  // A node record is 40 bytes, matching the ten numbers NodeLine prints at four bytes each; a
  // splitter record is 36 bytes for the nine in BarLine.
  WriteFile("nodes.bin", Binary(key, u"NodesData", 3 * 40));
  const auto [status, decoded] = testing_support::RunCommand(
      "/usr/bin/python3 " VELDRA_SOURCE_DIR "/client/docking/tests/data/layout_records.py " +
      (root() / "splitters.bin").string() + " " + (root() / "nodes.bin").string());
  // The script is given the splitter file first and the node file second, so the expected text
  // lists all bars before the nodes.
  std::string expected;
  for (INT_PTR i = 0; i < frame.m_arrSplitters.GetSize(); ++i) expected += BarLine(frame.m_arrSplitters[i]) + "\n";
  for (int i = 0; i < 3; ++i) expected += NodeLine(frame, i) + "\n";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(decoded, expected);

  // The rectangles are copied now because ResetLayout destroys the nodes and a, b and c must not
  // be used after it. Docked nodes are measured in the frame's client coordinates, the floating
  // one on the screen.
  const CRect rectA = ClientRectIn(frame, a), rectB = ClientRectIn(frame, b);
  CRect rectC;
  c->GetWindowRect(&rectC);
  std::vector<std::string> bars;
  for (INT_PTR i = 0; i < frame.m_arrSplitters.GetSize(); ++i) bars.push_back(BarLine(frame.m_arrSplitters[i]));

  // Closing the main window's layout keeps it as the last one; a fresh start loads it.
  frame.SaveLayoutAsLast();
  CAppKey layouts;
  CString last;
  ASSERT_TRUE(layouts.Open(HKEY_CURRENT_USER, u"Layout", KEY_READ));
  EXPECT_TRUE(layouts.GetString(last, u"lastLayout"));
  EXPECT_EQ(last, CString(u"Work"));
  frame.ResetLayout();
  // Puts the lock mode back to 0 so that the 2 expected after the load can come only from the
  // stored layout.
  frame.SetLockMode(0);
  EXPECT_TRUE(frame.m_arrNodes.IsEmpty());
  // The slot has to be empty here, otherwise CreateLayoutFrame would hand back the old window
  // instead of building a new one.
  EXPECT_EQ(frame.slots[3], nullptr);
  frame.LoadLastLayout(FALSE);

  ASSERT_EQ(frame.m_arrNodes.GetSize(), 3);
  EXPECT_EQ(frame.GetLayoutName(), CString(u"Work"));
  EXPECT_EQ(frame.GetLockMode(), 2);
  EXPECT_EQ(frame.m_strShortName, CString(u"W"));
  std::vector<std::string> barsAfter;
  for (INT_PTR i = 0; i < frame.m_arrSplitters.GetSize(); ++i) barsAfter.push_back(BarLine(frame.m_arrSplitters[i]));
  // The window kept its size between save and load, so the bars have to come back unscaled and
  // equal in each field.
  EXPECT_EQ(barsAfter, bars);
  CFloatFrameWnd* a2 = frame.m_arrNodes[0];
  CFloatFrameWnd* b2 = frame.m_arrNodes[1];
  CFloatFrameWnd* c2 = frame.m_arrNodes[2];
  EXPECT_EQ(a2->m_nPlace, CFloatFrameWnd::kDocked);
  EXPECT_EQ(b2->m_nPlace, CFloatFrameWnd::kDocked);
  EXPECT_EQ(c2->m_nPlace, CFloatFrameWnd::kFloating);
  EXPECT_EQ(RectText(ClientRectIn(frame, a2)), RectText(rectA));
  EXPECT_EQ(RectText(ClientRectIn(frame, b2)), RectText(rectB));
  CRect rectC2;
  c2->GetWindowRect(&rectC2);
  EXPECT_EQ(RectText(rectC2), RectText(rectC));
  ASSERT_EQ(b2->GetFrameCount(), 2);
  EXPECT_EQ(b2->GetCurrentFrame(), frame.slots[2]);
  EXPECT_EQ(b2->GetFrameAt(1), frame.slots[3]);
  EXPECT_EQ(WindowTextOf(frame.slots[3]->m_hWnd), "Journal");
  EXPECT_TRUE(a2->IsWindowVisible());
  EXPECT_EQ(a2->GetCaptionKind(), 0);  // lock mode 2 reached the nodes
  driver.Pump();
  ASSERT_TRUE(driver.SavePng(frame.m_hWnd, VELDRA_BINARY_DIR "/client_docking_loaded_layout.png"));
}

// Runs a table of damages, each against a fresh import of the same exported layout, and checks the
// result, the remaining layout name, the node count and, where given, the lock mode.
TEST_F(LayoutTest, DamagedAndCraftedLayoutsGiveTheirOutcome) {
  SaveTwoDocked();
  const std::u16string file = FileAt("l.txt");
  ASSERT_TRUE(frame.ExportLayout(file.c_str(), nullptr));
  const CString key = LayoutKey(u"L");
  // Changes a DWORD in the layout's own key. The helpers return void because the ASSERT macros
  // need that.
  const auto set = [&](LPCTSTR name, DWORD v) {
    CAppKey k;
    ASSERT_TRUE(k.Open(HKEY_CURRENT_USER, key, KEY_ALL_ACCESS));
    k.SetDword(v, name);
  };
  const auto drop = [&](const CString& path, LPCTSTR name) {
    CAppKey k;
    ASSERT_TRUE(k.Open(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS));
    ::RegDeleteValueW(k.GetHandle(), name);
  };
  // Reads both node records, lets the case alter bytes in place and writes them back at the same
  // length, so that only the contents are wrong and not the size.
  const auto setNodes = [&](const std::function<void(std::vector<BYTE>&)>& change) {
    std::vector<BYTE> data = Binary(key, u"NodesData", 2 * 40);
    ASSERT_EQ(data.size(), 80u);
    change(data);
    CAppKey k;
    ASSERT_TRUE(k.Open(HKEY_CURRENT_USER, key, KEY_ALL_ACCESS));
    k.SetBinary(data.data(), static_cast<DWORD>(data.size()), u"NodesData");
  };
  struct Case {
    const char* what;
    std::function<void()> damage;
    BOOL result;
    const char16_t* name;  // current layout name afterwards
    int nodes;
    int lockMode;  // -1: not checked
  };
  // The name column separates two kinds of failure. A splitter count of 3 or 10001 and faults
  // inside a node's own key leave "L" as the current name, while a missing layout and faults in
  // the node count or the binary records clear it. For the length cases, six splitters would need
  // 216 bytes where 180 are stored, and three nodes 120 where 80 are.
  const Case cases[] = {
      {"no such layout", [&] { CAppKey::DeleteTree(HKEY_CURRENT_USER, key); }, FALSE, u"", 0, -1},
      {"3 splitters", [&] { set(u"Splitters", 3); }, FALSE, u"L", 0, -1},
      {"10001 splitters", [&] { set(u"Splitters", 10001); }, FALSE, u"L", 0, -1},
      {"splitter data of another length", [&] { set(u"Splitters", 6); }, FALSE, u"", 0, 0},
      {"no node count", [&] { drop(key, u"Nodes"); }, FALSE, u"", 0, -1},
      {"2001 nodes", [&] { set(u"Nodes", 2001); }, FALSE, u"", 0, -1},
      {"node data of another length", [&] { set(u"Nodes", 3); }, FALSE, u"", 0, -1},
      {"bar index 99", [&] { setNodes([](std::vector<BYTE>& d) { d[8] = 99; }); }, FALSE, u"", 0, -1},
      {"bar index -2", [&] {
         // The second node's record starts at byte 40, so 44 is its second four-byte field. FE FF
         // FF FF in little-endian order is -2, one below the -1 that stands for no bar.
         setNodes([](std::vector<BYTE>& d) {
           d[44] = 0xFE;
           d[45] = d[46] = d[47] = 0xFF;
         });
       }, FALSE, u"", 0, -1},
      {"place 7 floats", [&] { setNodes([](std::vector<BYTE>& d) { d[0] = 7; }); }, TRUE, u"L", 2, 1},
      {"node key missing", [&] { CAppKey::DeleteTree(HKEY_CURRENT_USER, LayoutKey(u"L", u"Node001")); }, FALSE, u"L", 0, -1},
      {"no frame count", [&] { drop(LayoutKey(u"L", u"Node000"), u"Frames"); }, FALSE, u"L", 0, -1},
      {"301 frames", [&] {
         CAppKey k;
         k.Open(HKEY_CURRENT_USER, LayoutKey(u"L", u"Node000"), KEY_ALL_ACCESS);
         k.SetDword(301, u"Frames");
       }, FALSE, u"L", 0, -1},
      {"a frame that cannot be made", [&] {
         // Id 99 lies outside the 32 slots, so CreateLayoutFrame returns null. The load still
         // succeeds and both nodes are there; only that frame is left out.
         CAppKey k;
         k.Open(HKEY_CURRENT_USER, LayoutKey(u"L", u"Node000\\Frame000"), KEY_ALL_ACCESS);
         k.SetDword(99, u"FrameId");
       }, TRUE, u"L", 2, 1},
      {"locked 0 loads locked", [] {}, TRUE, u"L", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    frame.ResetLayout();
    // The tree is deleted before the import so that nothing an earlier case added or a failed load
    // wrote can carry over into this one.
    CAppKey::DeleteTree(HKEY_CURRENT_USER, key);
    ASSERT_TRUE(RegImportFile(HKEY_CURRENT_USER, file.c_str(), FALSE));
    // The imported layout says unlocked, which gives the expected mode 1 in the table its meaning:
    // a successful load turns a stored 0 into 1.
    EXPECT_EQ(Dword(key, u"Locked"), 0u);
    c.damage();
    // Set just before the load, so a mode of 1 afterwards comes from the load, and the 0 expected
    // for the splitter length case means that the load did not reach the lock mode.
    frame.SetLockMode(0);
    EXPECT_EQ(frame.LoadLayout(u"L", FALSE), c.result);
    EXPECT_EQ(frame.GetLayoutName(), CString(c.name));
    EXPECT_EQ(frame.m_arrNodes.GetSize(), c.nodes);
    if (c.lockMode >= 0) { EXPECT_EQ(frame.GetLockMode(), c.lockMode); }
    if (!c.result) { EXPECT_TRUE(frame.m_arrSplitters.IsEmpty() || frame.m_arrNodes.IsEmpty()); }
    // Whatever was stored, the nodes that did load must hold either -1 or a valid index into the
    // splitter array.
    for (INT_PTR i = 0; i < frame.m_arrNodes.GetSize(); ++i) {
      const CFloatFrameWnd* n = frame.m_arrNodes[i];
      for (int bar : {n->m_nSplitLeft, n->m_nSplitRight, n->m_nSplitTop, n->m_nSplitBottom})
        EXPECT_TRUE(bar >= -1 && bar < frame.m_arrSplitters.GetSize());
    }
  }
  // A missing value read with a default is left behind with it.
  frame.ResetLayout();
  CAppKey::DeleteTree(HKEY_CURRENT_USER, key);
  ASSERT_TRUE(RegImportFile(HKEY_CURRENT_USER, file.c_str(), FALSE));
  drop(key, u"Nodes");
  EXPECT_FALSE(frame.LoadLayout(u"L", FALSE));
  // This is -1 as a DWORD, the default the failed load used. Had the load left the value absent,
  // Dword would have answered 0xDEAD.
  EXPECT_EQ(Dword(key, u"Nodes"), 0xFFFFFFFFu);

  // Subkeys with a dot are not frames: "Frame.old" comes first in the enumeration and is skipped.
  frame.ResetLayout();
  CAppKey::DeleteTree(HKEY_CURRENT_USER, key);
  ASSERT_TRUE(RegImportFile(HKEY_CURRENT_USER, file.c_str(), FALSE));
  {
    CAppKey k;
    ASSERT_TRUE(k.Create(HKEY_CURRENT_USER, LayoutKey(u"L", u"Node000\\Frame.old")));
    // Id 3 has a resource and a free slot, so reading this key by mistake would create a frame and
    // fill slot 3, which the checks below would notice.
    k.SetDword(3, u"FrameId");
  }
  EXPECT_TRUE(frame.LoadLayout(u"L", FALSE));
  ASSERT_EQ(frame.m_arrNodes.GetSize(), 2);
  EXPECT_EQ(frame.m_arrNodes[0]->GetFrameCount(), 1);
  EXPECT_TRUE(frame.m_arrNodes[0]->HasFrame(1));
  EXPECT_EQ(frame.slots[3], nullptr);

  // Names that would reach into other keys are refused; saving needs a name, nodes and the key.
  EXPECT_FALSE(frame.LoadLayout(u"L\\Node000", FALSE));
  // The refused load also clears the current name, and the next save relies on that to fail for
  // want of one.
  EXPECT_TRUE(frame.GetLayoutName().IsEmpty());
  EXPECT_FALSE(frame.SaveLayout(nullptr));  // no name
  frame.NewLayout(u"Empty");
  EXPECT_FALSE(frame.SaveLayout(nullptr));  // no node
  NodeWith(1, IDR_DOCK_FOLDERS);
  // NewLayout had created the key, so it is removed again to leave the missing key as the only
  // reason for the save to fail. The save must not create it anew either.
  CAppKey::DeleteTree(HKEY_CURRENT_USER, LayoutKey(u"Empty"));
  EXPECT_FALSE(frame.SaveLayout(nullptr));  // no key
  EXPECT_FALSE(HasKey(LayoutKey(u"Empty")));
}

TEST_F(LayoutTest, RebarBandsComeBackWithTheRebar) {
  frame.NewLayout(u"Bands");
  // The rebar has to exist before a node can be inserted into it as a band.
  frame.ShowReBar(30, TRUE);
  ASSERT_NE(frame.GetReBar(), nullptr);
  CFloatFrameWnd* band = NodeWith(1, IDR_DOCK_FOLDERS);
  band->InsertIntoReBar(CRect(0, 0, 150, 30), -1);
  NodeWith(2, IDR_DOCK_CONTACTS)->SetWindowPos(nullptr, 500, 100, 300, 200, SWP_NOZORDER);
  // The height is measured and not taken as the 30 asked for, because a rebar control sizes itself
  // to its bands.
  const DWORD height = static_cast<DWORD>(WindowRectOf(frame.GetReBar()->m_hWnd).Height());
  ASSERT_TRUE(frame.SaveLayout(nullptr));
  const CString key = LayoutKey(u"Bands");
  EXPECT_EQ(Dword(key, u"ReBar"), 1u);
  EXPECT_EQ(Dword(key, u"ReBarHeight"), height);
  // Nothing docked: the border bars are stored all the same, so that the layout loads again.
  EXPECT_EQ(Dword(key, u"Splitters"), 4u);

  frame.ResetLayout();
  EXPECT_EQ(frame.GetReBar(), nullptr);
  ASSERT_TRUE(frame.LoadLayout(u"Bands", FALSE));
  // ShowReBar in the test frame records each height it is asked for, so the last entry is the one
  // the load passed on from ReBarHeight.
  EXPECT_EQ(frame.rebarHeights.back(), static_cast<int>(height));
  ASSERT_NE(frame.rebarBar, nullptr);
  ASSERT_EQ(frame.m_arrNodes.GetSize(), 2);
  EXPECT_EQ(frame.m_arrNodes[0]->m_nPlace, CFloatFrameWnd::kReBar);
  EXPECT_EQ(frame.rebarBar->GetBandCount(), 1u);
  EXPECT_EQ(::GetParent(frame.m_arrNodes[0]->m_hWnd), frame.rebarBar->m_hWnd);
  EXPECT_TRUE(frame.m_arrNodes[0]->HasFrame(1));

  // Without the rebar the band's record is skipped; the next node still reads its own key.
  frame.ResetLayout();
  CAppKey k;
  ASSERT_TRUE(k.Open(HKEY_CURRENT_USER, key, KEY_ALL_ACCESS));
  // Only the flag changes; both node records stay. The load skips record 0 and must still read
  // record 1 from Node001, which is why the surviving node holds frame 2 and not frame 1.
  k.SetDword(0, u"ReBar");
  ASSERT_TRUE(frame.LoadLayout(u"Bands", FALSE));
  ASSERT_EQ(frame.m_arrNodes.GetSize(), 1);
  EXPECT_EQ(frame.m_arrNodes[0]->m_nPlace, CFloatFrameWnd::kFloating);
  EXPECT_TRUE(frame.m_arrNodes[0]->HasFrame(2));
  EXPECT_FALSE(frame.m_arrNodes[0]->HasFrame(1));
}

TEST_F(LayoutTest, SavingFewerNodesOrFramesDeletesStaleKeys) {
  frame.NewLayout(u"S");
  CFloatFrameWnd* first = NodeWith(1, IDR_DOCK_FOLDERS);
  // Gives the first node four frames, stored as Frame000 to Frame003. The four nodes made next
  // bring the node keys up to Node004.
  for (int id = 2; id <= 4; ++id) {
    ASSERT_NE(MakeTool(id, IDR_DOCK_PLAIN), nullptr);
    first->AddFrame(&frame.slots[id], id);
  }
  std::vector<CFloatFrameWnd*> others;
  for (int id = 5; id <= 8; ++id) others.push_back(NodeWith(id, IDR_DOCK_JOURNAL));
  ASSERT_TRUE(frame.SaveLayout(nullptr));
  EXPECT_TRUE(HasKey(LayoutKey(u"S", u"Node004")));
  EXPECT_TRUE(HasKey(LayoutKey(u"S", u"Node000\\Frame003")));

  // Two nodes and two frames are removed from the ends, so the second save has to write three
  // nodes and two frames and delete the keys numbered above them.
  others[3]->SendMessage(WM_CLOSE);
  others[2]->SendMessage(WM_CLOSE);
  EXPECT_TRUE(first->CloseFrame(frame.slots[4]));
  EXPECT_TRUE(first->CloseFrame(frame.slots[3]));
  ASSERT_TRUE(frame.SaveLayout(nullptr));
  EXPECT_EQ(Dword(LayoutKey(u"S"), u"Nodes"), 3u);
  EXPECT_TRUE(HasKey(LayoutKey(u"S", u"Node002")));
  EXPECT_FALSE(HasKey(LayoutKey(u"S", u"Node003")));
  EXPECT_FALSE(HasKey(LayoutKey(u"S", u"Node004")));
  EXPECT_EQ(Dword(LayoutKey(u"S", u"Node000"), u"Frames"), 2u);
  EXPECT_TRUE(HasKey(LayoutKey(u"S", u"Node000\\Frame001")));
  EXPECT_FALSE(HasKey(LayoutKey(u"S", u"Node000\\Frame002")));
  EXPECT_FALSE(HasKey(LayoutKey(u"S", u"Node000\\Frame003")));
}

TEST_F(LayoutTest, ALayoutSavedWiderLoadsScaledToTheWindow) {
  SetArea(1000, 500);
  frame.NewLayout(u"Wide");
  CFloatFrameWnd* a = NodeWith(1, IDR_DOCK_FOLDERS);
  CFloatFrameWnd* b = NodeWith(2, IDR_DOCK_CONTACTS);
  DockChain(a, {{b, SplitterGeometry::kRight}});
  ASSERT_EQ(frame.m_arrSplitters.GetSize(), 5);
  const LONG bar = frame.m_arrSplitters[4].rc.left;
  // The 4 pixel bar sits in the middle of the area: (1000 - 4) / 2 = 498.
  EXPECT_EQ(bar, 498);
  ASSERT_TRUE(frame.SaveLayout(nullptr));
  frame.ResetLayout();
  // The window is narrowed while no layout is loaded, so the scaling seen below is done by the
  // load itself.
  SetArea(800, 500);
  ASSERT_TRUE(frame.LoadLayout(u"Wide", FALSE));
  ASSERT_EQ(frame.m_arrSplitters.GetSize(), 5);
  // 0.8 * 498 = 398.4, which rounds to 398. The bar keeps its width of 4 and is not scaled, so the
  // right node starts at 402.
  EXPECT_EQ(frame.m_arrSplitters[4].rc.left, static_cast<LONG>(0.8 * bar + 0.5));
  EXPECT_EQ(RectText(ClientRectIn(frame, frame.m_arrNodes[0])), RectText(CRect(0, 0, 398, 500)));
  EXPECT_EQ(RectText(ClientRectIn(frame, frame.m_arrNodes[1])), RectText(CRect(402, 0, 800, 500)));
  EXPECT_EQ(frame.m_arrSplitters[3].rc.left, 800);

  // Resizing the window afterwards rescales again from there.
  SetArea(600, 500);
  // 600 / 800 = 0.75, and 0.75 * 398 = 298.5 rounds up to 299.
  EXPECT_EQ(frame.m_arrSplitters[4].rc.left, static_cast<LONG>(0.75 * 398 + 0.5));
}

TEST_F(LayoutTest, ExportWritesKeysInOrderAndReadsBackIntoAnEqualTree) {
  frame.NewLayout(u"One");
  NodeWith(1, IDR_DOCK_FOLDERS);
  const std::u16string file = FileAt("one.txt");
  // Nothing was saved beforehand, so the export has to store the current arrangement itself, with
  // "1" as its short name, before it writes the tree out.
  ASSERT_TRUE(frame.ExportLayout(file.c_str(), u"1"));
  const std::string text = ReadAll(NativeOf(file));
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The key prefix is joined directly to "Layout" in the expected headers. This local hides the
  // fixture's root() for the rest of the test, while FileAt still uses the fixture's own.
  const std::string root = win32::Utf16ToUtf8(GetAppRoot().GetString());
  // Key lines and empty lines in order; every other line a typed value.
  std::vector<std::string> shape;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == '[') shape.push_back(line);
    else EXPECT_TRUE(line.rfind("STR:", 0) == 0 || line.rfind("DWO:", 0) == 0 || line.rfind("BIN:", 0) == 0) << line;
  }
  // With the value lines dropped, each key leaves its header and one empty line, and a parent key
  // comes before its children.
  EXPECT_EQ(shape, (std::vector<std::string>{"[" + root + "Layout\\One]", "", "[" + root + "Layout\\One\\Node000]", "",
                                             "[" + root + "Layout\\One\\Node000\\Frame000]", ""}));
  EXPECT_NE(text.find("STR:Shortname:1\n"), std::string::npos);
  EXPECT_NE(text.find("DWO:FrameId:1\n"), std::string::npos);
  EXPECT_NE(text.find("STR:Title:Folders\n"), std::string::npos);

  // Read back into an empty tree, it exports the same text again.
  CAppKey::DeleteTree(HKEY_CURRENT_USER, LayoutKey(u"One"));
  // The tree was deleted first, so each value in the second export must have come from the file.
  ASSERT_TRUE(RegImportFile(HKEY_CURRENT_USER, file.c_str(), FALSE));
  const std::u16string again = FileAt("again.txt");
  // Exports the key directly and not through the frame, so the live node cannot rewrite the tree
  // and hide something the import lost.
  ASSERT_TRUE(CAppKey::ExportTree(HKEY_CURRENT_USER, LayoutKey(u"One"), again.c_str()));
  EXPECT_EQ(ReadAll(NativeOf(again)), text);
}

}  // namespace
}  // namespace docktest
