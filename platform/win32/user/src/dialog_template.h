// Reading DIALOG and DIALOGEX templates into a plain description, field by field with bounds
// checks (the bytes come from resources or from a caller's memory).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "win32/winuser.h"

namespace win32::user {

// A name-or-ordinal field: an ordinal when `ordinal` is nonzero, else the text (maybe empty).
struct TemplateName {
  WORD ordinal = 0;
  std::u16string text;
};

struct DialogItemTemplate {
  DWORD helpId = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;
  TemplateName cls;
  TemplateName text;
  // Creation data as it sits in the template: its size word followed by the bytes (empty when
  // there is none); handed to the control as CREATESTRUCT::lpCreateParams.
  const BYTE* creationData = nullptr;
};

struct DialogTemplate {
  bool extended = false;
  DWORD helpId = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  TemplateName menu;
  TemplateName cls;
  std::u16string caption;
  bool hasFont = false;
  WORD pointSize = 0;
  WORD weight = 0;
  bool italic = false;
  BYTE charset = 1;
  std::u16string face;
  std::vector<DialogItemTemplate> items;
};

// False (with *error naming what is wrong) when the bytes end early or are not a template.
bool ParseDialogTemplate(const void* data, std::size_t size, DialogTemplate* out, std::string* error);

}  // namespace win32::user
