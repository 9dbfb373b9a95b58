/*
 * Moves a loop's playback files, maximum calls and time factors between three forms: short texts
 * in the correlation database, plain structs, and the SAFEARRAYs callers see. A get reads the
 * text, parses it into a struct and builds an array; a put checks the array by turning it back
 * into text, then writes that text. ACDLoopDatabase does this in the class LOOP under id_, which
 * stays empty until a first non-empty value is written. ACDLoopTransaction holds its own copies of
 * the five values while open, exchanges them with its parent in CopyState, and passes reads on to
 * the parent while not open.
 */
#include "configurator/acd_loop.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <cstdio>
#include <cstdlib>

namespace configurator {

namespace {

std::atomic<int> gLoopsLive{0};

// The longest text an entry of the directory holds.
constexpr std::size_t kLoopEntryMax = 63;

// Only blanks count, not tabs. A text of blanks alone gives an empty string, which the early
// return needs because substr would throw on npos.
std::string LoopTrim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The leading decimal number, held to what the interface's 32-bit elements carry.
long LoopNumber(const std::string& text) {
  // strtol stops at the first character that is no digit, so "12=150" gives 12, and a text without
  // a leading number gives 0. The parsers below rely on both.
  const long n = std::strtol(text.c_str(), nullptr, 10);
  return std::clamp<long>(n, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
}

// The dimensions of a caller's array: the element type, and per dimension (from the first) the
// element count; false when it has another number of dimensions or a lower bound other than 0.
bool LoopShape(SAFEARRAY* array, VARTYPE vt, UINT dims, std::vector<LONG>& counts) {
  VARTYPE held = VT_EMPTY;
  // The element type must match exactly: an array of VT_I4 is refused where VT_VARIANT is asked
  // for, even if its values would fit.
  if (!array || SafeArrayGetDim(array) != dims || FAILED(SafeArrayGetVartype(array, &held)) || held != vt) return false;
  counts.clear();
  for (UINT d = 1; d <= dims; ++d) {
    LONG lower = 0, upper = 0;
    if (FAILED(SafeArrayGetLBound(array, d, &lower)) || FAILED(SafeArrayGetUBound(array, d, &upper)) || lower != 0)
      return false;
    // Upper bounds are inclusive, so 0 to 3 counts as 4 elements, and an empty dimension with the
    // upper bound -1 counts as 0.
    counts.push_back(upper + 1);
  }
  return true;
}

// Element (field, row) of a VARIANT array, of the given type; false for any other type.
bool LoopElement(SAFEARRAY* array, LONG field, LONG row, VARTYPE vt, CComVariant& out, UINT dims = 2) {
  // The index order is field first, then row, as LoopArray lays the bounds out. With one dimension
  // only the field is passed and the row is ignored.
  LONG at[2] = {field, row};
  out.Clear();
  return SUCCEEDED(SafeArrayGetElement(array, dims == 2 ? at : &field, &out)) && out.vt == vt;
}

HRESULT LoopPut(SAFEARRAY* array, LONG field, LONG row, CComVariant value) {
  LONG at[2] = {field, row};
  // SafeArrayPutElement stores a copy of the variant, so the by-value parameter still frees its
  // own string on return.
  return SafeArrayPutElement(array, at, &value);
}

CComVariant LoopText(const std::string& text) {
  CComVariant v;
  v.vt = VT_BSTR;
  // The string is attached rather than assigned, so the variant owns it and frees it without a
  // second copy.
  v.bstrVal = NewBstr(text);
  return v;
}

CComVariant LoopFlag(bool on) {
  CComVariant v;
  v.vt = VT_BOOL;
  // VT_BOOL has to be set explicitly because the readers accept no other type for a flag.
  v.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

// A new array of `fields` by `rows` (rows 0 allowed: shrunk from one).
SAFEARRAY* LoopArray(VARTYPE vt, ULONG fields, ULONG rows) {
  // A dimension of 0 rows is reached in two steps: create with one row, then shrink.
  // SafeArrayRedim changes only the last dimension, which is why the rows must come second in the
  // bounds.
  SAFEARRAYBOUND bounds[2] = {{fields, 0}, {rows == 0 ? 1 : rows, 0}};
  SAFEARRAY* array = SafeArrayCreate(vt, 2, bounds);
  if (array && rows == 0) {
    SAFEARRAYBOUND none{0, 0};
    if (FAILED(SafeArrayRedim(array, &none))) {
      SafeArrayDestroy(array);
      return nullptr;
    }
  }
  return array;
}

// Hands a filled array out, or destroys it on a failure.
HRESULT LoopHandOut(SAFEARRAY* array, HRESULT hr, SAFEARRAY** out) {
  // The array changes owner here: after success the caller must destroy it, after a failure it is
  // gone and *out keeps the null set earlier.
  if (FAILED(hr)) {
    SafeArrayDestroy(array);
    return hr;
  }
  *out = array;
  return S_OK;
}

}  // namespace

// ---- stored forms ------------------------------------------------------------------------------

bool PlaybackFileText(const LoopPlaybackFile& entry, std::string& text) {
  // The comma separates the pieces, so a name containing one could not be read back. The file
  // "a.wav" with 20, repeat on and uninterruptible off becomes "a.wav,20,X, ", where the final
  // blank is the second flag.
  if (entry.file.empty() || entry.file.find(',') != std::string::npos) return false;
  text = entry.file + "," + std::to_string(entry.musicOnHold) + "," +
         (entry.repeat ? "X" : " ") + "," + (entry.uninterruptible ? "X" : " ");
  // The limit covers the whole text, not just the name: the numbers, flags and three commas use up
  // part of the 63 characters. The text is already filled in when this returns false.
  return text.size() <= kLoopEntryMax;
}

LoopPlaybackFile ParsePlaybackFile(const std::string& text) {
  std::vector<std::string> pieces;
  // The added comma ends the last piece like the others, so "a.wav,20,X, " splits into "a.wav",
  // "20", "X" and " " without a special case. Anything after the fourth piece is ignored.
  const std::string all = text + ",";
  for (std::size_t at = 0; at < all.size() && pieces.size() < 4;) {
    const std::size_t comma = all.find(',', at);
    pieces.push_back(all.substr(at, comma - at));
    at = comma + 1;
  }
  pieces.resize(4);
  LoopPlaybackFile entry;
  entry.file = pieces[0];
  entry.musicOnHold = LoopNumber(pieces[1]);
  // A flag is off only when its piece is exactly one blank, which is what PlaybackFileText writes
  // for off. The text must therefore not be trimmed before it gets here.
  entry.repeat = pieces[2] != " ";
  entry.uninterruptible = pieces[3] != " ";
  return entry;
}

LoopMaxCalls ParseMaxCalls(const std::string& stored) {
  // A loop with no stored value gets 30 as a fixed limit. A text such as "10*2T" gives base 10, op
  // "*", factor 2, timeFactor 1 and dynamic set; "10*2A" differs only in timeFactor 0.
  const std::string text = LoopTrim(stored.empty() ? std::string("30") : stored);
  LoopMaxCalls value;
  value.base = LoopNumber(text);
  const std::size_t op = text.find_first_of("+-*");
  // The presence of an operator alone makes the limit dynamic. Without one, op and factor keep the
  // struct's defaults.
  if (op != std::string::npos) {
    value.op = text.substr(op, 1);
    value.factor = LoopNumber(text.substr(op + 1));
    value.dynamic = true;
  }
  value.timeFactor = !text.empty() && text.back() == 'T' ? 1 : 0;
  return value;
}

bool MaxCallsText(const LoopMaxCalls& value, std::string& text) {
  // The inverse of ParseMaxCalls, and also the check for arrays coming in. For a fixed limit only
  // the base is written, so operator and factor are neither checked nor kept.
  if (value.base < 0) return false;
  text = std::to_string(value.base);
  if (!value.dynamic) return true;
  if (value.factor < 0 || (value.op != "+" && value.op != "-" && value.op != "*")) return false;
  text += value.op + std::to_string(value.factor) + (value.timeFactor == 1 ? "T" : "A");
  return true;
}

LoopTimeFactor ParseTimeFactor(const std::string& stored) {
  const std::string text = LoopTrim(stored);
  LoopTimeFactor row;
  // The form is start-end=factor: "8-12=150" gives 8, 12 and 150. The end has equals - dash - 1
  // characters, here 4 - 1 - 1 = 2. An empty end, as in "8-=150", is read as -1, an open range.
  // Missing parts leave the struct's defaults.
  row.start = LoopNumber(text);
  const std::size_t dash = text.find('-'), equals = text.find('=');
  if (dash != std::string::npos) {
    const std::string end = text.substr(dash + 1, equals == std::string::npos ? std::string::npos : equals - dash - 1);
    row.end = end.empty() ? -1 : LoopNumber(end);
  }
  if (equals != std::string::npos) row.factor = LoopNumber(text.substr(equals + 1));
  return row;
}

bool TimeFactorText(const LoopTimeFactor& row, std::string& text) {
  // An end of -1 is the one negative value allowed and is written as nothing, so start 8, end -1,
  // factor 150 becomes "8-=150" and parses back to the same row.
  if (row.start < 0 || row.end < -1) return false;
  text = std::to_string(row.start) + "-" + (row.end == -1 ? std::string() : std::to_string(row.end)) + "=" +
         std::to_string(row.factor);
  return true;
}

HRESULT PlaybackFilesArray(const std::vector<LoopPlaybackFile>& entries, SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The first dimension is the field (file, music on hold, repeat, uninterruptible), the second
  // the entry. ReadPlaybackFilesArray expects the same order and the same variant types.
  SAFEARRAY* array = LoopArray(VT_VARIANT, 4, static_cast<ULONG>(entries.size()));
  if (!array) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  for (LONG i = 0; i < static_cast<LONG>(entries.size()) && SUCCEEDED(hr); ++i) {
    const LoopPlaybackFile& e = entries[static_cast<std::size_t>(i)];
    hr = LoopPut(array, 0, i, LoopText(e.file));
    // The cast to int makes the variant VT_I4; a plain long or another type might not pass the
    // check in LoopElement.
    if (SUCCEEDED(hr)) hr = LoopPut(array, 1, i, CComVariant(static_cast<int>(e.musicOnHold)));
    if (SUCCEEDED(hr)) hr = LoopPut(array, 2, i, LoopFlag(e.repeat));
    if (SUCCEEDED(hr)) hr = LoopPut(array, 3, i, LoopFlag(e.uninterruptible));
  }
  return LoopHandOut(array, hr, out);
}

HRESULT ReadPlaybackFilesArray(SAFEARRAY* array, std::vector<LoopPlaybackFile>& entries) {
  std::vector<LONG> counts;
  // An array with 0 rows is valid and means an empty list. More than kLoopListLimit rows are
  // refused, since WriteList has no keys for them.
  if (!LoopShape(array, VT_VARIANT, 2, counts) || counts[0] != 4 || counts[1] > kLoopListLimit) return E_INVALIDARG;
  entries.clear();
  for (LONG i = 0; i < counts[1]; ++i) {
    CComVariant file, music, repeat, fixed;
    if (!LoopElement(array, 0, i, VT_BSTR, file) || !LoopElement(array, 1, i, VT_I4, music) ||
        !LoopElement(array, 2, i, VT_BOOL, repeat) || !LoopElement(array, 3, i, VT_BOOL, fixed))
      return E_INVALIDARG;
    LoopPlaybackFile e{NarrowText(file.bstrVal), music.lVal, repeat.boolVal != 0, fixed.boolVal != 0};
    std::string text;
    // The text is built only to learn whether the entry can be stored. One bad entry refuses the
    // whole array, and entries then holds just those before it, so callers must use it only on
    // success.
    if (!PlaybackFileText(e, text)) return E_INVALIDARG;
    entries.push_back(std::move(e));
  }
  return S_OK;
}

HRESULT MaxCallsArray(const LoopMaxCalls& value, SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 5);
  if (!array) return E_OUTOFMEMORY;
  // The positions are base, operator, factor, time factor and the dynamic flag, which
  // ReadMaxCallsArray reads back by index.
  const CComVariant elements[5] = {CComVariant(static_cast<int>(value.base)), LoopText(value.op),
                                   CComVariant(static_cast<int>(value.factor)),
                                   CComVariant(static_cast<int>(value.timeFactor)), LoopFlag(value.dynamic)};
  HRESULT hr = S_OK;
  for (LONG i = 0; i < 5 && SUCCEEDED(hr); ++i) {
    CComVariant v(elements[i]);
    hr = SafeArrayPutElement(array, &i, &v);
  }
  return LoopHandOut(array, hr, out);
}

HRESULT ReadMaxCallsArray(SAFEARRAY* array, LoopMaxCalls& value) {
  std::vector<LONG> counts;
  if (!LoopShape(array, VT_VARIANT, 1, counts) || counts[0] != 5) return E_INVALIDARG;
  CComVariant base, op, factor, letter, dynamic;
  if (!LoopElement(array, 0, 0, VT_I4, base, 1) || !LoopElement(array, 1, 0, VT_BSTR, op, 1) ||
      !LoopElement(array, 2, 0, VT_I4, factor, 1) || !LoopElement(array, 3, 0, VT_I4, letter, 1) ||
      !LoopElement(array, 4, 0, VT_BOOL, dynamic, 1))
    return E_INVALIDARG;
  // Any number other than 1 in the fourth position is taken as 0. The value is filled before the
  // check below, so it counts only when S_OK comes back.
  value = LoopMaxCalls{base.lVal, NarrowText(op.bstrVal), factor.lVal, letter.lVal == 1 ? 1 : 0, dynamic.boolVal != 0};
  std::string text;
  return MaxCallsText(value, text) ? S_OK : E_INVALIDARG;
}

HRESULT TimeFactorsArray(const std::vector<LoopTimeFactor>& rows, SAFEARRAY** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  SAFEARRAY* array = LoopArray(VT_I4, 3, static_cast<ULONG>(rows.size()));
  if (!array) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  for (LONG i = 0; i < static_cast<LONG>(rows.size()) && SUCCEEDED(hr); ++i) {
    const LoopTimeFactor& r = rows[static_cast<std::size_t>(i)];
    // The array has the factor first, then start and end, unlike the stored text, where the factor
    // comes last.
    const LONG values[3] = {static_cast<LONG>(r.factor), static_cast<LONG>(r.start), static_cast<LONG>(r.end)};
    for (LONG f = 0; f < 3 && SUCCEEDED(hr); ++f) {
      LONG at[2] = {f, i};
      // Elements of a VT_I4 array are passed as a pointer to the bare LONG, not as a variant like
      // in the other arrays.
      LONG v = values[f];
      hr = SafeArrayPutElement(array, at, &v);
    }
  }
  return LoopHandOut(array, hr, out);
}

HRESULT ReadTimeFactorsArray(SAFEARRAY* array, std::vector<LoopTimeFactor>& rows) {
  std::vector<LONG> counts;
  if (!LoopShape(array, VT_I4, 2, counts) || counts[0] != 3 || counts[1] > kLoopListLimit) return E_INVALIDARG;
  rows.clear();
  for (LONG i = 0; i < counts[1]; ++i) {
    LONG values[3] = {};
    for (LONG f = 0; f < 3; ++f) {
      LONG at[2] = {f, i};
      if (FAILED(SafeArrayGetElement(array, at, &values[f]))) return E_INVALIDARG;
    }
    // The braces fill the struct in the array's own order. Reordering the members of
    // LoopTimeFactor would silently swap the values.
    LoopTimeFactor row{values[0], values[1], values[2]};
    std::string text;
    if (!TimeFactorText(row, text)) return E_INVALIDARG;
    rows.push_back(row);
  }
  return S_OK;
}

HRESULT ReadVogueLoopMode(ICorrelationDatabase* db, bool& vogue) {
  // Set before the read so that a failure leaves the mode off. The comparison is exact, so other
  // spellings or letter cases also mean off.
  vogue = false;
  OwnedBstr domain("$SYSTEM"), cls("ACDPARA"), cv("GLOBAL"), key("LOOPMODE"), value;
  const HRESULT hr = db->ReadEntry(domain, cls, cv, key, &value);
  if (FAILED(hr)) return hr;
  vogue = value.Narrow() == "VOGUE";
  return S_OK;
}

// ---- Database part -----------------------------------------------------------------------------

ACDLoopDatabase::ACDLoopDatabase() {
  Offer(correlation_);
  Offer(objects_);
}

HRESULT ACDLoopDatabase::Read(const std::string& key, std::string& value) {
  value.clear();
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  // S_FALSE passes the FAILED test, so single values read as empty text for a loop without a
  // record, while ReadList, which asks for S_OK, stops.
  if (SysStringLen(id_) == 0) return S_FALSE;  // no record yet
  OwnedBstr domain(""), cls("LOOP"), k(key), text;
  hr = db->ReadEntry(domain, cls, id_, k, &text);
  if (SUCCEEDED(hr)) value = text.Narrow();
  return hr;
}

HRESULT ACDLoopDatabase::ReadText(const char* key, BSTR* v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  std::string value;
  const HRESULT hr = Read(key, value);
  if (FAILED(hr)) return hr;
  *v = NewBstr(value);
  return S_OK;
}

HRESULT ACDLoopDatabase::WriteText(const std::string& key, const std::string& value) {
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  OwnedBstr domain(""), cls("LOOP"), k(key), text(value);
  if (SysStringLen(id_) == 0) {
    if (value.empty()) return S_OK;  // nothing stored, nothing to remove
    // The first non-empty value written creates the record and supplies the hint for its id, so
    // the order of the writes matters: CopyState hands over the name first. The id is kept in id_
    // for all later reads and writes, even if the entry write below fails.
    OwnedBstr hint("#CEA-" + value), made;
    hr = db->CreateUniqueValue(domain, cls, hint, &made);
    if (FAILED(hr)) return hr;
    id_.Take(made.Detach());
  }
  return db->WriteEntry(domain, cls, id_, k, text);
}

std::vector<std::string> ACDLoopDatabase::ReadList(const char* prefix) {
  std::vector<std::string> texts;
  // The keys are numbered from 1 without gaps, as in PLAYBACKFILE1, PLAYBACKFILE2. The list ends
  // at the first key that is empty or can't be read; later keys are not looked at.
  for (int n = 1; n <= kLoopListLimit; ++n) {
    std::string text;
    if (Read(prefix + std::to_string(n), text) != S_OK || text.empty()) break;
    texts.push_back(text);
  }
  return texts;
}

HRESULT ACDLoopDatabase::WriteList(const char* prefix, const std::vector<std::string>& texts) {
  // Every possible key is written, not just those in use. If a list shrinks from 3 entries to 1,
  // keys 2 and 3 would otherwise still be found by ReadList.
  for (int n = 1; n <= kLoopListLimit; ++n) {
    const std::size_t i = static_cast<std::size_t>(n - 1);
    // An empty text removes the key of an entry beyond the list.
    const HRESULT hr = WriteText(prefix + std::to_string(n), i < texts.size() ? texts[i] : std::string());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT ACDLoopDatabase::get_PlaybackFiles(SAFEARRAY** v) {
  std::vector<LoopPlaybackFile> entries;
  for (const std::string& text : ReadList("PLAYBACKFILE")) entries.push_back(ParsePlaybackFile(text));
  return PlaybackFilesArray(entries, v);
}

HRESULT ACDLoopDatabase::put_PlaybackFiles(SAFEARRAY* v) {
  std::vector<LoopPlaybackFile> entries;
  const HRESULT hr = ReadPlaybackFilesArray(v, entries);
  if (FAILED(hr)) return hr;
  std::vector<std::string> texts;
  // The result can be ignored because ReadPlaybackFilesArray has already put each entry through
  // the same function. The text is written straight into the new last element.
  for (const LoopPlaybackFile& e : entries) PlaybackFileText(e, texts.emplace_back());
  return WriteList("PLAYBACKFILE", texts);
}

HRESULT ACDLoopDatabase::get_MaxCalls(SAFEARRAY** v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  std::string text;
  const HRESULT hr = Read("ACD_MAXCALLS", text);
  if (FAILED(hr)) return hr;
  // With nothing stored the text is empty, and the parser supplies the default limit, so callers
  // still get a full array of five elements.
  return MaxCallsArray(ParseMaxCalls(text), v);
}

HRESULT ACDLoopDatabase::put_MaxCalls(SAFEARRAY* v) {
  LoopMaxCalls value;
  const HRESULT hr = ReadMaxCallsArray(v, value);
  if (FAILED(hr)) return hr;
  std::string text;
  MaxCallsText(value, text);
  return WriteText("ACD_MAXCALLS", text);
}

HRESULT ACDLoopDatabase::get_TimeFactors(SAFEARRAY** v) {
  std::vector<LoopTimeFactor> rows;
  for (const std::string& text : ReadList("TIMEFACTOR")) rows.push_back(ParseTimeFactor(text));
  // Callers get at least one row: an empty list is shown as a single row of defaults, which is not
  // stored until it is put back.
  if (rows.empty()) rows.push_back(LoopTimeFactor{});
  return TimeFactorsArray(rows, v);
}

HRESULT ACDLoopDatabase::put_TimeFactors(SAFEARRAY* v) {
  std::vector<LoopTimeFactor> rows;
  const HRESULT hr = ReadTimeFactorsArray(v, rows);
  if (FAILED(hr)) return hr;
  std::vector<std::string> texts;
  for (const LoopTimeFactor& r : rows) TimeFactorText(r, texts.emplace_back());
  return WriteList("TIMEFACTOR", texts);
}

HRESULT ACDLoopDatabase::get_VogueLoopMode(long* v) {
  if (!v) return E_POINTER;
  *v = 0;
  CComPtr<ICorrelationDatabase> db;
  HRESULT hr = FirstSink(&db);
  if (FAILED(hr)) return hr;
  bool vogue = false;
  hr = ReadVogueLoopMode(db, vogue);
  // Other success codes are turned into S_OK, so the caller only has to tell success from failure.
  if (SUCCEEDED(hr)) *v = vogue ? 1 : 0;
  return FAILED(hr) ? hr : S_OK;
}

// ---- Transaction part --------------------------------------------------------------------------

void ACDLoopTransaction::Clear() {
  // Nulling each pointer after freeing it allows repeated calls: Rollback, CopyState and
  // FinalRelease can follow one another without freeing twice.
  for (BSTR* b : {&name_, &extension_}) {
    SysFreeString(*b);
    *b = nullptr;
  }
  for (SAFEARRAY** a : {&files_, &maxCalls_, &factors_}) {
    if (*a) SafeArrayDestroy(*a);
    *a = nullptr;
  }
}

void ACDLoopTransaction::FinalRelease() {
  Clear();
  parent_.Release();
}

HRESULT ACDLoopTransaction::Rollback() {
  Clear();
  // With opened_ off, the getters go back to the parent's values, so the copies just freed are no
  // longer asked for.
  opened_ = modified_ = false;
  return S_OK;
}

HRESULT ACDLoopTransaction::GetText(BSTR field, HRESULT (IACDLoop::*get)(BSTR*), BSTR* v) {
  if (!v) return E_POINTER;
  // The member pointer names the parent's matching getter, so one helper serves each text
  // property. Once open, the caller gets its own copy and must free it.
  if (!opened_) return (parent_.p->*get)(v);
  *v = CopyBstr(field);
  return S_OK;
}

HRESULT ACDLoopTransaction::GetArray(SAFEARRAY* field, HRESULT (IACDLoop::*get)(SAFEARRAY**), SAFEARRAY** v) {
  if (!v) return E_POINTER;
  *v = nullptr;
  if (!opened_) return (parent_.p->*get)(v);
  // An absent array is a success with a null result. Otherwise a copy goes out, so the caller's
  // changes can't reach the held array.
  return field ? SafeArrayCopy(field, v) : S_OK;
}

// The arrays are checked when they are given, so that a refusal reaches the editor at once.
HRESULT ACDLoopTransaction::put_PlaybackFiles(SAFEARRAY* v) {
  std::vector<LoopPlaybackFile> entries;
  const HRESULT hr = ReadPlaybackFilesArray(v, entries);
  // The parsed entries are thrown away; only the array itself is kept, and the held one stays as
  // it was when the check fails.
  return FAILED(hr) ? hr : SetArray(files_, v);
}

HRESULT ACDLoopTransaction::put_MaxCalls(SAFEARRAY* v) {
  LoopMaxCalls value;
  const HRESULT hr = ReadMaxCallsArray(v, value);
  return FAILED(hr) ? hr : SetArray(maxCalls_, v);
}

HRESULT ACDLoopTransaction::put_TimeFactors(SAFEARRAY* v) {
  std::vector<LoopTimeFactor> rows;
  const HRESULT hr = ReadTimeFactorsArray(v, rows);
  return FAILED(hr) ? hr : SetArray(factors_, v);
}

HRESULT ACDLoopTransaction::CopyState(bool toParent) {
  HRESULT hr = S_OK;
  if (toParent) {
    // The parent is written in a fixed order, and the first failure stops the rest; values already
    // passed on stay with the parent.
    if (FAILED(hr = parent_->put_Name(name_)) || FAILED(hr = parent_->put_Extension(extension_)) ||
        FAILED(hr = parent_->put_PlaybackFiles(files_)) || FAILED(hr = parent_->put_MaxCalls(maxCalls_)) ||
        FAILED(hr = parent_->put_TimeFactors(factors_)))
      return hr;
    return S_OK;
  }
  // The getters below overwrite the pointers, so the old copies must be freed first or they would
  // leak.
  Clear();
  if (FAILED(hr = parent_->get_Name(&name_)) || FAILED(hr = parent_->get_Extension(&extension_)) ||
      FAILED(hr = parent_->get_PlaybackFiles(&files_)) || FAILED(hr = parent_->get_MaxCalls(&maxCalls_)) ||
      FAILED(hr = parent_->get_TimeFactors(&factors_)))
    return hr;
  return S_OK;
}

// ---- the loop ----------------------------------------------------------------------------------

ACDLoop::ACDLoop() { ++gLoopsLive; }
// Counts every destroyed loop against the constructor's increment; the counter is atomic so that
// objects on different threads can share it.
ACDLoop::~ACDLoop() { --gLoopsLive; }
int ACDLoop::LiveObjects() { return gLoopsLive.load(); }

}  // namespace configurator
