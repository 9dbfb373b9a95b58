// Reply value lists from servers: the parser and the splitter must take any bytes, leave the
// caller's text unchanged and keep every value within its destination.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "client_shell/value_parser.h"
#include "cutil/text_buffer.h"
#include "tpxclient/vo_ptime.h"

// Feeds one input through both routes into the same key table, first as a whole text and then as
// split items, and finally through the unquoter; a broken check aborts, which the fuzzer reports
// as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string before = text;
  TextBuffer name;
  char chars[8];
  std::optional<std::string> copy;
  SmiDate date{};
  std::optional<VoPtime> time;
  std::int32_t money = 0, number = 0, flag = 0;
  // Must stay sorted by name, since the parser looks names up by binary search; only kinds 4 and
  // 11 use the size.
  const ValueKey table[] = {{"C", 1, kValueChars, sizeof chars, chars},     {"COPY", 4, kValueCopy, 0, &copy},
                            {"DATE", 4, kValueDate, 0, &date},              {"F", 1, kValueFlag, 4, &flag},
                            {"M", 1, kValueHundredths, 0, &money},          {"N", 1, kValueInt32, 0, &number},
                            {"NAME", 4, kValueText, 0, &name},              {"TIME", 4, kValueTime, 0, &time}};
  const int count = static_cast<int>(std::size(table));
  const int matches = ParseValueList(text.c_str(), table, count);
  // `chars` has no initialiser, so strlen relies on the parser's reset having terminated it.
  if (matches < 0 || text != before || std::strlen(chars) >= sizeof chars) std::abort();
  if (flag != 0 && flag != 1) std::abort();

  // SplitItems cuts its text in place, so it gets a copy, which must outlive the item pointers.
  std::string copyText = text;
  // Eight items plus the terminating null.
  std::vector<char*> items(9);
  const int n = SplitItems(items.data(), 8, copyText.data(), " ;\"");
  if (n < 0 || n > 8 || items[n] != nullptr) std::abort();
  ParseValueArgs(items.data(), table, count);

  std::vector<char> out(size + 1);
  const char* next = UnquoteValue(text.c_str(), out.data(), out.size(), '"');
  // The limit is the first NUL, not `size`: for the bytes a b NUL c it is offset 2, not 4.
  if (next < text.c_str() || next > text.c_str() + std::strlen(text.c_str())) std::abort();
  return 0;
}
