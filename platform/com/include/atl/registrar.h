// Registrar scripts: the text form of the registry keys a COM server adds and removes.
//
//   HKCR
//   {
//     NoRemove CLSID
//     {
//       ForceRemove {00000000-0000-0000-0000-000000000001} = s 'Thing Class'
//       {
//         InprocServer32 = s '%MODULE%'
//         {
//           val ThreadingModel = s 'Apartment'
//         }
//       }
//     }
//   }
//
// Roots: HKCR, HKCU, HKLM, HKU (or their HKEY_ names). A key may carry NoRemove (never deleted on
// unregistration), ForceRemove (deleted with everything below it before it is written, and on
// unregistration) or Delete (deleted on registration, nothing on unregistration); a plain key is
// removed on unregistration when nothing else remains in it. Values: s 'text' (REG_SZ),
// e 'text' (REG_EXPAND_SZ), d number (REG_DWORD, decimal or 0x hex, quoted or not), b 'hex'
// (REG_BINARY). Names and texts with blanks are quoted with '…' ('' is a quote). %NAME% is
// replaced by its value (%% is a percent sign) inside names and values after the text has been
// split into tokens, so a replacement is never read as script.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com/comerror.h"
#include "win32/registry.h"

namespace atl::rgs {

using Replacements = std::vector<std::pair<std::u16string, std::u16string>>;

enum class KeyFlag { None, NoRemove, ForceRemove, Delete };

struct Value {
  std::u16string name;  // empty: the key's default value
  DWORD type = REG_SZ;
  std::vector<BYTE> data;  // as stored (text as UTF-16 with its terminator)
};

struct Key {
  std::u16string name;
  KeyFlag flag = KeyFlag::None;
  std::optional<Value> defaultValue;
  std::vector<Value> values;
  std::vector<Key> subkeys;
};

struct Root {
  HKEY hive = nullptr;
  std::vector<Key> keys;
};

// Parses a whole script; nothing is written. On failure returns DISP_E_EXCEPTION with a message
// naming the line in *error (when given).
HRESULT Parse(std::u16string_view text, const Replacements& replacements, std::vector<Root>* out,
              std::u16string* error = nullptr);

// Registration writes the keys; a failure part-way removes again what the script adds and returns
// the failure. Unregistration removes what the script adds (see above).
HRESULT Apply(const std::vector<Root>& roots, bool doRegister);

// Parse and Apply.
HRESULT Run(std::u16string_view text, const Replacements& replacements, bool doRegister);

// Script bytes as stored in a resource: UTF-16LE with a byte-order mark, otherwise UTF-8.
std::u16string DecodeScript(const void* data, std::size_t size);

}  // namespace atl::rgs
