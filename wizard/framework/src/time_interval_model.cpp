// The editing rules of the time interval control, without a window.
#include <algorithm>

#include "wizard/time_interval_ctrl.h"

namespace {

// Keeps one day as an ordered list of intervals counted in minutes, where typed intervals
// alternate with gaps and a gap may have zero length. Insert splits a gap into gap, typed interval
// and gap; Delete merges the three back into one; Move and Resize shift minutes between an
// interval and the gaps beside it. Keyboard and menu commands come down to these edits, and the
// host hears of them through Send and Changed. Callers hold pointers into the list, so an interval
// pointer is good only until its node is removed.
constexpr int kDay = 1440;

}  // namespace

TimeIntervalModel::TimeIntervalModel() : m_confirmText(u"Do you really want to delete this interval?") {
  TIC_INTERVAL day;
  day.flags = 1;
  // The list starts as a single gap with bit 0 of its flags set, the bit Select uses, so something
  // is selected from the start.
  m_intervals.AddTail(day);
}

// The map holds plain void pointers and frees nothing itself, so the objects allocated in
// AddBlockType are deleted here.
TimeIntervalModel::~TimeIntervalModel() {
  for (POSITION p = m_types.GetStartPosition(); p;) {
    CString key;
    void* value = nullptr;
    m_types.GetNextAssoc(p, key, value);
    delete static_cast<TIC_BLOCKTYPE*>(value);
  }
}

// The code is read as a negative number, and its magnitude modulo 32 picks the bit of m_mask that
// lets it through: -3 needs bit 3, and -35 would share that bit.
void TimeIntervalModel::Send(UINT code, TIC_INTERVAL* interval) {
  const unsigned bit = static_cast<unsigned>(-static_cast<int>(code)) % 32u;
  if (m_host && (m_mask & (1u << bit))) m_host->Notify(code, interval);
}

void TimeIntervalModel::Changed() {
  if (m_host) m_host->Changed();
}

// Compares addresses, not contents, so a copy such as the one Properties hands out is not found.
POSITION TimeIntervalModel::Find(const TIC_INTERVAL* interval) const {
  for (POSITION p = m_intervals.GetHeadPosition(); p;) {
    const POSITION at = p;
    if (&m_intervals.GetNext(p) == interval) return at;
  }
  return nullptr;
}

bool TimeIntervalModel::AddBlockType(const CString& key, const CString& name, COLORREF backColor,
                                     COLORREF textColor) {
  void* old = nullptr;
  // Registering a key again replaces its entry and deletes the old object, so a pointer got
  // earlier from BlockType must not be kept across this call.
  if (m_types.Lookup(key, old)) delete static_cast<TIC_BLOCKTYPE*>(old);
  m_types.SetAt(key, new TIC_BLOCKTYPE{name, textColor, backColor});
  Changed();
  return true;
}

const TIC_BLOCKTYPE* TimeIntervalModel::BlockType(const CString& key) const {
  void* value = nullptr;
  return m_types.Lookup(key, value) ? static_cast<const TIC_BLOCKTYPE*>(value) : nullptr;
}

// The order is the map's own, not that of registration; CycleType and the menu both follow it.
std::vector<CString> TimeIntervalModel::BlockTypeKeys() const {
  std::vector<CString> keys;
  for (POSITION p = m_types.GetStartPosition(); p;) {
    CString key;
    void* value = nullptr;
    m_types.GetNextAssoc(p, key, value);
    keys.push_back(key);
  }
  return keys;
}

bool TimeIntervalModel::SetNewIntervalType(const CString& key) {
  if (!BlockType(key)) return false;
  m_newType = key;
  return true;
}

bool TimeIntervalModel::SetDefaultType(const CString& key, void* data) {
  // An empty key is accepted and means no default type; any other key must be registered already.
  if (!key.IsEmpty() && !BlockType(key)) return false;
  if (key == m_defaultType && data == m_defaultData) return true;
  // Null data leaves the stored pointer as it was, so the menu can change the type alone.
  if (data) m_defaultData = data;
  m_defaultType = key;
  TIC_INTERVAL whole;
  whole.type = m_defaultType;
  whole.data = m_defaultData;
  Send(TICN_DEFAULTTYPE, &whole);
  Changed();
  return true;
}

// Looks for the one interval that covers the whole request. If that is typed, it is returned as it
// stands, with its own type and data; if it is a gap, Insert splits it. With 480 to 540 taken, a
// request for 500 to 520 returns that interval, while 500 to 600 crosses its border and yields
// null.
TIC_INTERVAL* TimeIntervalModel::AddInterval(int start, int length, const CString& key, void* data) {
  if (!BlockType(key)) return nullptr;
  for (TIC_INTERVAL* iv : Intervals()) {
    if (iv->start <= start && iv->End() >= start + length) {
      if (!iv->IsGap()) return iv;
      if (iv->length <= 0) continue;
      return Insert(iv, start, start + length, key, data) ? iv : nullptr;
    }
  }
  return nullptr;
}

bool TimeIntervalModel::SetIntervalData(const TIC_INTERVAL* interval, void* data) {
  const POSITION p = Find(interval);
  if (!p) return false;
  m_intervals.GetAt(p).data = data;
  return true;
}

void TimeIntervalModel::DeleteAllIntervals() {
  // Ends when a deletion is refused (the user answered No): the rest stay.
  for (;;) {
    // The list is read afresh for each deletion, because Delete removes the neighbouring gap nodes
    // and would leave earlier pointers stale.
    TIC_INTERVAL* typed = nullptr;
    for (TIC_INTERVAL* iv : Intervals())
      if (!iv->IsGap()) {
        typed = iv;
        break;
      }
    if (!typed || !Delete(typed)) return;
  }
}

// The vector is a snapshot of pointers to the live list elements, so changes made through them
// reach the model.
std::vector<TIC_INTERVAL*> TimeIntervalModel::Intervals() {
  std::vector<TIC_INTERVAL*> all;
  for (POSITION p = m_intervals.GetHeadPosition(); p;) all.push_back(&m_intervals.GetNext(p));
  return all;
}

TIC_INTERVAL* TimeIntervalModel::Selected() {
  for (TIC_INTERVAL* iv : Intervals())
    if (iv->Selected()) return iv;
  return nullptr;
}

// Null clears the selection, since no element has a null address; otherwise exactly the given
// interval keeps bit 0.
void TimeIntervalModel::Select(TIC_INTERVAL* interval) {
  for (TIC_INTERVAL* iv : Intervals()) iv->flags = iv == interval ? (iv->flags | 1u) : (iv->flags & ~1u);
  if (interval) EnsureVisible(*interval, false);
  Changed();
}

// As gaps and typed intervals alternate, an offset of 1 or -1 from a typed interval gives the
// adjoining gap, and 2 or -2 the nearest typed one. Null comes back at either end of the list and
// for an interval not in it.
TIC_INTERVAL* TimeIntervalModel::Neighbour(const TIC_INTERVAL* interval, int offset) {
  const std::vector<TIC_INTERVAL*> all = Intervals();
  const auto it = std::find(all.begin(), all.end(), interval);
  if (it == all.end()) return nullptr;
  const auto at = (it - all.begin()) + offset;
  return at >= 0 && at < static_cast<std::ptrdiff_t>(all.size()) ? all[static_cast<std::size_t>(at)] : nullptr;
}

// The gap's own node becomes the typed interval, so the caller's pointer and the selection stay
// with it, and two copies become the gaps around it. Inserting 480 to 540 into a gap of 0 to 1440
// leaves 0 to 480 before and 540 to 1440 after. A gap of zero length is refused.
bool TimeIntervalModel::Insert(TIC_INTERVAL* gap, int from, int to, const CString& key, void* data) {
  const POSITION at = Find(gap);
  if (!at || !gap->IsGap() || gap->length <= 0) return false;
  if (from < gap->start || to > gap->End() || to <= from) return false;
  const TIC_INTERVAL copy = *gap;
  TIC_INTERVAL& before = m_intervals.GetAt(m_intervals.InsertBefore(at, copy));
  TIC_INTERVAL& after = m_intervals.GetAt(m_intervals.InsertAfter(at, copy));
  gap->start = from;
  gap->length = std::min(to - from, kDay - from);
  gap->type = key;
  gap->data = data;
  // The order matters: after.length still holds the full old length and is cut by the two parts
  // already worked out, here 1440 - (60 + 480) = 900.
  before.length = from - before.start;
  after.start = gap->End();
  after.length -= gap->length + before.length;
  before.flags &= ~1u;
  after.flags &= ~1u;
  Send(TICN_INSERTED, gap);
  Changed();
  return true;
}

bool TimeIntervalModel::Delete(TIC_INTERVAL* interval) {
  const POSITION at = interval ? Find(interval) : nullptr;
  if (!at || interval->IsGap()) {
    if (m_host) m_host->Refuse();
    return false;
  }
  if ((m_style & TICS_CONFIRMDELETE) && m_host && !m_host->ConfirmDelete(m_confirmText)) return false;
  // Sent before anything is changed, so the host still sees the type and data it may have to
  // release.
  Send(TICN_DELETING, interval);
  TIC_INTERVAL* before = Neighbour(interval, -1);
  TIC_INTERVAL* after = Neighbour(interval, 1);
  // A typed interval always has its gaps; the list keeps that shape, so both exist.
  const int start = before ? before->start : interval->start;
  const int end = after ? after->End() : interval->End();
  // Clearing the type turns this node into the merged gap. It takes over the range of both
  // neighbours before their nodes are removed, so the interval pointer stays valid and the minutes
  // stay covered.
  interval->type.Empty();
  interval->data = nullptr;
  interval->start = start;
  interval->length = end - start;
  if (before) m_intervals.RemoveAt(Find(before));
  if (after) m_intervals.RemoveAt(Find(after));
  Changed();
  return true;
}

// The step in minutes for each zoom level; ZoomIn and ZoomOut keep m_zoom within 0 to 4, the range
// of the table.
int TimeIntervalModel::SnapStep() const {
  static constexpr int kSteps[] = {30, 15, 5, 1, 1};
  return kSteps[m_zoom];
}

// Rounds to the nearest multiple of the step, halves away from zero. With a step of 30, 14 gives
// 0, 15 gives 30 and -15 gives -30; the sign of half follows delta because integer division
// truncates towards zero.
int TimeIntervalModel::Snap(int delta) const {
  const int step = SnapStep();
  const int half = delta < 0 ? -step / 2 : step / 2;
  return step * ((delta + half) / step);
}

// The distance is snapped first and then limited to the gaps on both sides, so an interval can
// reach its neighbour exactly even off the grid: with 20 minutes free before it, -40 at a step of
// 30 snaps to -30 and ends as -20. Sending TICN_MOVED is left to the caller.
void TimeIntervalModel::Move(TIC_INTERVAL* interval, int delta) {
  if (!interval || interval->IsGap()) return;
  TIC_INTERVAL* before = Neighbour(interval, -1);
  TIC_INTERVAL* after = Neighbour(interval, 1);
  if (!before || !after) return;
  delta = std::clamp(Snap(delta), -before->length, after->length);
  interval->start += delta;
  before->length += delta;
  after->start += delta;
  after->length -= delta;
  EnsureVisible(*interval, false);
}

void TimeIntervalModel::Resize(TIC_INTERVAL* interval, int delta) {
  if (!interval || interval->IsGap()) return;
  TIC_INTERVAL* after = Neighbour(interval, 1);
  if (!after) return;
  delta = std::min(Snap(delta), after->length);
  const int step = SnapStep();
  // The length is held at one step or more, as far as the following gap has room. With a step of
  // 30, shrinking 60 minutes by 90 is cut to -30 and leaves 30.
  if (interval->length + delta < step) delta = std::min(step - interval->length, after->length);
  interval->length += delta;
  after->start += delta;
  after->length -= delta;
  EnsureVisible(*interval, true);
}

// The later neighbour is tried before the earlier one; an offset of 2 steps over the gap between.
TIC_INTERVAL* TimeIntervalModel::CombinePartner(TIC_INTERVAL* interval) {
  if (!interval || interval->IsGap()) return nullptr;
  for (int offset : {2, -2}) {
    TIC_INTERVAL* other = Neighbour(interval, offset);
    if (other && other->type == interval->type) return other;
  }
  return nullptr;
}

void TimeIntervalModel::Combine(TIC_INTERVAL* interval) {
  while (TIC_INTERVAL* partner = CombinePartner(interval)) {
    // Both values are read before Delete, which turns the partner into a wider gap with another
    // start and length.
    const int length = partner->length;
    const bool earlier = partner->start < interval->start;
    if (!Delete(partner)) return;  // refused by the user: nothing more to combine
    if (earlier) {
      // An earlier partner leaves its room in front, so the interval first moves back and then
      // grows to its old end. At zoom 0, 600 to 660 joined with a partner at 480 to 540 moves to
      // 540 to 600 and grows to 540 to 660.
      Move(interval, -length);
      Send(TICN_MOVED, interval);
    }
    Resize(interval, length);
    Send(TICN_RESIZED, interval);
  }
  Changed();
}

bool TimeIntervalModel::CycleType(TIC_INTERVAL* interval) {
  if (!interval || interval->IsGap()) return false;
  const std::vector<CString> keys = BlockTypeKeys();
  if (keys.empty()) return false;
  auto it = std::find(keys.begin(), keys.end(), interval->type);
  // After the last key, or for a type that is no longer registered, the cycle starts again at the
  // first key.
  const CString next = (it == keys.end() || it + 1 == keys.end()) ? keys.front() : *(it + 1);
  if (next != interval->type) {
    interval->type = next;
    Send(TICN_TYPECHANGED, interval);
  }
  Changed();
  return true;
}

void TimeIntervalModel::ChooseType(TIC_INTERVAL* interval, const CString& key) {
  if (!interval || !BlockType(key)) return;
  if (interval->IsGap()) {
    Insert(interval, interval->start, interval->End(), key, nullptr);
  } else if (interval->type != key) {
    interval->type = key;
    Send(TICN_TYPECHANGED, interval);
  }
  // Insert reuses the gap's node, so the pointer now names the typed interval and can be combined
  // at once.
  if (m_style & TICS_AUTOCOMBINE) Combine(interval);
  Changed();
}

void TimeIntervalModel::Properties(TIC_INTERVAL* interval) {
  if (!interval) return;
  TIC_INTERVAL copy = *interval;
  if (interval->IsGap()) {
    // A gap has no type of its own, so the default type and data are shown instead. The host gets
    // a copy that is not read back.
    copy = TIC_INTERVAL{};
    copy.type = m_defaultType;
    copy.data = m_defaultData;
  }
  Send(TICN_PROPERTIES, &copy);
}

void TimeIntervalModel::SetScrollPos(int hour) {
  m_pos = std::clamp(hour, 0, 24 - Page());
  Changed();
}

void TimeIntervalModel::ZoomIn() {
  if (m_zoom < 4) ++m_zoom;
  m_pos = std::clamp(m_pos, 0, 24 - Page());
  if (TIC_INTERVAL* s = Selected()) EnsureVisible(*s, false);
  Changed();
}

void TimeIntervalModel::ZoomOut() {
  if (m_zoom > 0) --m_zoom;
  m_pos = std::clamp(m_pos, 0, 24 - Page());
  if (TIC_INTERVAL* s = Selected()) EnsureVisible(*s, false);
  Changed();
}

// Works in whole hours, the start rounded down and the end rounded up. When the interval is longer
// than the page the start wins, unless preferEnd asks for the end, as Resize does. For 2 to 22
// hours and a page of 8, the position becomes 2, or 14 with preferEnd.
void TimeIntervalModel::EnsureVisible(const TIC_INTERVAL& interval, bool preferEnd) {
  if (!m_enabled) return;
  const int startHour = interval.start / 60;
  const int endHour = (interval.End() + 59) / 60;
  int pos = m_pos;
  if (pos + Page() < endHour) pos = endHour - Page();
  if (startHour < pos) pos = startHour;
  if (preferEnd && pos + Page() < endHour) pos = endHour - Page();
  m_pos = std::clamp(pos, 0, 24 - Page());
  Changed();
}

void TimeIntervalModel::Key(UINT vk, bool ctrl, bool shift, bool repeat) {
  TIC_INTERVAL* selected = Selected();
  const int steps = repeat ? 5 : 1;
  switch (vk) {
    case VK_SPACE:
      CycleType(selected);
      break;
    case VK_PRIOR:
      ZoomIn();
      break;
    case VK_NEXT:
      ZoomOut();
      break;
    case VK_LEFT:
    case VK_RIGHT: {
      const int sign = vk == VK_LEFT ? -1 : 1;
      if (ctrl) {
        if (selected && !selected->IsGap()) {
          Move(selected, sign * steps * SnapStep());
          Send(TICN_MOVED, selected);
          Changed();
        }
      } else if (shift) {
        if (selected && !selected->IsGap()) {
          Resize(selected, sign * steps * SnapStep());
          Send(TICN_RESIZED, selected);
          Changed();
        }
      } else if (selected) {
        // Gaps of zero length are stepped over, as they take no room on the bar.
        for (TIC_INTERVAL* next = Neighbour(selected, sign); next; next = Neighbour(next, sign))
          if (next->length > 0) {
            Select(next);
            break;
          }
      }
      break;
    }
    case VK_INSERT:
      // A held key is ignored here and for Delete, so one long press makes one edit.
      if (!repeat && selected && selected->IsGap() && BlockType(m_newType))
        Insert(selected, selected->start, selected->End(), m_newType, nullptr);
      break;
    case VK_DELETE:
      if (!repeat) Delete(selected);
      break;
    case VK_F5:
      Combine(selected);
      break;
    default:
      break;
  }
}

// Scales by Page() visible hours from hour m_pos. For a bar from 10 to 490 showing 24 hours from
// 0, minute 720 lands on 240 + 10 + 1 = 251, and XToMinute turns 251 back into 720. The width is
// held at 1 or more so that the inverse can divide by it.
int TimeIntervalModel::MinuteToX(int minute) const {
  const int width = std::max(1, m_barRight - m_barLeft);
  return (minute - m_pos * 60) * width / (Page() * 60) + m_barLeft + 1;
}

int TimeIntervalModel::XToMinute(int x) const {
  const int width = std::max(1, m_barRight - m_barLeft);
  return std::clamp((x - m_barLeft - 1) * Page() * 60 / width + m_pos * 60, 0, kDay);
}

// Returns 2 near the right end, 1 inside and 0 for a miss. The end is tested first and the list is
// walked in time order, so near a shared border the earlier interval is hit, gaps included.
int TimeIntervalModel::HitTest(int x, TIC_INTERVAL** hit) {
  if (hit) *hit = nullptr;
  for (TIC_INTERVAL* iv : Intervals()) {
    const int xs = MinuteToX(iv->start), xe = MinuteToX(iv->End());
    int result = 0;
    if (xe - kGrip < x && x < xe + kGrip)
      result = 2;
    else if (xs < x && x < xe)
      result = 1;
    if (result) {
      if (hit) *hit = iv;
      return result;
    }
  }
  return 0;
}

TimeIntervalModel::Menu TimeIntervalModel::MenuFor(TIC_INTERVAL* interval) {
  Menu m;
  m.types = BlockTypeKeys();
  const bool gap = !interval || interval->IsGap();
  m.checkedType = interval ? interval->type : CString();
  m.checkedDefault = m_defaultType;
  m.statusGreyed = gap;
  m.combineGreyed = CombinePartner(interval) == nullptr;
  m.deleteGreyed = gap;
  m.newGreyed = !gap;
  m.zoomInGreyed = m_zoom >= 4;
  m.zoomOutGreyed = m_zoom <= 0;
  m.hasProperties = m_properties;
  m.propertiesGreyed = gap && m_defaultType.IsEmpty();
  return m;
}

// Type commands are numbered by the menu that was shown, so that same Menu must be passed back.
// With 3 types, offsets 0 to 2 set the status, 3 to 5 insert a new interval, 6 clears the default
// type and 7 to 9 choose it; offset 8 gives index 8 - 6 - 1 = 1.
void TimeIntervalModel::MenuCommand(TIC_INTERVAL* interval, const Menu& menu, UINT command) {
  const std::size_t n = menu.types.size();
  switch (command) {
    case kTicCommandDelete:
      Delete(interval);
      return;
    case kTicCommandCombine:
      Combine(interval);
      return;
    case kTicCommandProperties:
      Properties(interval);
      return;
    case kTicCommandZoomIn:
      ZoomIn();
      return;
    case kTicCommandZoomOut:
      ZoomOut();
      return;
    default:
      break;
  }
  if (command < kTicFirstTypeCommand) return;
  const std::size_t i = command - kTicFirstTypeCommand;
  if (i < 2 * n) {
    // Only the active one of Status and New is enabled; either way the command picks a type.
    const bool status = i < n;
    if (status == menu.statusGreyed) return;
    ChooseType(interval, menu.types[status ? i : i - n]);
  } else if (i == 2 * n) {
    SetDefaultType(CString(), nullptr);
  } else if (i <= 3 * n) {
    SetDefaultType(menu.types[i - 2 * n - 1], nullptr);
    Changed();
  }
}
