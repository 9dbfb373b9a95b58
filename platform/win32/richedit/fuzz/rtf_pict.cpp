// Fuzz target: the picture groups of RTF from outside. The input is the inside of a \pict group;
// every picture read must carry its bytes, write back and read again unchanged, and a PNG or
// JPEG among them goes through the picture decoder the control draws with.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "richedit_model.h"
#include "win32/gdi_image.h"
#include "win32/gdi_objects.h"
#include "win32/scoped_gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace re = win32::richedit;
  const std::string rtf = "{\\rtf1 a{\\pict" + std::string(reinterpret_cast<const char*>(data), size) + "}b}";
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
    if (f.text[i] != re::kObjectChar || pic->data.empty()) __builtin_trap();
    const auto& back = again.formats[i].picture;
    if (!back || back->data != pic->data || back->kind != pic->kind) __builtin_trap();
    if (pic->WidthTwips() < 0 || pic->HeightTwips() < 0) __builtin_trap();
    if (pic->kind == re::Picture::Kind::Png || pic->kind == re::Picture::Kind::Jpeg) {
      const win32::ScopedGdiObject decoded(LoadPictureFromMemory(pic->data.data(), pic->data.size()));
    }
  }
  return 0;
}
