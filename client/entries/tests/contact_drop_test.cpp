// Contacts dragged onto a window that takes them, through the test driver: the effect the drag
// shows, the names a drop hands on, and the messages for names that do not fit.
#include "client_entries/contact_drop.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client_entries/object_list.h"
#include "ui_driver/driver.h"

namespace {

CFileObject Entry(std::uint32_t kind, std::string name, std::string key = {}) {
  CFileObject e;
  e.kind = kind;
  e.name = std::move(name);
  e.key = std::move(key);
  return e;
}

// Starts a drag of its object list when pressed and keeps the effect it ended with.
class CEntrySource : public CWnd {
 public:
  std::vector<CFileObject> entries;
  DROPEFFECT effect = DROPEFFECT_NONE;

 protected:
  afx_msg void OnLButtonDown(UINT, CPoint) {
    std::vector<const CFileObject*> rows;
    for (const auto& e : entries) rows.push_back(&e);
    COleDataSource source;
    object_list::Header h;
    h.sourceKind = 26;
    h.mode = object_list::kModeDrag;
    source.CacheGlobalData(static_cast<CLIPFORMAT>(object_list::Format()), object_list::Build(h, rows));
    effect = source.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CEntrySource, CWnd)
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

// An object list of the entries as a drop offers it.
struct DroppedList {
  explicit DroppedList(const std::vector<CFileObject>& entries) {
    std::vector<const CFileObject*> rows;
    for (const auto& e : entries) rows.push_back(&e);
    source.CacheGlobalData(static_cast<CLIPFORMAT>(object_list::Format()), object_list::Build({}, rows));
    data.Attach(source.GetDataObject(), FALSE);
  }
  COleDataSource source;
  COleDataObject data;
};

class CRecordingTarget : public COleDropTargetContact {
 public:
  std::vector<std::string> dropped;
  void OnDropContacts(CWnd*, const char* names) override { dropped.emplace_back(names); }
};

class ContactDropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(AfxOleInit());
    source_.CreateEx(0, AfxRegisterWndClass(0), u"Source", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr);
    target_.CreateEx(0, AfxRegisterWndClass(0), u"Target", WS_POPUP | WS_VISIBLE, 300, 0, 200, 100, nullptr, nullptr);
    ASSERT_TRUE(drop_.Register(&target_));
    driver_.Pump();
  }
  void TearDown() override {
    drop_.Revoke();
    source_.DestroyWindow();
    target_.DestroyWindow();
    file_object::SetContext({});
  }
  DROPEFFECT DragOnto(std::vector<CFileObject> entries) {
    source_.entries = std::move(entries);
    driver_.DragAndDrop(source_.m_hWnd, target_.m_hWnd);
    return source_.effect;
  }

  ui::Driver driver_;
  CEntrySource source_;
  CWnd target_;
  CRecordingTarget drop_;
};

TEST_F(ContactDropTest, AContactAnywhereInTheListIsTakenTheTestLooksAtTheFirstEntry) {
  EXPECT_EQ(DragOnto({Entry(7, "Inbox"), Entry(kKindContact, "Smith")}), DROPEFFECT_COPY);
  EXPECT_EQ(drop_.dropped, std::vector<std::string>{"Smith"});
  // The test without collecting: decided by the first entry.
  const std::vector<std::pair<std::vector<CFileObject>, BOOL>> cases = {
      {{Entry(7, "Inbox"), Entry(kKindContact, "Smith")}, FALSE},
      {{Entry(kKindUserInfoFile, "x.usi", "jones"), Entry(7, "Inbox")}, TRUE},
      {{}, FALSE},
  };
  for (const auto& [entries, want] : cases) {
    DroppedList dropped(entries);
    EXPECT_EQ(GetDroppedContactNames(nullptr, &dropped.data, FALSE, nullptr, 0), want);
  }
}

TEST_F(ContactDropTest, ListsWithoutContactsGiveNoEffectAndNoDrop) {
  EXPECT_EQ(DragOnto({Entry(7, "Inbox"), Entry(kKindLocalFile, "/tmp/a.txt")}), DROPEFFECT_NONE);
  EXPECT_TRUE(drop_.dropped.empty());
  COleDataObject none;  // no data at all
  char names[8] = "x";
  EXPECT_FALSE(GetDroppedContactNames(nullptr, &none, TRUE, names, 8));
}

// A user info file shows its user's display name. The running length counts two characters
// for each name, the first too: with 14 characters "aaaa; bbbb" fits and the third name is left
// out with one message for it, and one more for the fourth.
TEST_F(ContactDropTest, NamesThatDoNotFitAreLeftOutWithOneMessageEach) {
  file_object::Context c;
  c.realName = [](const std::string& user, std::string& name) {
    if (user != "u7") return false;
    name = "bbbb";
    return true;
  };
  file_object::SetContext(c);
  DroppedList dropped({Entry(kKindContact, "aaaa"), Entry(kKindUserInfoFile, "x@u7@.usi", "u7"),
                       Entry(kKindContact, "cccc"), Entry(kKindContact, "dd")});
  driver_.ExpectMessageBox(IDOK, u"Not all contacts could be added to the list.");
  driver_.ExpectMessageBox(IDOK, u"Not all contacts could be added to the list.");
  char names[14] = {};
  EXPECT_TRUE(GetDroppedContactNames(&target_, &dropped.data, TRUE, names, 14));
  EXPECT_STREQ(names, "aaaa; bbbb");
  ASSERT_EQ(driver_.MessageBoxes().size(), 2u);
  EXPECT_EQ(driver_.MessageBoxes()[0].caption, u"Error");
  // A user without a display name shows its id.
  file_object::SetContext({});
  std::string text;
  EXPECT_TRUE(Entry(kKindUserInfoFile, "x@u9@.usi", "u9").GetAddressText(text));
  EXPECT_EQ(text, "u9");
}

}  // namespace
