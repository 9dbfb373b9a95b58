// The rich edit window object behind each "RichEdit20W"/"RICHEDIT50W" window.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "richedit_model.h"
#include "win32/gdi_objects.h"
#include "win32/richole.h"
#include "win32/window.h"
#include "win32/scoped_gdi.h"

namespace win32::richedit {

struct LayoutLine {
  LONG start = 0, end = 0, next = 0;  // [start, end) shown; next: the following line's start
  int top = 0, height = 0, ascent = 0;
  std::vector<int> x;                 // left edge of each position start..end
  int para = 0;
  bool firstOfPara = false;
};

struct FontEntry {
  win32::ScopedGdiObject font;
  int height = 0, ascent = 0;
  std::array<int, 256> latin;  // widths of U+0000..U+00FF, -1 until measured
  std::map<char16_t, int> widths;  // the others
  FontEntry() { latin.fill(-1); }
};

// The fonts of the character formats made for one device (the screen, a printer), by format id,
// and the device's resolution that turns twips into its pixels.
struct FontCache {
  int dpiX = 96, dpiY = 96;
  std::map<std::uint32_t, FontEntry> fonts;  // entries never move
  std::uint32_t lastId = 0;
  FontEntry* last = nullptr;
  int X(LONG twips) const;
  int Y(LONG twips) const;
  void Clear();
  FontCache() = default;
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;
  ~FontCache() { Clear(); }
};

// What EM_FORMATRANGE formatted last: the fonts for its device and the page it laid out, which
// EM_DISPLAYBAND shows again.
struct PrintLayout {
  HDC dc = nullptr;
  FontCache fonts;
  RECT area{};  // device pixels
  std::vector<LayoutLine> page;
};

class RichEditWindow {
 public:
  explicit RichEditWindow(HWND h);
  ~RichEditWindow();
  RichEditWindow(const RichEditWindow&) = delete;
  RichEditWindow& operator=(const RichEditWindow&) = delete;

  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  const TextModel& Model() const { return model_; }

  // The embedded objects (IRichEditOle, richedit_ole.cpp).
  IRichEditOle* OleInterface();  // AddRef'ed
  HRESULT InsertObject(REOBJECT* reo);
  // Pastes the data in place of the selection as the paste does (ImportDataObject).
  HRESULT ImportDataObject(IDataObject* data, CLIPFORMAT cf);
  // An object told that its picture changed: drawn again from it.
  void ObjectChanged(const EmbeddedObject* o);
  HRESULT GetObject(LONG iob, REOBJECT* reo, DWORD flags);
  LONG ObjectCount() const;
  void DetachOle();
  void LoadObjects(Fragment& frag);
  WORD SelectionType() const;
  bool ContextMenu(LPARAM screenPoint);

 private:
  enum class Wrap { Window, None, Width };
  // Who changes the text: the user (read-only and limits apply, typing merges in undo), the
  // program (undoable or not), or a replacement of everything (no undo, no protection).
  enum class EditSource { User, Program, ProgramNoUndo, Whole };

  DWORD Style() const;
  bool ReadOnly() const;
  LONG SelMin() const { return std::min(anchor_, caret_); }
  LONG SelMax() const { return std::max(anchor_, caret_); }
  // The end reported to callers: one past the text when the selection takes the final
  // paragraph mark.
  LONG ShownSelMax() const { return SelMax() + (finalMark_ && SelMax() == model_.Length() ? 1 : 0); }

  FontEntry& FontFor(FontCache& cache, std::uint32_t id, HDC dc);
  int CharWidth(FontEntry& f, HDC dc, char16_t c);
  int WrapWidth() const;
  std::u16string NumberLabel(int para) const;
  void Layout();
  // Lays out one paragraph for a device from y (its space before included) and appends its
  // lines; returns the y after it (its space after included).
  int LayoutParagraph(int para, FontCache& cache, HDC dc, int width, bool wrapping, int y,
                      std::vector<LayoutLine>& out);
  // Draws one laid-out line with its left edge at `left` and its top at `top`; characters in
  // [selMin, selMax) show selected, text of the automatic colour in autoText.
  void DrawLine(HDC dc, FontCache& cache, const LayoutLine& l, int left, int top, LONG selMin, LONG selMax,
                COLORREF autoText);
  LRESULT FormatRange(bool render, FORMATRANGE* fr);
  LRESULT DisplayBand(const RECT* band);
  int LineOf(LONG cp);
  POINT PosFromChar(LONG cp);
  LONG CharFromPos(POINT p, bool* inside);
  LONG CharUnder(POINT p);
  void UpdateScrollBar();
  void ScrollTo(int y);
  void ScrollCaret();
  void RequestResize();
  int ContentWidth() const;  // the widest laid-out line with the margins
  void Invalidate();
  // After a change to paragraphs [first, oldLast], now [first, newLast], with charDelta characters
  // more: those paragraphs laid out again and the lines after them moved (paraFormats: their
  // formats changed, so numbering after them may count differently).
  void Reflow(int first, int oldLast, int newLast, LONG charDelta, bool paraFormats);

  void SetSelection(LONG anchor, LONG caret, bool scroll);
  void NotifySelection();
  void NotifyChange();
  bool ProtectedVeto(LONG a, LONG b, UINT msg, WPARAM wp, LPARAM lp);
  bool NotifyRange(UINT code, UINT msg, WPARAM wp, LPARAM lp, CHARRANGE range);
  CharFormat InsertionFormat() const;
  CharFormat InsertionFormatFor(LONG a, LONG b);
  // defaultFormats: plain text in the default character format and plain paragraphs.
  bool Edit(LONG a, LONG b, const Fragment* frag, std::u16string_view text, EditSource src, UINT msg, WPARAM wp,
            LPARAM lp,
            bool defaultFormats = false);
  void DetectUrls(LONG from, LONG to);  // whole paragraphs
  void SetText(LPCWSTR s);
  void SetReadOnly(bool on);

  std::u16string Range(LONG a, LONG b) const;
  LONG Find(CHARRANGE range, std::u16string_view what, WPARAM flags, CHARRANGE* found);
  std::pair<LONG, LONG> WordAt(LONG cp) const;
  LONG WordLeft(LONG cp) const;
  LONG WordRight(LONG cp) const;

  DWORD ConsistentMask(LONG a, LONG b, bool second) const;
  LRESULT GetCharFormat(WPARAM which, void* record);
  LRESULT SetCharFormat(WPARAM which, const void* record);
  LRESULT GetParaFormat(void* record);
  LRESULT SetParaFormat(const void* record);
  void ApplyFont(HFONT font);

  LRESULT StreamIn(WPARAM format, EDITSTREAM* es);
  LRESULT StreamOut(WPARAM format, EDITSTREAM* es);
  static UINT RtfClipboardFormat();
  bool Copy();
  bool Paste(UINT format);
  // The data's RTF, embedded object, picture or text (cf: that format only, 0: the best) in place
  // of the selection, after the container accepted it for reco.
  bool PasteData(IDataObject* data, CLIPFORMAT cf, DWORD reco);
  // The fragment of one object for [a, b): its picture rendered, the container asked, and the
  // object watched for changes of its picture. False when refused or not drawable.
  bool ObjectFragment(const REOBJECT& reo, LONG a, LONG b, Fragment& frag);
  void WatchObject(EmbeddedObject& o);
  // Whether the clipboard holds an object or picture this control would paste (a container given).
  bool CanPasteObject() const;

  bool Filter(UINT msg, WPARAM wp, LPARAM lp);
  bool LinkNotify(UINT msg, WPARAM wp, LPARAM lp);
  void MoveCaret(LONG to, bool extend);
  LONG VerticalMove(int lines);
  void KeyDown(int vk);
  void Char(char16_t c);
  bool Undo();
  bool Redo();
  void AfterHistory(const TextModel::Selection& sel);

  void Paint(HDC dc);
  LRESULT LineMessage(UINT msg, WPARAM wp, LPARAM lp);

  HWND hwnd_;
  TextModel model_;
  CharFormat default_;
  std::optional<CharFormat> insertFormat_;  // set by SCF_SELECTION on an empty selection
  LONG anchor_ = 0, caret_ = 0;
  bool finalMark_ = false;       // the selection takes the final paragraph mark (EM_EXSETSEL past the end)
  int zoomNum_ = 0, zoomDen_ = 0;  // EM_SETZOOM; 0/0: none
  LONG notifiedMin_ = 0, notifiedMax_ = 0;
  LONG limit_;
  DWORD eventMask_ = 0;
  DWORD options_ = 0;
  std::optional<bool> selectionShown_;  // set by EM_HIDESELECTION
  bool modified_ = false;
  bool autoUrl_ = false;
  bool useSysBackground_ = true;
  COLORREF background_ = 0xFFFFFF;
  Wrap wrap_ = Wrap::Window;
  int wrapPixels_ = 0;
  HFONT font_ = nullptr;
  IRichEditOleCallback* callback_ = nullptr;
  // With a container's callback the control is a drop target of its own window.
  class DropTargetImpl;
  void SetCallback(IRichEditOleCallback* cb);
  bool dropRegistered_ = false;
  class OleInterfaceImpl;
  OleInterfaceImpl* ole_ = nullptr;  // one reference; told when the window goes

  std::vector<LayoutLine> lines_;
  FontCache screenFonts_;
  std::unique_ptr<PrintLayout> print_;  // from EM_FORMATRANGE until its release call
  bool layoutDirty_ = true;
  int contentHeight_ = 0;
  int lastRequestedHeight_ = -1;
  int lastRequestedWidth_ = -1;
  int scrollY_ = 0, scrollX_ = 0;
  int goalX_ = -1;          // the column Up and Down keep
  bool verticalMove_ = false;
  bool selecting_ = false;
};

RichEditWindow* RichEditOf(HWND h);

}  // namespace win32::richedit
