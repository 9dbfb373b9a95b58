/*
 * Builds and shows the tree of journal entries that are linked to a start entry. BuildRelationTree
 * climbs from the start to the topmost ancestor and flattens everything below it into a list,
 * getting the links from the reader set with SetLinkReader; without a reader the list is empty.
 * The view's Build turns that list into tree items and relies on parents coming before their
 * children. SetRoot only stores the start, so it has to come before Build.
 */
#include "client_journal/relation_tree.h"

#include <deque>
#include <unordered_set>

#include "client_framework/services.h"
#include "directory/journal_cache.h"
#include "directory/journal_format.h"
#include "frame_views.h"
#include "win32/codepage.h"

using directory::JRNREC;

namespace journal {

namespace {

LinkReader& InstalledReader() {
  static LinkReader reader;
  return reader;
}

// The user part of an address ("ZVK:NODE/USER" -> "USER").
std::string UserPart(const std::string& address) {
  const std::size_t slash = address.find_last_of('/');
  return slash == std::string::npos ? address : address.substr(slash + 1);
}

// Build uses this kind only to format the records; it looks them up with kKindAsk.
std::uint32_t RecordKindOfBox(std::uint32_t box) {
  switch (box) {
    case 6: case 7: return directory::kKindInbox;
    case 8: return directory::kKindOutbox;
    case 28: return directory::kKindJournal;
    default: return directory::kKindAsk;
  }
}

}  // namespace

void SetLinkReader(LinkReader reader) { InstalledReader() = std::move(reader); }
const LinkReader& GetLinkReader() { return InstalledReader(); }

// The parent of a node is an index into the returned vector, -1 for the root. If 10 has the
// children 11 and 12, and 11 has the child 13, the result is {10,-1}, {11,0}, {12,0}, {13,1}. A
// failed read during the climb gives an empty list.
std::vector<RelationNode> BuildRelationTree(std::uint32_t start, bool firstSet, const LinkReader& read,
                                            std::size_t cap) {
  std::vector<RelationNode> nodes;
  if (!read || start == 0) return nodes;
  // Up to the topmost ancestor: one with no parent, or the 100th; a parent seen before ends the
  // climb as well (a cycle has no top).
  std::uint32_t root = start;
  std::unordered_set<std::uint32_t> climbed{start};
  for (int step = 0; step < kAncestorSteps; ++step) {
    RelationLinks links;
    if (!read(root, firstSet, links)) return nodes;
    if (links.parent == 0 || !climbed.insert(links.parent).second) break;
    root = links.parent;
  }
  // Down again breadth-first: every placed node lists its children by walking the sibling chain
  // in a loop.
  std::unordered_set<std::uint32_t> placed;
  RelationLinks rootLinks;
  if (!read(root, firstSet, rootLinks)) return nodes;
  nodes.push_back({root, -1});
  placed.insert(root);
  // Each entry pairs the index of a placed node with the first child of its chain, 0 if it has
  // none.
  std::deque<std::pair<int, std::uint32_t>> open{{0, rootLinks.firstChild}};
  while (!open.empty() && nodes.size() < cap) {
    auto [parent, child] = open.front();
    open.pop_front();
    // A node that is already placed ends the chain, so links that form a loop cannot keep this
    // running.
    while (child != 0 && nodes.size() < cap && placed.insert(child).second) {
      RelationLinks links;
      // An unreadable child ends only its own sibling chain; the nodes placed so far and the other
      // open chains remain.
      if (!read(child, firstSet, links)) break;
      nodes.push_back({child, parent});
      open.emplace_back(static_cast<int>(nodes.size() - 1), links.firstChild);
      child = links.nextSibling;
    }
  }
  return nodes;
}

}  // namespace journal

using namespace journal;

IMPLEMENT_DYNCREATE(CRelationView, CTreeView)

BEGIN_MESSAGE_MAP(CRelationView, CTreeView)
  ON_WM_CREATE()
  ON_NOTIFY_REFLECT(NM_DBLCLK, OnDoubleClick)
END_MESSAGE_MAP()

BOOL CRelationView::PreCreateWindow(CREATESTRUCT& cs) {
  cs.style |= TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS;
  cs.style &= ~WS_BORDER;
  return CTreeView::PreCreateWindow(cs);
}

int CRelationView::OnCreate(LPCREATESTRUCT lpcs) {
  if (CTreeView::OnCreate(lpcs) == -1) return -1;
  ModifyStyle(WS_BORDER, 0);
  return 0;
}

void CRelationView::SetRoot(std::uint32_t boxKind, std::uint32_t mid, bool firstSet) {
  m_boxKind = boxKind;
  m_mid = mid;
  m_firstSet = firstSet;
}

void CRelationView::Build() {
  CTreeCtrl& tree = GetTreeCtrl();
  tree.DeleteAllItems();
  const std::vector<RelationNode> nodes = BuildRelationTree(m_mid, m_firstSet, GetLinkReader());
  // Runs parallel to nodes, so that node.parent can index it; every node must therefore add
  // exactly one item.
  std::vector<HTREEITEM> items;
  items.reserve(nodes.size());
  const std::uint32_t kind = RecordKindOfBox(m_boxKind);
  for (const RelationNode& node : nodes) {
    JRNREC record;
    std::string summary;
    int readImage = 0, statusImage = 0;
    // An entry without a record still gets an item, with its number, an empty summary and image 0,
    // so that its children have a parent to hang on.
    if (directory::GetJournalRecord(node.mid, record, directory::kKindAsk)) {
      record.set_kind(kind);  // formatted like an entry of the start entry's box
      summary = directory::FormatJournalField(100, record).text;
      readImage = std::max(directory::FormatJournalField(7, record).icon, 0);
      statusImage = std::max(directory::FormatJournalField(8, record).icon, 0);
    }
    const std::string text = std::to_string(node.mid) + ", " + summary;
    HTREEITEM parent = node.parent < 0 ? TVI_ROOT : items[static_cast<std::size_t>(node.parent)];
    HTREEITEM item = tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE,
                                     CString(win32::MultiByteToWide(text).c_str()), readImage, readImage,
                                     INDEXTOSTATEIMAGEMASK(static_cast<UINT>(statusImage)), TVIS_STATEIMAGEMASK,
                                     static_cast<LPARAM>(node.mid), parent, TVI_LAST);
    // An item can be expanded only once it has a child, so this follows the insertion.
    if (parent != TVI_ROOT) tree.Expand(parent, TVE_EXPAND);
    items.push_back(item);
  }
}

// The nonzero result keeps the tree control from expanding or collapsing the item as well. The
// entry opens only if the session's user is its originator or recipient, compared by the user part
// without regard to case; otherwise there is just a beep.
void CRelationView::OnDoubleClick(NMHDR*, LRESULT* result) {
  *result = 1;
  CTreeCtrl& tree = GetTreeCtrl();
  HTREEITEM item = tree.GetSelectedItem();
  client::SessionServices* session = client::Session();
  JRNREC record;
  const std::uint32_t mid = item != nullptr ? static_cast<std::uint32_t>(tree.GetItemData(item)) : 0;
  if (mid == 0 || session == nullptr || !directory::GetJournalRecord(mid, record, directory::kKindAsk)) {
    ::MessageBeep(MB_OK);
    return;
  }
  const CString user = session->UserName();
  const auto mine = [&user](const std::string& address) {
    return CString(win32::MultiByteToWide(UserPart(address)).c_str()).CompareNoCase(user) == 0;
  };
  if (!mine(record.originator()) && !mine(record.recipient())) {
    ::MessageBeep(MB_OK);
    return;
  }
  if (client::MainFrameServices* frame = client::MainFrame())
    frame->OpenJournalFile(static_cast<int>(directory::kKindInbox), mid, false, true, false, nullptr);
}

IMPLEMENT_DYNCREATE(CRelationFrame, CToolFrame)

BOOL CRelationFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext*) {
  m_pView = journal::CreateActiveView<CRelationView>(*this, RUNTIME_CLASS(CRelationView), WS_CHILD | WS_VISIBLE);
  return m_pView != nullptr;
}
