// veldra-reg: reads and writes the registry from the command line.
//   veldra-reg import FILE           applies a registry text file ("-" for standard input)
//   veldra-reg get KEY NAME          prints a REG_SZ/REG_EXPAND_SZ value's text or a REG_DWORD in decimal
//   veldra-reg set KEY NAME TEXT     writes a REG_SZ value (with terminator)
//   veldra-reg fill KEY PREFIX N T   T threads each write N REG_DWORD values PREFIX<thread>.<i>
// KEY begins with HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKLM or HKCU. Exit status 0 on success.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "win32/byte_order.h"
#include "win32/registry.h"
#include "win32/registry_text.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"
#include "win32/read_file.h"

namespace {

// Splits KEY at its first backslash: "HKCU\Software\App" gives HKEY_CURRENT_USER and the subkey
// "Software\App". Root names are matched exactly, case included; for an unknown one it returns
// false with both outputs untouched, and main answers with the usage text.
bool SplitKey(const std::string& path, HKEY* root, std::u16string* sub) {
  size_t slash = path.find('\\');
  // With no backslash, slash is npos and substr takes the whole string, so a bare "HKLM" is
  // accepted and yields an empty subkey.
  std::string head = path.substr(0, slash);
  if (head == "HKEY_LOCAL_MACHINE" || head == "HKLM") *root = HKEY_LOCAL_MACHINE;
  else if (head == "HKEY_CURRENT_USER" || head == "HKCU") *root = HKEY_CURRENT_USER;
  else return false;
  *sub = win32::Utf8ToUtf16(slash == std::string::npos ? "" : path.substr(slash + 1));
  return true;
}

constexpr const char* kUsage = "usage: veldra-reg import FILE | get KEY NAME | set KEY NAME TEXT | fill KEY PREFIX N T\n";

// Returns 2, so a script can tell a badly formed command line from an operation that failed, for
// which Fail returns 1.
int Usage() {
  std::cerr << kUsage;
  return 2;
}

int Fail(const char* what, LSTATUS rc) {
  std::cerr << "veldra-reg: " << what << ": error " << rc << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (argc < 3) return Usage();
  std::string cmd = argv[1];
  // Handled before the argc < 4 check because import takes a single argument.
  if (cmd == "import") {
    std::string text;
    if (std::string(argv[2]) == "-") {
      text.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
      if (!win32::ReadWholeFile(argv[2], text)) return Fail("cannot read file", 2);
    }
    std::string err;
    // The importer's own message is printed here instead of going through Fail, which would show
    // just a number.
    if (LSTATUS rc = win32::ImportRegistryText(text, &err)) {
      std::cerr << "veldra-reg: " << err << "\n";
      return rc ? 1 : 0;
    }
    return 0;
  }
  if (argc < 4) return Usage();
  HKEY root;
  std::u16string sub;
  if (!SplitKey(argv[2], &root, &sub)) return Usage();
  std::u16string name = win32::Utf8ToUtf16(argv[3]);
  win32::ScopedHKey key;
  if (cmd == "get") {
    if (LSTATUS rc = RegOpenKeyExW(root, sub.c_str(), 0, KEY_READ, key.receive())) return Fail("open", rc);
    DWORD type = 0, size = 0;
    // A null data pointer asks for the size in bytes; the second query then fills a buffer of that
    // size. A failure of either call ends up in rc.
    LSTATUS rc = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size);
    if (!rc) rc = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, data.data(), &size);
    key.reset();
    if (rc) return Fail("query", rc);
    // The size is tested as well as the type because GetLe32 takes four bytes from the buffer.
    if (type == REG_DWORD && size == 4) {
      std::cout << win32::GetLe32(data.data()) << "\n";
    } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
      // size counts bytes, so an odd last byte is dropped. "ab" stored with its terminator is 6
      // bytes, giving 3 units, and the trailing zero is then stripped to leave 2; text stored
      // without a terminator passes through unchanged.
      std::u16string w(size / 2, u'\0');
      for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<char16_t>(win32::GetLe16(data.data() + 2 * i));
      while (!w.empty() && w.back() == 0) w.pop_back();
      std::cout << win32::Utf16ToUtf8(w) << "\n";
    } else {
      return Fail("unsupported value type", static_cast<LSTATUS>(type));
    }
    return 0;
  }
  // set and fill share this handle; the key is created when absent and opened when it exists.
  if (LSTATUS rc = RegCreateKeyExW(root, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(), nullptr))
    return Fail("create", rc);
  int status = 0;
  if (cmd == "set" && argc == 5) {
    std::u16string text = win32::Utf8ToUtf16(argv[4]);
    // The length is in bytes and includes the terminator that c_str() supplies: "abc" is written
    // as (3 + 1) * 2 = 8 bytes.
    LSTATUS rc = RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * 2));
    if (rc) status = Fail("set", rc);
  } else if (cmd == "fill" && argc == 6) {
    int count = std::stoi(argv[4]), threads = std::stoi(argv[5]);
    std::vector<std::thread> pool;
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock.
    std::vector<LSTATUS> results(threads, 0);
    for (int t = 0; t < threads; ++t) {
      // t is copied because the loop goes on changing it; the rest is captured by reference and
      // must outlive the threads.
      pool.emplace_back([&, t] {
        // A thread stops at its own first error while the others carry on.
        for (int i = 0; i < count && !results[t]; ++i) {
          // The thread number keeps names from colliding: prefix "v" in thread 1 gives "v1.0",
          // "v1.1" and so on.
          std::u16string n = name + win32::Utf8ToUtf16(std::to_string(t) + "." + std::to_string(i));
          DWORD v = static_cast<DWORD>(i);
          results[t] = RegSetValueExW(key.get(), n.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
        }
      });
    }
    // Joining comes first, so results are complete when read and key and name are still alive
    // while threads use them.
    for (auto& th : pool) th.join();
    for (LSTATUS rc : results)
      if (rc) status = Fail("fill", rc);
  } else {
    status = Usage();
  }
  return status;
}
