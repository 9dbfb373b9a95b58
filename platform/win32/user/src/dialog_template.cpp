// DIALOG and DIALOGEX template reader.
#include "dialog_template.h"

#include <cstring>

namespace win32::user {

namespace {

// Little-endian reader over a template; offsets count from the template's start, which is
// where the DWORD alignment of items is measured from.
class DialogTemplateReader {
 public:
  // Borrows the bytes without copying them, so they must outlive the reader.
  DialogTemplateReader(const BYTE* p, std::size_t n) : p_(p), n_(n) {}

  bool Word(WORD* v) {
    // pos_ moves only after a bounds check, so it stays within n_ and the unsigned subtraction
    // does not wrap. The wider reads and strings are built on this check.
    if (n_ - pos_ < 2 || pos_ > n_) return Fail();
    *v = static_cast<WORD>(p_[pos_] | (p_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }
  bool Short(short* v) {
    WORD w;
    if (!Word(&w)) return false;
    *v = static_cast<short>(w);
    return true;
  }
  // The low word comes first: bytes 44 00 C8 80 give 0x0044 and 0x80C8, hence 0x80C80044.
  bool Dword(DWORD* v) {
    WORD lo, hi;
    if (!Word(&lo) || !Word(&hi)) return false;
    *v = static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16);
    return true;
  }
  bool Byte(BYTE* v) {
    if (pos_ >= n_) return Fail();
    *v = p_[pos_++];
    return true;
  }
  // Reads 16-bit units up to a zero word, which is consumed but not stored. Text with no
  // terminator fails at the end of the data, leaving the part read so far in s.
  bool String(std::u16string* s) {
    s->clear();
    for (;;) {
      WORD c;
      if (!Word(&c)) return false;
      if (c == 0) return true;
      s->push_back(static_cast<char16_t>(c));
    }
  }
  // 0x0000: none; 0xFFFF: an ordinal follows; anything else starts a string.
  bool NameOrOrdinal(TemplateName* n) {
    WORD first;
    if (!Word(&first)) return false;
    n->ordinal = 0;
    n->text.clear();
    if (first == 0) return true;
    if (first == 0xFFFF) return Word(&n->ordinal);
    // The word just read is already the string's first character, so the position steps back for
    // String to read it again.
    pos_ -= 2;
    return String(&n->text);
  }
  bool Skip(std::size_t k) {
    if (n_ - pos_ < k || pos_ > n_) return Fail();
    pos_ += k;
    return true;
  }
  // The outer % 4 makes the skip zero when already aligned: position 30 skips 2 bytes, position 32
  // skips none.
  bool AlignDword() { return Skip((4 - pos_ % 4) % 4); }
  const BYTE* Here() const { return p_ + pos_; }
  bool failed() const { return failed_; }

 private:
  bool Fail() {
    failed_ = true;
    return false;
  }
  const BYTE* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace

// Everything is gathered in a local and moved to out at the end, so a failure leaves out untouched
// and sets only error, when one is given.
bool ParseDialogTemplate(const void* data, std::size_t size, DialogTemplate* out, std::string* error) {
  auto fail = [&](const char* what) {
    if (error) *error = what;
    return false;
  };
  if (!data) return fail("no template");
  DialogTemplateReader r(static_cast<const BYTE*>(data), size);
  DialogTemplate t;
  WORD version = 0, signature = 0;
  {
    // A second reader looks at the first four bytes, leaving r at the start; in a plain template
    // those bytes are the style and must be read again.
    DialogTemplateReader peek(static_cast<const BYTE*>(data), size);
    if (!peek.Word(&version) || !peek.Word(&signature)) return fail("template too short");
  }
  t.extended = version == 1 && signature == 0xFFFF;
  WORD count = 0;
  if (t.extended) {
    // Skips the version and signature already seen. The extended form puts the style after the
    // extended style, while the plain form has it first; the items follow the same two orders.
    if (!r.Skip(4) || !r.Dword(&t.helpId) || !r.Dword(&t.exStyle) || !r.Dword(&t.style))
      return fail("template header too short");
  } else if (!r.Dword(&t.style) || !r.Dword(&t.exStyle)) {
    return fail("template header too short");
  }
  if (!r.Word(&count) || !r.Short(&t.x) || !r.Short(&t.y) || !r.Short(&t.cx) || !r.Short(&t.cy))
    return fail("template header too short");
  if (!r.NameOrOrdinal(&t.menu) || !r.NameOrOrdinal(&t.cls) || !r.String(&t.caption))
    return fail("template names run past the end");
  if (t.style & 0x40) {  // DS_SETFONT (DS_SHELLFONT includes it)
    t.hasFont = true;
    if (!r.Word(&t.pointSize)) return fail("font runs past the end");
    if (t.extended) {
      BYTE italic = 0;
      // Weight, italic and charset exist only in the extended form; a plain template goes straight
      // from the point size to the face name.
      if (!r.Word(&t.weight) || !r.Byte(&italic) || !r.Byte(&t.charset))
        return fail("font runs past the end");
      t.italic = italic != 0;
    }
    if (!r.String(&t.face)) return fail("font face runs past the end");
  }
  // count is a WORD, so a false count can reserve room for at most 65535 items before the reads
  // below run out of data.
  t.items.reserve(count);
  for (WORD i = 0; i < count; ++i) {
    DialogItemTemplate it;
    // Names and creation data can end at any offset, so the padding is skipped before each item.
    // None is expected after the last one, and a template may end there unpadded.
    if (!r.AlignDword()) return fail("control runs past the end");
    if (t.extended) {
      if (!r.Dword(&it.helpId) || !r.Dword(&it.exStyle) || !r.Dword(&it.style))
        return fail("control runs past the end");
    } else if (!r.Dword(&it.style) || !r.Dword(&it.exStyle)) {
      return fail("control runs past the end");
    }
    if (!r.Short(&it.x) || !r.Short(&it.y) || !r.Short(&it.cx) || !r.Short(&it.cy))
      return fail("control runs past the end");
    if (t.extended) {
      // The id takes four bytes in the extended form and two in the plain one; reading the wrong
      // width would shift every field after it.
      if (!r.Dword(&it.id)) return fail("control runs past the end");
    } else {
      WORD id;
      if (!r.Word(&id)) return fail("control runs past the end");
      it.id = id;
    }
    if (!r.NameOrOrdinal(&it.cls) || !r.NameOrOrdinal(&it.text))
      return fail("control names run past the end");
    // Taken before the size word is read, so creationData points at that word, with the data
    // behind it. It points into the caller's buffer, which must live as long as the parsed items
    // use it.
    const BYTE* extra = r.Here();
    WORD extraSize = 0;
    if (!r.Word(&extraSize) || !r.Skip(extraSize)) return fail("creation data runs past the end");
    if (extraSize) it.creationData = extra;
    t.items.push_back(std::move(it));
  }
  *out = std::move(t);
  return true;
}

}  // namespace win32::user
