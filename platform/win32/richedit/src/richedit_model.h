// The rich edit text model: the text (paragraph breaks are '\r', soft line breaks 0x0B), one
// character format per character (indices into a table of distinct formats), one paragraph
// format per paragraph, and an undo history of edits recorded as the slice each one replaced.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "com/unknwn.h"
#include "win32/richedit.h"

struct IOleObject;
struct IStorage;
struct IOleClientSite;
struct IAdviseSink;

namespace win32::richedit {

inline constexpr char16_t kParaBreak = u'\r';
inline constexpr char16_t kLineBreak = 0x000B;

inline constexpr char16_t kObjectChar = 0xFFFC;

// A picture held in the text: one kObjectChar whose character format carries it. Its bytes are
// kept as read, so that a picture shown or not (metafiles and other kinds are not drawn) is
// written back unchanged.
struct Picture {
  enum class Kind { Png, Jpeg, Emf, Wmf, Other };
  Kind kind = Kind::Png;
  std::string otherWords;  // Other (a DIB, a Mac picture...): its control words as read
  int wmfMapMode = 8;  // \wmetafileN
  LONG picW = 0, picH = 0;    // the source size: pixels for bitmaps, 0.01 mm for metafiles
  LONG goalW = 0, goalH = 0;  // the shown size in twips, before scaling
  LONG scaleX = 100, scaleY = 100;
  std::string data;
  // When the picture is the shown result of an object group: the object's class name and its
  // \objdata bytes as read, kept so that an object not loaded is written back unchanged; its
  // size in twips.
  std::string objClass, objData;
  LONG objW = 0, objH = 0;
  // The shown size in twips: the goal size scaled, or the source size when no goal is given.
  LONG WidthTwips() const;
  LONG HeightTwips() const;
};

// An embedded object held in the text: one kObjectChar whose format carries it, drawn from the
// presentation its format holds as a picture. Holds one reference to each interface.
struct EmbeddedObject {
  EmbeddedObject(IOleObject* o, IStorage* s, IOleClientSite* site);
  ~EmbeddedObject();
  EmbeddedObject(const EmbeddedObject&) = delete;
  EmbeddedObject& operator=(const EmbeddedObject&) = delete;
  IOleObject* object = nullptr;
  IStorage* storage = nullptr;
  IOleClientSite* site = nullptr;
  CLSID clsid{};
  LONG himetricW = 0, himetricH = 0;
  DWORD aspect = 1;  // DVASPECT_CONTENT
  DWORD flags = 0, user = 0;
  // The control's sink advised on the object (told when its picture changes), and its cookie.
  IAdviseSink* watcher = nullptr;
  DWORD watchCookie = 0;
};

struct CharFormat {
  std::u16string face = u"Arial";
  LONG height = 200;  // twips
  DWORD effects = CFE_AUTOCOLOR | CFE_AUTOBACKCOLOR;
  COLORREF color = 0;
  COLORREF backColor = 0;
  LONG offset = 0;  // twips, positive raises
  BYTE charset = 1; // DEFAULT_CHARSET
  BYTE pitchAndFamily = 0;
  WORD weight = 0;  // 0: from CFE_BOLD
  std::u16string linkTarget;  // a hyperlink field's target; empty: the text itself
  std::shared_ptr<const Picture> picture;  // on a kObjectChar only; never inherited by new text
  std::shared_ptr<EmbeddedObject> object;   // likewise
  bool operator==(const CharFormat&) const = default;
};

struct ParaFormat {
  WORD numbering = 0;
  WORD numberingStart = 0, numberingStyle = 0, numberingTab = 0;
  LONG startIndent = 0, rightIndent = 0, offset = 0;  // twips
  WORD alignment = PFA_LEFT;
  std::vector<LONG> tabs;
  LONG spaceBefore = 0, spaceAfter = 0;
  bool operator==(const ParaFormat&) const = default;
};

// A piece of formatted text: what RTF reading yields and what is pasted. paras has one entry per
// paragraph the text touches: count of '\r' plus one (the last one is the format of the text
// after the last break).
struct Fragment {
  std::u16string text;
  std::vector<CharFormat> formats;  // one per character
  std::vector<ParaFormat> paras;
  void Append(std::u16string_view s, const CharFormat& f);
};

// Applies the members of a CHARFORMAT(2) record that dwMask names; the record is taken by its
// cbSize (ANSI or wide, with or without the second half). False when cbSize is none of them.
bool MergeCharFormat(CharFormat& into, const void* record, DWORD mask);
// Fills a record (cbSize chosen by the caller) from a format; dwMask is left to the caller.
bool FillCharFormat(void* record, const CharFormat& f);
DWORD CharFormatMask(const void* record);  // the record's dwMask, 0 when cbSize is unknown
bool ValidCharFormatSize(UINT cb);
void MergeParaFormat(ParaFormat& into, const PARAFORMAT2& pf, bool hasSecondHalf);
void FillParaFormat(PARAFORMAT2& pf, const ParaFormat& f, bool hasSecondHalf);

// The character formats of a text as runs: each run's first position and format id, reaching to
// the next run's start (the last one to the text's end). Neighbouring runs differ, so a text in
// few formats costs a few bytes a run, not four a character.
class FormatRuns {
 public:
  LONG Length() const { return length_; }
  std::uint32_t At(LONG pos) const {
    const size_t i = last_;  // reading on within the run found last takes no call
    if (i < runs_.size() && runs_[i].start <= pos && (i + 1 == runs_.size() || pos < runs_[i + 1].start))
      return runs_[i].id;
    return runs_[Find(pos)].id;
  }
  std::vector<std::uint32_t> Ids(LONG start, LONG end) const;  // one per character
  void Insert(LONG at, const std::vector<std::uint32_t>& ids);
  void Erase(LONG start, LONG end);
  void Set(LONG start, LONG end, std::uint32_t id);
  void Assign(LONG start, const std::vector<std::uint32_t>& ids);  // one id a character from start on
  // Each id of [start, end) replaced by map(id).
  template <class Map>
  void Transform(LONG start, LONG end, Map map) {
    if (start >= end) return;
    const size_t first = Split(start), last = Split(end);
    for (size_t i = first; i < last; ++i) runs_[i].id = map(runs_[i].id);
    Merge(first, last);
  }

 private:
  struct Run {
    LONG start;
    std::uint32_t id;
  };
  size_t Find(LONG pos) const;  // the run holding pos (0 <= pos < length)
  size_t Split(LONG pos);       // makes a run start at pos; its index (the count when pos is the end)
  void Merge(size_t from, size_t to);  // joins equal neighbours among runs from-1 .. to
  std::vector<Run> runs_;
  LONG length_ = 0;
  mutable size_t last_ = 0;  // the run found last: reading on from it takes no search
};

class TextModel {
 public:
  TextModel();

  const std::u16string& Text() const { return text_; }
  LONG Length() const { return static_cast<LONG>(text_.size()); }
  const CharFormat& FormatAt(LONG pos) const { return table_[fmt_.At(pos)]; }
  std::uint32_t FormatIdAt(LONG pos) const { return fmt_.At(pos); }
  const CharFormat& FormatById(std::uint32_t id) const { return table_[id]; }
  std::uint32_t Intern(const CharFormat& f);

  int ParaCount() const { return static_cast<int>(paras_.size()); }
  int ParaIndex(LONG pos) const;  // the paragraph holding pos (pos == Length(): the last)
  LONG ParaStart(int para) const;
  LONG ParaEnd(int para) const;  // the position of its break, or Length() for the last
  const ParaFormat& Para(int i) const { return paras_[static_cast<size_t>(i)]; }

  // Replaces [start, end) by s in format f; s may hold "\r\n" or '\n', stored as '\r'. New
  // paragraphs take the format of the one they are split from. Returns the inserted length.
  // With para, the paragraphs the text ends or makes take that format instead.
  LONG Replace(LONG start, LONG end, std::u16string_view s, const CharFormat& f, bool undoable = true,
               const ParaFormat* para = nullptr);
  LONG ReplaceWithFragment(LONG start, LONG end, const Fragment& frag, bool undoable = true);
  // Applies the masked members of a record to [start, end).
  void ApplyCharFormat(LONG start, LONG end, const void* record, DWORD mask, bool undoable = true);
  // Sets formats outside the undo history (link detection, object pictures): one for
  // [start, end), or the ids of the characters from start on.
  void SetFormat(LONG start, LONG end, const CharFormat& f) { fmt_.Set(start, end, Intern(f)); }
  std::vector<std::uint32_t> FormatIds(LONG start, LONG end) const { return fmt_.Ids(start, end); }
  void SetFormatIds(LONG start, const std::vector<std::uint32_t>& ids) { fmt_.Assign(start, ids); }
  void ApplyParaFormat(int firstPara, int lastPara, const PARAFORMAT2& pf, bool secondHalf, bool undoable = true);
  Fragment Slice(LONG start, LONG end) const;

  // Undo: edits since the last break of typing merge into one step.
  // What an undo or redo selects, and the paragraphs it changed: [firstPara, oldLastPara] before,
  // [firstPara, newLastPara] after, with delta characters more.
  struct Selection {
    LONG min = 0, max = 0;
    int firstPara = 0, oldLastPara = 0, newLastPara = 0;
    LONG delta = 0;
  };
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  bool Undo(Selection& sel);
  bool Redo(Selection& sel);
  void ClearUndo() {
    undo_.clear();
    redo_.clear();
  }
  void StopTyping() { typing_ = false; }
  void SetTyping() { typing_ = true; }
  void SetUndoLimit(size_t n);
  size_t UndoLimit() const { return undoLimit_; }

 private:
  struct Step {
    LONG start = 0;
    std::u16string oldText;
    std::vector<std::uint32_t> oldFmt;
    LONG newLen = 0;
    std::vector<ParaFormat> oldParas;  // from the paragraph holding start on
    bool typing = false;
  };
  // The step of a change to [start, end): its text and the formats of its paragraphs, through
  // lastPara when that is further.
  void Record(LONG start, LONG end, bool undoable, int lastPara = -1);
  std::vector<ParaFormat> ParasFrom(int first, size_t count) const;
  void Finish(LONG start, LONG newLen, bool undoable);
  bool Apply(Step& step, std::vector<Step>& inverseTo, Selection& sel);
  void InsertRaw(LONG at, std::u16string_view s, const std::vector<std::uint32_t>& ids,
                 const std::vector<ParaFormat>* paras);
  void EraseRaw(LONG start, LONG end);

  const std::vector<LONG>& Breaks() const;

  std::u16string text_;
  mutable std::vector<LONG> breaks_;  // positions of '\r', kept in step by each change once made
  mutable bool breaksDirty_ = true;
  FormatRuns fmt_;
  std::vector<CharFormat> table_;
  std::vector<ParaFormat> paras_;
  std::vector<Step> undo_, redo_;
  Step pending_;
  bool typing_ = false;
  size_t undoLimit_ = 100;
};

// An object's storage as \objdata bytes (an embedded-object header, the compound file, no
// presentation) and its class's ProgID (left as given when the class is not registered). Data
// given that the object was read from is kept while the object is unchanged. False when the
// object does not save.
bool ObjectDataOf(const EmbeddedObject& o, std::string& progId, std::string& objData);
// The compound file held in \objdata bytes (with the header or bare) copied into a storage.
bool StorageFromObjectData(std::string_view objData, IStorage* into);

// Text with "\r\n" or lone '\n' made into '\r'.
std::u16string NormaliseBreaks(std::u16string_view s);
// Text with every '\r' made "\r\n".
std::u16string WithCrLf(std::u16string_view s);

// RTF. Reading never fails on what it does not know (unknown words are skipped, text kept);
// false only for nesting deeper than kMaxRtfDepth or input not starting with "{\rtf".
inline constexpr int kMaxRtfDepth = 200;
bool ReadRtf(std::string_view bytes, const CharFormat& base, const ParaFormat& basePara, Fragment& out);
bool LooksLikeRtf(std::string_view bytes);
// finalPar: end the last paragraph with \par (a whole document; reading a whole document drops it).
std::string WriteRtf(const TextModel& model, LONG start, LONG end, bool finalPar);
// The code page \'hh bytes of a font with this \fcharset are read in (fallback: the document's).
UINT RtfCodePageOfCharset(int charset, UINT fallback);

// The link target that marks a link found by URL detection (detection adds and removes only
// these); writers treat it as "the shown text".
inline const std::u16string kAutoLinkMark = u"\x01auto";

// Auto-detected links: [start, end) ranges of URLs in text.
std::vector<CHARRANGE> FindUrls(std::u16string_view text);

}  // namespace win32::richedit
