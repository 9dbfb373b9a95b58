// Fuzz target: RTF from outside (a stream, a paste, a stored message body). Whatever is read must
// be a well-formed fragment, and writing it and reading it again must give the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "richedit_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace re = win32::richedit;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  re::Fragment f;
  if (!re::ReadRtf(in, re::CharFormat{}, re::ParaFormat{}, f)) return 0;
  std::size_t breaks = 0;
  for (char16_t c : f.text) breaks += c == re::kParaBreak;
  if (f.formats.size() != f.text.size() || f.paras.size() != breaks + 1) __builtin_trap();

  re::TextModel model;
  model.ReplaceWithFragment(0, 0, f, false);
  if (model.Text() != f.text || model.ParaCount() != static_cast<int>(breaks + 1)) __builtin_trap();
  re::Fragment again;
  if (!re::ReadRtf(re::WriteRtf(model, 0, model.Length(), false), re::CharFormat{}, re::ParaFormat{}, again))
    __builtin_trap();
  if (again.text != f.text) __builtin_trap();
  return 0;
}
