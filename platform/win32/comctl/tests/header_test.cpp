/*
 * Tests the header control through its messages and through mouse input at fixed pixel positions.
 * Each test starts from the same three columns, so expected widths, rectangles and hit results
 * follow from the dividers at 100, 180 and 300. Notifications go to the host, which logs their
 * codes and passes them to the fixture's hook; the hook records item and value, and may refuse one
 * chosen code. The hook is installed only after the columns are inserted and is dropped when a
 * test is done with the header. The closing table test checks the host's log rather than the
 * hook's records.
 */
#include "win32/header.h"

#include <string>

#include "control_host.h"
#include "win32/sysmetrics.h"

namespace {

using ctltest::Events;
using ctltest::HostTest;
using ctltest::NotifyAnswer;
using ctltest::SameRect;

// A notification reduced to what the tests compare, so that a gesture can be checked as an ordered
// list.
struct HeaderSeen {
  UINT code;
  int item;
  int value;  // cxy for width changes, iOrder for HDN_ENDDRAG, else 0
  bool operator==(const HeaderSeen&) const = default;
};

// Columns "Name" 100, "Size" 80, "Date" 120 along the top of the host; dividers at 100, 180, 300.
class HeaderTest : public HostTest {
 protected:
  // The header sits at the host's origin, so mouse positions, hit-test points and painted pixels
  // share one set of coordinates.
  HWND Make(DWORD style = HDS_BUTTONS) {
    HWND h = Child(WC_HEADERW, style, {0, 0, 400, 26}, 500);
    UseFixedFont(h);
    const std::pair<const char16_t*, int> cols[] = {{u"Name", 100}, {u"Size", 80}, {u"Date", 120}};
    int i = 0;
    for (auto [text, width] : cols) {
      HDITEMW it{};
      it.mask = HDI_TEXT | HDI_WIDTH | HDI_LPARAM;
      it.pszText = const_cast<LPWSTR>(text);
      it.cxy = width;
      // Gives the items 10, 11 and 12, so a test can tell that the data belongs to the right item.
      it.lParam = 10 + i;
      // The insert answers the new index, which has to equal i as each column is appended.
      EXPECT_EQ(SendMessageW(h, HDM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)), i);
      ++i;
    }
    // Forgets anything recorded for an earlier header, so the records begin with the test's own
    // actions.
    seen_.clear();
    NotifyAnswer() = [this](NMHDR* n) -> LRESULT {
      auto* nm = reinterpret_cast<NMHEADERW*>(n);
      int value = 0;
      // The width may be read only when the mask says it is there. Some notifications carry no
      // item at all, and their value stays 0.
      if (nm->pitem && (nm->pitem->mask & HDI_WIDTH)) value = nm->pitem->cxy;
      if (nm->pitem && n->code == HDN_ENDDRAG) value = nm->pitem->iOrder;
      seen_.push_back({n->code, nm->iItem, value});
      // TRUE vetoes the step being announced, such as a track, a change or a drop. With refuse_ at
      // 0 nothing is vetoed.
      return refuse_ == n->code ? TRUE : FALSE;
    };
    return h;
  }
  // Gives 0 if the item cannot be read, since the structure starts zeroed.
  static int Width(HWND h, int i) {
    HDITEMW it{};
    it.mask = HDI_WIDTH;
    SendMessageW(h, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    return it.cxy;
  }
  std::vector<HeaderSeen> seen_;
  // The one notification code to answer with TRUE. It is kept from case to case, so each table
  // loop sets it again.
  UINT refuse_ = 0;
};

// Each case drags the divider of item 1 from its place at 180 to 200. Without HDS_FULLDRAG the
// width changes after HDN_ENDTRACK; with it the change comes during the track, before
// HDN_ENDTRACK. Refusing HDN_BEGINTRACK stops everything that follows, while refusing
// HDN_ITEMCHANGING still lets the track run to its end but keeps the width at 80.
TEST_F(HeaderTest, DraggingADividerChangesTheWidth) {
  struct Case {
    const char* what;
    DWORD style;
    UINT refuse;
    int width;
    std::vector<HeaderSeen> seen;
    int fmt = 0;  // more format bits of the item tracked
  } cases[] = {
      {"track", HDS_BUTTONS, 0, 100,
       {{HDN_BEGINTRACK, 1, 80}, {HDN_TRACK, 1, 100}, {HDN_ENDTRACK, 1, 100}, {HDN_ITEMCHANGING, 1, 100},
        {HDN_ITEMCHANGED, 1, 100}}},
      {"tracking refused", HDS_BUTTONS, HDN_BEGINTRACK, 80, {{HDN_BEGINTRACK, 1, 80}}},
      {"change refused", HDS_BUTTONS, HDN_ITEMCHANGING, 80,
       {{HDN_BEGINTRACK, 1, 80}, {HDN_TRACK, 1, 100}, {HDN_ENDTRACK, 1, 100}, {HDN_ITEMCHANGING, 1, 100}}},
      {"full drag changes as it goes", HDS_BUTTONS | HDS_FULLDRAG, 0, 100,
       {{HDN_BEGINTRACK, 1, 80}, {HDN_TRACK, 1, 100}, {HDN_ITEMCHANGING, 1, 100}, {HDN_ITEMCHANGED, 1, 100},
        {HDN_ENDTRACK, 1, 100}}},
      {"HDS_NOSIZING: the divider sizes nothing", HDS_BUTTONS | HDS_NOSIZING, 0, 80, {}},
      {"HDF_FIXEDWIDTH: nor that item's divider", HDS_BUTTONS, 0, 80, {}, HDF_FIXEDWIDTH},
  };
  for (const Case& c : cases) {
    HWND h = Make(c.style);
    if (c.fmt) {
      HDITEMW it{};
      it.mask = HDI_FORMAT;
      // Setting the format replaces all of its bits, so HDF_STRING is given again to keep the
      // text.
      it.fmt = HDF_STRING | c.fmt;
      SendMessageW(h, HDM_SETITEMW, 1, reinterpret_cast<LPARAM>(&it));
      // The format change is itself notified and does not belong to the drag.
      seen_.clear();
    }
    // Set only after the format change above, so that a case's refusal cannot block its own
    // set-up.
    refuse_ = c.refuse;
    // The press is one pixel right of the divider, yet the expected width is 100 and not 99: it is
    // the pointer's 200 less the item's left edge at 100.
    Press({181, 10});
    MoveTo({200, 10});
    Release({200, 10});
    EXPECT_EQ(Width(h, 1), c.width) << c.what;
    EXPECT_EQ(seen_, c.seen) << c.what;
    RECT r{};
    SendMessageW(h, HDM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
    // The next item has to follow: it starts at 200 after a change and at 180 otherwise.
    EXPECT_EQ(r.left, 100 + c.width) << c.what;
    NotifyAnswer() = nullptr;
    DestroyWindow(h);
  }
}

// The points 50, 150 and 250 lie in items 0, 1 and 2. Dropping item 0 at 250 puts it last, so the
// order reads 1, 2, 0 from left to right. A refused drop still reports the wanted position 2, but
// the order stays as it was. The second click of a pair gives HDN_ITEMDBLCLICK and no further
// HDN_ITEMCLICK.
TEST_F(HeaderTest, ClicksAndDragsOfItems) {
  struct Case {
    const char* what;
    DWORD style;
    UINT refuse;
    std::function<void()> act;
    std::vector<int> order;
    std::vector<HeaderSeen> seen;
  } cases[] = {
      {"click", HDS_BUTTONS, 0, [] { Click({50, 10}); }, {0, 1, 2}, {{HDN_ITEMCLICK, 0, 0}}},
      {"press here, release elsewhere", HDS_BUTTONS, 0, [] { Press({50, 10}); Release({150, 10}); }, {0, 1, 2}, {}},
      {"drag to the end", HDS_BUTTONS | HDS_DRAGDROP, 0, [] { Press({50, 10}); MoveTo({250, 10}); Release({250, 10}); },
       {1, 2, 0}, {{HDN_BEGINDRAG, 0, 0}, {HDN_ENDDRAG, 0, 2}}},
      {"drop refused", HDS_BUTTONS | HDS_DRAGDROP, HDN_ENDDRAG,
       [] { Press({50, 10}); MoveTo({250, 10}); Release({250, 10}); }, {0, 1, 2},
       {{HDN_BEGINDRAG, 0, 0}, {HDN_ENDDRAG, 0, 2}}},
      {"double click", HDS_BUTTONS, 0, [] { Click({50, 10}); Click({50, 10}); }, {0, 1, 2},
       {{HDN_ITEMCLICK, 0, 0}, {HDN_ITEMDBLCLICK, 0, 0}}},
  };
  for (const Case& c : cases) {
    HWND h = Make(c.style);
    refuse_ = c.refuse;
    c.act();
    // The size must match the number of items, or the header refuses to answer.
    std::vector<int> order(3);
    EXPECT_TRUE(SendMessageW(h, HDM_GETORDERARRAY, 3, reinterpret_cast<LPARAM>(order.data())));
    EXPECT_EQ(order, c.order) << c.what;
    EXPECT_EQ(seen_, c.seen) << c.what;
    NotifyAnswer() = nullptr;
    DestroyWindow(h);
  }
}

TEST_F(HeaderTest, ItemsOrderLayoutAndHitTesting) {
  HWND h = Make();
  RECT area{0, 0, 400, 300};
  WINDOWPOS wp{};
  // The header answers with its own place in wp and takes its height off the top of the area,
  // leaving the rest for the content below.
  HDLAYOUT layout{&area, &wp};
  EXPECT_TRUE(SendMessageW(h, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout)));
  EXPECT_EQ(wp.cy, 26);
  EXPECT_EQ(wp.cx, 400);
  EXPECT_EQ(area.top, 26);

  // A sort arrow is a format change, told to the parent.
  HDITEMW it{};
  it.mask = HDI_FORMAT;
  it.fmt = HDF_STRING | HDF_SORTUP;
  EXPECT_TRUE(SendMessageW(h, HDM_SETITEMW, 2, reinterpret_cast<LPARAM>(&it)));
  // The values are 0 because the change carries a format and no width.
  EXPECT_EQ(seen_, (std::vector<HeaderSeen>{{HDN_ITEMCHANGING, 2, 0}, {HDN_ITEMCHANGED, 2, 0}}));
  char16_t buf[16];
  // The same structure now serves for reading. The text goes into buf, and cchTextMax keeps the
  // copy within its 16 characters.
  it.mask = HDI_FORMAT | HDI_TEXT | HDI_LPARAM | HDI_ORDER;
  it.pszText = buf;
  it.cchTextMax = 16;
  ASSERT_TRUE(SendMessageW(h, HDM_GETITEMW, 2, reinterpret_cast<LPARAM>(&it)));
  EXPECT_EQ(it.fmt, HDF_STRING | HDF_SORTUP);
  EXPECT_EQ(std::u16string(buf), u"Date");
  EXPECT_EQ(it.lParam, 12);
  EXPECT_EQ(it.iOrder, 2);

  // Inserted at index 1 but shown first.
  it = {};
  it.mask = HDI_TEXT | HDI_WIDTH | HDI_ORDER;
  it.pszText = const_cast<LPWSTR>(u"Flag");
  it.cxy = 20;
  it.iOrder = 0;
  // Index and position are separate things. The new item takes index 1, which makes "Size" 2 and
  // "Date" 3, while its order of 0 puts it at the left edge and moves "Name" 20 pixels to the
  // right.
  EXPECT_EQ(SendMessageW(h, HDM_INSERTITEMW, 1, reinterpret_cast<LPARAM>(&it)), 1);
  std::vector<int> order(4);
  SendMessageW(h, HDM_GETORDERARRAY, 4, reinterpret_cast<LPARAM>(order.data()));
  EXPECT_EQ(order, (std::vector<int>{1, 0, 2, 3}));
  EXPECT_EQ(SendMessageW(h, HDM_ORDERTOINDEX, 0, 0), 1);
  RECT r{};
  SendMessageW(h, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
  EXPECT_TRUE(SameRect(r, {20, 0, 120, 26}));
  // Names item 0 twice and item 3 not at all, so it is no valid order.
  const int bad[] = {0, 0, 1, 2};
  EXPECT_FALSE(SendMessageW(h, HDM_SETORDERARRAY, 4, reinterpret_cast<LPARAM>(bad)));
  // Refused because there are now four items and room is offered for only three.
  EXPECT_FALSE(SendMessageW(h, HDM_GETORDERARRAY, 3, reinterpret_cast<LPARAM>(order.data())));

  // The columns now end at 20, 120, 200 and 320. The point at 121 is already over "Size" but close
  // to the divider at 120, and so counts as the divider of item 0, the item on its left. The point
  // at 390 is past the last column.
  struct Hit {
    POINT pt;
    int item;
    UINT flags;
  } hits[] = {{{10, 5}, 1, HHT_ONHEADER},  {{60, 5}, 0, HHT_ONHEADER},   {{121, 5}, 0, HHT_ONDIVIDER},
              {{390, 5}, -1, HHT_NOWHERE | HHT_TORIGHT}, {{60, -3}, -1, HHT_ABOVE}};
  for (const Hit& t : hits) {
    HDHITTESTINFO info{t.pt, 0, 0};
    EXPECT_EQ(SendMessageW(h, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)), t.item) << t.pt.x;
    EXPECT_EQ(info.flags, t.flags) << t.pt.x;
  }
  // The indices above the deleted item close up, so the remaining three are back in their first
  // order.
  EXPECT_TRUE(SendMessageW(h, HDM_DELETEITEM, 1, 0));
  EXPECT_EQ(SendMessageW(h, HDM_GETITEMCOUNT, 0, 0), 3);
  order.resize(3);
  SendMessageW(h, HDM_GETORDERARRAY, 3, reinterpret_cast<LPARAM>(order.data()));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  NotifyAnswer() = nullptr;
}

TEST_F(HeaderTest, TitlesArePaintedInTheirColumns) {
  HWND h = Make();
  NotifyAnswer() = nullptr;
  UpdateWindow(host_);
  win32::PumpUntilIdle();
  // The rectangles stay 4 pixels inside each column and 3 inside the height, so that edges and
  // dividers do not pass for text. The last one, right of the columns, shows that an empty stretch
  // has nothing dark in it.
  EXPECT_TRUE(DarkIn({4, 3, 96, 23}));
  EXPECT_TRUE(DarkIn({104, 3, 176, 23}));
  EXPECT_TRUE(DarkIn({184, 3, 296, 23}));
  EXPECT_FALSE(DarkIn({304, 3, 396, 23}));
  (void)h;
}

// The documented header behaviour, one row each (columns Name 100, Size 80, Date 120).
TEST_F(HeaderTest, DocumentedBehaviour) {
  using ctltest::Send;
  // Gives only a width, so what a row learns is where the index places the item.
  auto insertAt = [](int i) {
    return [=](HWND h) {
      HDITEMW it{};
      it.mask = HDI_WIDTH;
      it.cxy = 30;
      return SendMessageW(h, HDM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    };
  };
  auto width = [](int i) { return [=](HWND h) { return LRESULT{Width(h, i)}; }; };
  auto setWidth = [](int i, int cx) {
    return [=](HWND h) {
      HDITEMW it{};
      it.mask = HDI_WIDTH;
      it.cxy = cx;
      return SendMessageW(h, HDM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    };
  };
  auto rectRight = [](int i) {
    return [=](HWND h) {
      RECT r{};
      const LRESULT ok = SendMessageW(h, HDM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
      // A missing item gives -1, which no right edge of these columns can be.
      return ok ? LRESULT{r.right} : -1;
    };
  };
  auto hit = [](int x) {
    return [=](HWND h) {
      HDHITTESTINFO info{};
      info.pt = {x, 10};
      return SendMessageW(h, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
    };
  };
  // Click waits for the messages to be handled, so the notification is logged before the row is
  // checked.
  auto click = [](int x) { return [=](HWND) { Click({x, 12}); return LRESULT{0}; }; };
  // Lists items by position: item 2 comes first, so asking for position 0 afterwards has to answer
  // 2.
  int order[3] = {2, 0, 1};
  // Inserts an item with only `mask`'s fields and reads back `read` of it.
  auto insertReading = [](UINT mask, UINT read) {
    return [=](HWND h) {
      // Text, image and width are filled in whatever the mask says. A field whose bit is missing
      // must be ignored, so the width of 55 has to read back as 0 when only a text was announced.
      HDITEMW it{};
      it.mask = mask;
      it.pszText = const_cast<LPWSTR>(u"New");
      it.iImage = 0;
      it.cxy = 55;
      // Inserting at the front answers index 0, so anything else is a refusal.
      if (SendMessageW(h, HDM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)) != 0) return LRESULT{-1};
      HDITEMW back{};
      back.mask = read;
      // Starts at -1, so a field that the header never writes cannot pass for a real 0.
      back.fmt = back.cxy = -1;
      back.lParam = -1;
      SendMessageW(h, HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&back));
      return LRESULT{read == HDI_FORMAT ? back.fmt : read == HDI_WIDTH ? back.cxy : static_cast<int>(back.lParam)};
    };
  };
  auto dragImageWidth = [](HWND h) {
    auto list = reinterpret_cast<HIMAGELIST>(SendMessageW(h, HDM_CREATEDRAGIMAGE, 1, 0));
    int cx = 0, cy = 0;
    ImageList_GetIconSize(list, &cx, &cy);
    const LRESULT n = list ? ImageList_GetImageCount(list) : 0;
    // The caller owns the list made for the drag, so it is destroyed here once measured. The row
    // gets the width only if the list holds exactly one image.
    if (list) ImageList_Destroy(list);
    return n == 1 ? LRESULT{cx} : LRESULT{-1};
  };
  // The columns are fresh for each row, so no row depends on another. Some numbers need working
  // out: the hot divider for x = 130 is the one at 100, which is 30 pixels away against 50 for the
  // one at 180. Its number is 1, as the header's left edge counts as 0. An insert at 9 is appended
  // and so answers 3, the number of items before it.
  const ctltest::Behaviour rows[] = {
      {"HDM_INSERTITEM with no field refuses", HDS_BUTTONS, {}, insertReading(0, HDI_FORMAT), -1,
       {{HDM_GETITEMCOUNT, 0, 0, 3}}, {}},
      {"HDM_INSERTITEM of a text sets HDF_STRING", HDS_BUTTONS, {}, insertReading(HDI_TEXT, HDI_FORMAT), HDF_STRING, {},
       {}},
      {"HDM_INSERTITEM of an image sets HDF_IMAGE", HDS_BUTTONS, {}, insertReading(HDI_IMAGE, HDI_FORMAT), HDF_IMAGE,
       {}, {}},
      {"HDM_INSERTITEM with HDI_FORMAT keeps the format given, with HDF_STRING for the text", HDS_BUTTONS, {},
       insertReading(HDI_TEXT | HDI_FORMAT, HDI_FORMAT), HDF_STRING, {}, {}},
      {"a width not given is 0", HDS_BUTTONS, {}, insertReading(HDI_TEXT, HDI_WIDTH), 0, {}, {}},
      {"an lParam not given is 0", HDS_BUTTONS, {}, insertReading(HDI_TEXT, HDI_LPARAM), 0, {}, {}},
      {"HDM_GETBITMAPMARGIN is three edge widths at first", HDS_BUTTONS, {}, Send(HDM_GETBITMAPMARGIN),
       3 * GetSystemMetrics(SM_CXEDGE), {}, {}},
      {"HDM_SETBITMAPMARGIN answers the old margin", HDS_BUTTONS, {}, Send(HDM_SETBITMAPMARGIN, 9),
       3 * GetSystemMetrics(SM_CXEDGE), {{HDM_GETBITMAPMARGIN, 0, 0, 9}}, {}},
      {"HDM_SETHOTDIVIDER by index answers it", HDS_BUTTONS, {}, Send(HDM_SETHOTDIVIDER, FALSE, 2), 2, {}, {}},
      {"HDM_SETHOTDIVIDER by point answers the divider nearest", HDS_BUTTONS, {},
       Send(HDM_SETHOTDIVIDER, TRUE, MAKELPARAM(130, 5)), 1, {}, {}},
      {"HDM_CREATEDRAGIMAGE makes an image list of the item", HDS_BUTTONS, {}, dragImageWidth, 80, {}, {}},
      {"HDM_INSERTITEM answers the new item's index", HDS_BUTTONS, {}, insertAt(1), 1, {{HDM_GETITEMCOUNT, 0, 0, 4}},
       {}},
      {"HDM_INSERTITEM past the end appends", HDS_BUTTONS, {}, insertAt(9), 3, {{HDM_GETITEMCOUNT, 0, 0, 4}}, {}},
      {"HDM_DELETEITEM answers TRUE", HDS_BUTTONS, {}, Send(HDM_DELETEITEM, 0), TRUE, {{HDM_GETITEMCOUNT, 0, 0, 2}},
       {}},
      {"HDM_DELETEITEM of no item answers FALSE", HDS_BUTTONS, {}, Send(HDM_DELETEITEM, 3), FALSE,
       {{HDM_GETITEMCOUNT, 0, 0, 3}}, {}},
      {"HDM_GETITEM reads the width", HDS_BUTTONS, {}, width(1), 80, {}, {}},
      {"HDM_SETITEM answers TRUE and tells the parent: HDN_ITEMCHANGING, HDN_ITEMCHANGED", HDS_BUTTONS, {},
       setWidth(1, 50), TRUE, {}, {HDN_ITEMCHANGINGW, HDN_ITEMCHANGEDW}},
      {"HDM_GETITEMRECT of an item", HDS_BUTTONS, {}, rectRight(1), 180, {}, {}},
      {"HDM_GETITEMRECT of no item answers FALSE", HDS_BUTTONS, {}, rectRight(3), -1, {}, {}},
      {"HDM_HITTEST answers the item under the point", HDS_BUTTONS, {}, hit(150), 1, {}, {}},
      {"HDM_HITTEST right of the items answers -1", HDS_BUTTONS, {}, hit(350), -1, {}, {}},
      {"HDM_ORDERTOINDEX follows the insertion order at first", HDS_BUTTONS, {}, Send(HDM_ORDERTOINDEX, 2), 2, {}, {}},
      {"HDM_SETORDERARRAY answers TRUE and reorders", HDS_BUTTONS, {},
       Send(HDM_SETORDERARRAY, 3, reinterpret_cast<LPARAM>(order)), TRUE, {{HDM_ORDERTOINDEX, 0, 0, 2}}, {}},
      {"a click on an HDS_BUTTONS item reports HDN_ITEMCLICK", HDS_BUTTONS, {}, click(150), 0, {},
       {HDN_ITEMCLICKW}},
      {"choice: a header without HDS_BUTTONS reports a click too (it only does not look pushed)", 0, {}, click(150), 0,
       {}, {HDN_ITEMCLICKW}},
  };
  // Each header is made with the style of its row. What Make itself triggers is dropped, because
  // the log is cleared just before the row acts.
  CheckTable(rows, [&](DWORD style) { return Make(style); });
  NotifyAnswer() = nullptr;
}

}  // namespace
