// The call lists of the dial window: a conference selected as one, the drag block of calls read
// back with Python's struct module, and what the lists make of things dropped on them.
#include "telephony_ui/phone_state_ctrl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "client_entries/object_list.h"
#include "telephony/list_ctrl_call_view.h"
#include "telephony_fake_host.h"
#include "object_list_source.h"
#include "ui_driver/driver.h"

namespace telephony {
namespace {

// The dial view's part, recorded.
struct FakeOwner : PhoneStateOwner {
  explicit FakeOwner(CTelephone& own) : own(own) {}
  CTelephone& Telephone() override { return own; }
  bool AllowsConsultation() override { return consult; }
  bool AllowsForwarding() override { return forward; }
  void CallNumber(const std::string& number) override { called.push_back(number); }
  // Smith is the one contact with a number. An object of any other name yields an empty string, so
  // a "301" in called shows that the dropped contact was looked up here.
  std::string ContactNumber(const CFileObject& object) override { return object.name == "Smith" ? "301" : ""; }
  CTelephone& own;
  // Both stay false in these tests, so the lists judge each drop with neither consultation nor
  // forwarding allowed.
  bool consult = false, forward = false;
  std::vector<std::string> called;
};

using veldra::addressing::testing::CObjectListSource;

// Keeps the object list dropped on it.
class CBlockTarget : public COleDropTarget {
 public:
  std::string block;
  DROPEFFECT OnDragOver(CWnd*, COleDataObject*, DWORD, CPoint) override { return DROPEFFECT_COPY; }
  DROPEFFECT OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint) override { return DROPEFFECT_COPY; }
  BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT, CPoint) override {
    // GetGlobalData hands over a handle that the caller must free, so each path past the null
    // check unlocks and frees it. The length comes from GlobalSize, because the block is binary
    // and full of zero bytes.
    HGLOBAL g = data->GetGlobalData(static_cast<CLIPFORMAT>(object_list::Format()));
    if (!g) return FALSE;
    block.assign(static_cast<const char*>(GlobalLock(g)), GlobalSize(g));
    GlobalUnlock(g);
    GlobalFree(g);
    return TRUE;
  }
};

// Builds the global memory block for a list of name and kind pairs and returns its bytes. The
// objects are all in place before their addresses are taken, since a growing vector would move
// them and leave the pointers dangling.
std::string Block(const std::vector<std::pair<std::string, std::uint32_t>>& entries) {
  std::vector<CFileObject> objects;
  for (const auto& [name, kind] : entries) objects.emplace_back(kind, name);
  std::vector<const CFileObject*> pointers;
  for (const CFileObject& o : objects) pointers.push_back(&o);
  HGLOBAL g = object_list::Build({}, pointers);
  std::string out(static_cast<const char*>(GlobalLock(g)), GlobalSize(g));
  GlobalUnlock(g);
  GlobalFree(g);
  return out;
}

class PhoneStateCtrlTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(AfxOleInit());
    host.CreateEx(0, AfxRegisterWndClass(0), u"Dial", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                  nullptr);
    // The active list gets mode 5 at the top of the host and the waiting list mode 1 at y 120.
    // With a height of 110 they do not overlap, so a screen point belongs to one list.
    for (auto [list, id, mode, y] : {std::tuple{&active, 23503u, 5u, 0}, std::tuple{&waiting, 23502u, 1u, 120}}) {
      // The owner is set before Create, so the list already knows its mode and owner while the
      // window is being made.
      list->SetOwner(mode, &owner);
      // Created 10 pixels wide with a column of width 1. The MoveWindow to 300 is then a real size
      // change, which is what makes the column grow; without it the lines would be too narrow to
      // click.
      list->Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS, CRect(0, y, 10, y + 10),
                   &host, id);
      list->InsertColumn(0, u"", LVCFMT_LEFT, 1);
      list->MoveWindow(0, y, 300, 110);  // the column takes the width
    }
    ASSERT_TRUE(host.m_hWnd);
    ASSERT_TRUE(active.m_hWnd);
    ASSERT_TRUE(waiting.m_hWnd);
    source.CreateEx(0, AfxRegisterWndClass(0), u"", WS_CHILD | WS_VISIBLE, 310, 10, 60, 20, host.m_hWnd, nullptr);
  }
  void TearDown() override { host.DestroyWindow(); }

  // The own telephone's calls shown in the lists as the telephone fills them.
  void ShowCalls(std::vector<PHONE_CALL> calls) {
    // Three steps in this order: the calls are replaced, the views attached, and OnCallsChanged
    // then writes the lines. Setting own.calls alone would leave the lists as they were.
    own.calls = std::move(calls);
    own.SetCallLists(&activeView, &waitingView);
    own.OnCallsChanged();
  }
  POINT LinePoint(CListCtrl& list, int line) {
    CRect r;
    list.GetItemRect(line, &r, LVIR_BOUNDS);
    // The point lies 20 pixels in from the left edge and halfway down the line, turned into screen
    // coordinates because the driver moves the real pointer.
    return ui::Driver::ScreenPoint(list.m_hWnd, {r.left + 20, r.CenterPoint().y});
  }

  // The order of these members matters: own takes telephonyHost, owner takes own, and the two
  // views take the lists, so each must be constructed before its user and destroyed after it.
  ui::Driver driver;
  FakeTelephonyHost telephonyHost;
  CTelephone own{telephonyHost};
  FakeOwner owner{own};
  CWnd host;
  CPhoneStateCtrl active, waiting;
  ListCtrlCallView activeView{active}, waitingView{waiting};
  CObjectListSource source;
};

TEST_F(PhoneStateCtrlTest, AConferenceIsSelectedAsOneOnTheClock) {
  // One call whose second field names three partners becomes three lines, each carrying the call's
  // id 7 as item data. That shared id ties the lines together.
  ShowCalls({{"301", "301,302,303", 7, 0, kStateConferenced, 0}});
  ASSERT_EQ(active.GetItemCount(), 3);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(active.GetItemData(i), 7u);
  driver.Click(LinePoint(active, 1));
  driver.Advance(kPhoneStateTimerMs);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(active.GetItemState(i, LVIS_SELECTED) & LVIS_SELECTED) << i;
  driver.SavePng(host.m_hWnd, VELDRA_BINARY_DIR "/client_telephony_phone_state.png");
}

TEST_F(PhoneStateCtrlTest, TheDragBlockOfTwoCallsHasItsLayout) {
  ShowCalls({{"301", "", 7, 0, kStateConnected, 0}, {"302", "", 39, 0, kStateConnected, 0}});
  ASSERT_EQ(active.GetItemCount(), 2);
  active.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  active.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  CBlockTarget target;
  ASSERT_TRUE(target.Register(&source));
  const POINT from = LinePoint(active, 0);
  const POINT to = ui::Driver::ScreenPoint(source.m_hWnd, {30, 10});
  // The first step of 10 pixels gets the drag going inside the list, the second reaches the
  // target, and the last moves one pixel further within it before the drop.
  driver.Drag(from, {ui::Driver::DragTo({from.x + 10, from.y}), ui::Driver::DragTo(to),
                     ui::Driver::DragTo({to.x + 1, to.y})});
  // A head of 372 bytes and 352 for each call: 372 + 704 = 1076 bytes here.
  ASSERT_EQ(target.block.size(), 372u + 352u * 2);
  const std::string path = VELDRA_BINARY_DIR "/client_telephony_call_drag.bin";
  std::ofstream(path, std::ios::binary) << target.block;
  // The script reads the count at offset 0 and a pair of integers for each entry at 360 + 352 * i,
  // so at 360 and 712. It then blanks those fields and the first 12 bytes and demands that the
  // remainder is zero, so stray memory contents in the block fail the test.
  const std::string script =
      "import struct,sys\n"
      "b=open(sys.argv[1],'rb').read()\n"
      "n,=struct.unpack_from('<I',b,0)\n"
      "assert len(b)==372+352*n,len(b)\n"
      "assert struct.unpack_from('<II',b,4)==(39,0)\n"
      "ids=[struct.unpack_from('<II',b,360+352*i) for i in range(n)]\n"
      "rest=bytearray(b);rest[0:12]=bytes(12)\n"
      "for i in range(n): rest[360+352*i:368+352*i]=bytes(8)\n"
      "assert not any(rest)\n"
      "print(n,' '.join('%d:%d'%x for x in ids))\n";
  // The quoted EOF keeps the shell from expanding anything in the script. Error output is joined
  // to the normal output, so a failed Python assertion appears in the text compared below.
  FILE* p = ::popen(("/usr/bin/python3 -c \"$(cat <<'EOF'\n" + script + "EOF\n)\" " + path + " 2>&1").c_str(), "r");
  ASSERT_TRUE(p);
  char out[256] = {};
  const std::size_t n = std::fread(out, 1, sizeof out - 1, p);
  ::pclose(p);
  EXPECT_EQ(std::string(out, n), "2 7:50 39:50\n");
}

TEST_F(PhoneStateCtrlTest, DropsByListAndWhatIsDropped) {
  ShowCalls({{"301", "", 7, 0, kStateConnected, 0}, {"302", "", 8, 0, kStateHold, 0}});
  std::vector<std::int32_t> held{8};
  HGLOBAL heldBlock = object_list::BuildPhoneItems(held);
  std::string heldCall(static_cast<const char*>(GlobalLock(heldBlock)), GlobalSize(heldBlock));
  GlobalUnlock(heldBlock);
  GlobalFree(heldBlock);
  std::string cut = Block({{"Smith", kKindContact}});
  // The count is little-endian, so changing its low byte turns 1 into 3 while the block keeps the
  // size of one entry. The list must refuse it instead of reading past the end.
  cut[0] = 3;  // announces more entries than the block holds
  const struct {
    const char* what;
    std::string block;
    CPhoneStateCtrl* list;
    DROPEFFECT over;
    std::vector<std::string> called;
  } cases[] = {
      {"contact on the waiting list", Block({{"Smith", kKindContact}}), &waiting, DROPEFFECT_NONE, {}},
      {"contact on the active list", Block({{"Smith", kKindContact}}), &active, DROPEFFECT_COPY, {"301"}},
      {"held call on the active list", heldCall, &active, DROPEFFECT_MOVE, {}},
      {"two contacts", Block({{"Smith", kKindContact}, {"Smith", kKindContact}}), &active, DROPEFFECT_NONE, {}},
      {"a cut block", cut, &active, DROPEFFECT_NONE, {}},
  };
  for (const auto& c : cases) {
    owner.called.clear();
    // What the list shows while the block is dragged over it.
    auto* offered = new COleDataSource;
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, c.block.size());
    std::memcpy(GlobalLock(g), c.block.data(), c.block.size());
    GlobalUnlock(g);
    // From here the data source owns the memory, so the test must not free it.
    offered->CacheGlobalData(static_cast<CLIPFORMAT>(object_list::Format()), g);
    COleDataObject data;
    data.Attach(offered->GetDataObject(), FALSE);
    EXPECT_EQ(c.list->Evaluate(&data, false), c.over) << c.what;
    // The data object was attached without automatic release, so it is detached first.
    // InternalRelease then gives up the data source's own reference and deletes it.
    data.Release();
    offered->InternalRelease();
    // And the drop, as the user makes it.
    source.block = c.block;
    const auto callsBefore = own.calls.size();
    driver.DragAndDrop(source.m_hWnd, c.list->m_hWnd);
    EXPECT_EQ(owner.called, c.called) << c.what;
    // No drop may add or remove a call, and call 8 stays on hold even where its drop is offered as
    // a move.
    EXPECT_EQ(own.calls.size(), callsBefore) << c.what;
    EXPECT_EQ(GetCallState(own, 8), kStateHold) << c.what;
  }
}

}  // namespace
}  // namespace telephony
