// The narrow registry functions: names and text data pass through the ANSI code page; the hive
// keeps text as UTF-16, so a value written narrow reads back wide and the other way round.
#include <cstring>

#include "registry_internal.h"
#include "registry_text_codec.h"

using namespace win32::reg;

namespace {

// These types are converted between code page and UTF-16; data of other types passes through byte
// for byte.
bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Null stays null, so that "default value" and "no subkey" keep their meaning.
struct WideArg {
  explicit WideArg(LPCSTR s) : isNull(s == nullptr) {
    if (s) text = AnsiToWide(std::string_view(s));
  }
  // The pointer leads into this object's own text. A temporary WideArg in an argument list lives
  // until the full call expression ends, which is long enough for the wide function to use it.
  LPCWSTR get() const { return isNull ? nullptr : text.c_str(); }
  bool isNull;
  std::u16string text;
};

// Stored UTF-16 text (an odd trailing byte is dropped) to ANSI bytes, embedded zeros kept.
std::vector<BYTE> TextToAnsi(const std::vector<BYTE>& d) {
  // Pairs are read low byte first, matching what RegSetValueExA writes: the bytes 41 00 become
  // 0x0041. With 5 stored bytes, w gets 2 units and the fifth byte is not read.
  std::u16string w(d.size() / 2, u'\0');
  for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<char16_t>(d[2 * i] | (d[2 * i + 1] << 8));
  std::string a = WideToAnsi(w);
  return std::vector<BYTE>(a.begin(), a.end());
}

DWORD CopyAnsiName(const std::u16string& w, LPSTR buf, LPDWORD cch) {
  if (!buf || !cch) return ERROR_INVALID_PARAMETER;
  std::string a = WideToAnsi(w);
  // Same contract as CopyName, but counted in converted bytes. The comparison has to follow the
  // conversion because in a multi-byte code page a character may take more than one byte.
  if (*cch <= a.size()) return ERROR_MORE_DATA;
  std::memcpy(buf, a.data(), a.size());
  buf[a.size()] = 0;
  *cch = static_cast<DWORD>(a.size());
  return ERROR_SUCCESS;
}

// Fetches a value through the wide call with a buffer of the right size.
LSTATUS QueryWhole(HKEY key, LPCWSTR name, DWORD* type, std::vector<BYTE>* data) {
  // A probe learns the size, then a second call fetches the data. The value may grow between the
  // two, so ERROR_MORE_DATA starts over with a new probe; if it shrank, the final resize trims the
  // vector to what was delivered.
  DWORD size = 0;
  for (;;) {
    LSTATUS rc = RegQueryValueExW(key, name, nullptr, type, nullptr, &size);
    if (rc) return rc;
    data->resize(size);
    rc = RegQueryValueExW(key, name, nullptr, type, data->data(), &size);
    if (rc == ERROR_MORE_DATA) continue;  // changed in between by another writer
    if (rc == ERROR_SUCCESS) data->resize(size);
    return rc;
  }
}

// The rules of RegQueryValueEx for data already converted: probe, copy or ERROR_MORE_DATA.
LSTATUS Deliver(DWORD type, std::vector<BYTE> d, LPDWORD typeOut, LPBYTE data, LPDWORD cbData) {
  // Conversion comes before the size rules, so probes and buffer checks speak of converted bytes.
  // The REG_SZ text "abc" with its terminator is stored as 8 bytes and reported as 4.
  if (IsTextType(type)) d = TextToAnsi(d);
  if (typeOut) *typeOut = type;
  return CopyData(d, data, cbData);
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM sam, PHKEY result) {
  return RegOpenKeyExW(key, WideArg(subKey).get(), options, sam, result);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                        REGSAM sam, const SECURITY_ATTRIBUTES* security, PHKEY result,
                        LPDWORD disposition) {
  // Kept in a named object because the wide call wants a writable pointer, and the null test and
  // the text are both needed while the arguments are built.
  WideArg cls(keyClass);
  return RegCreateKeyExW(key, WideArg(subKey).get(), reserved,
                         cls.isNull ? nullptr : cls.text.data(), options, sam, security, result,
                         disposition);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD cbData) {
  if (data && !cbData) return ERROR_INVALID_PARAMETER;
  DWORD t = 0;
  std::vector<BYTE> d;
  // The whole value is fetched even when the caller only asks for its size, since the size of
  // converted text is known only after the conversion.
  if (LSTATUS rc = QueryWhole(key, WideArg(name).get(), &t, &d)) return rc;
  return Deliver(t, std::move(d), type, data, cbData);
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD cbData) {
  if (!data && cbData) return ERROR_NOACCESS;
  // Empty data skips the conversion, so a text value of zero bytes is stored as zero bytes.
  if (!IsTextType(type) || cbData == 0)
    return RegSetValueExW(key, WideArg(name).get(), reserved, type, data, cbData);
  // The length is given explicitly so that the zeros between the strings of a REG_MULTI_SZ do not
  // end the text. No terminator is added: data passed without one is stored without one.
  std::u16string w = AnsiToWide(std::string_view(reinterpret_cast<const char*>(data), cbData));
  std::vector<BYTE> bytes(w.size() * 2);
  for (size_t i = 0; i < w.size(); ++i) {
    // Units are stored low byte first whatever the host order, so 'A' becomes 41 00, the layout
    // TextToAnsi reads back.
    bytes[2 * i] = static_cast<BYTE>(w[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<BYTE>(w[i] >> 8);
  }
  return RegSetValueExW(key, WideArg(name).get(), reserved, type, bytes.data(),
                        static_cast<DWORD>(bytes.size()));
}

// The narrow delete calls only convert the name. A null stays null, which here means the default
// value and for the key calls below means that no subkey was given.
LSTATUS RegDeleteValueA(HKEY key, LPCSTR name) { return RegDeleteValueW(key, WideArg(name).get()); }
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) { return RegDeleteKeyW(key, WideArg(subKey).get()); }
LSTATUS RegDeleteKeyExA(HKEY key, LPCSTR subKey, REGSAM sam, DWORD reserved) {
  return RegDeleteKeyExW(key, WideArg(subKey).get(), sam, reserved);
}
LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey) { return RegDeleteTreeW(key, WideArg(subKey).get()); }
LSTATUS SHDeleteKeyA(HKEY key, LPCSTR subKey) { return SHDeleteKeyW(key, WideArg(subKey).get()); }

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD reserved,
                      LPSTR keyClass, LPDWORD cchClass, PFILETIME lastWriteTime) {
  if (!name || !cchName) return ERROR_INVALID_PARAMETER;
  // The name buffer holds the longest component SplitPath admits plus a terminator. The caller's
  // own buffer can therefore be judged after conversion, in ANSI bytes, rather than by the wide
  // call.
  std::u16string wname(REG_MAX_KEY_NAME + 1, u'\0'), wclass(REG_MAX_VALUE_NAME + 1, u'\0');
  DWORD wn = static_cast<DWORD>(wname.size()), wc = static_cast<DWORD>(wclass.size());
  LSTATUS rc = RegEnumKeyExW(key, index, wname.data(), &wn, reserved, wclass.data(), &wc, lastWriteTime);
  if (rc) return rc;
  // The wide call returns lengths without the terminator, so the resize removes the unused zeros
  // that would otherwise be converted as part of the text.
  wname.resize(wn);
  wclass.resize(wc);
  if (DWORD e = CopyAnsiName(wname, name, cchName)) return e;
  if (keyClass && cchClass) return CopyAnsiName(wclass, keyClass, cchClass);
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD cbData) {
  if (!name || !cchName || (data && !cbData)) return ERROR_INVALID_PARAMETER;
  std::u16string wname(REG_MAX_VALUE_NAME + 1, u'\0');
  DWORD wn = static_cast<DWORD>(wname.size());
  DWORD t = 0, size = 0;
  // This call only finds the name at the index; its null data pointer makes the data part a probe.
  LSTATUS rc = RegEnumValueW(key, index, wname.data(), &wn, reserved, &t, nullptr, &size);
  if (rc) return rc;
  wname.resize(wn);
  std::vector<BYTE> d;
  // The data is fetched by name, not by index again, because another writer could shift the
  // positions in between. Type and data also come from this one fetch, so they belong together.
  if (LSTATUS q = QueryWhole(key, wname.c_str(), &t, &d)) return q;
  if (DWORD e = CopyAnsiName(wname, name, cchName)) return e;
  return Deliver(t, std::move(d), type, data, cbData);
}

LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD cchClass, LPDWORD reserved,
                         LPDWORD subKeys, LPDWORD maxSubKeyLen, LPDWORD maxClassLen,
                         LPDWORD values, LPDWORD maxValueNameLen, LPDWORD maxValueLen,
                         LPDWORD securityDescriptorLen, PFILETIME lastWriteTime) {
  std::u16string wclass(REG_MAX_VALUE_NAME + 1, u'\0');
  DWORD wc = static_cast<DWORD>(wclass.size());
  LSTATUS rc = RegQueryInfoKeyW(key, wclass.data(), &wc, reserved, subKeys, maxSubKeyLen,
                                maxClassLen, values, maxValueNameLen, maxValueLen,
                                securityDescriptorLen, lastWriteTime);
  if (rc) return rc;
  wclass.resize(wc);
  if (keyClass && cchClass) return CopyAnsiName(wclass, keyClass, cchClass);
  // With a count but no buffer the class length is reported in converted bytes, again without the
  // terminator.
  if (cchClass) *cchClass = static_cast<DWORD>(WideToAnsi(wclass).size());
  return ERROR_SUCCESS;
}
