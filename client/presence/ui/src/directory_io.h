// Small directory reads shared by the presence windows.
#pragma once

#include <string>

#include "afxwin.h"
#include "dba/entries.h"

#include "../res/presence_ui_res.h"

namespace presence_ui {

// The entry's value (ANSI); `domain` empty: the class's default domain.
inline bool ReadValue(const std::string& domain, const char* cls, const std::string& key, const char* field,
                      std::string& out) {
  char value[64] = {};
  if (key.empty() || key.size() > 63 ||
      !DBA_DCorrelReadEntryA(domain.empty() ? nullptr : domain.c_str(), cls, key.c_str(), field, value, nullptr, 1))
    return false;
  out = value;
  return true;
}

// The NAME of the entry, else the key itself.
inline std::string NameOr(const std::string& domain, const char* cls, const std::string& key) {
  std::string name;
  return ReadValue(domain, cls, key, "NAME", name) && !name.empty() ? name : key;
}

// A window text as the directory stores it (ANSI).
inline std::string Narrow(const CString& text) { return CStringA(text).GetString(); }

// The language of directory texts (string 11086).
inline std::string DirectoryLanguage() {
  CString language;
  if (!language.LoadString(IDS_DIRECTORY_LANGUAGE) || language.IsEmpty()) return "ENGLISH";
  return std::string(CStringA(language).GetString());
}

// The field's description in the language (FIELDDESC of the system domain), else the name.
std::string FieldDescription(const std::string& field, const std::string& language);

}  // namespace presence_ui
