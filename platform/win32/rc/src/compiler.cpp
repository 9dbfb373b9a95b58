#include "rc/compiler.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace rc {
namespace {

struct RcFail {
  std::string message;
};

struct Token {
  enum Kind { Ident, Number, String, Punct, End } kind = End;
  std::string text;       // identifier (upper-cased for keywords check separately), punct
  std::u16string str;     // string literal contents
  uint32_t value = 0;     // number
  std::string file;
  int line = 0;
};

[[noreturn]] void RcError(const std::string& file, int line, const std::string& what) {
  throw RcFail{file + ":" + std::to_string(line) + ": " + what};
}

std::string RcUpper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Appends the UTF-16 form of UTF-8 text.
void RcAppendUtf8(std::u16string* out, const std::string& s, const std::string& file, int line) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) { cp = c; n = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 4; }
    else RcError(file, line, "text is not valid UTF-8");
    if (i + n > s.size()) RcError(file, line, "text is not valid UTF-8");
    for (size_t k = 1; k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) RcError(file, line, "text is not valid UTF-8");
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp > 0x10FFFF) RcError(file, line, "text is not valid UTF-8");
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
}

// The constants of the system headers that scripts use without including them.
const std::map<std::string, uint32_t>& RcBuiltins() {
  static const std::map<std::string, uint32_t> k = {
      {"WS_OVERLAPPED", 0}, {"WS_POPUP", 0x80000000}, {"WS_CHILD", 0x40000000},
      {"WS_MINIMIZE", 0x20000000}, {"WS_VISIBLE", 0x10000000}, {"WS_DISABLED", 0x08000000},
      {"WS_CLIPSIBLINGS", 0x04000000}, {"WS_CLIPCHILDREN", 0x02000000}, {"WS_MAXIMIZE", 0x01000000},
      {"WS_CAPTION", 0x00C00000}, {"WS_BORDER", 0x00800000}, {"WS_DLGFRAME", 0x00400000},
      {"WS_VSCROLL", 0x00200000}, {"WS_HSCROLL", 0x00100000}, {"WS_SYSMENU", 0x00080000},
      {"WS_THICKFRAME", 0x00040000}, {"WS_GROUP", 0x00020000}, {"WS_TABSTOP", 0x00010000},
      {"WS_MINIMIZEBOX", 0x00020000}, {"WS_MAXIMIZEBOX", 0x00010000},
      {"WS_OVERLAPPEDWINDOW", 0x00CF0000}, {"WS_POPUPWINDOW", 0x80880000},
      {"WS_EX_DLGMODALFRAME", 0x1}, {"WS_EX_NOPARENTNOTIFY", 0x4}, {"WS_EX_TOPMOST", 0x8},
      {"WS_EX_ACCEPTFILES", 0x10}, {"WS_EX_TRANSPARENT", 0x20}, {"WS_EX_TOOLWINDOW", 0x80},
      {"WS_EX_WINDOWEDGE", 0x100}, {"WS_EX_CLIENTEDGE", 0x200}, {"WS_EX_CONTEXTHELP", 0x400},
      {"WS_EX_RIGHT", 0x1000}, {"WS_EX_CONTROLPARENT", 0x10000}, {"WS_EX_STATICEDGE", 0x20000},
      {"WS_EX_APPWINDOW", 0x40000},
      {"DS_ABSALIGN", 0x1}, {"DS_SYSMODAL", 0x2}, {"DS_LOCALEDIT", 0x20}, {"DS_SETFONT", 0x40},
      {"DS_MODALFRAME", 0x80}, {"DS_NOIDLEMSG", 0x100}, {"DS_SETFOREGROUND", 0x200},
      {"DS_3DLOOK", 0x4}, {"DS_FIXEDSYS", 0x8}, {"DS_NOFAILCREATE", 0x10}, {"DS_CONTROL", 0x400},
      {"DS_CENTER", 0x800}, {"DS_CENTERMOUSE", 0x1000}, {"DS_CONTEXTHELP", 0x2000},
      {"DS_SHELLFONT", 0x48},
      {"ES_LEFT", 0}, {"ES_CENTER", 1}, {"ES_RIGHT", 2}, {"ES_MULTILINE", 4}, {"ES_UPPERCASE", 8},
      {"ES_LOWERCASE", 0x10}, {"ES_PASSWORD", 0x20}, {"ES_AUTOVSCROLL", 0x40},
      {"ES_AUTOHSCROLL", 0x80}, {"ES_NOHIDESEL", 0x100}, {"ES_OEMCONVERT", 0x400},
      {"ES_READONLY", 0x800}, {"ES_WANTRETURN", 0x1000}, {"ES_NUMBER", 0x2000},
      {"BS_PUSHBUTTON", 0}, {"BS_DEFPUSHBUTTON", 1}, {"BS_CHECKBOX", 2}, {"BS_AUTOCHECKBOX", 3},
      {"BS_RADIOBUTTON", 4}, {"BS_3STATE", 5}, {"BS_AUTO3STATE", 6}, {"BS_GROUPBOX", 7},
      {"BS_OWNERDRAW", 0xB}, {"BS_AUTORADIOBUTTON", 9}, {"BS_LEFTTEXT", 0x20}, {"BS_ICON", 0x40},
      {"BS_BITMAP", 0x80}, {"BS_LEFT", 0x100}, {"BS_RIGHT", 0x200}, {"BS_CENTER", 0x300},
      {"BS_TOP", 0x400}, {"BS_BOTTOM", 0x800}, {"BS_VCENTER", 0xC00}, {"BS_PUSHLIKE", 0x1000},
      {"BS_MULTILINE", 0x2000}, {"BS_NOTIFY", 0x4000}, {"BS_FLAT", 0x8000},
      {"SS_LEFT", 0}, {"SS_CENTER", 1}, {"SS_RIGHT", 2}, {"SS_ICON", 3}, {"SS_BLACKRECT", 4},
      {"SS_GRAYRECT", 5}, {"SS_WHITERECT", 6}, {"SS_BLACKFRAME", 7}, {"SS_GRAYFRAME", 8},
      {"SS_WHITEFRAME", 9}, {"SS_SIMPLE", 0xB}, {"SS_LEFTNOWORDWRAP", 0xC}, {"SS_BITMAP", 0xE},
      {"SS_ETCHEDHORZ", 0x10}, {"SS_ETCHEDVERT", 0x11}, {"SS_ETCHEDFRAME", 0x12},
      {"SS_NOPREFIX", 0x80}, {"SS_NOTIFY", 0x100}, {"SS_CENTERIMAGE", 0x200},
      {"SS_SUNKEN", 0x1000}, {"SS_ENDELLIPSIS", 0x4000}, {"SS_PATHELLIPSIS", 0x8000},
      {"CBS_SIMPLE", 1}, {"CBS_DROPDOWN", 2}, {"CBS_DROPDOWNLIST", 3}, {"CBS_AUTOHSCROLL", 0x40},
      {"CBS_SORT", 0x100}, {"CBS_HASSTRINGS", 0x200}, {"CBS_NOINTEGRALHEIGHT", 0x400},
      {"LBS_NOTIFY", 1}, {"LBS_SORT", 2}, {"LBS_NOREDRAW", 4}, {"LBS_MULTIPLESEL", 8},
      {"LBS_HASSTRINGS", 0x40}, {"LBS_USETABSTOPS", 0x80}, {"LBS_NOINTEGRALHEIGHT", 0x100},
      {"LBS_EXTENDEDSEL", 0x800}, {"LBS_STANDARD", 0x00A00003},
      {"SBS_HORZ", 0}, {"SBS_VERT", 1},
      {"IDOK", 1}, {"IDCANCEL", 2}, {"IDABORT", 3}, {"IDRETRY", 4}, {"IDIGNORE", 5}, {"IDYES", 6},
      {"IDNO", 7}, {"IDCLOSE", 8}, {"IDHELP", 9}, {"IDC_STATIC", 0xFFFFFFFF},
      {"LANG_NEUTRAL", 0}, {"LANG_ENGLISH", 9}, {"LANG_GERMAN", 7}, {"LANG_FRENCH", 0xC},
      {"LANG_ITALIAN", 0x10}, {"LANG_SPANISH", 0xA}, {"LANG_DUTCH", 0x13}, {"LANG_JAPANESE", 0x11},
      {"SUBLANG_NEUTRAL", 0}, {"SUBLANG_DEFAULT", 1}, {"SUBLANG_SYS_DEFAULT", 2},
      {"SUBLANG_ENGLISH_US", 1}, {"SUBLANG_ENGLISH_UK", 2}, {"SUBLANG_GERMAN", 1},
      {"SUBLANG_FRENCH", 1}, {"SUBLANG_ITALIAN", 1},
      {"VK_BACK", 8}, {"VK_TAB", 9}, {"VK_RETURN", 0xD}, {"VK_ESCAPE", 0x1B}, {"VK_SPACE", 0x20},
      {"VK_PRIOR", 0x21}, {"VK_NEXT", 0x22}, {"VK_END", 0x23}, {"VK_HOME", 0x24}, {"VK_LEFT", 0x25},
      {"VK_UP", 0x26}, {"VK_RIGHT", 0x27}, {"VK_DOWN", 0x28}, {"VK_INSERT", 0x2D},
      {"VK_DELETE", 0x2E}, {"VK_F1", 0x70}, {"VK_F2", 0x71}, {"VK_F3", 0x72}, {"VK_F4", 0x73},
      {"VK_F5", 0x74}, {"VK_F6", 0x75}, {"VK_F7", 0x76}, {"VK_F8", 0x77}, {"VK_F9", 0x78},
      {"VK_F10", 0x79}, {"VK_F11", 0x7A}, {"VK_F12", 0x7B},
      {"VS_FF_DEBUG", 1}, {"VS_FF_PRERELEASE", 2}, {"VS_FF_PATCHED", 4}, {"VS_FFI_FILEFLAGSMASK", 0x3F},
      {"VOS_NT_WINDOWS32", 0x40004}, {"VOS__WINDOWS32", 4}, {"VFT_APP", 1}, {"VFT_DLL", 2},
      {"VFT2_UNKNOWN", 0},
  };
  return k;
}

// Opens a file named by the script at `from`: next to that script, then in the include
// directories. Returns the path it was found at, or "" when it is nowhere.
std::string RcOpen(const Options& options, const std::string& from, const std::string& name, std::string* contents) {
  std::string dir = from.rfind('/') == std::string::npos ? "" : from.substr(0, from.rfind('/') + 1);
  std::vector<std::string> tries = {!name.empty() && name[0] == '/' ? name : dir + name};
  for (const auto& d : options.includeDirs) tries.push_back(d + "/" + name);
  for (const auto& t : tries) {
    if (options.read) {
      if (options.read(t, contents)) return t;
      continue;
    }
    std::ifstream f(t, std::ios::binary);
    if (!f) continue;
    std::ostringstream ss;
    ss << f.rdbuf();
    *contents = ss.str();
    return t;
  }
  return "";
}

// ---------------------------------------------------------------- preprocessor and tokens

class RcLexer {
 public:
  RcLexer(const Options& o) : options_(o) {}

  std::vector<Token> tokens;

  void Run(const std::string& path, const std::string& text, int depth) {
    if (depth > 16) RcError(path, 1, "#include nested too deeply");
    if (++files_ > 256) RcError(path, 1, "more than 256 files included");
    // Condition stack: (active, anyBranchTaken, elseSeen)
    struct Cond { bool active; bool taken; bool elseSeen; int line; };
    std::vector<Cond> conds;
    auto active = [&] { return conds.empty() || conds.back().active; };
    size_t i = 0;
    int line = 1;
    bool inComment = false;
    while (i < text.size()) {
      // One logical line, with backslash-newline joins and comments removed.
      std::string logical;
      int startLine = line;
      bool inString = false;
      while (i < text.size()) {
        char c = text[i];
        if (inComment) {
          if (c == '\n') { ++line; logical += ' '; }
          if (c == '*' && i + 1 < text.size() && text[i + 1] == '/') { inComment = false; i += 2; logical += ' '; continue; }
          ++i;
          continue;
        }
        if (c == '\n') { ++line; ++i; break; }
        if (c == '\\' && !inString && i + 1 < text.size() && (text[i + 1] == '\n' || (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n'))) {
          i += text[i + 1] == '\n' ? 2 : 3;
          ++line;
          continue;
        }
        if (c == '"') inString = !inString;
        else if (inString && c == '\\' && i + 1 < text.size() && text[i + 1] != '\n') { logical += c; logical += text[i + 1]; i += 2; continue; }
        if (!inString && c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
          while (i < text.size() && text[i] != '\n') ++i;
          continue;
        }
        if (!inString && c == '/' && i + 1 < text.size() && text[i + 1] == '*') { inComment = true; i += 2; continue; }
        if (c != '\r') logical += c;
        ++i;
      }
      size_t p = logical.find_first_not_of(" \t");
      if (p != std::string::npos && logical[p] == '#') {
        std::string rest = logical.substr(p + 1);
        size_t a = rest.find_first_not_of(" \t");
        rest = a == std::string::npos ? "" : rest.substr(a);
        size_t e = 0;
        while (e < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[e])) || rest[e] == '_')) ++e;
        std::string dir = rest.substr(0, e);
        std::string arg = rest.substr(e);
        size_t b = arg.find_first_not_of(" \t");
        arg = b == std::string::npos ? "" : arg.substr(b);
        while (!arg.empty() && (arg.back() == ' ' || arg.back() == '\t')) arg.pop_back();
        if (dir == "if") {
          bool v = active() && Evaluate(path, startLine, arg) != 0;
          conds.push_back({v, v, false, startLine});
          if (!active() && !conds.empty()) conds.back().taken = conds.back().taken;
        } else if (dir == "ifdef" || dir == "ifndef") {
          if (arg.empty()) RcError(path, startLine, "#" + dir + " without a name");
          bool def = macros_.count(Word(arg)) != 0;
          bool v = (dir == "ifdef") == def;
          bool outer = active();
          conds.push_back({outer && v, !outer || v, false, startLine});
        } else if (dir == "elif") {
          if (conds.empty() || conds.back().elseSeen) RcError(path, startLine, "#elif without #if");
          Cond& c = conds.back();
          bool outer = conds.size() < 2 || conds[conds.size() - 2].active;
          if (c.taken || !outer) { c.active = false; }
          else { c.active = Evaluate(path, startLine, arg) != 0; c.taken = c.active; }
        } else if (dir == "else") {
          if (conds.empty() || conds.back().elseSeen) RcError(path, startLine, "#else without #if");
          Cond& c = conds.back();
          bool outer = conds.size() < 2 || conds[conds.size() - 2].active;
          c.active = outer && !c.taken;
          c.taken = true;
          c.elseSeen = true;
        } else if (dir == "endif") {
          if (conds.empty()) RcError(path, startLine, "#endif without #if");
          conds.pop_back();
        } else if (!active()) {
          // skipped
        } else if (dir == "define") {
          std::string name = Word(arg);
          if (name.empty()) RcError(path, startLine, "#define without a name");
          if (arg.size() > name.size() && arg[name.size()] == '(')
            RcError(path, startLine, "function-like macro '" + name + "' is not supported");
          std::string body = arg.substr(name.size());
          macros_[name] = body;
        } else if (dir == "undef") {
          macros_.erase(Word(arg));
        } else if (dir == "include") {
          Include(path, startLine, arg, depth);
        } else if (dir == "pragma" || dir.empty()) {
          // ignored
        } else if (dir == "error") {
          RcError(path, startLine, "#error " + arg);
        } else {
          RcError(path, startLine, "unknown directive #" + dir);
        }
        continue;
      }
      if (!active()) continue;
      if (inString) RcError(path, startLine, "string not terminated");
      Tokenize(path, startLine, logical, &tokens, 0);
    }
    if (inComment) RcError(path, line, "comment not terminated");
    if (!conds.empty()) RcError(path, conds.back().line, "#if without #endif");
  }

 private:
  const Options& options_;
  std::map<std::string, std::string> macros_;
  int files_ = 0;

  static std::string Word(const std::string& s) {
    size_t e = 0;
    while (e < s.size() && (std::isalnum(static_cast<unsigned char>(s[e])) || s[e] == '_')) ++e;
    if (e > 0 && std::isdigit(static_cast<unsigned char>(s[0]))) return "";
    return s.substr(0, e);
  }

  void Include(const std::string& path, int line, const std::string& arg, int depth) {
    if (arg.size() < 2 || !((arg.front() == '"' && arg.back() == '"') || (arg.front() == '<' && arg.back() == '>')))
      RcError(path, line, "#include needs \"file\" or <file>");
    std::string name = arg.substr(1, arg.size() - 2);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The system's headers: their constants are built in.
    static const std::set<std::string> system = {"windows.h", "winres.h", "afxres.h", "winresrc.h",
                                                 "winuser.h", "commctrl.h", "winver.h", "winnt.h"};
    if (system.count(lower)) return;
    std::string contents;
    std::string found = RcOpen(options_, path, name, &contents);
    if (!found.empty()) {
      Run(found, contents, depth + 1);
      return;
    }
    RcError(path, line, "cannot open include file '" + name + "'");
  }

  // Splits a line into tokens, replacing defined names by their bodies.
  void Tokenize(const std::string& file, int line, const std::string& s, std::vector<Token>* out, int depth) {
    if (depth > 32) RcError(file, line, "macro expands into itself");
    size_t i = 0;
    while (i < s.size()) {
      char c = s[i];
      if (c == ' ' || c == '\t' || c == '\f' || c == '\v') { ++i; continue; }
      Token t;
      t.file = file;
      t.line = line;
      if ((c == 'L' || c == 'l') && i + 1 < s.size() && s[i + 1] == '"') { ++i; c = '"'; }
      if (c == '"') {
        t.kind = Token::String;
        std::string raw;
        ++i;
        bool closed = false;
        while (i < s.size()) {
          char d = s[i];
          if (d == '"') {
            if (i + 1 < s.size() && s[i + 1] == '"') { raw += '"'; i += 2; continue; }
            closed = true;
            ++i;
            break;
          }
          if (d == '\\' && i + 1 < s.size()) {
            char e = s[i + 1];
            i += 2;
            switch (e) {
              case 'n': raw += '\n'; break;
              case 't': raw += '\t'; break;
              case 'r': raw += '\r'; break;
              case 'a': raw += '\b'; break;
              case '0': raw += '\0'; break;
              case '\\': raw += '\\'; break;
              case '"': raw += '"'; break;
              case 'x': case 'X': {
                uint32_t v = 0;
                int n = 0;
                while (i < s.size() && n < 4 && std::isxdigit(static_cast<unsigned char>(s[i]))) {
                  v = v * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(s[i])) ? s[i] - '0' : (std::tolower(static_cast<unsigned char>(s[i])) - 'a' + 10));
                  ++i;
                  ++n;
                }
                if (n == 0) RcError(file, line, "\\x without hex digits");
                RcAppendUtf8(&t.str, raw, file, line);
                raw.clear();
                t.str.push_back(static_cast<char16_t>(v));
                break;
              }
              default: raw += '\\'; raw += e; break;
            }
            continue;
          }
          raw += d;
          ++i;
        }
        if (!closed) RcError(file, line, "string not terminated");
        RcAppendUtf8(&t.str, raw, file, line);
        // Adjacent strings are one string.
        if (!out->empty() && out->back().kind == Token::String && out->back().line == line) {
          out->back().str += t.str;
          continue;
        }
        out->push_back(std::move(t));
        continue;
      }
      if (std::isdigit(static_cast<unsigned char>(c))) {
        size_t e = i;
        while (e < s.size() && std::isalnum(static_cast<unsigned char>(s[e]))) ++e;
        std::string num = s.substr(i, e - i);
        while (!num.empty() && (num.back() == 'L' || num.back() == 'l' || num.back() == 'U' || num.back() == 'u')) num.pop_back();
        errno = 0;
        char* end = nullptr;
        unsigned long long v = std::strtoull(num.c_str(), &end, 0);
        if (num.empty() || *end || v > 0xFFFFFFFFull) RcError(file, line, "bad number '" + s.substr(i, e - i) + "'");
        t.kind = Token::Number;
        t.value = static_cast<uint32_t>(v);
        t.text = num;
        out->push_back(std::move(t));
        i = e;
        continue;
      }
      if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        size_t e = i;
        while (e < s.size() && (std::isalnum(static_cast<unsigned char>(s[e])) || s[e] == '_')) ++e;
        std::string w = s.substr(i, e - i);
        i = e;
        auto m = macros_.find(w);
        if (m != macros_.end()) {
          std::string body = m->second;
          macros_.erase(m);  // no self-expansion
          try {
            Tokenize(file, line, body, out, depth + 1);
          } catch (...) {
            macros_[w] = body;
            throw;
          }
          macros_[w] = body;
          continue;
        }
        t.kind = Token::Ident;
        t.text = w;
        out->push_back(std::move(t));
        continue;
      }
      static const std::string punct = ",|+-()~&*/{}!<>=^%";
      if (punct.find(c) == std::string::npos) RcError(file, line, std::string("unexpected character '") + c + "'");
      t.kind = Token::Punct;
      t.text = std::string(1, c);
      out->push_back(std::move(t));
      ++i;
    }
  }

  // #if expressions: numbers, defined(NAME), macros, ! ~ - * / + - < > == != & | && ||.
  uint32_t Evaluate(const std::string& file, int line, const std::string& expr) {
    // Replace defined(X) / defined X before expansion.
    std::string s;
    for (size_t i = 0; i < expr.size();) {
      if (expr.compare(i, 7, "defined") == 0 && (i + 7 >= expr.size() || !(std::isalnum(static_cast<unsigned char>(expr[i + 7])) || expr[i + 7] == '_'))) {
        size_t j = i + 7;
        while (j < expr.size() && expr[j] == ' ') ++j;
        bool paren = j < expr.size() && expr[j] == '(';
        if (paren) ++j;
        while (j < expr.size() && expr[j] == ' ') ++j;
        std::string w = Word(expr.substr(j));
        if (w.empty()) RcError(file, line, "defined without a name");
        j += w.size();
        while (j < expr.size() && expr[j] == ' ') ++j;
        if (paren) {
          if (j >= expr.size() || expr[j] != ')') RcError(file, line, "defined( without )");
          ++j;
        }
        s += macros_.count(w) ? " 1 " : " 0 ";
        i = j;
        continue;
      }
      s += expr[i++];
    }
    std::vector<Token> toks;
    Tokenize(file, line, s, &toks, 0);
    size_t pos = 0;
    if (toks.empty()) RcError(file, line, "#if without an expression");
    uint32_t v = EvalOr(file, line, toks, pos);
    if (pos != toks.size()) RcError(file, line, "unexpected '" + toks[pos].text + "' in #if");
    return v;
  }
  static bool IsP(const std::vector<Token>& t, size_t p, const char* s) {
    return p < t.size() && t[p].kind == Token::Punct && t[p].text == s;
  }
  uint32_t EvalOr(const std::string& f, int l, const std::vector<Token>& t, size_t& p) {
    uint32_t v = EvalAnd(f, l, t, p);
    while (IsP(t, p, "|")) {
      if (IsP(t, p + 1, "|")) { p += 2; uint32_t r = EvalAnd(f, l, t, p); v = (v || r) ? 1 : 0; }
      else { ++p; v |= EvalAnd(f, l, t, p); }
    }
    return v;
  }
  uint32_t EvalAnd(const std::string& f, int l, const std::vector<Token>& t, size_t& p) {
    uint32_t v = EvalCmp(f, l, t, p);
    while (IsP(t, p, "&")) {
      if (IsP(t, p + 1, "&")) { p += 2; uint32_t r = EvalCmp(f, l, t, p); v = (v && r) ? 1 : 0; }
      else { ++p; v &= EvalCmp(f, l, t, p); }
    }
    return v;
  }
  uint32_t EvalCmp(const std::string& f, int l, const std::vector<Token>& t, size_t& p) {
    int32_t v = static_cast<int32_t>(EvalAdd(f, l, t, p));
    for (;;) {
      if (IsP(t, p, "=") && IsP(t, p + 1, "=")) { p += 2; v = v == static_cast<int32_t>(EvalAdd(f, l, t, p)); }
      else if (IsP(t, p, "!") && IsP(t, p + 1, "=")) { p += 2; v = v != static_cast<int32_t>(EvalAdd(f, l, t, p)); }
      else if (IsP(t, p, "<") && IsP(t, p + 1, "=")) { p += 2; v = v <= static_cast<int32_t>(EvalAdd(f, l, t, p)); }
      else if (IsP(t, p, ">") && IsP(t, p + 1, "=")) { p += 2; v = v >= static_cast<int32_t>(EvalAdd(f, l, t, p)); }
      else if (IsP(t, p, "<")) { ++p; v = v < static_cast<int32_t>(EvalAdd(f, l, t, p)); }
      else if (IsP(t, p, ">")) { ++p; v = v > static_cast<int32_t>(EvalAdd(f, l, t, p)); }
      else return static_cast<uint32_t>(v);
    }
  }
  uint32_t EvalAdd(const std::string& f, int l, const std::vector<Token>& t, size_t& p) {
    uint32_t v = EvalMul(f, l, t, p);
    for (;;) {
      if (IsP(t, p, "+")) { ++p; v += EvalMul(f, l, t, p); }
      else if (IsP(t, p, "-")) { ++p; v -= EvalMul(f, l, t, p); }
      else return v;
    }
  }
  uint32_t EvalMul(const std::string& f, int l, const std::vector<Token>& t, size_t& p) {
    uint32_t v = EvalUnary(f, l, t, p);
    for (;;) {
      if (IsP(t, p, "*")) { ++p; v *= EvalUnary(f, l, t, p); }
      else if (IsP(t, p, "/") || IsP(t, p, "%")) {
        bool div = t[p].text == "/";
        ++p;
        uint32_t r = EvalUnary(f, l, t, p);
        if (r == 0) RcError(f, l, "division by zero in #if");
        v = div ? v / r : v % r;
      } else return v;
    }
  }
  uint32_t EvalUnary(const std::string& f, int l, const std::vector<Token>& t, size_t& p) {
    if (p >= t.size()) RcError(f, l, "#if expression ends early");
    if (IsP(t, p, "!")) { ++p; return EvalUnary(f, l, t, p) == 0; }
    if (IsP(t, p, "~")) { ++p; return ~EvalUnary(f, l, t, p); }
    if (IsP(t, p, "-")) { ++p; return 0u - EvalUnary(f, l, t, p); }
    if (IsP(t, p, "(")) {
      ++p;
      uint32_t v = EvalOr(f, l, t, p);
      if (!IsP(t, p, ")")) RcError(f, l, "missing ')' in #if");
      ++p;
      return v;
    }
    if (t[p].kind == Token::Number) return t[p++].value;
    if (t[p].kind == Token::Ident) { ++p; return 0; }  // undefined names are 0
    RcError(f, l, "unexpected '" + t[p].text + "' in #if");
  }
};

// ---------------------------------------------------------------- output building

struct Bytes {
  std::vector<uint8_t> b;
  void W(uint16_t v) { b.push_back(static_cast<uint8_t>(v)); b.push_back(static_cast<uint8_t>(v >> 8)); }
  void D(uint32_t v) { W(static_cast<uint16_t>(v)); W(static_cast<uint16_t>(v >> 16)); }
  void Str(const std::u16string& s) { for (char16_t c : s) W(c); W(0); }
  void Align4() { while (b.size() % 4) b.push_back(0); }
};

// A resource name or type: a number or an upper-cased name.
struct NameOrId {
  bool isId = true;
  uint32_t id = 0;
  std::u16string name;
};

struct Resource {
  NameOrId type;
  NameOrId name;
  uint16_t language;
  std::vector<uint8_t> data;
};

struct VersionOut {
  uint16_t file[4] = {0, 0, 0, 0};
  uint16_t product[4] = {0, 0, 0, 0};
  std::vector<std::pair<std::pair<uint16_t, uint16_t>, std::vector<std::pair<std::u16string, std::u16string>>>> tables;
};

struct StringOut {
  uint32_t id;
  uint16_t language;
  std::u16string text;
};

struct DialogItem {
  uint32_t helpId = 0, exStyle = 0, style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t id = 0;
  NameOrId cls;
  NameOrId text;
};

// ---------------------------------------------------------------- parser

class RcParser {
 public:
  RcParser(std::vector<Token> toks, const Options& o, const std::string& path)
      : t_(std::move(toks)), options_(o), path_(path), language_(o.language) {}

  std::vector<Resource> resources;
  std::vector<StringOut> strings;
  std::vector<VersionOut> versions;

  void Run() {
    while (p_ < t_.size()) Statement();
  }

 private:
  std::vector<Token> t_;
  size_t p_ = 0;
  const Options& options_;
  std::string path_;
  uint16_t language_;
  uint16_t nextIconId_ = 1;

  const Token& Cur() {
    if (p_ >= t_.size()) {
      static Token end;
      end.kind = Token::End;
      end.file = t_.empty() ? path_ : t_.back().file;
      end.line = t_.empty() ? 1 : t_.back().line;
      return end;
    }
    return t_[p_];
  }
  [[noreturn]] void Fail(const std::string& what) { RcError(Cur().file, Cur().line, what); }
  std::string Describe(const Token& t) {
    switch (t.kind) {
      case Token::End: return "end of file";
      case Token::String: return "a string";
      case Token::Number: return "'" + t.text + "'";
      default: return "'" + t.text + "'";
    }
  }
  bool IsWord(const char* w) { return Cur().kind == Token::Ident && RcUpper(Cur().text) == w; }
  bool IsPunct(const char* s) { return Cur().kind == Token::Punct && Cur().text == s; }
  bool AcceptWord(const char* w) { if (IsWord(w)) { ++p_; return true; } return false; }
  bool AcceptPunct(const char* s) { if (IsPunct(s)) { ++p_; return true; } return false; }
  void ExpectComma() { if (!AcceptPunct(",")) Fail("expected ',' but found " + Describe(Cur())); }
  bool IsBegin() { return IsWord("BEGIN") || IsPunct("{"); }
  bool IsEnd() { return IsWord("END") || IsPunct("}"); }
  void ExpectBegin() { if (!IsBegin()) Fail("expected BEGIN or '{' but found " + Describe(Cur())); ++p_; }
  std::u16string ExpectString(const char* what) {
    if (Cur().kind != Token::String) Fail(std::string("expected ") + what + " (a string) but found " + Describe(Cur()));
    return t_[p_++].str;
  }

  // Numeric expressions: unary - ~ NOT, then * /, + -, &, |, in C precedence.
  bool StartsNumber() {
    const Token& c = Cur();
    return c.kind == Token::Number || (c.kind == Token::Punct && (c.text == "(" || c.text == "-" || c.text == "~")) ||
           (c.kind == Token::Ident && (RcUpper(c.text) == "NOT" || RcBuiltins().count(c.text)));
  }
  uint32_t Primary() {
    const Token& c = Cur();
    if (c.kind == Token::Number) { ++p_; return c.value; }
    if (AcceptPunct("(")) {
      uint32_t v = Expr();
      if (!AcceptPunct(")")) Fail("expected ')' but found " + Describe(Cur()));
      return v;
    }
    if (AcceptPunct("-")) return 0u - Primary();
    if (AcceptPunct("~")) return ~Primary();
    if (c.kind == Token::Ident) {
      auto b = RcBuiltins().find(c.text);
      if (b != RcBuiltins().end()) { ++p_; return b->second; }
      Fail("undefined name '" + c.text + "'");
    }
    Fail("expected a number but found " + Describe(c));
  }
  uint32_t Mul() {
    uint32_t v = Primary();
    for (;;) {
      if (AcceptPunct("*")) v *= Primary();
      else if (IsPunct("/")) {
        ++p_;
        uint32_t r = Primary();
        if (!r) Fail("division by zero");
        v /= r;
      } else return v;
    }
  }
  uint32_t Add() {
    uint32_t v = Mul();
    for (;;) {
      if (AcceptPunct("+")) v += Mul();
      else if (AcceptPunct("-")) v -= Mul();
      else return v;
    }
  }
  uint32_t And() {
    uint32_t v = Add();
    while (AcceptPunct("&")) v &= Add();
    return v;
  }
  // A value combined into `v`: "NOT x" clears x's bits, anything else is ORed.
  uint32_t Expr(uint32_t v = 0) {
    do {
      if (AcceptWord("NOT")) v &= ~And();
      else v |= And();
    } while (AcceptPunct("|"));
    return v;
  }
  int16_t Coord() {
    uint32_t v = Expr();
    int32_t s = static_cast<int32_t>(v);
    if (s < -32768 || s > 32767) Fail("coordinate " + std::to_string(s) + " out of range");
    return static_cast<int16_t>(s);
  }
  uint16_t Word16(const char* what) {
    uint32_t v = Expr();
    if (v > 0xFFFF) Fail(std::string(what) + " " + std::to_string(v) + " does not fit 16 bits");
    return static_cast<uint16_t>(v);
  }

  NameOrId ResourceName() {
    NameOrId n;
    const Token& c = Cur();
    if (c.kind == Token::Ident && !RcBuiltins().count(c.text)) {
      n.isId = false;
      RcAppendUtf8(&n.name, RcUpper(c.text), c.file, c.line);
      ++p_;
      return n;
    }
    if (c.kind == Token::String) {
      n.isId = false;
      for (char16_t ch : c.str) n.name.push_back(ch < 128 ? static_cast<char16_t>(std::toupper(ch)) : ch);
      ++p_;
      return n;
    }
    n.id = Word16("resource id");
    return n;
  }

  void SkipMemoryOptions() {
    static const std::set<std::string> k = {"DISCARDABLE", "MOVEABLE", "PURE", "PRELOAD", "LOADONCALL", "FIXED", "IMPURE", "SHARED", "NONSHARED"};
    while (Cur().kind == Token::Ident && k.count(RcUpper(Cur().text))) ++p_;
  }

  void Add(uint32_t type, const NameOrId& name, uint16_t lang, Bytes&& b) {
    Resource r;
    r.type.id = type;
    r.name = name;
    r.language = lang;
    r.data = std::move(b.b);
    resources.push_back(std::move(r));
  }

  void Statement() {
    if (AcceptWord("LANGUAGE")) { language_ = Language(); return; }
    if (AcceptWord("STRINGTABLE")) { StringTable(); return; }
    int line = Cur().line;
    std::string file = Cur().file;
    if (Cur().kind != Token::Ident && Cur().kind != Token::Number && Cur().kind != Token::String && !StartsNumber())
      Fail("expected a resource name but found " + Describe(Cur()));
    NameOrId name = ResourceName();
    if (Cur().kind != Token::Ident) Fail("expected a resource type after the name but found " + Describe(Cur()));
    std::string type = RcUpper(Cur().text);
    ++p_;
    SkipMemoryOptions();
    if (type == "DIALOG" || type == "DIALOGEX") Dialog(name, type == "DIALOGEX");
    else if (type == "MENU" || type == "MENUEX") Menu(name, type == "MENUEX");
    else if (type == "ACCELERATORS") Accelerators(name);
    else if (type == "VERSIONINFO") Version();
    else if (type == "ICON" || type == "CURSOR") IconFile(name, type == "CURSOR");
    else if (type == "BITMAP") BitmapFile(name);
    else if (type == "TOOLBAR") Toolbar(name);
    else if (type == "MESSAGETABLE") MessageTable(name);
    else RcError(file, line, "unknown resource type '" + type + "'");
  }

  uint16_t Language() {
    uint32_t primary = Expr();
    ExpectComma();
    uint32_t sub = Expr();
    if (primary > 0x3FF || sub > 0x3F) Fail("language out of range");
    return static_cast<uint16_t>((sub << 10) | primary);
  }

  // LANGUAGE/CHARACTERISTICS/VERSION before BEGIN of a resource; returns the language.
  uint16_t CommonOptions() {
    uint16_t lang = language_;
    for (;;) {
      if (AcceptWord("LANGUAGE")) lang = Language();
      else if (AcceptWord("CHARACTERISTICS") || AcceptWord("VERSION")) Expr();
      else return lang;
    }
  }

  void StringTable() {
    SkipMemoryOptions();
    uint16_t lang = CommonOptions();
    ExpectBegin();
    std::set<uint32_t> seen;
    while (!IsEnd()) {
      if (Cur().kind == Token::End) Fail("STRINGTABLE without END");
      int line = Cur().line;
      uint32_t id = Expr();
      if (id > 0xFFFF) Fail("string id " + std::to_string(id) + " does not fit 16 bits");
      AcceptPunct(",");
      std::u16string text = ExpectString("the text of a string");
      if (!seen.insert(id).second) RcError(t_[p_ - 1].file, line, "string id " + std::to_string(id) + " defined twice");
      strings.push_back({id, lang, text});
    }
    ++p_;
  }

  // sz_Or_Ord of templates: a number as 0xFFFF + ordinal, else the text.
  static void PutNameOrId(Bytes* b, const NameOrId& n) {
    if (n.isId) { b->W(0xFFFF); b->W(static_cast<uint16_t>(n.id)); }
    else b->Str(n.name);
  }
  static NameOrId ClassName(const std::u16string& s) {
    std::string a;
    for (char16_t c : s) a += c < 128 ? static_cast<char>(std::toupper(c)) : '?';
    static const std::map<std::string, uint32_t> k = {{"BUTTON", 0x80}, {"EDIT", 0x81}, {"STATIC", 0x82},
                                                      {"LISTBOX", 0x83}, {"SCROLLBAR", 0x84}, {"COMBOBOX", 0x85}};
    NameOrId n;
    auto it = k.find(a);
    if (it != k.end()) { n.id = it->second; return n; }
    n.isId = false;
    n.name = s;
    return n;
  }
  NameOrId TextOrId() {
    NameOrId n;
    if (Cur().kind == Token::String) { n.isId = false; n.name = t_[p_++].str; return n; }
    if (Cur().kind == Token::Ident && !RcBuiltins().count(Cur().text)) {
      n.isId = false;
      RcAppendUtf8(&n.name, Cur().text, Cur().file, Cur().line);
      ++p_;
      return n;
    }
    n.id = Word16("ordinal");
    return n;
  }

  void Dialog(const NameOrId& name, bool ex) {
    int16_t x = Coord(); ExpectComma();
    int16_t y = Coord(); ExpectComma();
    int16_t cx = Coord(); ExpectComma();
    int16_t cy = Coord();
    uint32_t helpId = 0;
    if (ex && AcceptPunct(",")) helpId = Expr();
    uint32_t style = 0x80880000;  // WS_POPUP | WS_BORDER | WS_SYSMENU
    bool hasCaption = false, hasFont = false;
    uint32_t exStyle = 0;
    std::u16string caption, face;
    uint16_t pointSize = 0, weight = 0;
    uint8_t italic = 0, charset = 1;
    NameOrId menu, cls;
    menu.isId = cls.isId = false;
    bool hasMenu = false, hasClass = false;
    uint16_t lang = language_;
    for (;;) {
      if (AcceptWord("STYLE")) style = Expr();
      else if (AcceptWord("EXSTYLE")) exStyle = Expr();
      else if (AcceptWord("CAPTION")) { caption = ExpectString("the caption"); hasCaption = true; }
      else if (AcceptWord("FONT")) {
        pointSize = Word16("point size");
        ExpectComma();
        face = ExpectString("the font face");
        hasFont = true;
        if (ex && AcceptPunct(",")) {
          weight = Word16("font weight");
          if (AcceptPunct(",")) {
            italic = static_cast<uint8_t>(Expr() != 0);
            if (AcceptPunct(",")) charset = static_cast<uint8_t>(Expr());
          }
        }
      } else if (AcceptWord("MENU")) { menu = ResourceName(); hasMenu = true; }
      else if (AcceptWord("CLASS")) {
        hasClass = true;
        if (Cur().kind == Token::String) cls.name = t_[p_++].str;
        else { cls.isId = true; cls.id = Word16("class ordinal"); }
      } else if (AcceptWord("LANGUAGE")) lang = Language();
      else if (AcceptWord("CHARACTERISTICS") || AcceptWord("VERSION")) Expr();
      else break;
    }
    if (hasCaption) style |= 0x00C00000;  // WS_CAPTION
    if (hasFont) style |= 0x40;           // DS_SETFONT
    ExpectBegin();
    std::vector<DialogItem> items;
    while (!IsEnd()) {
      if (Cur().kind == Token::End) Fail("dialog without END");
      items.push_back(Control(ex));
    }
    ++p_;
    if (items.size() > 0xFFFF) Fail("too many controls");
    Bytes b;
    if (ex) {
      b.W(1); b.W(0xFFFF); b.D(helpId); b.D(exStyle); b.D(style);
    } else {
      b.D(style); b.D(exStyle);
    }
    b.W(static_cast<uint16_t>(items.size()));
    b.W(static_cast<uint16_t>(x)); b.W(static_cast<uint16_t>(y));
    b.W(static_cast<uint16_t>(cx)); b.W(static_cast<uint16_t>(cy));
    if (hasMenu) PutNameOrId(&b, menu); else b.W(0);
    if (hasClass) PutNameOrId(&b, cls); else b.W(0);
    b.Str(caption);
    if (style & 0x40) {
      b.W(pointSize);
      if (ex) { b.W(weight); b.b.push_back(italic); b.b.push_back(charset); }
      b.Str(face);
    }
    for (const DialogItem& it : items) {
      b.Align4();
      if (ex) { b.D(it.helpId); b.D(it.exStyle); b.D(it.style); }
      else { b.D(it.style); b.D(it.exStyle); }
      b.W(static_cast<uint16_t>(it.x)); b.W(static_cast<uint16_t>(it.y));
      b.W(static_cast<uint16_t>(it.cx)); b.W(static_cast<uint16_t>(it.cy));
      if (ex) b.D(it.id); else b.W(static_cast<uint16_t>(it.id));
      PutNameOrId(&b, it.cls);
      PutNameOrId(&b, it.text);
      b.W(0);  // no creation data
    }
    Add(5, name, lang, std::move(b));  // RT_DIALOG
  }

  struct ControlKind {
    const char* word;
    uint32_t classOrdinal;  // 0: CONTROL (class given)
    uint32_t style;         // besides WS_CHILD | WS_VISIBLE
    bool hasText;
  };

  DialogItem Control(bool ex) {
    static const ControlKind kinds[] = {
        {"LTEXT", 0x82, 0x00020000, true}, {"RTEXT", 0x82, 0x00020002, true},
        {"CTEXT", 0x82, 0x00020001, true}, {"PUSHBUTTON", 0x80, 0x00010000, true},
        {"DEFPUSHBUTTON", 0x80, 0x00010001, true}, {"CHECKBOX", 0x80, 0x00010002, true},
        {"AUTOCHECKBOX", 0x80, 0x00010003, true}, {"RADIOBUTTON", 0x80, 0x00010004, true},
        {"AUTORADIOBUTTON", 0x80, 0x00010009, true}, {"STATE3", 0x80, 0x00010005, true},
        {"AUTO3STATE", 0x80, 0x00010006, true}, {"GROUPBOX", 0x80, 0x00000007, true},
        {"PUSHBOX", 0x80, 0x0001000A, true}, {"EDITTEXT", 0x81, 0x00810000, false},
        {"COMBOBOX", 0x85, 0x00010001, false}, {"LISTBOX", 0x83, 0x00800001, false},
        {"SCROLLBAR", 0x84, 0x00000000, false}, {"ICON", 0x82, 0x00000003, true},
        {"CONTROL", 0, 0, true},
    };
    if (Cur().kind != Token::Ident) Fail("expected a control statement but found " + Describe(Cur()));
    std::string w = RcUpper(Cur().text);
    const ControlKind* kind = nullptr;
    for (const auto& k : kinds) if (w == k.word) kind = &k;
    if (!kind) Fail("unknown control statement '" + Cur().text + "'");
    ++p_;
    DialogItem it;
    it.style = 0x50000000 | kind->style;  // WS_CHILD | WS_VISIBLE
    if (kind->hasText) {
      it.text = TextOrId();
      ExpectComma();
    } else {
      it.text.isId = false;
    }
    it.id = Expr();
    if (!ex && it.id > 0xFFFF && it.id != 0xFFFFFFFF) Fail("control id does not fit 16 bits");
    ExpectComma();
    if (kind->classOrdinal == 0) {
      // CONTROL text, id, class, style, x, y, cx, cy [, exstyle [, helpid]]
      if (Cur().kind == Token::String) it.cls = ClassName(t_[p_++].str);
      else if (Cur().kind == Token::Ident && !RcBuiltins().count(Cur().text)) {
        std::u16string s;
        RcAppendUtf8(&s, Cur().text, Cur().file, Cur().line);
        ++p_;
        it.cls = ClassName(s);
      } else { it.cls.id = Word16("class ordinal"); }
      ExpectComma();
      it.style = Expr(0x50000000);
      ExpectComma();
      it.x = Coord(); ExpectComma(); it.y = Coord(); ExpectComma();
      it.cx = Coord(); ExpectComma(); it.cy = Coord();
      if (AcceptPunct(",")) {
        it.exStyle = Expr();
        if (ex && AcceptPunct(",")) it.helpId = Expr();
      }
      return it;
    }
    it.cls.id = kind->classOrdinal;
    it.x = Coord(); ExpectComma(); it.y = Coord();
    bool isIcon = w == "ICON";
    if (isIcon && !AcceptPunct(",")) return it;
    if (!isIcon) ExpectComma();
    it.cx = Coord();
    ExpectComma();
    it.cy = Coord();
    if (AcceptPunct(",")) {
      if (kind->classOrdinal == 0x85) {
        // A combo box is CBS_SIMPLE only when its style names no other kind (the kinds share
        // the low two bits, so OR-ing the default in would turn CBS_DROPDOWN into a list).
        it.style = Expr(it.style & ~0x3u);
        if ((it.style & 0x3u) == 0) it.style |= 0x1u;
      } else {
        it.style = Expr(it.style);
      }
      if (AcceptPunct(",")) {
        it.exStyle = Expr();
        if (ex && AcceptPunct(",")) it.helpId = Expr();
      }
    }
    return it;
  }

  // MENU: MENUITEMTEMPLATEHEADER then items; MENUEX: the extended layout.
  struct MenuNode {
    bool popup = false, separator = false;
    std::u16string text;
    uint32_t id = 0, flags = 0, type = 0, state = 0, helpId = 0;
    std::vector<MenuNode> children;
  };

  uint32_t MenuFlags() {
    static const std::map<std::string, uint32_t> k = {{"GRAYED", 0x1}, {"INACTIVE", 0x2}, {"CHECKED", 0x8},
                                                      {"MENUBARBREAK", 0x20}, {"MENUBREAK", 0x40}, {"HELP", 0x4000}};
    uint32_t f = 0;
    for (;;) {
      AcceptPunct(",");
      if (Cur().kind != Token::Ident) return f;
      auto it = k.find(RcUpper(Cur().text));
      if (it == k.end()) return f;
      f |= it->second;
      ++p_;
    }
  }

  std::vector<MenuNode> MenuItems(bool ex) {
    ExpectBegin();
    std::vector<MenuNode> items;
    while (!IsEnd()) {
      if (Cur().kind == Token::End) Fail("menu without END");
      MenuNode n;
      if (AcceptWord("MENUITEM")) {
        if (AcceptWord("SEPARATOR")) {
          n.separator = true;
          n.type = 0x800;  // MFT_SEPARATOR
        } else {
          n.text = ExpectString("the item text");
          if (ex) {
            if (AcceptPunct(",") && StartsNumber()) n.id = Expr();
            if (AcceptPunct(",") && StartsNumber()) n.type = Expr();
            if (AcceptPunct(",") && StartsNumber()) n.state = Expr();
          } else {
            ExpectComma();
            n.id = Word16("menu id");
            n.flags = MenuFlags();
          }
        }
      } else if (AcceptWord("POPUP")) {
        n.popup = true;
        n.text = ExpectString("the popup text");
        if (ex) {
          if (AcceptPunct(",") && StartsNumber()) n.id = Expr();
          if (AcceptPunct(",") && StartsNumber()) n.type = Expr();
          if (AcceptPunct(",") && StartsNumber()) n.state = Expr();
          if (AcceptPunct(",") && StartsNumber()) n.helpId = Expr();
        } else {
          n.flags = MenuFlags();
        }
        n.children = MenuItems(ex);
      } else {
        Fail("expected MENUITEM or POPUP but found " + Describe(Cur()));
      }
      items.push_back(std::move(n));
    }
    ++p_;
    return items;
  }

  static void PutMenu(Bytes* b, const std::vector<MenuNode>& items, bool ex) {
    for (size_t i = 0; i < items.size(); ++i) {
      const MenuNode& n = items[i];
      bool last = i + 1 == items.size();
      if (ex) {
        b->D(n.type); b->D(n.state); b->D(n.id);
        b->W(static_cast<uint16_t>((last ? 0x80 : 0) | (n.popup ? 0x01 : 0)));
        b->Str(n.text);
        b->Align4();
        if (n.popup) {
          b->D(n.helpId);
          PutMenu(b, n.children, ex);
        }
      } else {
        uint16_t f = static_cast<uint16_t>(n.flags | (n.popup ? 0x10 : 0) | (last ? 0x80 : 0));
        b->W(f);
        if (!n.popup) b->W(static_cast<uint16_t>(n.id));
        b->Str(n.text);
        if (n.popup) PutMenu(b, n.children, ex);
      }
    }
  }

  void Menu(const NameOrId& name, bool ex) {
    uint16_t lang = CommonOptions();
    std::vector<MenuNode> items = MenuItems(ex);
    Bytes b;
    if (ex) { b.W(1); b.W(4); b.D(0); }
    else { b.W(0); b.W(0); }
    PutMenu(&b, items, ex);
    Add(4, name, lang, std::move(b));  // RT_MENU
  }

  void Accelerators(const NameOrId& name) {
    uint16_t lang = CommonOptions();
    ExpectBegin();
    struct Acc { uint16_t flags, key, id; };
    std::vector<Acc> accs;
    while (!IsEnd()) {
      if (Cur().kind == Token::End) Fail("ACCELERATORS without END");
      Acc a{0, 0, 0};
      const std::string entryFile = Cur().file;
      const int entryLine = Cur().line;
      bool fromString = false;
      if (Cur().kind == Token::String) {
        std::u16string s = t_[p_++].str;
        fromString = true;
        if (s.size() == 2 && s[0] == u'^') {
          char16_t c = static_cast<char16_t>(std::toupper(s[1]));
          if (c < u'@' || c > u'_') Fail("control character '^" + std::string(1, static_cast<char>(s[1])) + "' is not a letter");
          a.key = static_cast<uint16_t>(c - u'@');
        } else if (s.size() == 1) {
          a.key = s[0];
        } else {
          Fail("an accelerator key is one character or ^ and a letter");
        }
      } else {
        a.key = Word16("key code");
      }
      ExpectComma();
      a.id = Word16("command id");
      bool virtkey = false, ascii = false;
      while (AcceptPunct(",")) {
        if (Cur().kind != Token::Ident) Fail("expected an accelerator option but found " + Describe(Cur()));
        std::string o = RcUpper(Cur().text);
        ++p_;
        if (o == "VIRTKEY") { virtkey = true; a.flags |= 0x01; }
        else if (o == "ASCII") ascii = true;
        else if (o == "NOINVERT") a.flags |= 0x02;
        else if (o == "SHIFT") a.flags |= 0x04;
        else if (o == "CONTROL") a.flags |= 0x08;
        else if (o == "ALT") a.flags |= 0x10;
        else Fail("unknown accelerator option '" + o + "'");
      }
      if (virtkey && ascii) RcError(entryFile, entryLine, "an accelerator cannot be both VIRTKEY and ASCII");
      if (!virtkey && (a.flags & 0x0C)) RcError(entryFile, entryLine, "SHIFT and CONTROL need VIRTKEY");
      if (virtkey && fromString && a.key < 128) a.key = static_cast<uint16_t>(std::toupper(a.key));
      accs.push_back(a);
    }
    ++p_;
    Bytes b;
    for (size_t i = 0; i < accs.size(); ++i) {
      b.W(static_cast<uint16_t>(accs[i].flags | (i + 1 == accs.size() ? 0x80 : 0)));
      b.W(accs[i].key);
      b.W(accs[i].id);
      b.W(0);
    }
    Add(9, name, lang, std::move(b));  // RT_ACCELERATOR
  }

  void VersionNumbers(uint16_t* out) {
    for (int i = 0; i < 4; ++i) {
      out[i] = Word16("version part");
      if (i < 3 && !AcceptPunct(",")) break;
    }
  }

  void Version() {
    VersionOut v;
    for (;;) {
      if (AcceptWord("FILEVERSION")) VersionNumbers(v.file);
      else if (AcceptWord("PRODUCTVERSION")) VersionNumbers(v.product);
      else if (AcceptWord("FILEFLAGSMASK") || AcceptWord("FILEFLAGS") || AcceptWord("FILEOS") ||
               AcceptWord("FILETYPE") || AcceptWord("FILESUBTYPE")) Expr();
      else break;
    }
    ExpectBegin();
    while (!IsEnd()) {
      if (!AcceptWord("BLOCK")) Fail("expected BLOCK but found " + Describe(Cur()));
      std::u16string kind = ExpectString("the block name");
      ExpectBegin();
      if (kind == u"StringFileInfo") {
        while (!IsEnd()) {
          if (!AcceptWord("BLOCK")) Fail("expected BLOCK but found " + Describe(Cur()));
          std::u16string key = ExpectString("the language block name");
          if (key.size() != 8) Fail("a string block name is 8 hex digits (language and code page)");
          uint32_t lc = 0;
          for (char16_t c : key) {
            if (!(c < 128 && std::isxdigit(c))) Fail("a string block name is 8 hex digits (language and code page)");
            lc = lc * 16 + static_cast<uint32_t>(c <= u'9' ? c - u'0' : (std::tolower(c) - 'a' + 10));
          }
          ExpectBegin();
          std::vector<std::pair<std::u16string, std::u16string>> values;
          while (!IsEnd()) {
            if (!AcceptWord("VALUE")) Fail("expected VALUE but found " + Describe(Cur()));
            std::u16string n = ExpectString("the value name");
            ExpectComma();
            std::u16string val = ExpectString("the value text");
            while (!val.empty() && val.back() == 0) val.pop_back();
            values.emplace_back(n, val);
          }
          ++p_;
          v.tables.push_back({{static_cast<uint16_t>(lc >> 16), static_cast<uint16_t>(lc)}, values});
        }
        ++p_;
      } else if (kind == u"VarFileInfo") {
        while (!IsEnd()) {
          if (!AcceptWord("VALUE")) Fail("expected VALUE but found " + Describe(Cur()));
          ExpectString("the value name");
          while (AcceptPunct(",")) Expr();
        }
        ++p_;
      } else {
        Fail("unknown version block");
      }
    }
    ++p_;
    versions.push_back(std::move(v));
  }

  std::string FileArgument(std::vector<uint8_t>* bytes) {
    const Token& c = Cur();
    if (c.kind != Token::String) Fail("expected a file name (a string) but found " + Describe(c));
    std::string name;
    for (char16_t ch : c.str) name += static_cast<char>(ch);
    ++p_;
    std::string contents;
    std::string found = RcOpen(options_, path_, name, &contents);
    if (!found.empty()) {
      bytes->assign(contents.begin(), contents.end());
      return found;
    }
    RcError(c.file, c.line, "cannot open file '" + name + "'");
  }

  static uint32_t Le(const std::vector<uint8_t>& d, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | d[at + static_cast<size_t>(i)];
    return v;
  }

  // An .ico/.cur file becomes a group directory plus one resource per image, as the system
  // stores them (icons: RT_ICON 3 / RT_GROUP_ICON 14; cursors: RT_CURSOR 1 / RT_GROUP_CURSOR 12).
  void IconFile(const NameOrId& name, bool cursor) {
    int line = Cur().line;
    std::string file = Cur().file;
    uint16_t lang = CommonOptions();
    std::vector<uint8_t> d;
    std::string shown = FileArgument(&d);
    auto bad = [&](const std::string& what) { RcError(file, line, "'" + shown + "': " + what); };
    if (d.size() < 6 || Le(d, 0, 2) != 0 || Le(d, 2, 2) != (cursor ? 2u : 1u)) bad(cursor ? "not a cursor file" : "not an icon file");
    uint32_t count = Le(d, 4, 2);
    if (count == 0 || d.size() < 6 + 16ull * count) bad("directory is cut short");
    Bytes group;
    group.W(0); group.W(cursor ? 2 : 1); group.W(static_cast<uint16_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
      size_t e = 6 + 16ull * i;
      uint32_t size = Le(d, e + 8, 4), offset = Le(d, e + 12, 4);
      if (offset > d.size() || size > d.size() - offset) bad("image " + std::to_string(i) + " lies outside the file");
      uint16_t id = nextIconId_++;
      Bytes image;
      if (cursor) { image.W(static_cast<uint16_t>(Le(d, e + 4, 2))); image.W(static_cast<uint16_t>(Le(d, e + 6, 2))); }
      image.b.insert(image.b.end(), d.begin() + offset, d.begin() + offset + size);
      NameOrId imageName;
      imageName.id = id;
      Add(cursor ? 1 : 3, imageName, lang, std::move(image));
      if (cursor) {
        uint32_t w = d[e] ? d[e] : 256, h = d[e + 1] ? d[e + 1] : 256;
        group.W(static_cast<uint16_t>(w)); group.W(static_cast<uint16_t>(h * 2));
        group.W(1);
        group.W(static_cast<uint16_t>(size >= 16 ? Le(d, offset + 14, 2) : 0));  // the image's biBitCount
        group.D(size + 4);
      } else {
        group.b.insert(group.b.end(), d.begin() + static_cast<long>(e), d.begin() + static_cast<long>(e) + 4);
        group.W(static_cast<uint16_t>(Le(d, e + 4, 2))); group.W(static_cast<uint16_t>(Le(d, e + 6, 2)));
        group.D(size);
      }
      group.W(id);
    }
    Add(cursor ? 12 : 14, name, lang, std::move(group));
  }

  // A .bmp file is stored without its 14-byte file header, as the system stores bitmaps.
  // TOOLBAR width, height BEGIN BUTTON id | SEPARATOR ... END: WORD version 1, width, height,
  // count, then the command ids (0 for a separator).
  void Toolbar(const NameOrId& name) {
    const uint16_t width = Word16("button image width");
    ExpectComma();
    const uint16_t height = Word16("button image height");
    if (width == 0 || height == 0) Fail("a toolbar's image size must not be 0");
    const uint16_t lang = CommonOptions();
    ExpectBegin();
    std::vector<uint16_t> ids;
    while (!IsEnd()) {
      if (Cur().kind == Token::End) Fail("TOOLBAR without END");
      if (AcceptWord("SEPARATOR")) {
        ids.push_back(0);
      } else if (AcceptWord("BUTTON")) {
        const std::string file = Cur().file;
        const int line = Cur().line;
        const uint16_t id = Word16("command id");
        if (id == 0) RcError(file, line, "a toolbar button needs a command id other than 0");
        ids.push_back(id);
      } else {
        Fail("expected BUTTON or SEPARATOR but found " + Describe(Cur()));
      }
    }
    ++p_;
    if (ids.size() > 0xFFFF) Fail("too many toolbar buttons");
    Bytes b;
    b.W(1);
    b.W(width);
    b.W(height);
    b.W(static_cast<uint16_t>(ids.size()));
    for (uint16_t id : ids) b.W(id);
    Add(241, name, lang, std::move(b));  // RT_TOOLBAR
  }

  // A message table: a compiled table (any file but ".mc") taken as it is, or a message text
  // file (".mc") compiled here into one table per language it names.
  void MessageTable(const NameOrId& name) {
    int line = Cur().line;
    std::string file = Cur().file;
    uint16_t lang = CommonOptions();
    std::vector<uint8_t> d;
    std::string shown = FileArgument(&d);
    const bool text = shown.size() >= 3 && RcUpper(shown.substr(shown.size() - 3)) == ".MC";
    if (!text) {
      if (d.size() < 4) RcError(file, line, "'" + shown + "': not a message table");
      Bytes b;
      b.b = std::move(d);
      Add(11, name, lang, std::move(b));
      return;
    }
    for (auto& [language, table] : CompileMessageText(shown, std::string(d.begin(), d.end()))) {
      Bytes b;
      b.b = std::move(table);
      Add(11, name, language, std::move(b));
    }
  }

  // The message text syntax: header lines "LanguageNames=(Name=0x409:file ...)",
  // "SeverityNames=(...)", "FacilityNames=(...)", then per message "MessageId=[number]",
  // "Severity=name", "Facility=name", "SymbolicName=name" and, per language, "Language=name"
  // followed by the text lines up to a line holding a lone ".". Each text line ends with CR LF.
  // The message's id is severity << 30 | facility << 16 | number; a message without a number
  // takes the one after the last, and severity and facility stay until set again.
  static std::map<uint16_t, std::vector<uint8_t>> CompileMessageText(const std::string& path, const std::string& src) {
    std::map<std::string, uint32_t> languages = {{"ENGLISH", 0x409}};
    std::map<std::string, uint32_t> severities = {{"SUCCESS", 0}, {"INFORMATIONAL", 1}, {"WARNING", 2}, {"ERROR", 3}};
    std::map<std::string, uint32_t> facilities = {{"SYSTEM", 0x0FF}, {"APPLICATION", 0xFFF}};
    std::map<uint16_t, std::map<uint32_t, std::u16string>> texts;  // language -> id -> text
    uint32_t severity = 0, facility = 0, number = 0;
    bool haveMessage = false, numbered = false;
    std::vector<std::string> lines;
    {
      std::string l;
      for (char c : src) {
        if (c == '\n') { lines.push_back(l); l.clear(); }
        else if (c != '\r') l += c;
      }
      if (!l.empty()) lines.push_back(l);
    }
    const auto trim = [](std::string s) {
      const auto b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
      return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    };
    const auto number_of = [&](const std::string& v, int line) {
      std::size_t used = 0;
      unsigned long n = 0;
      try {
        n = std::stoul(v, &used, 0);
      } catch (const std::exception&) {
        used = 0;
      }
      if (used == 0 || used != v.size() || n > 0xFFFFFFFFul) RcError(path, line, "'" + v + "' is not a number");
      return static_cast<uint32_t>(n);
    };
    // "(Name=value[:file] ...)" into a name table; the value's range is checked by the caller.
    const auto names = [&](std::string v, int line, std::map<std::string, uint32_t>& into, uint32_t max) {
      v = trim(v);
      if (v.size() < 2 || v.front() != '(' || v.back() != ')') RcError(path, line, "expected (Name=value ...)");
      std::istringstream in(v.substr(1, v.size() - 2));
      std::string item;
      while (in >> item) {
        const auto eq = item.find('=');
        if (eq == std::string::npos || eq == 0) RcError(path, line, "expected Name=value but found '" + item + "'");
        const uint32_t n = number_of(item.substr(eq + 1, item.find(':', eq) - eq - 1), line);
        if (n > max) RcError(path, line, "value of '" + item.substr(0, eq) + "' out of range");
        into[RcUpper(item.substr(0, eq))] = n;
      }
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const int line = static_cast<int>(i + 1);
      std::string l = trim(lines[i]);
      if (l.empty() || l[0] == ';') continue;
      const auto eq = l.find('=');
      if (eq == std::string::npos) RcError(path, line, "expected Keyword=value but found '" + l + "'");
      const std::string key = RcUpper(trim(l.substr(0, eq))), value = trim(l.substr(eq + 1));
      if (key == "LANGUAGENAMES") names(value, line, languages, 0xFFFF);
      else if (key == "SEVERITYNAMES") names(value, line, severities, 3);
      else if (key == "FACILITYNAMES") names(value, line, facilities, 0xFFF);
      else if (key == "MESSAGEIDTYPEDEF" || key == "OUTPUTBASE" || key == "SYMBOLICNAME") continue;
      else if (key == "MESSAGEID") {
        if (value.empty()) number = haveMessage ? number + 1 : 1;
        else number = number_of(value, line);
        if (number > 0xFFFF) RcError(path, line, "message number " + value + " does not fit 16 bits");
        haveMessage = numbered = true;
      } else if (key == "SEVERITY" || key == "FACILITY") {
        auto& table = key == "SEVERITY" ? severities : facilities;
        const auto it = table.find(RcUpper(value));
        if (it == table.end())
          RcError(path, line, std::string("unknown ") + (key == "SEVERITY" ? "severity" : "facility") + " '" + value + "'");
        (key == "SEVERITY" ? severity : facility) = it->second;
      } else if (key == "LANGUAGE") {
        if (!numbered) RcError(path, line, "a message text before its MessageId");
        const auto it = languages.find(RcUpper(value));
        if (it == languages.end()) RcError(path, line, "unknown language '" + value + "'");
        const uint32_t id = severity << 30 | facility << 16 | number;
        std::u16string text;
        bool ended = false;
        for (++i; i < lines.size(); ++i) {
          if (lines[i] == ".") {
            ended = true;
            break;
          }
          RcAppendUtf8(&text, lines[i], path, static_cast<int>(i + 1));
          text += u"\r\n";
        }
        if (!ended) RcError(path, line, "message text without its closing '.' line");
        if (!texts[static_cast<uint16_t>(it->second)].emplace(id, text).second)
          RcError(path, line, "message " + std::to_string(id) + " defined twice for language '" + value + "'");
      } else {
        RcError(path, line, "unknown keyword '" + trim(l.substr(0, eq)) + "'");
      }
    }
    if (texts.empty()) RcError(path, 1, "no message texts");
    // The table: the block count, the blocks of consecutive ids (low, high, offset of their first
    // entry), then the entries (length with header and padding, flags 1 for UTF-16, the text with
    // its terminator, padded to four bytes).
    std::map<uint16_t, std::vector<uint8_t>> out;
    for (const auto& [language, messages] : texts) {
      std::vector<std::pair<uint32_t, uint32_t>> blocks;
      for (const auto& [id, text] : messages) {
        if (!blocks.empty() && blocks.back().second + 1 == id) blocks.back().second = id;
        else blocks.emplace_back(id, id);
      }
      Bytes head, entries;
      head.D(static_cast<uint32_t>(blocks.size()));
      const std::size_t first = 4 + 12 * blocks.size();
      auto it = messages.begin();
      for (const auto& [low, high] : blocks) {
        head.D(low);
        head.D(high);
        head.D(static_cast<uint32_t>(first + entries.b.size()));
        for (uint32_t id = low; id <= high; ++id, ++it) {
          const std::size_t length = (4 + 2 * (it->second.size() + 1) + 3) / 4 * 4;
          if (length > 0xFFFF) RcError(path, 1, "message " + std::to_string(id) + " is too long");
          entries.W(static_cast<uint16_t>(length));
          entries.W(1);
          entries.Str(it->second);
          entries.Align4();
        }
      }
      head.b.insert(head.b.end(), entries.b.begin(), entries.b.end());
      out[language] = std::move(head.b);
    }
    return out;
  }

  void BitmapFile(const NameOrId& name) {
    int line = Cur().line;
    std::string file = Cur().file;
    uint16_t lang = CommonOptions();
    std::vector<uint8_t> d;
    std::string shown = FileArgument(&d);
    if (d.size() < 14 + 12 || d[0] != 'B' || d[1] != 'M') RcError(file, line, "'" + shown + "': not a bitmap file");
    Bytes b;
    b.b.assign(d.begin() + 14, d.end());
    Add(2, name, lang, std::move(b));
  }
};

// ---------------------------------------------------------------- C++ writer

std::string RcCxxString(const std::u16string& s) {
  std::string out = "{";
  for (char16_t c : s) out += std::to_string(static_cast<unsigned>(c)) + ",";
  return out + "0}";
}

// Units as a braced list without a terminator, for std::initializer_list<char16_t>.
std::string RcCxxList(const std::u16string& s) {
  std::string out = "{";
  for (char16_t c : s) out += std::to_string(static_cast<unsigned>(c)) + ",";
  return out + "}";
}

std::string RcCxxName(const NameOrId& n, const std::string& arrayName, std::string* decls) {
  if (n.isId) return "MAKEINTRESOURCEW(" + std::to_string(n.id) + ")";
  *decls += "const char16_t " + arrayName + "[] = " + RcCxxString(n.name) + ";\n";
  return arrayName;
}

std::string RcWrite(const RcParser& p, const std::string& module, bool sharedObject) {
  std::ostringstream o;
  o << "// Generated by the resource compiler; do not edit.\n"
       "#include <initializer_list>\n#include <string>\n\n#include \"win32/resources.h\"\n#include \"win32/version.h\"\n\n"
       "namespace {\nnamespace veldra_generated_resources {\n\n"
       "using text_list = std::initializer_list<char16_t>;\n\n";
  std::string decls;
  std::string table;
  for (size_t i = 0; i < p.resources.size(); ++i) {
    const Resource& r = p.resources[i];
    o << "alignas(4) const unsigned char data" << i << "[] = {";
    for (size_t k = 0; k < r.data.size(); ++k) o << (k % 24 == 0 ? "\n  " : "") << static_cast<unsigned>(r.data[k]) << ",";
    if (r.data.empty()) o << "0";
    o << "};\n";
    std::string type = RcCxxName(r.type, "type" + std::to_string(i), &decls);
    std::string name = RcCxxName(r.name, "name" + std::to_string(i), &decls);
    table += "    {" + type + ", " + name + ", " + std::to_string(r.language) + ", data" + std::to_string(i) +
             ", " + std::to_string(r.data.size()) + "},\n";
  }
  o << decls << "\n";
  for (size_t i = 0; i < p.strings.size(); ++i)
    o << "const char16_t text" << i << "[] = " << RcCxxString(p.strings[i].text) << ";\n";
  // Resources of the shared object, of a named in-process module (an applet's), else of the
  // program's own.
  o << (sharedObject ? "\nbool Register(HMODULE module) {\n" : "\nbool Register() {\n");
  if (sharedObject)
    o << "  (void)module;  // a script without resources\n";
  else if (module.empty())
    o << "  const HMODULE module = nullptr;\n";
  else if (!sharedObject)
    o << "  const HMODULE module = win32::RegisterResourceModule(\"" << module << "\");\n";
  if (!p.resources.empty()) {
    o << "  static const win32::ResourceEntry entries[] = {\n" << table << "  };\n"
      << "  win32::RegisterResources(module, entries, sizeof entries / sizeof entries[0]);\n";
  }
  if (!p.strings.empty()) {
    o << "  static const win32::StringResource strings[] = {\n";
    for (size_t i = 0; i < p.strings.size(); ++i)
      o << "    {" << p.strings[i].id << ", " << p.strings[i].language << ", text" << i << "},\n";
    o << "  };\n  win32::RegisterStrings(module, strings, sizeof strings / sizeof strings[0]);\n";
  }
  for (const VersionOut& v : p.versions) {
    o << "  {\n    win32::VersionRecord r;\n";
    for (int k = 0; k < 4; ++k)
      o << "    r.fileVersion[" << k << "] = " << v.file[k] << "; r.productVersion[" << k << "] = " << v.product[k] << ";\n";
    for (const auto& t : v.tables) {
      o << "    r.tables.push_back({{" << t.first.first << ", " << t.first.second << "}, {}});\n";
      for (const auto& [n, val] : t.second)
        o << "    r.tables.back().second[std::u16string(text_list" << RcCxxList(n) << ")] = std::u16string(text_list"
          << RcCxxList(val) << ");\n";
    }
    o << "    win32::RegisterVersion(module, r);\n  }\n";
  }
  o << "  return true;\n}\n\n";
  if (!sharedObject) o << "const bool registered = Register();\n\n";
  o << "}  // namespace veldra_generated_resources\n}  // namespace\n";
  // The entry LoadLibrary looks for in a shared object it loads (win32/module.h).
  if (sharedObject)
    o << "\nextern \"C\" __attribute__((visibility(\"default\"))) void veldra_module_resources"
      << "(HMODULE module) {\n  veldra_generated_resources::Register(module);\n}\n";
  return o.str();
}

}  // namespace

bool Compile(const std::string& path, const std::string& text, const Options& options, std::string* cpp,
             std::string* error) {
  for (char c : options.module) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') {
      *error = path + ": the module name \"" + options.module + "\" is not a plain file name";
      return false;
    }
  }
  try {
    RcLexer lexer(options);
    lexer.Run(path, text, 0);
    RcParser parser(std::move(lexer.tokens), options, path);
    parser.Run();
    *cpp = RcWrite(parser, options.module, options.sharedObject);
    return true;
  } catch (const RcFail& f) {
    *error = f.message;
    return false;
  }
}

}  // namespace rc
