/*
 * Turns a status id and its text arguments into a message, and packs both into a record so that
 * the message can be built again in another language. Formatting loads the text for a language,
 * lines the arguments up behind a placeholder in slot 0, fills the status block and expands the
 * %digit marks. Rendering reverses this: it unpacks the block, loads the text in the current
 * language, and falls back on the stored text. MST_Init sets the language and flag they share;
 * until then both return MST_NOT_INITIALISED.
 */
#include "tpxclient/report_status.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "tpxclient/string_resources.h"
#include "tpxclient/wire.h"

namespace off = tsend_offset;

namespace {

std::atomic<bool> initialised{false};
std::atomic<LANGID> current_language{0};

constexpr std::size_t kTextBuffer = 512;

// The list of MST_FormatStatusVA / MST_Format / APL_FormatReportStatus: texts up to a null.
int CollectArgs(va_list args, const char** out, int max) {
  // The caller must end the list with a null const char*, or va_arg reads past the arguments; once
  // max texts are taken, nothing further is read. out needs max + 1 slots for the closing null.
  int n = 0;
  while (n < max) {
    const char* a = va_arg(args, const char*);
    if (a == nullptr) break;
    out[n++] = a;
  }
  out[n] = nullptr;
  return n;
}

bool BlockValid(const std::uint8_t* block) {
  return tpx::wire::GetU16(block + 2) == TS_STATUS_MARK;
}

}  // namespace

int MST_Init(LANGID language) {
  // Language first, flag second: a thread that sees the flag set finds the language already
  // chosen.
  current_language = ChooseStringLanguage(language);
  initialised = true;
  return 0;
}

// The mask keeps the primary language: 1046 (Portuguese, Brazil) gives 22.
int MST_GetLanguage() { return initialised ? (current_language & 0x3FF) : -1; }

bool MST_GetText(LANGID language, unsigned id, char* buffer, std::size_t size) {
  // An id without text in an existing string block is as unknown as one without a block.
  return LoadStringByLanguage(language, id, buffer, size) && buffer != nullptr && buffer[0] != '\0';
}

int MST_BuildArgv(const char* const* args, const char** argv, int max) {
  if (argv == nullptr || max <= 0) return 0;
  int n = 0;
  // The placeholder takes slot 0, so args[0] lands in argv[1] and answers to %1. At most max - 1
  // arguments fit, and argv gets no closing null: only the returned count tells its length.
  argv[n++] = MST_PLACEHOLDER;
  if (args != nullptr)
    for (; n < max && args[n - 1] != nullptr; ++n) argv[n] = args[n - 1];
  return n;
}

int MST_ExpandArgv(const char* format, char* out, std::size_t size, const char* const* argv,
                   int count) {
  if (out == nullptr || size == 0) return 0;
  std::size_t used = 0;
  const std::size_t room = size - 1;
  for (const char* p = format ? format : ""; *p && used < room; ++p) {
    // One digit is read: %12 is argument 1 followed by the character 2. A mark whose number is not
    // below count is copied as it stands.
    if (p[0] == '%' && p[1] >= '0' && p[1] <= '9' && p[1] - '0' < count) {
      const char* arg = argv[p[1] - '0'] ? argv[p[1] - '0'] : "";
      // An argument is cut to the space left: with size 6, format ab%1 and argument xyzw, room is
      // 5 and used is 2, so 3 characters go in and out holds abxyz.
      const std::size_t n = std::min(std::strlen(arg), room - used);
      std::memcpy(out + used, arg, n);
      used += n;
      ++p;
    } else {
      out[used++] = *p;
    }
  }
  out[used] = '\0';
  return 0;
}

int MST_ExpandV(const char* format, char* out, std::size_t size, va_list args) {
  const char* list[MST_MAX_ARGS + 1];
  // No placeholder is put in front here, so the first argument answers to %0, unlike in the
  // functions that go through MST_BuildArgv.
  const int n = CollectArgs(args, list, MST_MAX_ARGS);
  return MST_ExpandArgv(format, out, size, list, n);
}

int MST_Expand(const char* format, char* out, std::size_t size, ...) {
  va_list args;
  va_start(args, size);
  const int r = MST_ExpandV(format, out, size, args);
  va_end(args);
  return r;
}

int MST_FormatStatus(char* out, std::size_t size, std::uint8_t* block, LANGID language,
                     unsigned id, const char* const* args) {
  if (!initialised) return MST_NOT_INITIALISED;
  if (out != nullptr && size > 0) out[0] = '\0';
  // Cleared before the lookup, so an unknown id leaves no earlier status readable in the block,
  // which must have at least 126 bytes.
  if (block != nullptr) std::memset(block, 0, 126);
  char text[kTextBuffer];
  if (!MST_GetText(language, id, text, sizeof text)) {
    if (out != nullptr && size > 0) std::snprintf(out, size, "Unknown status-ID %u", id);
    return MST_UNKNOWN_ID;
  }
  const char* argv[MST_MAX_ARGS];
  const int count = MST_BuildArgv(args, argv, MST_MAX_ARGS);
  if (block != nullptr) {
    std::string joined;
    for (int i = 0; i < count; ++i) {
      // An empty argument is packed as one space, because MST_RenderReportStatus takes a
      // zero-length entry for the end of the list.
      joined += (argv[i] && argv[i][0]) ? argv[i] : " ";
      joined += '\0';
    }
    // The block stays all zeros (not valid) when the arguments do not fit.
    if (joined.size() > MST_ARGS_MAX_BYTES) return MST_ARGS_TOO_LONG;
    tpx::wire::PutU16(block, static_cast<std::uint16_t>(id));
    tpx::wire::PutU16(block + 2, TS_STATUS_MARK);
    std::memcpy(block + 4, joined.data(), joined.size());
  }
  return MST_ExpandArgv(text, out, size, argv, count);
}

int MST_FormatText(char* out, std::size_t size, LANGID language, unsigned id,
                   const char* const* args) {
  return MST_FormatStatus(out, size, nullptr, language, id, args);
}

int MST_FormatStatusV(char* out, std::size_t size, std::uint8_t* block, unsigned id,
                      const char* const* args) {
  return MST_FormatStatus(out, size, block, current_language, id, args);
}

int MST_FormatStatusVA(char* out, std::size_t size, std::uint8_t* block, unsigned id, ...) {
  const char* list[MST_MAX_ARGS + 1];
  va_list args;
  va_start(args, id);
  // One less than MST_MAX_ARGS, since MST_BuildArgv needs a slot for the placeholder.
  CollectArgs(args, list, MST_MAX_ARGS - 1);
  va_end(args);
  return MST_FormatStatus(out, size, block, current_language, id, list);
}

int MST_Format(char* out, std::size_t size, LANGID language, unsigned id, ...) {
  const char* list[MST_MAX_ARGS + 1];
  va_list args;
  va_start(args, id);
  CollectArgs(args, list, MST_MAX_ARGS - 1);
  va_end(args);
  return MST_FormatStatus(out, size, nullptr, language, id, list);
}

int MST_SetReportStatus(t_send& record, unsigned id, const char* const* args) {
  char text[off::kStatusTextSize] = {};
  const int r = MST_FormatStatus(text, sizeof text, record.field(off::kStatusBlock),
                                 current_language, id, args);
  // The whole field is written, so no stale bytes stay after the terminator.
  std::memcpy(record.field(off::kStatusText), text, sizeof text);
  return r;
}

int APL_FormatReportStatus(t_send* record, unsigned id, ...) {
  if (record == nullptr) return MST_NOT_INITIALISED;
  std::memset(record->field(off::kStatusText), 0, off::kStatusTextSize);
  const char* list[MST_MAX_ARGS + 1];
  va_list args;
  va_start(args, id);
  CollectArgs(args, list, MST_MAX_ARGS - 1);
  va_end(args);
  return MST_SetReportStatus(*record, id, list);
}

int MST_RenderReportStatus(const t_send& record, char* out, std::size_t size) {
  if (!initialised) return MST_NOT_INITIALISED;
  if (out == nullptr || size == 0) return MST_OK;
  const std::uint8_t* block = record.field(off::kStatusBlock);
  if (BlockValid(block)) {
    // Up to ten arguments, each terminated within the argument area.
    const char* argv[10];
    // argv points into these strings; the fixed array does not move them, so the pointers hold
    // until the expansion.
    std::string storage[10];
    int count = 0;
    const std::uint8_t* area = record.field(off::kStatusArgs);
    std::size_t pos = 0;
    while (count < 10 && pos < off::kStatusArgsSize) {
      const void* z = std::memchr(area + pos, 0, off::kStatusArgsSize - pos);
      if (z == nullptr) break;
      const std::size_t len = static_cast<const std::uint8_t*>(z) - (area + pos);
      // Zero padding ends the list: the bytes x, 0, a, b, c, 0, 0 give entries at 0 and 2, and the
      // walk stops at 6. The first entry is the packed placeholder, so the numbers match those
      // used when formatting.
      if (len == 0 || pos + len + 1 > 121) break;
      storage[count].assign(reinterpret_cast<const char*>(area + pos), len);
      argv[count] = storage[count].c_str();
      ++count;
      pos += len + 1;
    }
    char text[kTextBuffer];
    if (MST_GetText(current_language, tpx::wire::GetU16(block), text, sizeof text)) {
      MST_ExpandArgv(text, out, size, argv, count);
      return MST_OK;
    }
  }
  const std::string stored = record.status_text();
  const std::size_t n = std::min(stored.size(), size - 1);
  std::memcpy(out, stored.data(), n);
  out[n] = '\0';
  return MST_OK;
}

void MST_CopyReportStatus(t_send& target, const t_send& source) {
  std::memcpy(target.field(off::kStatusText), source.field(off::kStatusText),
              off::kStatusTextSize);
  // A block without the mark is replaced by zeros, so an old block in the target cannot outlive
  // the text it belonged to.
  if (BlockValid(source.field(off::kStatusBlock)))
    std::memcpy(target.field(off::kStatusBlock), source.field(off::kStatusBlock),
                off::kStatusBlockSize);
  else
    std::memset(target.field(off::kStatusBlock), 0, off::kStatusBlockSize);
}

void MST_ClearReportStatus(t_send& record) {
  std::memset(record.field(off::kStatusText), 0, off::kStatusTextSize);
  std::memset(record.field(off::kStatusBlock), 0, off::kStatusBlockSize);
}
