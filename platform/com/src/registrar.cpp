/*
 * Turns registry script text into a tree of keys and values, then writes that tree to the registry
 * or takes it out again. DecodeScript makes UTF-16 text of raw bytes, and Run passes text through
 * Parse and then Apply, so a script with a syntax error touches nothing in the registry. The
 * parser looks at one token at a time, held in tok_: Block, KeyEntry and ValueData begin with
 * their first token already read and leave the token after their own text. Registering stops at
 * the first failure and unwinds, while unregistering carries on and reports the first failure.
 */
#include <cctype>
#include <cstdint>
#include <string>

#include "atl/registrar.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"

namespace atl::rgs {
namespace {

// The block right under a root key has depth 1, so the 33rd nested brace fails. This bounds the
// recursion of the parser and also of the register and unregister walks over the tree.
constexpr int kRgsMaxDepth = 32;

struct RgsToken {
  // Word and Quoted stay apart because keywords, root names and type letters count only when
  // unquoted: 'Delete' in quotes is an ordinary key name.
  enum Kind { End, Word, Quoted, Open, Close, Equals } kind = End;
  std::u16string text;
  int line = 1;
};

// The byte order mark counts as blank, so text that still carries one parses normally.
bool RgsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xFEFF; }

// Folds ASCII letters only, so matching does not depend on the locale; other characters must match
// exactly.
char16_t RgsUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool RgsSame(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (RgsUpper(a[i]) != RgsUpper(b[i])) return false;
  return true;
}

class RgsParser {
 public:
  // Keeps a view and a reference, not copies: the text and the replacements must outlive the
  // parser.
  RgsParser(std::u16string_view text, const Replacements& r) : text_(text), replacements_(r) {}

  HRESULT Run(std::vector<Root>* out, std::u16string* error) {
    bool ok = Script(out);
    // tok_ is still the token at which parsing stopped, so its line is the one reported.
    if (!ok && error) *error = u"line " + win32::Utf8ToUtf16(std::to_string(tok_.line)) + u": " + message_;
    return ok ? S_OK : DISP_E_EXCEPTION;
  }

 private:
  bool Fail(std::u16string m) {
    // The first message wins, so a later Fail cannot hide the original cause.
    if (message_.empty()) message_ = std::move(m);
    return false;
  }

  // Reads the next token into tok_. False means malformed text; the end of the text is a success
  // with kind End, and the grammar methods decide whether it may come there.
  bool Next() {
    tok_ = RgsToken{};
    while (pos_ < text_.size() && RgsSpace(text_[pos_])) {
      if (text_[pos_] == u'\n') ++line_;
      ++pos_;
    }
    // Taken before the token is read, so an error in quoted text that spans lines names the line
    // where it opens.
    tok_.line = line_;
    if (pos_ >= text_.size()) return true;
    char16_t c = text_[pos_];
    if (c == u'=') {
      ++pos_;
      tok_.kind = RgsToken::Equals;
      return true;
    }
    if (c == u'\'') {
      ++pos_;
      std::u16string raw;
      for (;;) {
        if (pos_ >= text_.size()) return Fail(u"unterminated quoted text");
        char16_t q = text_[pos_++];
        if (q == u'\n') ++line_;
        if (q == u'\'') {
          // A doubled quote stands for one quote: 'it''s' gives it's.
          if (pos_ < text_.size() && text_[pos_] == u'\'') {
            raw += u'\'';
            ++pos_;
            continue;
          }
          break;
        }
        raw += q;
      }
      tok_.kind = RgsToken::Quoted;
      // Replacement comes after the token is cut out, so blanks, braces or quotes in a replacement
      // value cannot split it.
      return Expand(raw, &tok_.text);
    }
    // The character here is not blank, = or a quote, so the word has at least one character and
    // front() is valid. Stopping at a quote lets s'text' read as a type and its data.
    std::size_t start = pos_;
    while (pos_ < text_.size() && !RgsSpace(text_[pos_]) && text_[pos_] != u'=' && text_[pos_] != u'\'') ++pos_;
    std::u16string_view word = text_.substr(start, pos_ - start);
    // Braces glued to a word belong to the block unless they enclose it, as in a braced GUID.
    std::size_t close = word.find(u'}');
    bool braced = word.front() == u'{' && close != std::u16string_view::npos;
    if (!braced && (word.front() == u'{' || word.front() == u'}')) {
      // Only the brace is consumed: {Foo gives Open now and the word Foo on the next call.
      pos_ = start + 1;
      tok_.kind = word.front() == u'{' ? RgsToken::Open : RgsToken::Close;
      return true;
    }
    if (!braced && close != std::u16string_view::npos) {
      // Steps back to the brace: Foo} gives the word Foo, and the next call starts at } and
      // returns Close.
      pos_ = start + close;
      word = word.substr(0, close);
    }
    tok_.kind = RgsToken::Word;
    return Expand(std::u16string(word), &tok_.text);
  }

  // Replaces each %name% by its value, ignoring ASCII case, and turns %% into a single %, so 100%%
  // becomes 100%.
  bool Expand(const std::u16string& raw, std::u16string* out) {
    out->clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != u'%') {
        *out += raw[i];
        continue;
      }
      std::size_t end = raw.find(u'%', i + 1);
      if (end == std::u16string::npos) return Fail(u"unpaired % in " + raw);
      std::u16string_view name(raw.data() + i + 1, end - i - 1);
      if (name.empty()) {
        *out += u'%';
      } else {
        const std::u16string* value = nullptr;
        // The loop does not stop at a match, so if several names are equal apart from case the
        // last one counts.
        for (const auto& [k, v] : replacements_)
          if (RgsSame(k, name)) value = &v;
        if (!value) return Fail(u"no replacement for %" + std::u16string(name) + u"%");
        *out += *value;
      }
      // Continues after the closing %, so a value that itself contains % is not expanded again.
      i = end;
    }
    return true;
  }

  bool Script(std::vector<Root>* out) {
    if (!Next()) return false;
    while (tok_.kind != RgsToken::End) {
      if (tok_.kind != RgsToken::Word) return Fail(u"a root key is expected");
      Root root;
      // Refers to the current token, so it must not be used after the next call to Next, which
      // replaces tok_.
      const std::u16string& n = tok_.text;
      if (RgsSame(n, u"HKCR") || RgsSame(n, u"HKEY_CLASSES_ROOT"))
        root.hive = HKEY_CLASSES_ROOT;
      else if (RgsSame(n, u"HKCU") || RgsSame(n, u"HKEY_CURRENT_USER"))
        root.hive = HKEY_CURRENT_USER;
      else if (RgsSame(n, u"HKLM") || RgsSame(n, u"HKEY_LOCAL_MACHINE"))
        root.hive = HKEY_LOCAL_MACHINE;
      else if (RgsSame(n, u"HKU") || RgsSame(n, u"HKEY_USERS"))
        root.hive = HKEY_USERS;
      else
        return Fail(u"unknown root key " + n);
      if (!Next()) return false;
      if (tok_.kind != RgsToken::Open) return Fail(u"{ expected after the root key");
      // Passing null for the values makes Block refuse val directly under a root key.
      if (!Next() || !Block(&root.keys, nullptr, 1)) return false;
      out->push_back(std::move(root));
    }
    return true;
  }

  // The entries up to and including the closing brace; `values` is null at root level.
  bool Block(std::vector<Key>* keys, std::vector<Value>* values, int depth) {
    if (depth > kRgsMaxDepth) return Fail(u"keys nested too deeply");
    for (;;) {
      // Consumes the closing brace, so the caller goes on with whatever follows the block.
      if (tok_.kind == RgsToken::Close) return Next();
      if (tok_.kind == RgsToken::End) return Fail(u"} expected");
      if (tok_.kind == RgsToken::Word && RgsSame(tok_.text, u"val")) {
        if (!values) return Fail(u"a value needs a key");
        Value v;
        if (!Next()) return false;
        if (tok_.kind != RgsToken::Word && tok_.kind != RgsToken::Quoted) return Fail(u"value name expected");
        v.name = tok_.text;
        if (!Next()) return false;
        if (tok_.kind != RgsToken::Equals) return Fail(u"= expected after the value name");
        if (!Next() || !ValueData(&v)) return false;
        values->push_back(std::move(v));
        continue;
      }
      Key key;
      if (!KeyEntry(&key, depth)) return false;
      keys->push_back(std::move(key));
    }
  }

  bool KeyEntry(Key* key, int depth) {
    if (tok_.kind == RgsToken::Word) {
      if (RgsSame(tok_.text, u"NoRemove"))
        key->flag = KeyFlag::NoRemove;
      else if (RgsSame(tok_.text, u"ForceRemove"))
        key->flag = KeyFlag::ForceRemove;
      else if (RgsSame(tok_.text, u"Delete"))
        key->flag = KeyFlag::Delete;
      // At most one flag is read. The token after it is always the name, so NoRemove Delete means
      // a key called Delete that is not removed.
      if (key->flag != KeyFlag::None && !Next()) return false;
    }
    if (tok_.kind != RgsToken::Word && tok_.kind != RgsToken::Quoted) return Fail(u"key name expected");
    key->name = tok_.text;
    // The registry functions take a backslash as a path separator, so a name containing one would
    // reach more than one level.
    if (key->name.empty() || key->name.size() > REG_MAX_KEY_NAME ||
        key->name.find(u'\\') != std::u16string::npos)
      return Fail(u"bad key name " + key->name);
    if (!Next()) return false;
    // The default value and the block are both optional, but the value must come first: Name = s
    // 'text' { ... }.
    if (tok_.kind == RgsToken::Equals) {
      Value v;
      if (!Next() || !ValueData(&v)) return false;
      key->defaultValue = std::move(v);
    }
    if (tok_.kind == RgsToken::Open) {
      if (!Next()) return false;
      return Block(&key->subkeys, &key->values, depth + 1);
    }
    return true;
  }

  // "type data" at the current token; leaves the token after it.
  bool ValueData(Value* v) {
    if (tok_.kind != RgsToken::Word || tok_.text.size() != 1) return Fail(u"value type expected");
    char16_t type = RgsUpper(tok_.text[0]);
    if (!Next()) return false;
    if (tok_.kind != RgsToken::Word && tok_.kind != RgsToken::Quoted) return Fail(u"value data expected");
    // Also an alias of tok_.text; the Next that ends this method may run only after the data has
    // been converted.
    const std::u16string& d = tok_.text;
    switch (type) {
      case u'S':
      case u'E': {
        v->type = type == u'S' ? REG_SZ : REG_EXPAND_SZ;
        // Registry strings are stored as little-endian UTF-16 with their terminator counted, so A
        // becomes the bytes 41 00 00 00.
        std::u16string withNul = d + u'\0';
        v->data.resize(withNul.size() * 2);
        for (std::size_t i = 0; i < withNul.size(); ++i) {
          v->data[2 * i] = static_cast<BYTE>(withNul[i] & 0xFF);
          v->data[2 * i + 1] = static_cast<BYTE>(withNul[i] >> 8);
        }
        break;
      }
      case u'D': {
        std::uint64_t n = 0;
        std::size_t i = 0;
        int base = 10;
        // A lone 0x is too short for the hex branch and then fails on the x as a decimal digit.
        if (d.size() > 2 && d[0] == u'0' && (d[1] == u'x' || d[1] == u'X')) base = 16, i = 2;
        if (i >= d.size()) return Fail(u"bad number " + d);
        for (; i < d.size(); ++i) {
          char16_t c = RgsUpper(d[i]);
          int digit = c >= u'0' && c <= u'9' ? c - u'0' : (base == 16 && c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1);
          if (digit < 0) return Fail(u"bad number " + d);
          n = n * base + static_cast<unsigned>(digit);
          // Checked after every digit, so the 64-bit n cannot wrap. For 0x1F it goes 1, then 1 *
          // 16 + 15 = 31, stored as 1F 00 00 00.
          if (n > 0xFFFFFFFFu) return Fail(u"number too large " + d);
        }
        v->type = REG_DWORD;
        v->data = {static_cast<BYTE>(n), static_cast<BYTE>(n >> 8), static_cast<BYTE>(n >> 16),
                   static_cast<BYTE>(n >> 24)};
        break;
      }
      case u'B': {
        // The pair loop reads d[i + 1], so an even length is needed. 0aFF gives the two bytes 0A
        // and FF.
        if (d.size() % 2) return Fail(u"odd number of hex digits");
        v->type = REG_BINARY;
        for (std::size_t i = 0; i < d.size(); i += 2) {
          int hi = HexDigit(d[i]), lo = HexDigit(d[i + 1]);
          if (hi < 0 || lo < 0) return Fail(u"bad binary data " + d);
          v->data.push_back(static_cast<BYTE>(hi * 16 + lo));
        }
        break;
      }
      default:
        return Fail(u"unknown value type");
    }
    return Next();
  }

  static int HexDigit(char16_t c) {
    c = RgsUpper(c);
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  }

  std::u16string_view text_;
  const Replacements& replacements_;
  std::size_t pos_ = 0;
  int line_ = 1;
  RgsToken tok_;
  std::u16string message_;
};

HRESULT RgsStatus(LSTATUS rc) { return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc); }

HRESULT RgsSetValue(HKEY key, const Value& v) {
  // A null name addresses the key's default value, so an entry with an empty name sets that too.
  return RgsStatus(RegSetValueExW(key, v.name.empty() ? nullptr : v.name.c_str(), 0, v.type, v.data.data(),
                                  static_cast<DWORD>(v.data.size())));
}

// Creates or opens the key, then sets its values, then descends. It stops at the first error and
// leaves what it has written; Apply does the undoing.
HRESULT RgsRegisterKey(HKEY parent, const Key& k) {
  if (k.flag == KeyFlag::Delete || k.flag == KeyFlag::ForceRemove) {
    // ForceRemove clears the old subtree and then builds the key anew, while Delete ends here and
    // ignores any content listed under it. A key that is not there is fine for both.
    LSTATUS rc = RegDeleteTreeW(parent, k.name.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return RgsStatus(rc);
    if (k.flag == KeyFlag::Delete) return S_OK;
  }
  win32::ScopedHKey key;
  HRESULT hr = RgsStatus(RegCreateKeyExW(parent, k.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(), nullptr));
  if (FAILED(hr)) return hr;
  if (k.defaultValue) hr = RgsSetValue(key.get(), *k.defaultValue);
  for (std::size_t i = 0; SUCCEEDED(hr) && i < k.values.size(); ++i) hr = RgsSetValue(key.get(), k.values[i]);
  for (std::size_t i = 0; SUCCEEDED(hr) && i < k.subkeys.size(); ++i) hr = RgsRegisterKey(key.get(), k.subkeys[i]);
  return hr;
}

bool RgsKeyIsEmpty(HKEY key) {
  DWORD subKeys = 0, values = 0;
  // If the query fails the key counts as not empty, so it is kept.
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                       nullptr) != ERROR_SUCCESS)
    return false;
  return subKeys == 0 && values == 0;
}

HRESULT RgsUnregisterKey(HKEY parent, const Key& k) {
  // Registering only removed this key, so there is nothing to take back.
  if (k.flag == KeyFlag::Delete) return S_OK;
  if (k.flag == KeyFlag::ForceRemove) {
    LSTATUS rc = RegDeleteTreeW(parent, k.name.c_str());
    return rc == ERROR_FILE_NOT_FOUND ? S_OK : RgsStatus(rc);
  }
  win32::ScopedHKey key;
  LSTATUS rc = RegOpenKeyExW(parent, k.name.c_str(), 0, KEY_ALL_ACCESS, key.receive());
  if (rc == ERROR_FILE_NOT_FOUND) return S_OK;
  if (rc != ERROR_SUCCESS) return RgsStatus(rc);
  HRESULT result = S_OK;
  // Subkeys go first, since a key can only be found empty once they are gone. A failure is noted
  // but does not stop the others.
  for (const Key& sub : k.subkeys) {
    HRESULT hr = RgsUnregisterKey(key.get(), sub);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  // Results are ignored: a value may be gone already, and one that stays keeps its key from
  // counting as empty.
  for (const Value& v : k.values) RegDeleteValueW(key.get(), v.name.c_str());
  // The key and its default value stay; only the listed subkeys and named values were removed.
  if (k.flag == KeyFlag::NoRemove) {
    key.reset();
    return result;
  }
  if (k.defaultValue) RegDeleteValueW(key.get(), nullptr);
  bool empty = RgsKeyIsEmpty(key.get());
  // The handle is let go before the delete, because Windows keeps a deleted key alive until its
  // last handle is closed.
  key.reset();
  if (empty) {
    rc = RegDeleteKeyW(parent, k.name.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND && SUCCEEDED(result)) result = RgsStatus(rc);
  }
  return result;
}

}  // namespace

HRESULT Parse(std::u16string_view text, const Replacements& replacements, std::vector<Root>* out,
              std::u16string* error) {
  std::vector<Root> roots;
  RgsParser parser(text, replacements);
  HRESULT hr = parser.Run(&roots, error);
  // On failure the caller's vector is left as it was.
  if (SUCCEEDED(hr)) *out = std::move(roots);
  return hr;
}

HRESULT Apply(const std::vector<Root>& roots, bool doRegister) {
  HRESULT result = S_OK;
  for (const Root& root : roots)
    for (const Key& k : root.keys) {
      HRESULT hr = doRegister ? RgsRegisterKey(root.hive, k) : RgsUnregisterKey(root.hive, k);
      if (FAILED(hr)) {
        if (doRegister) {
          // Unwinds the whole script, including keys not reached yet, which is harmless because a
          // missing key counts as success. The caller gets the original error, not the result of
          // the unwinding.
          Apply(roots, false);
          return hr;
        }
        if (SUCCEEDED(result)) result = hr;
      }
    }
  return result;
}

HRESULT Run(std::u16string_view text, const Replacements& replacements, bool doRegister) {
  std::vector<Root> roots;
  HRESULT hr = Parse(text, replacements, &roots);
  if (FAILED(hr)) return hr;
  return Apply(roots, doRegister);
}

std::u16string DecodeScript(const void* data, std::size_t size) {
  auto* b = static_cast<const unsigned char*>(data);
  if (size >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    std::u16string out;
    // Low byte first: 41 00 gives A. An odd byte at the end is ignored.
    for (std::size_t i = 2; i + 1 < size; i += 2) out += static_cast<char16_t>(b[i] | (b[i + 1] << 8));
    return out;
  }
  // Without the UTF-16 mark the bytes are taken as UTF-8, less a leading mark and any trailing
  // zero bytes.
  std::string_view text(reinterpret_cast<const char*>(b), size);
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return win32::Utf8ToUtf16(text);
}

}  // namespace atl::rgs
