// Dialog templates written in memory (for dialogs built without a resource): the fixed header,
// then one item per control of a predefined class.
#pragma once

#include <string_view>
#include <vector>

#include "win32/dialog.h"

namespace win32::comdlg {

// Predefined control classes of a template item.
enum class DlgClass : WORD { Button = 0x80, Edit = 0x81, Static = 0x82, ListBox = 0x83, ComboBox = 0x85 };

// Writes a DIALOG template (no menu, no class, no font) field by field; coordinates in dialog
// units. The template stays valid while the writer lives.
class DialogTemplateWriter {
 public:
  DialogTemplateWriter(DWORD style, short cx, short cy, std::u16string_view caption);
  void Add(DlgClass cls, int id, std::u16string_view text, DWORD style, short x, short y, short cx, short cy);
  const DLGTEMPLATE* Get();

 private:
  void Word(WORD w) { words_.push_back(w); }
  void Str(std::u16string_view s);
  void AlignDword();
  std::vector<WORD> words_;
  WORD count_ = 0;
};

}  // namespace win32::comdlg
