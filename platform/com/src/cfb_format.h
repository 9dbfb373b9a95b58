// The compound-file binary format: a whole file parsed into a tree of storages and streams held
// in memory, and such a tree written out as a file (version 3, 512-byte sectors). Version 4 files
// (4096-byte sectors) are read too. The parser takes outside bytes: every chain, offset and size
// is checked, and a damaged file gives an error, never a crash or a hang.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "com/unknwn.h"
#include "win32/types.h"

namespace com::cfb {

struct Node {
  std::u16string name;
  DWORD type = 0;  // STGTY_STORAGE (the root too) or STGTY_STREAM
  CLSID clsid{};
  DWORD stateBits = 0;
  FILETIME ctime{};
  FILETIME mtime{};
  std::vector<std::uint8_t> data;                // streams
  std::vector<std::shared_ptr<Node>> children;   // storages, in no particular order
  bool detached = false;  // destroyed, replaced or reverted while an interface still held it
};

// Longest element name in characters (the 32nd slot holds the terminator).
inline constexpr std::size_t kMaxNameLength = 31;
// Largest stream the version-3 format can hold.
inline constexpr std::uint64_t kMaxStreamSize = 0x7FFFFFFFu;

// The signature every compound file starts with.
bool HasSignature(std::span<const std::uint8_t> bytes);

// Orders names as the format's directory trees do: shorter first, then by upper-cased code
// units. Negative, zero or positive.
int CompareNames(std::u16string_view a, std::u16string_view b);

// Whether a name may be an element's name.
bool IsValidName(std::u16string_view name);

// The tree in bytes; S_OK, STG_E_FILEALREADYEXISTS (no signature), STG_E_INVALIDHEADER or
// STG_E_DOCFILECORRUPT.
HRESULT Parse(std::span<const std::uint8_t> bytes, std::shared_ptr<Node>& root);

// The file for a tree (root's name is written as "Root Entry").
std::vector<std::uint8_t> Serialize(const Node& root);

// A node's name, type, class, state bits and times, without its bytes or members.
Node Fields(const Node& node);

// A copy of a whole subtree sharing nothing with it.
std::shared_ptr<Node> DeepCopy(const Node& node);

}  // namespace com::cfb
