// An object list put on the clipboard by one process is read by another, both ways, through the
// desktop service of a fresh root.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "client_entries/object_list.h"
#include "testing/root_fixture.h"
#include "ui_driver/peer_program.h"
#include "win32/desktop.h"
#include "win32/window.h"

namespace {

class ClipboardPeer : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    // Set before JoinDesktop so that the variable is in place when the desktop is joined.
    setenv("VELDRA_DESKTOP_PROGRAM", VELDRA_DESKTOP_SERVICE, 1);
    ASSERT_TRUE(win32::JoinDesktop());
    window_ = CreateWindowExW(0, u"STATIC", u"Entries test", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp has failed, so the window may not exist. It is
    // destroyed while the desktop is still joined.
    if (window_) DestroyWindow(window_);
    win32::LeaveDesktop();
    unsetenv("VELDRA_DESKTOP_PROGRAM");
    RootTest::TearDown();
  }
  HWND window_ = nullptr;
};

TEST_F(ClipboardPeer, ABlockPutByOneProcessIsReadByTheOther) {
  ui::PeerProgram peer(VELDRA_ENTRIES_PEER, {});
  ASSERT_TRUE(peer.started());
  // Each wait for a reply orders the two processes: the clipboard is read only after the peer
  // reports that its block is there.
  ASSERT_EQ(peer.ReadUntil("ready"), "ready");
  peer.Send("put /home/peer/report.pdf");
  ASSERT_EQ(peer.ReadUntil("put"), "put");
  // Starts as true so that the false expected below must have been written by the call.
  bool mustFree = true;
  HGLOBAL block = object_list::GetObjectListData(nullptr, mustFree);
  ASSERT_NE(block, nullptr);
  EXPECT_FALSE(mustFree);
  object_list::ObjectList list;
  ASSERT_TRUE(object_list::Read(block, list));
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].name, "/home/peer/report.pdf");
  EXPECT_EQ(list.header.mode, object_list::kModeCopy);

  CFileObject mine(kKindLocalFile, std::string("/home/test/a.txt")), second(kKindContact, std::string("bob"), 2);
  second.name = "Bob";
  object_list::Header h;
  h.sourceKind = 17;
  ASSERT_TRUE(OpenClipboard(window_));
  EmptyClipboard();
  // A successful SetClipboardData passes the block to the clipboard, so the test does not free it.
  ASSERT_NE(SetClipboardData(object_list::Format(), object_list::Build(h, {&mine, &second})), nullptr);
  CloseClipboard();
  peer.Send("read");
  // The reply gives the entry count 2, the source kind 17 set above, and then both names in order.
  EXPECT_EQ(peer.ReadUntil("read"), "read 2 17 /home/test/a.txt Bob");
  peer.Send("quit");
  EXPECT_EQ(peer.Wait(), 0);
}

}  // namespace
