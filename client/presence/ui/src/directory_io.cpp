/*
 * Looks up a field's readable description in the system domain and falls back to its name.
 */
#include "directory_io.h"

#include "client_presence/presence_directory.h"

namespace presence_ui {

std::string FieldDescription(const std::string& field, const std::string& language) {
  std::string text;
  if (ReadValue(SystemDomain(), "FIELDDESC", field, language.c_str(), text) && !text.empty()) return text;
  return field;
}

}  // namespace presence_ui
