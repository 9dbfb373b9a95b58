/*
 * Keeps resources and string tables in memory for each module and serves them through the Win32
 * find, load and string calls. Registration fills a store guarded by one lock; find calls choose
 * an entry by type, name and language and return its Blob as the handle, which LoadResource,
 * LockResource and SizeofResource use without the lock. Strings are stored one by one and packed
 * into blocks of sixteen on first use. Handed-out entries are never freed, so they outlive
 * replacement and clearing. Message table lookup is built on the same calls and registered during
 * static initialisation.
 */
#include "win32/resources.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ansi_codec.h"
#include "win32/formatmessage.h"
#include "win32/module.h"
#include "win32/text_buffer.h"

namespace {

// One string block in one language, laid out as the system lays it out: sixteen entries, each
// a 16-bit length followed by that many UTF-16 units.
// What a resource handle points at: the bytes LockResource gives and their size.
struct Blob {
  const void* bytes = nullptr;
  DWORD size = 0;
};

// Once built, bytes points into data, so data must not change afterwards. Blob must stay the first
// base here and in Res, because handles pass through void pointers and are cast straight back to
// Blob.
struct Block : Blob {
  std::vector<WORD> data;
};

// A type or a name: a number, or an upper-case name.
struct ResKey {
  // A named key leaves id at 0 and a numbered key leaves name empty; ResourceKey refuses the
  // number 0, so the two kinds cannot collide.
  WORD id = 0;
  std::u16string name;
  bool operator<(const ResKey& o) const { return id != o.id ? id < o.id : name < o.name; }
};

struct Res : Blob {};

// type -> name -> language -> resource, in registration order of languages kept by a map.
using ResTable = std::map<ResKey, std::map<ResKey, std::map<LANGID, Res*>>>;

struct ModuleStrings {
  std::map<LANGID, std::map<UINT, std::u16string>> texts;  // language -> id -> text
  std::map<std::pair<UINT, LANGID>, Block*> blocks;        // (block, language) -> built block
};

struct Store {
  std::mutex lock;
  std::map<HMODULE, ModuleStrings> modules;
  std::map<HMODULE, ResTable> resources;
  std::vector<std::unique_ptr<Res>> allResources;
  // Blocks are never freed: callers may keep LockResource pointers for the program's life.
  std::vector<std::unique_ptr<Block>> allBlocks;
};

Store& store() {
  // Allocated on first use and never deleted, so it works from static initialisers and during
  // program exit.
  static Store* s = new Store;
  return *s;
}

// Reads the default language as hexadecimal: "411" gives 0x0411. Trailing characters, zero and
// values above 0xFFFF fall back to 0x0409.
LANGID ParseLangEnv() {
  const char* v = std::getenv("VELDRA_LANGID");
  if (v && *v) {
    char* end = nullptr;
    unsigned long l = std::strtoul(v, &end, 16);
    if (end && *end == 0 && l > 0 && l < 0x10000) return static_cast<LANGID>(l);
  }
  return 0x0409;
}

std::atomic<LANGID>& userLang() {
  static std::atomic<LANGID> l{ParseLangEnv()};
  return l;
}
std::atomic<LANGID>& systemLang() {
  static std::atomic<LANGID> l{ParseLangEnv()};
  return l;
}
thread_local LANGID t_resourceLanguage = 0;  // 0: the user's default

std::atomic<HINSTANCE> g_resourceModule{nullptr};

// Lets a null handle and the main module's own handle share one store key.
HMODULE Normalise(HMODULE m) { return m ? m : win32::MainModule(); }

// Just the two default markers are translated; other values, neutral included, are looked up
// exactly as given.
LANGID ResolveLanguage(WORD language) {
  if (language == LANG_USER_DEFAULT) return userLang();
  if (language == LANG_SYSTEM_DEFAULT) return systemLang();
  return language;
}

// The block of `block` in `lang`, built on first use; null when no text of it exists there.
Block* FindBlock(ModuleStrings& ms, UINT block, LANGID lang) {
  auto built = ms.blocks.find({block, lang});
  if (built != ms.blocks.end()) return built->second;
  auto texts = ms.texts.find(lang);
  if (texts == ms.texts.end()) return nullptr;
  // Blocks count from 1: block 7 holds ids 96 to 111. Block 0 would wrap round, so BlockResource
  // refuses it.
  const UINT first = (block - 1) * 16;
  auto it = texts->second.lower_bound(first);
  if (it == texts->second.end() || it->first >= first + 16) return nullptr;
  auto b = std::make_unique<Block>();
  for (UINT id = first; id < first + 16; ++id) {
    auto t = texts->second.find(id);
    const std::u16string empty;
    const std::u16string& s = t == texts->second.end() ? empty : t->second;
    // A missing id still takes one WORD, a zero length, since StringEntry finds entries by walking
    // over the lengths.
    b->data.push_back(static_cast<WORD>(s.size()));
    b->data.insert(b->data.end(), s.begin(), s.end());
  }
  b->bytes = b->data.data();
  b->size = static_cast<DWORD>(b->data.size() * sizeof(WORD));
  Block* raw = b.get();
  store().allBlocks.push_back(std::move(b));
  ms.blocks[{block, lang}] = raw;
  return raw;
}

// The order LoadString and FindResource try languages in, among the `available` ones: the
// thread's language, its primary language (sub-language neutral, then any sub-language),
// neutral, the user's and the system's defaults, then the first available.
std::vector<LANGID> LanguageOrder(const std::vector<LANGID>& available) {
  const LANGID thread = win32::ThreadResourceLanguage();
  // With thread language 0x0409 the order begins 0x0409, 0x0009, then the available languages
  // whose primary language is 9. Duplicates may appear; they only repeat a failed lookup.
  std::vector<LANGID> order = {thread, MAKELANGID(PRIMARYLANGID(thread), SUBLANG_NEUTRAL)};
  for (LANGID l : available)
    if (PRIMARYLANGID(l) == PRIMARYLANGID(thread)) order.push_back(l);
  order.insert(order.end(), {LANGID(LANG_NEUTRAL), userLang().load(), systemLang().load()});
  order.insert(order.end(), available.begin(), available.end());
  return order;
}

// The choice is made block by block: a language whose texts all lie in other blocks is passed
// over, so two strings of one module can come from different languages.
Block* FindBlockAnyLanguage(ModuleStrings& ms, UINT block) {
  std::vector<LANGID> available;
  for (const auto& entry : ms.texts) available.push_back(entry.first);
  for (LANGID l : LanguageOrder(available))
    if (Block* b = FindBlock(ms, block, l)) return b;
  return nullptr;
}

// Text `entry` (0..15) of a block: pointer to its units and their number.
const WORD* StringEntry(const Block* b, UINT entry, UINT* length) {
  const WORD* p = b->data.data();
  // Entries vary in length, so each one before the wanted entry is stepped over by its length word
  // plus its text.
  for (UINT i = 0; i < entry; ++i) p += 1 + *p;
  *length = *p;
  return p + 1;
}

bool BlockResource(HMODULE module, LPCWSTR type, LPCWSTR name, Block** out, ModuleStrings** ms) {
  if (type != RT_STRING) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  if (!IS_INTRESOURCE(name) || reinterpret_cast<ULONG_PTR>(name) == 0) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  auto it = store().modules.find(Normalise(module));
  if (it == store().modules.end()) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  *ms = &it->second;
  *out = nullptr;
  return true;
}

// The key of a type or name argument; false for a malformed one.
bool ResourceKey(LPCWSTR p, ResKey* k) {
  if (IS_INTRESOURCE(p)) {
    k->id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(p));
    return k->id != 0;
  }
  std::u16string s;
  for (LPCWSTR c = p; *c; ++c) s.push_back(*c >= u'a' && *c <= u'z' ? static_cast<char16_t>(*c - 32) : *c);
  // "#16" becomes the number 16 and so equals MAKEINTRESOURCE(16); a lone "#" stays a name.
  if (s.size() > 1 && s[0] == u'#') {
    unsigned v = 0;
    for (size_t i = 1; i < s.size(); ++i) {
      // Testing v before the multiplication keeps it from overflowing; a value such as 70000
      // passes the loop and is refused after it.
      if (s[i] < u'0' || s[i] > u'9' || v > 0xFFFF) return false;
      v = v * 10 + (s[i] - u'0');
    }
    if (v == 0 || v > 0xFFFF) return false;
    k->id = static_cast<WORD>(v);
    return true;
  }
  k->name = std::move(s);
  return !k->name.empty();
}

// The languages of a named resource, or null with the error set.
const std::map<LANGID, Res*>* FindLanguages(HMODULE module, LPCWSTR type, LPCWSTR name) {
  // The returned pointer leads into the store, so it is usable only while the caller holds the
  // lock.
  ResKey t, n;
  auto mod = store().resources.find(Normalise(module));
  if (!ResourceKey(type, &t) || mod == store().resources.end()) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  auto ty = mod->second.find(t);
  if (ty == mod->second.end()) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  auto nm = ResourceKey(name, &n) ? ty->second.find(n) : ty->second.end();
  if (nm == ty->second.end()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return &nm->second;
}

Res* PickLanguage(const std::map<LANGID, Res*>& langs) {
  std::vector<LANGID> available;
  for (const auto& entry : langs) available.push_back(entry.first);
  for (LANGID l : LanguageOrder(available)) {
    auto it = langs.find(l);
    if (it != langs.end()) return it->second;
  }
  return nullptr;
}

}  // namespace

namespace win32 {

// Entries with a malformed type or name are skipped silently. Only the data pointer is kept, so
// the bytes must stay alive as long as handles to them are used.
void RegisterResources(HMODULE module, const ResourceEntry* entries, std::size_t count) {
  Store& s = store();
  std::lock_guard g(s.lock);
  ResTable& table = s.resources[Normalise(module)];
  for (std::size_t i = 0; i < count; ++i) {
    ResKey t, n;
    if (!ResourceKey(entries[i].type, &t) || !ResourceKey(entries[i].name, &n)) continue;
    auto r = std::make_unique<Res>();
    r->bytes = entries[i].data;
    r->size = entries[i].size;
    table[t][n][entries[i].language] = r.get();
    s.allResources.push_back(std::move(r));  // kept: handles may outlive a replacement
  }
}

// Later finds fail, but the Res objects stay in allResources and existing handles keep working.
void ClearResources(HMODULE module) {
  Store& s = store();
  std::lock_guard g(s.lock);
  s.resources.erase(Normalise(module));
}

void RegisterStrings(HMODULE module, const StringResource* entries, std::size_t count) {
  Store& s = store();
  std::lock_guard g(s.lock);
  ModuleStrings& ms = s.modules[Normalise(module)];
  for (std::size_t i = 0; i < count; ++i) {
    ms.texts[entries[i].language][entries[i].id] = entries[i].text ? entries[i].text : u"";
    // Id 100 lies in block 100 / 16 + 1 = 7. Only the cached pointer is dropped; a block handed
    // out earlier keeps its old text.
    ms.blocks.erase({entries[i].id / 16 + 1, entries[i].language});  // rebuilt on next use
  }
}

void ClearStrings(HMODULE module) {
  Store& s = store();
  std::lock_guard g(s.lock);
  s.modules.erase(Normalise(module));
}

std::atomic<unsigned> g_defaultLanguagesSet{0};

void SetDefaultLanguages(LANGID user, LANGID system) {
  userLang() = user;
  systemLang() = system;
  g_defaultLanguagesSet.fetch_add(1, std::memory_order_release);
}

void SetThreadResourceLanguage(LANGID language) { t_resourceLanguage = language; }
LANGID ThreadResourceLanguage() { return t_resourceLanguage ? t_resourceLanguage : userLang().load(); }

// Null goes back to the main module. The previous module is returned in resolved form, so passing
// it back restores the same effective module.
HINSTANCE SetResourceModule(HINSTANCE module) {
  HINSTANCE prev = g_resourceModule.exchange(module);
  return prev ? prev : MainModule();
}

HINSTANCE ResourceModule() {
  HINSTANCE m = g_resourceModule.load();
  return m ? m : MainModule();
}

}  // namespace win32

LANGID GetUserDefaultUILanguage() { return userLang(); }
LANGID GetSystemDefaultUILanguage() { return systemLang(); }

// Takes exactly one language, with no fallback to others. Type precedes name here, while
// FindResourceW has them the other way round.
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  Store& s = store();
  std::lock_guard g(s.lock);
  if (type != RT_STRING) {
    const auto* langs = FindLanguages(module, type, name);
    if (!langs) return nullptr;
    auto it = langs->find(ResolveLanguage(language));
    if (it == langs->end()) {
      SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
      return nullptr;
    }
    return it->second;
  }
  Block* b;
  ModuleStrings* ms;
  if (!BlockResource(module, type, name, &b, &ms)) return nullptr;
  const auto block = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
  b = FindBlock(*ms, block, ResolveLanguage(language));
  if (!b) {
    // The wider search only picks the error: the block exists in another language, or not at all.
    bool anyLanguage = FindBlockAnyLanguage(*ms, block) != nullptr;
    SetLastError(anyLanguage ? ERROR_RESOURCE_LANG_NOT_FOUND : ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return b;
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  Store& s = store();
  std::lock_guard g(s.lock);
  if (type != RT_STRING) {
    const auto* langs = FindLanguages(module, type, name);
    return langs ? PickLanguage(*langs) : nullptr;
  }
  Block* b;
  ModuleStrings* ms;
  if (!BlockResource(module, type, name, &b, &ms)) return nullptr;
  b = FindBlockAnyLanguage(*ms, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)));
  if (!b) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return b;
}

// Nothing is loaded: the find handle itself serves as the data handle.
HGLOBAL LoadResource(HMODULE /*module*/, HRSRC resource) {
  if (!resource) SetLastError(ERROR_INVALID_HANDLE);
  return resource;
}

LPVOID LockResource(HGLOBAL data) {
  return data ? const_cast<void*>(static_cast<Blob*>(data)->bytes) : nullptr;
}

DWORD SizeofResource(HMODULE /*module*/, HRSRC resource) {
  return resource ? static_cast<Blob*>(resource)->size : 0;
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int cchBufferMax) {
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Store& s = store();
  std::lock_guard g(s.lock);
  auto it = s.modules.find(Normalise(instance));
  Block* b = it == s.modules.end() ? nullptr : FindBlockAnyLanguage(it->second, id / 16 + 1);
  UINT len = 0;
  const WORD* text = b ? StringEntry(b, id % 16, &len) : nullptr;
  // A size of 0 asks for a pointer instead of a copy: buffer is then the address of an LPCWSTR.
  // The text has no terminator, so the returned length must be used; null is stored when no block
  // is found.
  if (cchBufferMax == 0) {
    *reinterpret_cast<LPCWSTR*>(buffer) = reinterpret_cast<LPCWSTR>(text);
  } else {
    if (cchBufferMax < 0) return 0;
    // One unit is kept for the terminator: a buffer of 5 gets at most 4 units of text.
    len = std::min<UINT>(len, static_cast<UINT>(cchBufferMax - 1));
    for (UINT i = 0; i < len; ++i) buffer[i] = static_cast<WCHAR>(text[i]);
    buffer[len] = 0;
  }
  if (len == 0) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return static_cast<int>(len);
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int cchBufferMax) {
  if (!buffer || cchBufferMax <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  LPCWSTR text = nullptr;
  // Borrows the text through the zero-size form, which avoids a temporary buffer. LoadStringW has
  // released the lock by the time the text is converted, but blocks are never freed, so
  // ClearStrings cannot invalidate the pointer.
  int n = LoadStringW(instance, id, reinterpret_cast<LPWSTR>(&text), 0);
  std::string a = n > 0 ? win32::mod::WideToAnsi(std::u16string_view(text, static_cast<size_t>(n))) : std::string();
  return static_cast<int>(win32::CopyToBuffer(buffer, static_cast<size_t>(cchBufferMax), a));
}

namespace {

inline const LPCWSTR kMessageTable = MAKEINTRESOURCEW(11);

std::uint32_t Dword(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// A message of a module's message table (resource 1 of RT_MESSAGETABLE): the block count, the
// blocks (low id, high id, offset of the first entry), and per id an entry of its length, its
// flags (1: UTF-16, else ANSI) and its text. Every offset and length is checked against the
// resource's size.
bool FindModuleMessage(LPCVOID source, DWORD id, DWORD language, std::u16string& text) {
  HMODULE module = source ? static_cast<HMODULE>(const_cast<void*>(source)) : GetModuleHandleW(nullptr);
  // Language 0 allows the usual fallback order; another value must match exactly.
  HRSRC r = language ? FindResourceExW(module, kMessageTable, MAKEINTRESOURCEW(1), static_cast<WORD>(language))
                     : FindResourceW(module, MAKEINTRESOURCEW(1), kMessageTable);
  if (!r) return false;
  const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, r)));
  const std::size_t size = SizeofResource(module, r);
  if (!data || size < 4) return SetLastError(ERROR_MR_MID_NOT_FOUND), false;
  const std::uint32_t blocks = Dword(data);
  // The block count alone does not bound the loop: each 12-byte header must also lie within the
  // resource. The second one starts at offset 16 and needs a size of at least 28.
  for (std::uint32_t b = 0; b < blocks && 4 + 12 * std::size_t(b + 1) <= size; ++b) {
    const unsigned char* block = data + 4 + 12 * std::size_t(b);
    const std::uint32_t low = Dword(block), high = Dword(block + 4);
    std::size_t at = Dword(block + 8);
    if (id < low || id > high) continue;
    // Entries do not carry their ids, so n counts up from low. For low 10 and id 12, two entries
    // are stepped over by their lengths.
    for (std::uint32_t n = low; at + 4 <= size; ++n) {
      const std::size_t length = std::size_t(data[at]) | std::size_t(data[at + 1]) << 8;
      const bool wide = (data[at + 2] | data[at + 3] << 8) & 1;
      // A length below 4 cannot cover the entry's own header, and a zero would make the loop stand
      // still.
      if (length < 4 || at + length > size) break;
      if (n == id) {
        const unsigned char* p = data + at + 4;
        const std::size_t bytes = length - 4;
        text.clear();
        if (wide) {
          // The text ends at the first zero unit, which drops terminator and padding; an odd last
          // byte is ignored.
          for (std::size_t i = 0; i + 1 < bytes; i += 2) {
            const char16_t c = char16_t(p[i] | p[i + 1] << 8);
            if (!c) break;
            text.push_back(c);
          }
        } else {
          text = win32::mod::AnsiToWide(std::string_view(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), bytes)));
        }
        return true;
      }
      at += length;
    }
    break;
  }
  SetLastError(ERROR_MR_MID_NOT_FOUND);
  return false;
}

// The constant exists for its initialiser, which registers FindModuleMessage while the program's
// statics are set up.
const bool g_messageFinder = (win32::SetModuleMessageFinder(&FindModuleMessage), true);

}  // namespace
