// Fuzz target: object groups of RTF from outside. The input is the inside of an \object group;
// the text read must write back and read again the same, each picture keeping its object data
// and class, and data we were given loads into a storage or is refused without harm.
#include <cstddef>
#include <cstdint>
#include <string>

#include "richedit_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace re = win32::richedit;
  const std::string rtf = "{\\rtf1 a{\\object" + std::string(reinterpret_cast<const char*>(data), size) + "}b}";
  re::Fragment f;
  if (!re::ReadRtf(rtf, re::CharFormat{}, re::ParaFormat{}, f)) return 0;
  if (f.formats.size() != f.text.size()) __builtin_trap();
  re::TextModel model;
  model.ReplaceWithFragment(0, 0, f, false);
  re::Fragment again;
  if (!re::ReadRtf(re::WriteRtf(model, 0, model.Length(), false), re::CharFormat{}, re::ParaFormat{}, again))
    __builtin_trap();
  if (again.text != f.text) __builtin_trap();
  for (std::size_t i = 0; i < f.text.size(); ++i) {
    const auto& pic = f.formats[i].picture;
    if (!pic) continue;
    const auto& back = again.formats[i].picture;
    if (!back || back->data != pic->data || back->objData != pic->objData) __builtin_trap();
    if (!pic->objData.empty() && back->objClass != pic->objClass) __builtin_trap();
    if (!pic->objData.empty()) re::StorageFromObjectData(pic->objData, nullptr);
  }
  return 0;
}
