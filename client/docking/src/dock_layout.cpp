// Dock layouts in the registry: below the application key, "Layout\<name>" holds the bars and
// nodes as binary records, one "Node%03d" key per node and in it one "Frame%03d" key per frame
// for the main frame's own values. Layouts come from other users too (exported, fetched from the
// server), so what is read is checked before it is used.
#include <vector>

#include "docking/dock_frame.h"
#include "docking/float_frame.h"
#include "docking/layout_records.h"
#include "win32/utf.h"

namespace {

// Saves the docking frame's bars and nodes under HKEY_CURRENT_USER and rebuilds the frame from
// them. SaveLayout writes the counts, then the binary records, then a subkey per node and per
// frame. LoadLayout goes the other way: it resets the frame, checks and decodes the records,
// creates the node windows and has LoadLayoutNodes fill them with frames. Both act on the layout
// named in m_strLayout; while that is empty, SaveLayout writes nothing. The remaining methods wrap
// these two to remember the last layout, start a new one or export the saved tree.
constexpr WCHAR kDockLayoutRoot[] = u"Layout";

// A layout name becomes one key name below "Layout": it may not reach into other keys.
bool DockLayoutNameOk(LPCTSTR name) {
  // An empty name would give the path "Layout\", which is the root of the layouts and not one of
  // them.
  if (!name || !*name) return false;
  // The backslash is the only separator in registry paths, so "a/b" passes as one key name while
  // "a\b" is refused.
  for (LPCTSTR p = name; *p; ++p)
    if (*p == u'\\') return false;
  return true;
}

CString DockLayoutPath(const CString& name) { return CString(kDockLayoutRoot) + u"\\" + name; }

// With the base "Layout\Main", the format "Node%03d" and the number 7 this gives
// "Layout\Main\Node007". The three digits are a minimum width, so 1000 gives "Node1000".
CString DockNumberedKey(const CString& base, LPCTSTR format, DWORD number) {
  CString name;
  name.Format(format, static_cast<int>(number));
  return base + u"\\" + name;
}

std::string DockLogText(const CString& text) { return win32::Utf16ToUtf8(text.GetString()); }

// Deletes the numbered subkeys from first up to (not including) end; a stored count beyond the
// largest count a layout can have is not believed further than that.
void DockDeleteNumbered(const CString& base, LPCTSTR format, DWORD first, DWORD end, DWORD most) {
  // If five nodes were stored and three are left, first is 3 and end is 5, so Node003 and Node004
  // go. A layout that grew or kept its size deletes nothing.
  for (DWORD i = first; i < end && i < most; ++i) CAppKey::DeleteTree(HKEY_CURRENT_USER, DockNumberedKey(base, format, i));
}

}  // namespace

// Returns FALSE without touching the registry when the layout has no usable name or the frame has
// no nodes, so a stored layout is not overwritten by an empty one. The key is opened here and not
// created; NewLayout creates it.
BOOL CDockFrame::SaveLayout(LPCTSTR shortName) {
  if (m_strLayout.IsEmpty() || m_arrNodes.IsEmpty() || !DockLayoutNameOk(m_strLayout)) return FALSE;
  const CString base = DockLayoutPath(m_strLayout);
  CAppKey key;
  if (!key.Open(HKEY_CURRENT_USER, base, KEY_ALL_ACCESS)) return FALSE;
  // A layout has at least the four border bars; with nothing docked there may be none yet, and a
  // layout of only floating nodes and bands would not load again without them.
  std::vector<DockSplitter> bars;
  for (INT_PTR i = 0; i < m_arrSplitters.GetSize(); ++i) bars.push_back(m_arrSplitters[i]);
  if (bars.size() < docklayout::kMinSplitters) {
    SplitterGeometry borders;
    borders.MakeBorders(GetDockingArea());
    bars = borders.bars;
  }
  key.SetDword(static_cast<DWORD>(bars.size()), u"Splitters");
  key.SetDword(static_cast<DWORD>(m_nLockMode), u"Locked");
  key.SetDword(static_cast<DWORD>(m_nVersion), u"Version");
  // A null shortName leaves both the member and the stored value as they were, so the saves made
  // on switching layouts keep the short name.
  if (shortName) {
    m_strShortName = shortName;
    key.SetString(shortName, u"Shortname");
  }
  key.SetDword(m_pReBar ? 1 : 0, u"ReBar");
  DWORD rebarHeight = docklayout::kDefaultReBarHeight;
  if (m_pReBar && m_pReBar->m_hWnd) {
    CRect r;
    m_pReBar->GetWindowRect(&r);
    rebarHeight = static_cast<DWORD>(r.Height());
  }
  key.SetDword(rebarHeight, u"ReBarHeight");
  const std::vector<BYTE> barData = docklayout::EncodeSplitters(bars);
  key.SetBinary(barData.data(), static_cast<DWORD>(barData.size()), u"SplitterData");

  const DWORD count = static_cast<DWORD>(m_arrNodes.GetSize());
  // The old count has to be read before the next line overwrites it. Otherwise nobody would know
  // which node keys are left over from a larger layout.
  DockDeleteNumbered(base, u"Node%03d", count, key.GetDwordDefault(0, u"Nodes"), docklayout::kMaxNodes);
  key.SetDword(count, u"Nodes");
  std::vector<docklayout::NodeSave> records;
  for (INT_PTR i = 0; i < m_arrNodes.GetSize(); ++i) {
    const CFloatFrameWnd* node = m_arrNodes[i];
    docklayout::NodeSave r;
    r.place = node->m_nPlace;
    r.split[0] = node->m_nSplitLeft;
    r.split[1] = node->m_nSplitRight;
    r.split[2] = node->m_nSplitTop;
    r.split[3] = node->m_nSplitBottom;
    r.curTab = node->m_nCurTab;
    // The position of a docked node follows from its four bar indexes. Only the other nodes store
    // a rectangle, in screen coordinates; without a window it keeps the record's initial value.
    if (node->m_nPlace != CFloatFrameWnd::kDocked && node->m_hWnd) {
      CRect w;
      node->GetWindowRect(&w);
      r.rc = w;
    }
    records.push_back(r);
  }
  const std::vector<BYTE> data = docklayout::EncodeNodes(records);
  // Record i and the key with number i describe the same node. LoadLayout depends on this pairing
  // when it looks for a node's frames.
  key.SetBinary(data.data(), static_cast<DWORD>(data.size()), u"NodesData");

  for (DWORD i = 0; i < count; ++i) {
    CFloatFrameWnd* node = m_arrNodes[static_cast<INT_PTR>(i)];
    const CString nodePath = DockNumberedKey(base, u"Node%03d", i);
    CAppKey nodeKey;
    if (!nodeKey.Create(HKEY_CURRENT_USER, nodePath)) continue;
    if (node->m_pTabs) nodeKey.SetDword(static_cast<DWORD>(node->m_nCurTab), u"CurTab");
    const DWORD frames = static_cast<DWORD>(node->GetFrameCount());
    // As with the nodes, the old frame count is needed before it is replaced, to remove the keys
    // of frames that have since left the node.
    DockDeleteNumbered(nodePath, u"Frame%03d", frames, nodeKey.GetDwordDefault(0, u"Frames"), docklayout::kMaxFrames);
    nodeKey.SetDword(frames, u"Frames");
    for (DWORD j = 0; j < frames; ++j) {
      const _CFrameWindowItem& item = node->m_arrFrames[static_cast<INT_PTR>(j)];
      CAppKey frameKey;
      if (!frameKey.Create(HKEY_CURRENT_USER, DockNumberedKey(nodePath, u"Frame%03d", j))) continue;
      frameKey.SetDword(static_cast<DWORD>(item.nId), u"FrameId");
      // The frame's own values go into the same key as its id. On loading, CreateLayoutFrame is
      // given that id and key again.
      SaveLayoutFrame(item.nId, frameKey, item.pSlot);
    }
  }
  return TRUE;
}

// numbers[k] is the stored number of the node at m_arrNodes[k]. The two differ once LoadLayout has
// skipped a record: with record 1 left out, numbers is {0, 2} and the second node reads Node002. A
// missing key, a missing "Frames" value or too large a count returns FALSE, on which LoadLayout
// drops the whole layout.
BOOL CDockFrame::LoadLayoutNodes(const CString& base, const std::vector<int>& numbers) {
  for (INT_PTR k = 0; k < m_arrNodes.GetSize() && static_cast<size_t>(k) < numbers.size(); ++k) {
    CFloatFrameWnd* node = m_arrNodes[k];
    const CString nodePath = DockNumberedKey(base, u"Node%03d", static_cast<DWORD>(numbers[static_cast<size_t>(k)]));
    CAppKey nodeKey;
    DWORD frames = 0;
    if (!nodeKey.Open(HKEY_CURRENT_USER, nodePath, KEY_ALL_ACCESS) || !nodeKey.GetDword(frames, u"Frames") ||
        frames > docklayout::kMaxFrames)
      return FALSE;
    const DWORD curTab = nodeKey.GetDwordDefault(0, u"CurTab");
    DWORD added = 0;
    CString sub;
    // e walks over all subkeys while added counts only the frames really created, so skipped or
    // failed subkeys do not use up the expected number. The loop also ends when the subkeys run
    // out before that number is reached.
    for (DWORD e = 0; added < frames && nodeKey.EnumKey(e, sub); ++e) {
      if (sub.Find(u'.') >= 0) continue;
      CAppKey frameKey;
      if (!frameKey.Open(HKEY_CURRENT_USER, nodePath + u"\\" + sub, KEY_ALL_ACCESS)) continue;
      const int id = static_cast<int>(frameKey.GetDwordDefault(static_cast<DWORD>(-1), u"FrameId"));
      CWnd** slot = CreateLayoutFrame(id, frameKey);
      // One frame that cannot be created is logged and left out; the rest of the node still loads.
      if (!slot || !*slot) {
        m_log.error("failed to create child window");
        continue;
      }
      node->AddFrame(slot, id);
      ++added;
    }
    // The stored tab comes from the layout: one that the node does not have is not selected.
    if (added > 1 && curTab < added) node->SelectTabOfFrame(node->GetFrameAt(static_cast<int>(curTab)));
  }
  return TRUE;
}

BOOL CDockFrame::LoadLayout(LPCTSTR name, BOOL saveCurrentFirst) {
  // A copy of the text, so that a name pointing into one of the frame's own strings survives the
  // saving, resetting and assigning below.
  const CString wanted = name ? name : u"";
  m_log.debug("LoadLayout %s", DockLogText(wanted).c_str());
  // Saving must come before the reset and before the new name is set, since SaveLayout reads the
  // current bars, nodes and m_strLayout.
  if (saveCurrentFirst) SaveLayout(nullptr);
  ResetLayout();
  m_strLayout = wanted;
  BOOL result = FALSE;
  // The lambda lets every failed check leave early and still reach the size handling after it.
  // Only a result of -1 skips that part.
  [&] {
    CAppKey key;
    if (!DockLayoutNameOk(wanted) || !key.Open(HKEY_CURRENT_USER, DockLayoutPath(wanted), KEY_ALL_ACCESS)) {
      m_strLayout.Empty();
      return;
    }
    const DWORD splitters = key.GetDwordDefault(0, u"Splitters");
    // The count is checked before it determines the size of the buffer below.
    if (splitters < docklayout::kMinSplitters || splitters > docklayout::kMaxSplitters) return;
    const DWORD locked = key.GetDwordDefault(0, u"Locked");
    // A loaded layout is never unlocked; a mode that does not exist counts as locked.
    const int lockMode = locked == 0 || locked > kLockedFixedNoCaption ? kLocked : static_cast<int>(locked);
    m_nVersion = static_cast<int>(key.GetDwordDefault(0, u"Version"));
    key.GetStringDefault(m_strShortName, u"", u"Shortname");

    std::vector<BYTE> raw(splitters * docklayout::kSplitterRecordSize);
    std::vector<DockSplitter> bars;
    if (!key.GetBinary(raw.data(), static_cast<DWORD>(raw.size()), u"SplitterData") ||
        !docklayout::DecodeSplitters(raw.data(), raw.size(), splitters, bars)) {
      m_strLayout.Empty();
      SetLockMode(kUnlocked);
      return;
    }
    // A missing value becomes 0xFFFFFFFF and fails the check against kMaxNodes, whereas a stored 0
    // is a valid layout without nodes.
    const DWORD nodes = key.GetDwordDefault(static_cast<DWORD>(-1), u"Nodes");
    std::vector<docklayout::NodeSave> records;
    // The size is multiplied out only for an accepted count; a count that is too large gets an
    // empty buffer and is refused in the condition below.
    raw.assign(nodes <= docklayout::kMaxNodes ? nodes * docklayout::kNodeRecordSize : 0, 0);
    // Records of another length than "Nodes" says, or with bar indexes that do not exist, load
    // nothing, as a bad node count does.
    if (nodes > docklayout::kMaxNodes ||
        (nodes > 0 && !key.GetBinary(raw.data(), static_cast<DWORD>(raw.size()), u"NodesData")) ||
        !docklayout::DecodeNodes(raw.data(), raw.size(), nodes, records) || !docklayout::CheckRecords(bars, records)) {
      m_arrSplitters.RemoveAll();
      m_strLayout.Empty();
      return;
    }
    // The frame takes over the bars only now that bars and node records have both passed their
    // checks.
    m_arrSplitters.SetSize(static_cast<INT_PTR>(bars.size()));
    for (size_t i = 0; i < bars.size(); ++i) m_arrSplitters[static_cast<INT_PTR>(i)] = bars[i];

    // The rebar has to exist before the nodes are created, because the loop below skips rebar
    // nodes when m_pReBar is null.
    if (key.GetDwordDefault(0, u"ReBar"))
      ShowReBar(static_cast<int>(key.GetDwordDefault(docklayout::kDefaultReBarHeight, u"ReBarHeight")), TRUE);
    m_log.debug("LoadLayout with %d nodes", static_cast<int>(nodes));
    m_pActiveNode = nullptr;
    std::vector<int> numbers;
    for (size_t i = 0; i < records.size(); ++i) {
      const docklayout::NodeSave& r = records[i];
      if (r.place == docklayout::kReBar && !m_pReBar) continue;
      CFloatFrameWnd* node =
          CFloatFrameWnd::CreateAt(RECT{0, 0, 0, 0}, FALSE, r.place == docklayout::kDocked ? this : nullptr);
      if (!node) continue;
      if (r.place == docklayout::kDocked) {
        node->Dock();
      } else if (r.place == docklayout::kReBar) {
        node->InsertIntoReBar(r.rc, -1);
      } else {
        node->Float();
        // The rectangle was saved from GetWindowRect, so it is in screen coordinates, which suits
        // a window created without a parent.
        node->SetPos(nullptr, r.rc.left, r.rc.top, r.rc.right - r.rc.left, r.rc.bottom - r.rc.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      }
      node->m_nSplitLeft = r.split[0];
      node->m_nSplitRight = r.split[1];
      node->m_nSplitTop = r.split[2];
      node->m_nSplitBottom = r.split[3];
      node->m_nCurTab = r.curTab;
      m_arrNodes.Add(node);
      // Added together with the node, so that both lists stay parallel even when earlier records
      // were skipped.
      numbers.push_back(static_cast<int>(i));
    }
    if (!LoadLayoutNodes(DockLayoutPath(wanted), numbers)) {
      ResetLayout();
      result = -1;  // ends at once, without the size handling below
      return;
    }
    // The nodes are shown once their frames are in place, and SW_SHOWNA does this without
    // activating them one after another.
    for (INT_PTR i = 0; i < m_arrNodes.GetSize(); ++i) m_arrNodes[i]->ShowWindow(SW_SHOWNA);
    SetLockMode(lockMode);
    SplitterGeometry g;
    g.bars = bars;
    g.RefFromBorders();
    // The reference comes from the loaded border bars, so DoSizeChanged below starts from the size
    // the layout was stored with and not from that of the previous layout.
    s_rcReference = g.ref;
    result = TRUE;
  }();
  if (result == -1) return FALSE;
  m_log.debug("LoadLayout end");
  m_log.debug("OnSize %d (%d,%d)", 6, 0, 0);
  // Also runs after most failed loads, so whatever the frame then holds is fitted to the current
  // docking area.
  DoSizeChanged();
  if (m_hWnd) Invalidate();
  return result;
}

// The name is stored only after a successful save, so "lastLayout" refers to a layout that has
// been written.
void CDockFrame::SaveLayoutAsLast() {
  if (!SaveLayout(nullptr)) return;
  CAppKey key;
  if (key.Create(HKEY_CURRENT_USER, kDockLayoutRoot)) key.SetString(m_strLayout, u"lastLayout");
}

// Saves the old layout while its name and nodes are still there. An unusable name is kept in
// m_strLayout but gets no key, and SaveLayout refuses it as well.
void CDockFrame::NewLayout(LPCTSTR name) {
  SaveLayout(nullptr);
  ResetLayout();
  m_strLayout = name ? name : u"";
  if (DockLayoutNameOk(m_strLayout)) {
    CAppKey key;
    key.Create(HKEY_CURRENT_USER, DockLayoutPath(m_strLayout));
  }
  SetLockMode(kUnlocked);
}

void CDockFrame::LoadLastLayout(BOOL saveCurrentFirst) {
  CAppKey key;
  if (!key.Create(HKEY_CURRENT_USER, kDockLayoutRoot)) return;
  CString last;
  key.GetStringDefault(last, u"", u"lastLayout");
  if (!last.IsEmpty()) LoadLayout(last, saveCurrentFirst);
}

// Saves first, since the export reads the registry and not the windows. A frame without a named
// layout or without nodes therefore exports nothing.
BOOL CDockFrame::ExportLayout(LPCTSTR path, LPCTSTR shortName) {
  if (!SaveLayout(shortName)) return FALSE;
  return CAppKey::ExportTree(HKEY_CURRENT_USER, DockLayoutPath(m_strLayout), path);
}
