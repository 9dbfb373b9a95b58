/*
 * Reads a compound file into a tree of Nodes and writes such a tree back as a version 3 file with
 * 512-byte sectors. Parse runs a CfbReader, which loads the FAT, the directory, the mini FAT and
 * the mini stream in that order, since later steps follow chains through the earlier tables, and
 * then builds the tree. Serialize fixes the directory ids and sector counts first, allocates the
 * whole file once, and then fills it in. CompareNames gives both sides one idea of equal names,
 * and gives the writer its sibling order.
 */
#include "cfb_format.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

#include "com/objidl.h"
#include "win32/byte_order.h"
#include "win32/charcase.h"

namespace com::cfb {

namespace {

// Sector numbers stay below this value; the markers that follow lie above it.
constexpr std::uint32_t kCfbMaxRegSect = 0xFFFFFFFAu;
constexpr std::uint32_t kCfbDifSect = 0xFFFFFFFCu;
constexpr std::uint32_t kCfbFatSect = 0xFFFFFFFDu;
constexpr std::uint32_t kCfbEndOfChain = 0xFFFFFFFEu;
constexpr std::uint32_t kCfbFreeSect = 0xFFFFFFFFu;
// The same bits as kCfbFreeSect, but used for directory links instead of sector numbers.
constexpr std::uint32_t kCfbNoStream = 0xFFFFFFFFu;

constexpr std::uint8_t kCfbSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t kCfbHeaderFields = 512;   // the header proper; v4 pads it to 4096
constexpr std::size_t kCfbHeaderDifat = 109;    // FAT sector numbers held in the header
constexpr std::size_t kCfbEntrySize = 128;
constexpr std::uint32_t kCfbMiniSectorSize = 64;
// A stream of 4095 bytes lives in the mini stream, one of 4096 in regular sectors.
constexpr std::uint32_t kCfbMiniCutoff = 4096;
// Storages nested deeper than this are refused: the tree is walked by recursion elsewhere.
constexpr int kCfbMaxDepth = 128;

constexpr std::uint8_t kCfbTypeStorage = 1;
constexpr std::uint8_t kCfbTypeStream = 2;
constexpr std::uint8_t kCfbTypeRoot = 5;
constexpr std::uint8_t kCfbRed = 0;
constexpr std::uint8_t kCfbBlack = 1;

std::uint64_t CfbGet64(const std::uint8_t* p) {
  return std::uint64_t(win32::GetLe32(p)) | std::uint64_t(win32::GetLe32(p + 4)) << 32;
}
void CfbPut16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void CfbPut32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void CfbPut64(std::uint8_t* p, std::uint64_t v) {
  CfbPut32(p, static_cast<std::uint32_t>(v));
  CfbPut32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// The first three fields are little-endian numbers, the last eight bytes are taken as they stand.
CLSID CfbGetClsid(const std::uint8_t* p) {
  CLSID c{};
  c.Data1 = win32::GetLe32(p);
  c.Data2 = win32::GetLe16(p + 4);
  c.Data3 = win32::GetLe16(p + 6);
  std::memcpy(c.Data4, p + 8, 8);
  return c;
}
void CfbPutClsid(std::uint8_t* p, const CLSID& c) {
  CfbPut32(p, c.Data1);
  CfbPut16(p + 4, c.Data2);
  CfbPut16(p + 6, c.Data3);
  std::memcpy(p + 8, c.Data4, 8);
}

FILETIME CfbGetTime(const std::uint8_t* p) { return FILETIME{win32::GetLe32(p), win32::GetLe32(p + 4)}; }
void CfbPutTime(std::uint8_t* p, const FILETIME& t) {
  CfbPut32(p, t.dwLowDateTime);
  CfbPut32(p + 4, t.dwHighDateTime);
}

// Works on one UTF-16 unit at a time, so the halves of a surrogate pair are compared separately.
char16_t CfbUpper(char16_t c) {
  WCHAR w = c;
  CharUpperBuffW(&w, 1);
  return w;
}

// Rounds up: 513 bytes need 2 sectors of 512, and 0 bytes need none.
std::uint64_t CfbCeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// One directory entry as stored.
struct CfbRawEntry {
  std::u16string name;
  std::uint8_t type = 0;
  std::uint32_t left = kCfbNoStream, right = kCfbNoStream, child = kCfbNoStream;
  CLSID clsid{};
  DWORD stateBits = 0;
  FILETIME ctime{}, mtime{};
  std::uint32_t start = kCfbEndOfChain;
  std::uint64_t size = 0;
};

// Good for one Run over bytes that must outlive it. The used_, miniUsed_ and visited_ flags let
// each sector, mini sector and directory entry be taken once, which refuses shared parts and ends
// loops in a damaged file.
class CfbReader {
 public:
  explicit CfbReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  HRESULT Run(std::shared_ptr<Node>& root) {
    // A missing signature means some other kind of file and has its own code; with the signature
    // present, defects are reported as a corrupt file or an invalid header.
    if (bytes_.size() < sizeof kCfbSignature ||
        std::memcmp(bytes_.data(), kCfbSignature, sizeof kCfbSignature) != 0)
      return STG_E_FILEALREADYEXISTS;
    if (bytes_.size() < kCfbHeaderFields) return STG_E_DOCFILECORRUPT;
    const std::uint8_t* h = bytes_.data();
    major_ = win32::GetLe16(h + 26);
    const std::uint16_t shift = win32::GetLe16(h + 30);
    // The reader works with fixed 64-byte mini sectors (2 to the 6th) and a fixed cutoff, so a
    // header that states other values cannot be read.
    if (win32::GetLe16(h + 28) != 0xFFFE || win32::GetLe16(h + 32) != 6 || win32::GetLe32(h + 56) != kCfbMiniCutoff)
      return STG_E_INVALIDHEADER;
    if (!((major_ == 3 && shift == 9) || (major_ == 4 && shift == 12))) return STG_E_INVALIDHEADER;
    sectorSize_ = 1u << shift;
    if (bytes_.size() <= sectorSize_) return STG_E_DOCFILECORRUPT;
    // The header takes up the first sector, hence the minus one, and a partial last sector counts:
    // 1300 bytes at 512 give 3 - 1 = 2 sectors. The cap keeps the numbers clear of the markers.
    sectorCount_ = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(CfbCeilDiv(bytes_.size(), sectorSize_) - 1, kCfbMaxRegSect));
    used_.assign(sectorCount_, false);

    // Must come before any ReadChain, which follows the links in fat_.
    if (HRESULT hr = ReadFat(h); FAILED(hr)) return hr;

    std::vector<std::uint8_t> dir;
    if (HRESULT hr = ReadChain(win32::GetLe32(h + 48), dir); FAILED(hr)) return hr;
    entryCount_ = dir.size() / kCfbEntrySize;
    // A directory chain that is empty from the start ends up here; the root entry is needed below.
    if (entryCount_ == 0) return STG_E_DOCFILECORRUPT;
    entries_.resize(entryCount_);
    for (std::size_t i = 0; i < entryCount_; ++i) ParseEntry(dir.data() + i * kCfbEntrySize, entries_[i]);
    const CfbRawEntry& rootEntry = entries_[0];
    if (rootEntry.type != kCfbTypeRoot) return STG_E_DOCFILECORRUPT;

    const std::uint32_t miniFatStart = win32::GetLe32(h + 60);
    // Either marker means that the file has no mini FAT.
    if (miniFatStart != kCfbEndOfChain && miniFatStart != kCfbFreeSect) {
      std::vector<std::uint8_t> mf;
      if (HRESULT hr = ReadChain(miniFatStart, mf); FAILED(hr)) return hr;
      miniFat_.resize(mf.size() / 4);
      for (std::size_t i = 0; i < miniFat_.size(); ++i) miniFat_[i] = win32::GetLe32(mf.data() + 4 * i);
    }
    // The root entry's start and size describe the mini stream, which itself lies in regular
    // sectors.
    if (rootEntry.size > 0) {
      if (HRESULT hr = ReadStreamChain(rootEntry.start, rootEntry.size, miniStream_); FAILED(hr))
        return hr;
    }
    // A short last mini sector counts too; ReadMiniChain fills up what it lacks with zeros.
    miniUsed_.assign(CfbCeilDiv(miniStream_.size(), kCfbMiniSectorSize), false);

    root = std::make_shared<Node>();
    root->name = u"Root Entry";
    root->type = STGTY_STORAGE;
    root->clsid = rootEntry.clsid;
    root->stateBits = rootEntry.stateBits;
    root->ctime = rootEntry.ctime;
    root->mtime = rootEntry.mtime;
    visited_.assign(entryCount_, false);
    // The root is marked in advance, so a link back to entry 0 is refused.
    visited_[0] = true;
    return ReadChildren(rootEntry.child, *root, 1);
  }

 private:
  // Copies sector s (zero-filling a short last sector).
  void CopySector(std::uint32_t s, std::uint8_t* out) const {
    // Sector 0 follows the header, so at 512 bytes it starts at offset 512. The number must be
    // below sectorCount_, or the subtraction below would wrap; callers ensure this by claiming the
    // sector first.
    const std::uint64_t off = std::uint64_t(s + 1) * sectorSize_;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sectorSize_, bytes_.size() - off));
    std::memcpy(out, bytes_.data() + off, n);
    std::memset(out + n, 0, sectorSize_ - n);
  }

  // Claims sector s for one structure; a sector claimed twice means crossed or looping chains.
  bool Claim(std::uint32_t s) {
    // The range test also rejects the special markers, since sectorCount_ never exceeds
    // kCfbMaxRegSect.
    if (s >= sectorCount_ || used_[s]) return false;
    used_[s] = true;
    return true;
  }

  HRESULT ReadFat(const std::uint8_t* h) {
    const std::uint32_t fatCount = win32::GetLe32(h + 44);
    // Checked before the count sizes any table, so a damaged value cannot ask for more FAT than
    // the file could hold.
    if (fatCount > sectorCount_) return STG_E_DOCFILECORRUPT;
    std::vector<std::uint32_t> fatSectors;
    for (std::size_t i = 0; i < kCfbHeaderDifat && fatSectors.size() < fatCount; ++i)
      fatSectors.push_back(win32::GetLe32(h + 76 + 4 * i));
    std::uint32_t next = win32::GetLe32(h + 68);
    // The last word of a DIFAT sector links to the next one, which leaves 127 FAT sector numbers
    // in a sector of 512 bytes.
    const std::uint32_t perDifat = sectorSize_ / 4 - 1;
    std::vector<std::uint8_t> sector(sectorSize_);
    while (fatSectors.size() < fatCount) {
      // If the DIFAT chain ends before fatCount numbers are found, next is a marker and the claim
      // fails.
      if (!Claim(next)) return STG_E_DOCFILECORRUPT;
      CopySector(next, sector.data());
      for (std::uint32_t i = 0; i < perDifat && fatSectors.size() < fatCount; ++i)
        fatSectors.push_back(win32::GetLe32(sector.data() + 4 * i));
      next = win32::GetLe32(sector.data() + 4 * perDifat);
    }
    fat_.resize(std::size_t(fatCount) * (sectorSize_ / 4));
    for (std::size_t f = 0; f < fatSectors.size(); ++f) {
      if (!Claim(fatSectors[f])) return STG_E_DOCFILECORRUPT;
      CopySector(fatSectors[f], sector.data());
      for (std::uint32_t i = 0; i < sectorSize_ / 4; ++i)
        fat_[f * (sectorSize_ / 4) + i] = win32::GetLe32(sector.data() + 4 * i);
    }
    return S_OK;
  }

  // The sectors of the chain that starts at start, each claimed.
  HRESULT Chain(std::uint32_t start, std::vector<std::uint32_t>& out) {
    out.clear();
    for (std::uint32_t s = start; s != kCfbEndOfChain; s = fat_[s]) {
      // Both tests are needed: the FAT may have fewer or more entries than the file has sectors,
      // and s indexes it in the next step. A loop fails on its second visit to a sector.
      if (s >= fat_.size() || !Claim(s)) return STG_E_DOCFILECORRUPT;
      out.push_back(s);
    }
    return S_OK;
  }

  HRESULT ReadChain(std::uint32_t start, std::vector<std::uint8_t>& out) {
    std::vector<std::uint32_t> chain;
    if (HRESULT hr = Chain(start, chain); FAILED(hr)) return hr;
    // Whole sectors are returned. Since no sector can repeat, the size is bounded by the file's
    // length.
    out.resize(chain.size() * std::size_t(sectorSize_));
    for (std::size_t i = 0; i < chain.size(); ++i) CopySector(chain[i], out.data() + i * sectorSize_);
    return S_OK;
  }

  // A stream of size bytes held in regular sectors; the chain must cover it.
  HRESULT ReadStreamChain(std::uint32_t start, std::uint64_t size, std::vector<std::uint8_t>& out) {
    std::vector<std::uint32_t> chain;
    if (HRESULT hr = Chain(start, chain); FAILED(hr)) return hr;
    // Tested before the buffer is sized, so a damaged size cannot cause a huge allocation. A chain
    // longer than needed is accepted and its surplus ignored.
    if (std::uint64_t(chain.size()) * sectorSize_ < size) return STG_E_DOCFILECORRUPT;
    out.resize(static_cast<std::size_t>(size));
    std::vector<std::uint8_t> sector(sectorSize_);
    for (std::size_t i = 0; i < chain.size() && i * sectorSize_ < size; ++i) {
      CopySector(chain[i], sector.data());
      // The last piece may be short: 1000 bytes at 512 are copied as 512 and 488.
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sectorSize_, size - i * sectorSize_));
      std::memcpy(out.data() + i * sectorSize_, sector.data(), n);
    }
    return S_OK;
  }

  // A small stream held in the mini stream.
  HRESULT ReadMiniChain(std::uint32_t start, std::uint64_t size, std::vector<std::uint8_t>& out) {
    std::vector<std::uint32_t> chain;
    for (std::uint32_t s = start; s != kCfbEndOfChain; s = miniFat_[s]) {
      // The mini FAT and the mini stream may differ in length, so the number must lie within both.
      if (s >= miniFat_.size() || s >= miniUsed_.size() || miniUsed_[s]) return STG_E_DOCFILECORRUPT;
      miniUsed_[s] = true;
      chain.push_back(s);
    }
    if (std::uint64_t(chain.size()) * kCfbMiniSectorSize < size) return STG_E_DOCFILECORRUPT;
    out.assign(static_cast<std::size_t>(size), 0);
    for (std::size_t i = 0; i < chain.size() && i * kCfbMiniSectorSize < size; ++i) {
      const std::size_t from = std::size_t(chain[i]) * kCfbMiniSectorSize;
      // Takes the least of a full mini sector, what the stream still needs and what the mini
      // stream still holds; bytes beyond the latter stay zero from the assign.
      const std::size_t n = std::min<std::size_t>(
          {kCfbMiniSectorSize, static_cast<std::size_t>(size - i * kCfbMiniSectorSize),
           miniStream_.size() - from});
      std::memcpy(out.data() + i * kCfbMiniSectorSize, miniStream_.data() + from, n);
    }
    return S_OK;
  }

  void ParseEntry(const std::uint8_t* p, CfbRawEntry& e) const {
    // The length is in bytes and includes the terminator: a two-letter name is stored as 6, and
    // the loop reads 2 units.
    const std::uint16_t nameBytes = win32::GetLe16(p + 64);
    e.type = p[66];
    // A name length out of range leaves the name empty, which marks a used entry as damaged.
    if (nameBytes >= 2 && nameBytes <= 64 && nameBytes % 2 == 0)
      for (std::size_t i = 0; i + 1 < nameBytes / 2u; ++i)
        e.name.push_back(static_cast<char16_t>(win32::GetLe16(p + 2 * i)));
    e.left = win32::GetLe32(p + 68);
    e.right = win32::GetLe32(p + 72);
    e.child = win32::GetLe32(p + 76);
    e.clsid = CfbGetClsid(p + 80);
    e.stateBits = win32::GetLe32(p + 96);
    e.ctime = CfbGetTime(p + 100);
    e.mtime = CfbGetTime(p + 108);
    e.start = win32::GetLe32(p + 116);
    // Version 3 writers may leave garbage in the high half.
    e.size = major_ == 3 ? win32::GetLe32(p + 120) : CfbGet64(p + 120);
  }

  // Adds the members of the sibling tree rooted at first to parent, then their members.
  HRESULT ReadChildren(std::uint32_t first, Node& parent, int depth) {
    if (depth > kCfbMaxDepth) return STG_E_DOCFILECORRUPT;
    // Siblings are walked with an explicit stack, so a tree that is one long line costs no
    // recursion; only nested storages recurse.
    std::vector<std::uint32_t> pending;
    if (first != kCfbNoStream) pending.push_back(first);
    std::vector<std::pair<std::uint32_t, Node*>> storages;
    while (!pending.empty()) {
      const std::uint32_t id = pending.back();
      pending.pop_back();
      // The flags span the whole directory, so an entry reachable from two storages, or from
      // itself, is refused.
      if (id >= entryCount_ || visited_[id]) return STG_E_DOCFILECORRUPT;
      visited_[id] = true;
      const CfbRawEntry& e = entries_[id];
      if ((e.type != kCfbTypeStorage && e.type != kCfbTypeStream) || e.name.empty())
        return STG_E_DOCFILECORRUPT;
      auto node = std::make_shared<Node>();
      node->name = e.name;
      node->stateBits = e.stateBits;
      if (e.type == kCfbTypeStream) {
        node->type = STGTY_STREAM;
        // The start of an empty stream is not looked at, so whatever it holds does no harm.
        if (e.size > 0) {
          HRESULT hr = e.size < kCfbMiniCutoff ? ReadMiniChain(e.start, e.size, node->data)
                                               : ReadStreamChain(e.start, e.size, node->data);
          if (FAILED(hr)) return hr;
        }
      } else {
        node->type = STGTY_STORAGE;
        node->clsid = e.clsid;
        node->ctime = e.ctime;
        node->mtime = e.mtime;
        // The raw pointer stays valid after the move below, because the node itself keeps its
        // address and parent.children owns it.
        storages.emplace_back(e.child, node.get());
      }
      parent.children.push_back(std::move(node));
      if (e.left != kCfbNoStream) pending.push_back(e.left);
      if (e.right != kCfbNoStream) pending.push_back(e.right);
    }
    // Two members of one storage may not share a name.
    std::vector<const Node*> sorted;
    // Sorting separate pointers brings equal names side by side without changing the order of
    // parent.children, which is that of the walk.
    for (const auto& c : parent.children) sorted.push_back(c.get());
    std::sort(sorted.begin(), sorted.end(),
              [](const Node* a, const Node* b) { return CompareNames(a->name, b->name) < 0; });
    for (std::size_t i = 1; i < sorted.size(); ++i)
      if (CompareNames(sorted[i - 1]->name, sorted[i]->name) == 0) return STG_E_DOCFILECORRUPT;
    for (auto& [child, node] : storages)
      if (HRESULT hr = ReadChildren(child, *node, depth + 1); FAILED(hr)) return hr;
    return S_OK;
  }

  std::span<const std::uint8_t> bytes_;
  std::uint16_t major_ = 3;
  std::uint32_t sectorSize_ = 512;
  std::uint32_t sectorCount_ = 0;
  // Shared by the DIFAT, the FAT and the regular chains, so no two of them can overlap.
  std::vector<bool> used_;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> miniFat_;
  std::vector<std::uint8_t> miniStream_;
  std::vector<bool> miniUsed_;
  std::size_t entryCount_ = 0;
  std::vector<CfbRawEntry> entries_;
  std::vector<bool> visited_;
};

// Where one entry's bytes go and how it links into its tree.
struct CfbOutEntry {
  const Node* node = nullptr;
  bool root = false;
  // Links are indexes into the vector of entries, which are also the ids written to the directory.
  std::uint32_t left = kCfbNoStream, right = kCfbNoStream, child = kCfbNoStream;
  std::uint8_t color = kCfbBlack;
  std::uint32_t start = kCfbEndOfChain;
  // When set, start is a mini sector index instead of a sector number.
  bool mini = false;
};

// Links the sorted ids [lo, hi) into a balanced tree and returns its root. Nodes below the last
// full level are red, the rest black: every path then holds the same number of black nodes.
std::uint32_t CfbLinkTree(std::vector<CfbOutEntry>& out, std::uint32_t base, std::uint32_t lo,
                          std::uint32_t hi, int depth, int redDepth) {
  if (lo >= hi) return kCfbNoStream;
  // Four ids give a root at index 2 with children 1 and 3, and 0 below 1. With redDepth 2 only 0
  // is red, so each path has two black nodes.
  const std::uint32_t mid = lo + (hi - lo) / 2;
  CfbOutEntry& e = out[base + mid];
  e.color = depth >= redDepth ? kCfbRed : kCfbBlack;
  e.left = CfbLinkTree(out, base, lo, mid, depth + 1, redDepth);
  e.right = CfbLinkTree(out, base, mid + 1, hi, depth + 1, redDepth);
  return base + mid;
}

}  // namespace

// Looks at the signature alone; Parse may still refuse the file.
bool HasSignature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= sizeof kCfbSignature &&
         std::memcmp(bytes.data(), kCfbSignature, sizeof kCfbSignature) == 0;
}

int CompareNames(std::u16string_view a, std::u16string_view b) {
  // Length decides before letters, so "Z" sorts before "AA". Letter case does not count: "Data"
  // and "DATA" are equal. The written sibling trees depend on this order, because a lookup
  // descends left or right by it.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char16_t x = CfbUpper(a[i]), y = CfbUpper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool IsValidName(std::u16string_view name) {
  // Parse does not apply this rule, so a node read from a file may carry a name that fails here.
  if (name.empty() || name.size() > kMaxNameLength) return false;
  return name.find_first_of(u"\\/:!") == std::u16string_view::npos;
}

HRESULT Parse(std::span<const std::uint8_t> bytes, std::shared_ptr<Node>& root) {
  try {
    CfbReader reader(bytes);
    std::shared_ptr<Node> tree;
    HRESULT hr = reader.Run(tree);
    // The caller's root is replaced only on success; after a failure it still holds its old tree.
    if (SUCCEEDED(hr)) root = std::move(tree);
    return hr;
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
}

std::vector<std::uint8_t> Serialize(const Node& root) {
  constexpr std::uint32_t kSector = 512;
  constexpr std::uint32_t kPerSector = kSector / 4;

  // Directory: the root, then each storage's members as one sorted run of ids.
  std::vector<CfbOutEntry> entries(1);
  entries[0].node = &root;
  entries[0].root = true;
  // Storages are taken first in, first out, and the members of each are appended together. That
  // gives the unbroken, sorted run of ids from base that CfbLinkTree needs.
  std::deque<std::uint32_t> storages{0};
  while (!storages.empty()) {
    const std::uint32_t parent = storages.front();
    storages.pop_front();
    std::vector<const Node*> kids;
    // The parent is looked up by index each time, because appending entries may move the vector
    // and would leave a reference dangling.
    for (const auto& c : entries[parent].node->children) kids.push_back(c.get());
    std::sort(kids.begin(), kids.end(),
              [](const Node* a, const Node* b) { return CompareNames(a->name, b->name) < 0; });
    const auto base = static_cast<std::uint32_t>(entries.size());
    for (const Node* k : kids) {
      CfbOutEntry e;
      e.node = k;
      entries.push_back(e);
      if (k->type == STGTY_STORAGE) storages.push_back(static_cast<std::uint32_t>(entries.size() - 1));
    }
    const auto n = static_cast<std::uint32_t>(kids.size());
    int fullLevels = 0;
    while ((2ull << fullLevels) - 1 <= n) ++fullLevels;  // largest h with 2^h - 1 <= n
    // With 4 members fullLevels is 2, since 3 fit in two full levels and 7 would be needed for
    // three; the fourth node then becomes red.
    entries[parent].child = CfbLinkTree(entries, base, 0, n, 0, fullLevels);
  }

  // Small streams go to the mini stream, the others to sector chains.
  std::vector<std::uint8_t> miniStream;
  std::vector<std::uint32_t> miniFat;
  std::uint64_t bigSectors = 0;
  for (CfbOutEntry& e : entries) {
    // Empty streams keep the end-of-chain start and take no space.
    if (e.root || e.node->type != STGTY_STREAM || e.node->data.empty()) continue;
    const std::size_t size = e.node->data.size();
    if (size < kCfbMiniCutoff) {
      e.mini = true;
      e.start = static_cast<std::uint32_t>(miniFat.size());
      const auto count = static_cast<std::uint32_t>(CfbCeilDiv(size, kCfbMiniSectorSize));
      // miniFat has one word per mini sector, so its size is the next free index. A stream of 100
      // bytes takes 2 words, a link and an end mark, and is padded to 128 bytes.
      for (std::uint32_t i = 0; i < count; ++i)
        miniFat.push_back(i + 1 < count ? e.start + i + 1 : kCfbEndOfChain);
      miniStream.insert(miniStream.end(), e.node->data.begin(), e.node->data.end());
      miniStream.resize(miniFat.size() * std::size_t(kCfbMiniSectorSize), 0);
    } else {
      bigSectors += CfbCeilDiv(size, kSector);
    }
  }

  const std::uint64_t dirSectors = CfbCeilDiv(entries.size() * kCfbEntrySize, kSector);
  const std::uint64_t miniFatSectors = CfbCeilDiv(miniFat.size() * 4, kSector);
  const std::uint64_t miniStreamSectors = CfbCeilDiv(miniStream.size(), kSector);
  const std::uint64_t dataSectors = dirSectors + miniFatSectors + miniStreamSectors + bigSectors;
  std::uint64_t fatSectors = 1, difatSectors = 0;
  // The FAT also has to describe its own and the DIFAT sectors, so its size is raised until it
  // fits. 127 data sectors fit with 1 FAT sector (128 words); 128 need 129 words, so 2, and the
  // second round confirms that 130 still fit.
  for (;;) {
    difatSectors = fatSectors > kCfbHeaderDifat ? CfbCeilDiv(fatSectors - kCfbHeaderDifat, kPerSector - 1) : 0;
    const std::uint64_t need = CfbCeilDiv(dataSectors + fatSectors + difatSectors, kPerSector);
    if (need <= fatSectors) break;
    fatSectors = need;
  }
  const std::uint64_t total = fatSectors + difatSectors + dataSectors;
  // The extra sector is the header.
  std::vector<std::uint8_t> file((total + 1) * kSector, 0);
  std::vector<std::uint32_t> fat(fatSectors * kPerSector, kCfbFreeSect);

  std::uint32_t next = 0;
  // FAT sectors come first and DIFAT sectors right after. The header and DIFAT code below rely on
  // this when they use plain indexes as sector numbers.
  for (std::uint64_t i = 0; i < fatSectors; ++i) fat[next++] = kCfbFatSect;
  const std::uint32_t firstDifat = difatSectors ? next : kCfbEndOfChain;
  for (std::uint64_t i = 0; i < difatSectors; ++i) fat[next++] = kCfbDifSect;
  // Lays out a chain of count sectors and answers its first sector.
  auto allocate = [&](std::uint64_t count) {
    // An empty chain takes no sector and is written as an end mark.
    if (count == 0) return kCfbEndOfChain;
    const std::uint32_t first = next;
    for (std::uint64_t i = 0; i < count; ++i, ++next) fat[next] = i + 1 < count ? next + 1 : kCfbEndOfChain;
    return first;
  };
  auto sectorAt = [&](std::uint32_t s) { return file.data() + (std::size_t(s) + 1) * kSector; };

  // These calls must add up to dataSectors, from which the file and the FAT were sized; a further
  // allocation has to be counted there too.
  const std::uint32_t firstDir = allocate(dirSectors);
  const std::uint32_t firstMiniFat = allocate(miniFatSectors);
  entries[0].start = allocate(miniStreamSectors);
  // The condition must match the one that counted bigSectors and the one that writes the data, or
  // streams and sectors get out of step.
  for (CfbOutEntry& e : entries)
    if (!e.root && e.node->type == STGTY_STREAM && !e.mini && !e.node->data.empty())
      e.start = allocate(CfbCeilDiv(e.node->data.size(), kSector));

  // Header.
  std::uint8_t* h = file.data();
  std::memcpy(h, kCfbSignature, sizeof kCfbSignature);
  CfbPut16(h + 24, 0x003E);
  // Version 3 with sector shift 9 (512 bytes) and mini shift 6, which Run accepts. Header fields
  // not set here stay zero.
  CfbPut16(h + 26, 3);
  CfbPut16(h + 28, 0xFFFE);
  CfbPut16(h + 30, 9);
  CfbPut16(h + 32, 6);
  CfbPut32(h + 44, static_cast<std::uint32_t>(fatSectors));
  CfbPut32(h + 48, firstDir);
  CfbPut32(h + 56, kCfbMiniCutoff);
  CfbPut32(h + 60, firstMiniFat);
  CfbPut32(h + 64, static_cast<std::uint32_t>(miniFatSectors));
  CfbPut32(h + 68, firstDifat);
  CfbPut32(h + 72, static_cast<std::uint32_t>(difatSectors));
  for (std::size_t i = 0; i < kCfbHeaderDifat; ++i)
    CfbPut32(h + 76 + 4 * i, i < fatSectors ? static_cast<std::uint32_t>(i) : kCfbFreeSect);

  // DIFAT sectors: the FAT sector numbers past the header's, then the next DIFAT sector.
  for (std::uint64_t d = 0; d < difatSectors; ++d) {
    std::uint8_t* p = sectorAt(static_cast<std::uint32_t>(fatSectors + d));
    for (std::uint32_t i = 0; i < kPerSector - 1; ++i) {
      // With 110 FAT sectors the header lists 0 to 108, the first DIFAT slot holds 109, and the
      // other slots are marked free.
      const std::uint64_t fatIndex = kCfbHeaderDifat + d * (kPerSector - 1) + i;
      CfbPut32(p + 4 * i, fatIndex < fatSectors ? static_cast<std::uint32_t>(fatIndex) : kCfbFreeSect);
    }
    CfbPut32(p + 4 * (kPerSector - 1),
             d + 1 < difatSectors ? static_cast<std::uint32_t>(fatSectors + d + 1) : kCfbEndOfChain);
  }

  // Writes bytes along the chain that starts at first.
  auto writeChain = [&](std::uint32_t first, const std::uint8_t* data, std::size_t size) {
    std::uint32_t s = first;
    // The offset ends the loop, so for size 0 the end mark in first is never used as an index.
    for (std::size_t off = 0; off < size; off += kSector, s = fat[s])
      std::memcpy(sectorAt(s), data + off, std::min<std::size_t>(kSector, size - off));
  };

  std::vector<std::uint8_t> dir(dirSectors * kSector, 0);
  for (std::size_t i = 0; i < dir.size() / kCfbEntrySize; ++i) {
    std::uint8_t* p = dir.data() + i * kCfbEntrySize;
    // Set for the padding entries too: a link of zero would point at the root, which is entry 0.
    CfbPut32(p + 68, kCfbNoStream);
    CfbPut32(p + 72, kCfbNoStream);
    CfbPut32(p + 76, kCfbNoStream);
    if (i >= entries.size()) continue;
    const CfbOutEntry& e = entries[i];
    const Node& n = *e.node;
    const std::u16string name = e.root ? std::u16string(u"Root Entry") : n.name.substr(0, kMaxNameLength);
    for (std::size_t c = 0; c < name.size(); ++c) CfbPut16(p + 2 * c, name[c]);
    // Counts the terminator, which the zero fill supplies; ParseEntry takes it off again.
    CfbPut16(p + 64, static_cast<std::uint16_t>((name.size() + 1) * 2));
    p[66] = e.root ? kCfbTypeRoot : n.type == STGTY_STREAM ? kCfbTypeStream : kCfbTypeStorage;
    p[67] = e.color;
    CfbPut32(p + 68, e.left);
    CfbPut32(p + 72, e.right);
    CfbPut32(p + 76, e.child);
    CfbPut32(p + 96, n.stateBits);
    // Stream entries leave the class id and both times zero.
    if (n.type != STGTY_STREAM) {
      CfbPutClsid(p + 80, n.clsid);
      if (!e.root) CfbPutTime(p + 100, n.ctime);  // the root's creation time is the file's own
      CfbPutTime(p + 108, n.mtime);
    }
    if (e.root) {
      CfbPut32(p + 116, e.start);
      CfbPut64(p + 120, miniStream.size());
    } else if (n.type == STGTY_STREAM) {
      // Whether this is a mini sector or a regular one is not stored; a reader tells it from the
      // size and the cutoff.
      CfbPut32(p + 116, e.start);
      CfbPut64(p + 120, n.data.size());
    }
  }
  writeChain(firstDir, dir.data(), dir.size());

  // The 0xFF fill makes the words after the last mini sector read as kCfbFreeSect.
  std::vector<std::uint8_t> miniFatBytes(miniFatSectors * kSector, 0xFF);
  for (std::size_t i = 0; i < miniFat.size(); ++i) CfbPut32(miniFatBytes.data() + 4 * i, miniFat[i]);
  writeChain(firstMiniFat, miniFatBytes.data(), miniFatBytes.size());
  writeChain(entries[0].start, miniStream.data(), miniStream.size());
  for (const CfbOutEntry& e : entries)
    if (!e.root && e.node->type == STGTY_STREAM && !e.mini && !e.node->data.empty())
      writeChain(e.start, e.node->data.data(), e.node->data.size());

  for (std::uint64_t f = 0; f < fatSectors; ++f) {
    // FAT sector f is sector f of the file, so its place needs no lookup.
    std::uint8_t* p = sectorAt(static_cast<std::uint32_t>(f));
    for (std::uint32_t i = 0; i < kPerSector; ++i) CfbPut32(p + 4 * i, fat[f * kPerSector + i]);
  }
  return file;
}

Node Fields(const Node& node) {
  // Leaves out the data and the children, so the result is the node's description alone.
  Node fields;
  fields.name = node.name;
  fields.type = node.type;
  fields.clsid = node.clsid;
  fields.stateBits = node.stateBits;
  fields.ctime = node.ctime;
  fields.mtime = node.mtime;
  return fields;
}

std::shared_ptr<Node> DeepCopy(const Node& node) {
  auto copy = std::make_shared<Node>(Fields(node));
  copy->data = node.data;
  // Children are copied as new nodes, so later changes to one tree do not show in the other. The
  // recursion goes as deep as the storages are nested.
  for (const auto& c : node.children) copy->children.push_back(DeepCopy(*c));
  return copy;
}

}  // namespace com::cfb
