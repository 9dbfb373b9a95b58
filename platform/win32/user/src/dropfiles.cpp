// Reading the file list of a CF_HDROP block. The block comes from another part of the program
// or a drop source, so every read is checked against the block's size.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "win32/clipboard.h"
#include "win32/codepage.h"
#include "win32/text_buffer.h"

namespace {

// Answers drag-and-drop queries from a global memory block that starts with a DROPFILES header and
// goes on with a list of names closed by an empty one. DropFilesList locks the block, parses it
// afresh for the query and fills the names, the point or both; the query functions then pick from
// that result. A list that runs out before its closing zero makes the parse fail, even when names
// were already collected.
bool DropFilesList(HDROP hDrop, std::vector<std::u16string>* names, POINT* pt) {
  const SIZE_T size = GlobalSize(hDrop);
  const auto* p = static_cast<const unsigned char*>(GlobalLock(hDrop));
  if (!p) return false;
  bool ok = false;
  if (size >= sizeof(DROPFILES)) {
    DWORD offset = 0;
    LONG x = 0, y = 0;
    BOOL wide = FALSE;
    std::memcpy(&offset, p, 4);
    std::memcpy(&x, p + 4, 4);
    std::memcpy(&y, p + 8, 4);
    std::memcpy(&wide, p + 16, 4);
    if (pt) *pt = {x, y};
    if (offset >= sizeof(DROPFILES) && offset <= size) {
      std::u16string current;
      SIZE_T at = offset;
      const SIZE_T unit = wide ? 2 : 1;
      std::string narrow;
      // The bound counts a whole unit, so a wide list with one odd byte left stops here with ok
      // still false. In a narrow list holding 'a', 0, 0 the first zero ends the name "a" and the
      // second ends the list.
      while (at + unit <= size) {
        char16_t c = 0;
        if (wide) std::memcpy(&c, p + at, 2);
        else c = static_cast<unsigned char>(p[at]);
        at += unit;
        if (c != 0) {
          if (wide) current += c;
          else narrow += static_cast<char>(c);
          continue;
        }
        if (current.empty() && narrow.empty()) {  // the list's closing zero
          ok = true;
          break;
        }
        if (names) names->push_back(wide ? current : win32::MultiByteToWide(narrow));
        current.clear();
        narrow.clear();
      }
    }
  }
  GlobalUnlock(hDrop);
  return ok;
}

template <typename Ch>
UINT DropCopyName(const std::basic_string<Ch>& name, Ch* out, UINT cch) {
  // Without a buffer the result is the length a caller has to make room for, terminator not
  // counted.
  if (!out) return static_cast<UINT>(name.size());
  return static_cast<UINT>(win32::CopyToBuffer(out, cch, name));
}

}  // namespace

UINT DragQueryFileW(HDROP hDrop, UINT iFile, LPWSTR lpszFile, UINT cch) {
  std::vector<std::u16string> names;
  if (!DropFilesList(hDrop, &names, nullptr)) return 0;
  if (iFile == 0xFFFFFFFFu) return static_cast<UINT>(names.size());
  if (iFile >= names.size()) return 0;
  return DropCopyName(names[iFile], lpszFile, cch);
}

UINT DragQueryFileA(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch) {
  std::vector<std::u16string> names;
  if (!DropFilesList(hDrop, &names, nullptr)) return 0;
  if (iFile == 0xFFFFFFFFu) return static_cast<UINT>(names.size());
  if (iFile >= names.size()) return 0;
  return DropCopyName(win32::WideToMultiByte(names[iFile]), lpszFile, cch);
}

BOOL DragQueryPoint(HDROP hDrop, POINT* ppt) {
  POINT pt{};
  if (!DropFilesList(hDrop, nullptr, &pt)) return FALSE;
  if (ppt) *ppt = pt;
  return TRUE;
}

void DragFinish(HDROP hDrop) { GlobalFree(hDrop); }
