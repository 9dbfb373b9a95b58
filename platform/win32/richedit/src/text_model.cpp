/*
 * Holds the edited text with its character and paragraph formats, replaces and reformats ranges of
 * it, and undoes and redoes those edits. Character formats are interned in a table, and runs map
 * positions to table ids; paragraph formats sit in a vector kept one longer than the number of
 * breaks. An edit goes through Record, then the raw erase and insert or a format change, then
 * Finish; Undo and Redo hand the saved step to Apply, which leaves its inverse on the other stack.
 * The rest converts between these formats and the CHARFORMAT and PARAFORMAT records of the rich
 * edit API.
 */
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "richedit_model.h"
#include "win32/codepage.h"
#include "win32/text_buffer.h"

namespace win32::richedit {

// Keeps formats parallel to text and paras one longer than the breaks in it, as InsertRaw expects.
// The paragraph opened by a break starts with a copy of the format before it.
void Fragment::Append(std::u16string_view s, const CharFormat& f) {
  if (paras.empty()) paras.emplace_back();
  for (char16_t c : s) {
    text.push_back(c);
    formats.push_back(f);
    if (c == kParaBreak) paras.push_back(paras.back());
  }
}

// CR LF, a lone CR and a lone LF each become one kParaBreak, so "a\r\n\nb" holds two breaks. The
// result can be shorter than the input; positions must be counted on the result.
std::u16string NormaliseBreaks(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'\r') {
      out.push_back(kParaBreak);
      if (i + 1 < s.size() && s[i + 1] == u'\n') ++i;
    } else if (s[i] == u'\n') {
      out.push_back(kParaBreak);
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Adds a line feed behind each paragraph break, so the result is longer than the model's text by
// the number of breaks.
std::u16string WithCrLf(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size() + s.size() / 16);
  for (char16_t c : s) {
    out.push_back(c);
    if (c == kParaBreak) out.push_back(u'\n');
  }
  return out;
}

// --- format records ---------------------------------------------------------------------------

bool ValidCharFormatSize(UINT cb) {
  return cb == sizeof(CHARFORMATA) || cb == sizeof(CHARFORMATW) || cb == sizeof(CHARFORMAT2A) ||
         cb == sizeof(CHARFORMAT2W);
}

// cbSize and dwMask come first in all four layouts, so one type can read them before the layout is
// known. A null record or an unknown size gives an empty mask, which selects nothing.
DWORD CharFormatMask(const void* record) {
  const auto* r = static_cast<const CHARFORMATW*>(record);
  return r && ValidCharFormatSize(r->cbSize) ? r->dwMask : 0;
}

namespace {

// The members of either layout, read into one shape.
struct FormatFields {
  DWORD effects = 0;
  LONG height = 0, offset = 0;
  COLORREF color = 0;
  BYTE charset = 0, pitch = 0;
  std::u16string face;
  bool second = false;
  WORD weight = 0;
  COLORREF back = 0;
};

// A template because the ANSI and wide records share these member names but not a type; the face
// name differs in character type and is read by the caller.
template <class R>
void ReadFirstHalf(const R& r, FormatFields& f) {
  f.effects = r.dwEffects;
  f.height = r.yHeight;
  f.offset = r.yOffset;
  f.color = r.crTextColor;
  f.charset = r.bCharSet;
  f.pitch = r.bPitchAndFamily;
}

// The four layouts differ in size, so cbSize alone tells them apart. An unknown size returns false
// with f untouched.
bool ReadFields(const void* record, FormatFields& f) {
  const UINT cb = static_cast<const CHARFORMATW*>(record)->cbSize;
  // The scan stops at the array's size too, so a face name that fills its array without a
  // terminator is not read past its end.
  auto wideFace = [](const WCHAR* s) {
    size_t n = 0;
    while (n < LF_FACESIZE_RE && s[n]) ++n;
    return std::u16string(s, n);
  };
  auto ansiFace = [](const char* s) {
    size_t n = 0;
    while (n < LF_FACESIZE_RE && s[n]) ++n;
    return MultiByteToWide(std::string_view(s, n));
  };
  if (cb == sizeof(CHARFORMATW)) {
    const auto& r = *static_cast<const CHARFORMATW*>(record);
    ReadFirstHalf(r, f);
    f.face = wideFace(r.szFaceName);
  } else if (cb == sizeof(CHARFORMATA)) {
    const auto& r = *static_cast<const CHARFORMATA*>(record);
    ReadFirstHalf(r, f);
    f.face = ansiFace(r.szFaceName);
  } else if (cb == sizeof(CHARFORMAT2W)) {
    const auto& r = *static_cast<const CHARFORMAT2W*>(record);
    ReadFirstHalf(r, f);
    f.face = wideFace(r.szFaceName);
    f.second = true;
    f.weight = r.wWeight;
    f.back = r.crBackColor;
  } else if (cb == sizeof(CHARFORMAT2A)) {
    const auto& r = *static_cast<const CHARFORMAT2A*>(record);
    ReadFirstHalf(r, f);
    f.face = ansiFace(r.szFaceName);
    f.second = true;
    f.weight = r.wWeight;
    f.back = r.crBackColor;
  } else {
    return false;
  }
  return true;
}

// Leaves cbSize and dwMask as the caller set them.
template <class R>
void WriteFirstHalf(R& r, const CharFormat& f) {
  r.dwEffects = f.effects;
  r.yHeight = f.height;
  r.yOffset = f.offset;
  r.crTextColor = f.color;
  r.bCharSet = f.charset;
  r.bPitchAndFamily = f.pitchAndFamily;
}

// The array's size comes from its type, so one function serves the char and the WCHAR face; a
// narrow one is converted first.
template <class Ch, size_t N>
void WriteFace(Ch (&dst)[N], const std::u16string& face) {
  std::basic_string<Ch> s;
  if constexpr (sizeof(Ch) == 1)
    s = WideToMultiByte(face);
  else
    s = face;
  win32::CopyToBuffer(dst, N, s);
}

// Effects whose mask bit has the same value as the effect bit, so a mask can be applied to them
// directly. Script position and the automatic colours are missing because they follow rules of
// their own below.
constexpr DWORD kEffectBits = CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT | CFE_PROTECTED | CFE_LINK |
                              CFE_HIDDEN;

}  // namespace

// Changes just the members the mask selects. It returns false without touching the format for a
// null record or an unknown size.
bool MergeCharFormat(CharFormat& into, const void* record, DWORD mask) {
  FormatFields f;
  if (!record || !ReadFields(record, f)) return false;
  const DWORD bits = mask & kEffectBits;
  // Unselected bits keep their state: bold and italic, merged with a mask of CFM_BOLD and a record
  // without effects, leaves italic.
  into.effects = (into.effects & ~bits) | (f.effects & bits);
  // CFM_SUBSCRIPT covers both script bits, so one test is enough. The two exclude each other, and
  // superscript wins when a record sets both.
  if (mask & CFM_SUBSCRIPT) {
    into.effects &= ~(CFE_SUBSCRIPT | CFE_SUPERSCRIPT);
    if (f.effects & CFE_SUPERSCRIPT)
      into.effects |= CFE_SUPERSCRIPT;
    else if (f.effects & CFE_SUBSCRIPT)
      into.effects |= CFE_SUBSCRIPT;
  }
  if (mask & CFM_COLOR) {
    // Going back to the automatic colour sets the flag and leaves the stored colour as it was.
    if (f.effects & CFE_AUTOCOLOR) {
      into.effects |= CFE_AUTOCOLOR;
    } else {
      into.effects &= ~CFE_AUTOCOLOR;
      into.color = f.color & 0xFFFFFF;
    }
  }
  // A height of zero or less is ignored; the cap is 1638 points at 20 twips each, 32760.
  if ((mask & CFM_SIZE) && f.height > 0) into.height = std::min<LONG>(f.height, 1638 * 20);
  if (mask & CFM_OFFSET) into.offset = f.offset;
  // The pitch describes the face, so it changes along with it; an empty name leaves both alone.
  if ((mask & CFM_FACE) && !f.face.empty()) {
    into.face = f.face;
    into.pitchAndFamily = f.pitch;
  }
  if (mask & CFM_CHARSET) into.charset = f.charset;
  if (f.second) {
    if (mask & CFM_BACKCOLOR) {
      if (f.effects & CFE_AUTOBACKCOLOR) {
        into.effects |= CFE_AUTOBACKCOLOR;
      } else {
        into.effects &= ~CFE_AUTOBACKCOLOR;
        into.backColor = f.back & 0xFFFFFF;
      }
    }
    // Runs after the effect bits, so the weight decides when a record selects both: 700 turns bold
    // on and 400 turns it off. A weight of zero counts as not given.
    if ((mask & CFM_WEIGHT) && f.weight) {
      into.weight = f.weight;
      if (f.weight >= 600)
        into.effects |= CFE_BOLD;
      else
        into.effects &= ~CFE_BOLD;
    }
  }
  // A target has no meaning without the link effect, so removing the effect drops it as well.
  if ((mask & CFM_LINK) && !(into.effects & CFE_LINK)) into.linkTarget.clear();
  return true;
}

// The caller sets cbSize to say which layout it wants; an unknown size returns false and writes
// nothing.
bool FillCharFormat(void* record, const CharFormat& f) {
  const UINT cb = static_cast<CHARFORMATW*>(record)->cbSize;
  // A format without a weight of its own reports 700 when bold and 400 otherwise.
  const WORD weight = f.weight ? f.weight : (f.effects & CFE_BOLD ? 700 : 400);
  if (cb == sizeof(CHARFORMATW)) {
    auto& r = *static_cast<CHARFORMATW*>(record);
    WriteFirstHalf(r, f);
    WriteFace(r.szFaceName, f.face);
  } else if (cb == sizeof(CHARFORMATA)) {
    auto& r = *static_cast<CHARFORMATA*>(record);
    WriteFirstHalf(r, f);
    WriteFace(r.szFaceName, f.face);
  } else if (cb == sizeof(CHARFORMAT2W)) {
    auto& r = *static_cast<CHARFORMAT2W*>(record);
    WriteFirstHalf(r, f);
    WriteFace(r.szFaceName, f.face);
    r.wWeight = weight;
    r.crBackColor = f.backColor;
  } else if (cb == sizeof(CHARFORMAT2A)) {
    auto& r = *static_cast<CHARFORMAT2A*>(record);
    WriteFirstHalf(r, f);
    WriteFace(r.szFaceName, f.face);
    r.wWeight = weight;
    r.crBackColor = f.backColor;
  } else {
    return false;
  }
  return true;
}

// With second false it stops before the members that a plain PARAFORMAT does not have.
void MergeParaFormat(ParaFormat& into, const PARAFORMAT2& pf, bool second) {
  if (pf.dwMask & PFM_STARTINDENT) into.startIndent = pf.dxStartIndent;
  // Here dxStartIndent is a distance to add, not a position: 200 moves an indent of 360 to 560.
  if (pf.dwMask & PFM_OFFSETINDENT) into.startIndent += pf.dxStartIndent;
  if (pf.dwMask & PFM_RIGHTINDENT) into.rightIndent = pf.dxRightIndent;
  if (pf.dwMask & PFM_OFFSET) into.offset = pf.dxOffset;
  // An alignment outside the known range is ignored rather than stored, and so is an unknown
  // numbering further down.
  if ((pf.dwMask & PFM_ALIGNMENT) && pf.wAlignment >= PFA_LEFT && pf.wAlignment <= PFA_JUSTIFY)
    into.alignment = pf.wAlignment;
  if (pf.dwMask & PFM_TABSTOPS) {
    // cTabCount comes from the caller, so it is held to the size of rgxTabs before the array is
    // read.
    const int n = std::clamp<int>(pf.cTabCount, 0, MAX_TAB_STOPS);
    into.tabs.assign(pf.rgxTabs, pf.rgxTabs + n);
  }
  if ((pf.dwMask & PFM_NUMBERING) && pf.wNumbering <= PFN_UCROMAN) into.numbering = pf.wNumbering;
  if (!second) return;
  if (pf.dwMask & PFM_SPACEBEFORE) into.spaceBefore = std::max<LONG>(0, pf.dySpaceBefore);
  if (pf.dwMask & PFM_SPACEAFTER) into.spaceAfter = std::max<LONG>(0, pf.dySpaceAfter);
  if (pf.dwMask & PFM_NUMBERINGSTART) into.numberingStart = pf.wNumberingStart;
  if (pf.dwMask & PFM_NUMBERINGSTYLE) into.numberingStyle = pf.wNumberingStyle;
  if (pf.dwMask & PFM_NUMBERINGTAB) into.numberingTab = pf.wNumberingTab;
}

// The tab list must not exceed MAX_TAB_STOPS, the size of rgxTabs; MergeParaFormat holds it to
// that. With second false the later members stay unwritten, since the caller's record may end
// before them.
void FillParaFormat(PARAFORMAT2& pf, const ParaFormat& f, bool second) {
  pf.wNumbering = f.numbering;
  pf.dxStartIndent = f.startIndent;
  pf.dxRightIndent = f.rightIndent;
  pf.dxOffset = f.offset;
  pf.wAlignment = f.alignment;
  pf.cTabCount = static_cast<SHORT>(f.tabs.size());
  std::fill(std::begin(pf.rgxTabs), std::end(pf.rgxTabs), 0);
  std::copy(f.tabs.begin(), f.tabs.end(), pf.rgxTabs);
  if (!second) return;
  pf.dySpaceBefore = f.spaceBefore;
  pf.dySpaceAfter = f.spaceAfter;
  pf.wNumberingStart = f.numberingStart;
  pf.wNumberingStyle = f.numberingStyle;
  pf.wNumberingTab = f.numberingTab;
}

// --- format runs ------------------------------------------------------------------------------

size_t FormatRuns::Find(LONG pos) const {
  const size_t n = runs_.size();
  for (size_t i = last_; i < n && i <= last_ + 1; ++i)
    if (runs_[i].start <= pos && (i + 1 == n || runs_[i + 1].start > pos)) return last_ = i;
  const auto it = std::upper_bound(runs_.begin(), runs_.end(), pos,
                                   [](LONG p, const Run& r) { return p < r.start; });
  return last_ = static_cast<size_t>(it - runs_.begin()) - 1;
}

// Makes a run begin at pos and returns its index, or the number of runs when pos is at or past the
// end. The two halves share an id until Merge joins them, so callers finish with a Merge over the
// seam.
size_t FormatRuns::Split(LONG pos) {
  if (pos >= length_) return runs_.size();
  const size_t i = Find(pos);
  if (runs_[i].start == pos) return i;
  runs_.insert(runs_.begin() + static_cast<long>(i) + 1, Run{pos, runs_[i].id});
  return i + 1;
}

// Drops the runs from `from` to `to`, both included, whose id equals that of the run kept before
// them. Run 0 has no predecessor, hence the lower bound of 1. With ids 5, 5, 7 and the range 1 to
// 2, the second run goes and 7 moves to index 1.
void FormatRuns::Merge(size_t from, size_t to) {
  from = std::max<size_t>(from, 1);
  to = std::min(to, runs_.size() - (runs_.empty() ? 0 : 1));
  if (runs_.empty() || from > to) return;
  size_t out = from;
  for (size_t i = from; i <= to; ++i)
    if (runs_[i].id != runs_[out - 1].id) runs_[out++] = runs_[i];
  runs_.erase(runs_.begin() + static_cast<long>(out), runs_.begin() + static_cast<long>(to) + 1);
  last_ = 0;
}

// Expands the runs to one id per position. With runs starting at 0 (id 1) and 4 (id 2), positions
// 3 to 5 give 1, 2. The first run is cut at start, the last at end.
std::vector<std::uint32_t> FormatRuns::Ids(LONG start, LONG end) const {
  std::vector<std::uint32_t> ids;
  if (start >= end) return ids;
  ids.reserve(static_cast<size_t>(end - start));
  for (size_t i = Find(start); i < runs_.size() && runs_[i].start < end; ++i) {
    const LONG stop = std::min(end, i + 1 < runs_.size() ? runs_[i + 1].start : length_);
    ids.insert(ids.end(), static_cast<size_t>(stop - std::max(start, runs_[i].start)), runs_[i].id);
  }
  return ids;
}

// Splits at the insertion point, shifts the runs from there on and puts the new ones into the gap.
// Ids 3, 3, 8 inserted at 10 become runs at 10 and 12. The closing Merge reaches one run past the
// new ones, so both seams are joined.
void FormatRuns::Insert(LONG at, const std::vector<std::uint32_t>& ids) {
  if (ids.empty()) return;
  const LONG n = static_cast<LONG>(ids.size());
  const size_t i = Split(at);
  for (size_t k = i; k < runs_.size(); ++k) runs_[k].start += n;
  std::vector<Run> added;
  for (size_t k = 0; k < ids.size(); ++k)
    if (k == 0 || ids[k] != ids[k - 1]) added.push_back(Run{at + static_cast<LONG>(k), ids[k]});
  runs_.insert(runs_.begin() + static_cast<long>(i), added.begin(), added.end());
  length_ += n;
  Merge(i, i + added.size());
}

void FormatRuns::Erase(LONG start, LONG end) {
  if (start >= end) return;
  // The start is split first: the later split at end inserts behind it, so i stays valid.
  const size_t i = Split(start), j = Split(end);
  runs_.erase(runs_.begin() + static_cast<long>(i), runs_.begin() + static_cast<long>(j));
  for (size_t k = i; k < runs_.size(); ++k) runs_[k].start -= end - start;
  length_ -= end - start;
  // Removing the runs leaves a single seam, between run i and the one before it.
  Merge(i, i);
}

// Overwrites ids without changing the length; ids that would reach past the end are ignored.
void FormatRuns::Assign(LONG start, const std::vector<std::uint32_t>& ids) {
  const LONG end = std::min(length_, start + static_cast<LONG>(ids.size()));
  if (start >= end) return;
  const size_t i = Split(start), j = Split(end);
  std::vector<Run> fresh;
  for (LONG k = start; k < end; ++k)
    if (k == start || ids[static_cast<size_t>(k - start)] != ids[static_cast<size_t>(k - start - 1)])
      fresh.push_back(Run{k, ids[static_cast<size_t>(k - start)]});
  runs_.erase(runs_.begin() + static_cast<long>(i), runs_.begin() + static_cast<long>(j));
  runs_.insert(runs_.begin() + static_cast<long>(i), fresh.begin(), fresh.end());
  Merge(i, i + fresh.size());
}

void FormatRuns::Set(LONG start, LONG end, std::uint32_t id) {
  Transform(start, end, [id](std::uint32_t) { return id; });
}

// --- the model --------------------------------------------------------------------------------

TextModel::TextModel() {
  table_.emplace_back();
  paras_.emplace_back();
}

// Equal formats share one id, so ids can be compared in place of formats. New entries go at the
// end, which keeps the ids held by runs and undo steps valid. Adding one may move the table, so
// references into it do not survive this call.
std::uint32_t TextModel::Intern(const CharFormat& f) {
  for (size_t i = 0; i < table_.size(); ++i)
    if (table_[i] == f) return static_cast<std::uint32_t>(i);
  table_.push_back(f);
  return static_cast<std::uint32_t>(table_.size() - 1);
}

// Positions of the breaks in ascending order, rebuilt by a scan of the text when marked dirty;
// InsertRaw and EraseRaw patch the list instead.
const std::vector<LONG>& TextModel::Breaks() const {
  if (breaksDirty_) {
    breaks_.clear();
    for (size_t i = 0; i < text_.size(); ++i)
      if (text_[i] == kParaBreak) breaks_.push_back(static_cast<LONG>(i));
    breaksDirty_ = false;
  }
  return breaks_;
}

// Counts the breaks before pos, so a break belongs to the paragraph it ends. With the one break at
// 2 in a text of five characters, position 2 is in paragraph 0 and position 3 in paragraph 1.
int TextModel::ParaIndex(LONG pos) const {
  pos = std::clamp<LONG>(pos, 0, Length());
  const auto& b = Breaks();
  return static_cast<int>(std::lower_bound(b.begin(), b.end(), pos) - b.begin());
}

LONG TextModel::ParaStart(int para) const {
  const auto& b = Breaks();
  if (para <= 0) return 0;
  return static_cast<size_t>(para) <= b.size() ? b[static_cast<size_t>(para) - 1] + 1 : Length();
}

// The position of the paragraph's break, not the one after it; the last paragraph has no break and
// ends at the text's length.
LONG TextModel::ParaEnd(int para) const {
  const auto& b = Breaks();
  if (para < 0) para = 0;
  return static_cast<size_t>(para) < b.size() ? b[static_cast<size_t>(para)] : Length();
}

// Updates text, breaks, runs and paragraph formats together. ids needs one entry per character of
// s, and at must lie within the text.
void TextModel::InsertRaw(LONG at, std::u16string_view s, const std::vector<std::uint32_t>& ids,
                          const std::vector<ParaFormat>* paras) {
  // Must come before the text changes: it brings the break list up to date for the old text, and p
  // is the index of the first break to move.
  const int p = ParaIndex(at);
  const auto breaks = static_cast<size_t>(std::count(s.begin(), s.end(), kParaBreak));
  text_.insert(static_cast<size_t>(at), s);
  if (!breaksDirty_) {  // the breaks after `at` move by the length; the inserted ones go in between
    const LONG len = static_cast<LONG>(s.size());
    for (auto it = breaks_.begin() + p; it != breaks_.end(); ++it) *it += len;
    std::vector<LONG> added;
    added.reserve(breaks);
    for (size_t i = 0; i < s.size(); ++i)
      if (s[i] == kParaBreak) added.push_back(at + static_cast<LONG>(i));
    breaks_.insert(breaks_.begin() + p, added.begin(), added.end());
  }
  fmt_.Insert(at, ids);
  // Inserted breaks end new paragraphs ahead of p, so the formats go in there and the paragraph
  // that was split keeps its own for the remainder. Without enough formats given, the new
  // paragraphs copy the split one.
  if (paras && paras->size() >= breaks + 1)
    paras_.insert(paras_.begin() + p, paras->begin(), paras->begin() + static_cast<long>(breaks));
  else
    paras_.insert(paras_.begin() + p, breaks, paras_[static_cast<size_t>(p)]);
}

// Each erased break takes the format of the paragraph it ended along, so the joined paragraph has
// the format of the last one touched. Erasing from the middle of paragraph 0 to the middle of
// paragraph 1 leaves the format of paragraph 1.
void TextModel::EraseRaw(LONG start, LONG end) {
  if (end <= start) return;
  const int p = ParaIndex(start);
  const auto breaks = std::count(text_.begin() + start, text_.begin() + end, kParaBreak);
  text_.erase(static_cast<size_t>(start), static_cast<size_t>(end - start));
  if (!breaksDirty_) {
    breaks_.erase(breaks_.begin() + p, breaks_.begin() + p + breaks);
    for (auto it = breaks_.begin() + p; it != breaks_.end(); ++it) *it -= end - start;
  }
  fmt_.Erase(start, end);
  paras_.erase(paras_.begin() + p, paras_.begin() + p + breaks);
}

std::vector<ParaFormat> TextModel::ParasFrom(int first, size_t count) const {
  first = std::clamp(first, 0, ParaCount());
  count = std::min(count, paras_.size() - static_cast<size_t>(first));
  return std::vector<ParaFormat>(paras_.begin() + first, paras_.begin() + first + static_cast<long>(count));
}

// Must run before the change, as it copies the old text, ids and paragraph formats. newLen stays 0
// until Finish knows it. lastPara lets a paragraph change save formats beyond the range of text.
void TextModel::Record(LONG start, LONG end, bool undoable, int lastPara) {
  if (!undoable) return;
  const int first = ParaIndex(start);
  const int last = std::max(lastPara, ParaIndex(end));
  pending_ = Step{start, text_.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)),
                  fmt_.Ids(start, end), 0,
                  ParasFrom(first, static_cast<size_t>(last - first + 1)), typing_};
}

void TextModel::Finish(LONG start, LONG newLen, bool undoable) {
  if (!undoable) {
    ClearUndo();  // positions of recorded steps no longer hold
    return;
  }
  pending_.newLen = newLen;
  // A fresh edit makes the undone steps unusable, since their positions belong to the text before
  // it.
  redo_.clear();
  // Typing that replaces nothing and starts where the last typed step ended extends that step. One
  // of length 3 at 5 grows to 4 when a character is typed at 8, and one Undo removes them
  // together.
  if (pending_.typing && !undo_.empty() && undo_.back().typing && pending_.oldText.empty() &&
      undo_.back().start + undo_.back().newLen == start) {
    undo_.back().newLen += newLen;
    return;
  }
  undo_.push_back(std::move(pending_));
  // The oldest step goes first when the limit is passed.
  if (undo_.size() > undoLimit_) undo_.erase(undo_.begin());
}

void TextModel::SetUndoLimit(size_t n) {
  undoLimit_ = n;
  while (undo_.size() > undoLimit_) undo_.erase(undo_.begin());
  if (n == 0) redo_.clear();
}

// Returns the number of characters inserted after the breaks are normalised, which can be fewer
// than in s.
LONG TextModel::Replace(LONG start, LONG end, std::u16string_view s, const CharFormat& f, bool undoable,
                        const ParaFormat* para) {
  start = std::clamp<LONG>(start, 0, Length());
  end = std::clamp<LONG>(end, start, Length());
  const std::u16string text = NormaliseBreaks(s);
  // Plain text never carries a picture, whatever format it takes after.
  CharFormat plain = f;
  plain.picture.reset();
  plain.object.reset();
  const std::uint32_t id = Intern(plain);
  // With a limit of zero an edit counts as not undoable, so Finish clears the history instead of
  // recording.
  undoable = undoable && undoLimit_ > 0;
  Record(start, end, undoable);
  EraseRaw(start, end);
  InsertRaw(start, text, std::vector<std::uint32_t>(text.size(), id), nullptr);
  // The given format replaces that of the paragraphs the new text touches, from the one at start
  // to the one at its end.
  if (para) {
    const int last = ParaIndex(start + static_cast<LONG>(text.size()));
    std::fill(paras_.begin() + ParaIndex(start), paras_.begin() + last + 1, *para);
  }
  Finish(start, static_cast<LONG>(text.size()), undoable);
  return static_cast<LONG>(text.size());
}

LONG TextModel::ReplaceWithFragment(LONG start, LONG end, const Fragment& frag, bool undoable) {
  start = std::clamp<LONG>(start, 0, Length());
  end = std::clamp<LONG>(end, start, Length());
  std::vector<std::uint32_t> ids;
  ids.reserve(frag.text.size());
  // Characters beyond the end of the formats list take the default format. The text goes in as it
  // stands, so its breaks must already be kParaBreak.
  for (size_t i = 0; i < frag.text.size(); ++i)
    ids.push_back(Intern(i < frag.formats.size() ? frag.formats[i] : CharFormat{}));
  undoable = undoable && undoLimit_ > 0;
  Record(start, end, undoable);
  EraseRaw(start, end);
  InsertRaw(start, frag.text, ids, &frag.paras);
  // The fragment's last paragraph format holds when the fragment fills that paragraph: it begins
  // at a paragraph start or holds a break, and it ends where the paragraph does.
  const LONG after = start + static_cast<LONG>(frag.text.size());
  if (!frag.paras.empty() && !frag.text.empty()) {
    const int p = ParaIndex(after);
    // A fragment of "x", a break and "y" put into an empty text gives its last format to paragraph
    // 1. A "y" put into the middle of a word does not, as that paragraph begins before it.
    const bool ownsStart = ParaStart(p) >= start;
    if (ownsStart && ParaEnd(p) == after) paras_[static_cast<size_t>(p)] = frag.paras.back();
  }
  Finish(start, static_cast<LONG>(frag.text.size()), undoable);
  return static_cast<LONG>(frag.text.size());
}

void TextModel::ApplyCharFormat(LONG start, LONG end, const void* record, DWORD mask, bool undoable) {
  start = std::clamp<LONG>(start, 0, Length());
  end = std::clamp<LONG>(end, start, Length());
  if (start == end) return;
  undoable = undoable && undoLimit_ > 0;
  const bool typing = typing_;
  // Keeps a format change from being joined to typed text in Finish; the caller's state is put
  // back at the end.
  typing_ = false;
  Record(start, end, undoable);
  // Remembers the result per id, so a format used by many runs is merged and interned once.
  std::map<std::uint32_t, std::uint32_t> mapped;
  fmt_.Transform(start, end, [&](std::uint32_t id) {
    auto it = mapped.find(id);
    if (it == mapped.end()) {
      // A copy, since Intern may add to the table while the merged format is in use.
      CharFormat f = table_[id];
      MergeCharFormat(f, record, mask);
      it = mapped.emplace(id, Intern(f)).first;
    }
    return it->second;
  });
  // The text keeps its length, so the positions in earlier steps still hold and a change that is
  // not undoable need not clear them through Finish.
  if (undoable) Finish(start, end - start, true);
  typing_ = typing;
}

void TextModel::ApplyParaFormat(int first, int last, const PARAFORMAT2& pf, bool second, bool undoable) {
  first = std::clamp(first, 0, ParaCount() - 1);
  last = std::clamp(last, first, ParaCount() - 1);
  undoable = undoable && undoLimit_ > 0;
  const LONG at = ParaStart(first);
  const bool typing = typing_;
  typing_ = false;
  // A step without text: it saves the formats of paragraphs first to last, and Apply puts them
  // back over the same paragraphs.
  Record(at, at, undoable, last);
  for (int i = first; i <= last; ++i) MergeParaFormat(paras_[static_cast<size_t>(i)], pf, second);
  if (undoable) Finish(at, 0, true);
  typing_ = typing;
}

// Takes the formats of the paragraphs at both ends too, which gives one more than the breaks in
// the slice, the shape ReplaceWithFragment wants.
Fragment TextModel::Slice(LONG start, LONG end) const {
  start = std::clamp<LONG>(start, 0, Length());
  end = std::clamp<LONG>(end, start, Length());
  Fragment f;
  f.text = text_.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
  for (LONG i = start; i < end; ++i) f.formats.push_back(FormatAt(i));
  const int p0 = ParaIndex(start), p1 = ParaIndex(end);
  for (int p = p0; p <= p1; ++p) f.paras.push_back(paras_[static_cast<size_t>(p)]);
  return f;
}

// Swaps the text a step put in for the text it took out. Undo and Redo share it and differ in the
// stack that receives the inverse.
bool TextModel::Apply(Step& step, std::vector<Step>& inverseTo, Selection& sel) {
  const LONG start = std::min(step.start, Length());
  const LONG end = std::min(start + step.newLen, Length());
  // The paragraph formats a step holds start at the paragraph of its start; the inverse keeps as
  // many as the step restores, and at least those of the text it takes out.
  const int first = ParaIndex(start);
  const int parasBefore = ParaCount();
  const size_t count = std::max(step.oldParas.size(), static_cast<size_t>(ParaIndex(end) - first + 1));
  // Built before the text changes. Its typing flag is false, so later typing does not extend it.
  Step inverse{start, text_.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)),
               fmt_.Ids(start, end),
               static_cast<LONG>(step.oldText.size()), ParasFrom(first, count), false};
  EraseRaw(start, end);
  InsertRaw(start, step.oldText, step.oldFmt, nullptr);
  // InsertRaw gave the restored paragraphs copies of the format at start; the saved formats now go
  // over them, provided they fit.
  if (static_cast<size_t>(first) + step.oldParas.size() <= paras_.size())
    std::copy(step.oldParas.begin(), step.oldParas.end(), paras_.begin() + first);
  inverseTo.push_back(std::move(inverse));
  sel.min = start;
  sel.max = start + static_cast<LONG>(step.oldText.size());
  // The restored text's paragraphs and those whose formats came back; the ones after them only
  // moved.
  sel.firstPara = first;
  sel.newLastPara = std::min(ParaCount() - 1, std::max(ParaIndex(sel.max), first + static_cast<int>(step.oldParas.size()) - 1));
  // The same last paragraph as numbered before the step: if the step adds one paragraph and the
  // last is now 3, it was 2.
  sel.oldLastPara = std::max(first, sel.newLastPara - (ParaCount() - parasBefore));
  sel.delta = static_cast<LONG>(step.oldText.size()) - (end - start);
  return true;
}

bool TextModel::Undo(Selection& sel) {
  // Ends the current stretch of typing, so the next typed character begins a step of its own.
  typing_ = false;
  if (undo_.empty()) return false;
  Step s = std::move(undo_.back());
  undo_.pop_back();
  // Apply pushes straight onto the other stack and bypasses Finish, which would clear the redo
  // steps.
  return Apply(s, redo_, sel);
}

bool TextModel::Redo(Selection& sel) {
  typing_ = false;
  if (redo_.empty()) return false;
  Step s = std::move(redo_.back());
  redo_.pop_back();
  return Apply(s, undo_, sel);
}

// The goal size wins when set. Otherwise PNG and JPEG count 15 twips per pixel and other kinds are
// taken as himetric. A PNG 100 wide at 50 percent gives 1500, then 750. The scale is held between
// 1 and 1000 percent and the result between 0 and 126720, with 64-bit products before the clamp.
LONG Picture::WidthTwips() const {
  const long long goal = goalW > 0 ? goalW : (kind == Kind::Png || kind == Kind::Jpeg ? picW * 15LL : picW * 1440LL / 2540);
  return static_cast<LONG>(std::clamp<long long>(goal * std::clamp<LONG>(scaleX, 1, 1000) / 100, 0, 31680 * 4));
}

// Follows the width's rules with the vertical members: a metafile 2540 high without a goal gives
// 1440 at 100 percent.
LONG Picture::HeightTwips() const {
  const long long goal = goalH > 0 ? goalH : (kind == Kind::Png || kind == Kind::Jpeg ? picH * 15LL : picH * 1440LL / 2540);
  return static_cast<LONG>(std::clamp<long long>(goal * std::clamp<LONG>(scaleY, 1, 1000) / 100, 0, 31680 * 4));
}

}  // namespace win32::richedit
