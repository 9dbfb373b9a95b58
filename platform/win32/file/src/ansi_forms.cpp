// The narrow (ANSI code page) forms of the file, folder, environment and shell-folder calls:
// each converts its texts and calls the wide form.
#include <cstring>
#include <string>

#include "win32/codepage.h"
#include "win32/environment.h"
#include "win32/file.h"
#include "win32/file_system.h"
#include "win32/find_file.h"
#include "win32/shell_folder.h"
#include "win32/text_buffer.h"

namespace {

// Texts enter through W and return through A. Where the length of a result is unknown, WideText
// fetches the complete wide text and Give then applies the caller's size to the narrow one,
// because the two forms can differ in length. W turns null into an empty text, so a null that must
// be refused, or passed on as null, is tested separately from the conversion. Results without a
// size argument are taken to have room for MAX_PATH bytes and are measured again after conversion.
std::u16string W(LPCSTR s) { return win32::MultiByteToWide(s ? std::string_view(s) : std::string_view()); }
std::string A(std::u16string_view s) { return win32::WideToMultiByte(s); }

// Copies a narrow text into a caller's buffer with the Windows size rules (see CopyOut).
DWORD Give(const std::string& text, DWORD size, LPSTR buffer) {
  // The terminator must fit as well: "abc" with size 3 answers 4 and writes nothing, while size 4
  // copies it and answers 3. A null buffer just asks for the size.
  if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

// Runs a wide call that fills a text of unknown length: asks for the size first.
template <class F>
bool WideText(F call, std::u16string& out) {
  // Without a buffer the answer counts the terminator, so a text of 3 characters needs 4.
  DWORD need = call(0, nullptr);
  if (need == 0) return false;
  // The text may grow between two calls, for example when another thread changes it, so a larger
  // answer leads to another try, up to four in all.
  for (int tries = 0; tries < 4; ++tries) {
    out.assign(need, u'\0');
    DWORD n = call(need, out.data());
    if (n == 0) return false;
    // A smaller answer is the length without terminator, meaning the text fitted; anything else is
    // the new size to allocate.
    if (n < need) {
      out.resize(n);
      return true;
    }
    need = n;
  }
  return false;
}

// The structure is cleared first. The reserved fields and the alternate name are not carried over,
// so they stay zero and empty.
void Narrow(const WIN32_FIND_DATAW& w, WIN32_FIND_DATAA* a) {
  *a = WIN32_FIND_DATAA{};
  a->dwFileAttributes = w.dwFileAttributes;
  a->ftCreationTime = w.ftCreationTime;
  a->ftLastAccessTime = w.ftLastAccessTime;
  a->ftLastWriteTime = w.ftLastWriteTime;
  a->nFileSizeHigh = w.nFileSizeHigh;
  a->nFileSizeLow = w.nFileSizeLow;
  std::string name = A(w.cFileName);
  win32::CopyToBuffer(a->cFileName, MAX_PATH, name);
}

}  // namespace

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                   DWORD disposition, DWORD flags, HANDLE templateFile) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    // Handle calls signal failure with this value, so null would look like a success to the
    // caller.
    return INVALID_HANDLE_VALUE;
  }
  // The converted text is a temporary that lives until the end of the full expression, so its
  // pointer stays valid throughout the wide call. The other forms that convert inside the call
  // rely on this too.
  return CreateFileW(W(name).c_str(), access, share, sa, disposition, flags, templateFile);
}

DWORD GetFileAttributesA(LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    // Zero would read as a file without attributes, so the special value is needed.
    return INVALID_FILE_ATTRIBUTES;
  }
  return GetFileAttributesW(W(name).c_str());
}

BOOL GetFileAttributesExA(LPCSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
  if (!name) return win32::Fail(ERROR_INVALID_PARAMETER);
  return GetFileAttributesExW(W(name).c_str(), level, info);
}

BOOL SetFileAttributesA(LPCSTR name, DWORD attributes) {
  if (!name) return win32::Fail(ERROR_INVALID_PARAMETER);
  return SetFileAttributesW(W(name).c_str(), attributes);
}

BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES sa) {
  if (!name) return win32::Fail(ERROR_INVALID_PARAMETER);
  return CreateDirectoryW(W(name).c_str(), sa);
}

BOOL RemoveDirectoryA(LPCSTR name) {
  if (!name) return win32::Fail(ERROR_INVALID_PARAMETER);
  return RemoveDirectoryW(W(name).c_str());
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  std::u16string dir;
  // The caller's size is not passed down, because it counts narrow bytes while the wide call
  // counts UTF-16 units.
  if (!WideText([](DWORD n, LPWSTR b) { return GetCurrentDirectoryW(n, b); }, dir)) return 0;
  return Give(A(dir), size, buffer);
}

BOOL SetCurrentDirectoryA(LPCSTR name) {
  if (!name) return win32::Fail(ERROR_INVALID_PARAMETER);
  return SetCurrentDirectoryW(W(name).c_str());
}

DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string wname = W(name), full;
  // No file part is requested here: it would point into the temporary wide buffer, not into the
  // caller's.
  if (!WideText([&](DWORD n, LPWSTR b) { return GetFullPathNameW(wname.c_str(), n, b, nullptr); }, full))
    return 0;
  std::string text = A(full);
  DWORD n = Give(text, size, buffer);
  if (filePart) {
    *filePart = nullptr;
    // Give answers the plain length just when it has copied the text, so the equality also proves
    // that buffer is not null. For "C:\dir\a.txt" the last separator is at 6 and the file part
    // starts at 7. A path ending in a separator has no file part and leaves null.
    if (n == text.size() && !text.empty() && text.back() != '\\')
      *filePart = buffer + text.find_last_of('\\') + 1;
  }
  return n;
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
  if (!from || !to) return win32::Fail(ERROR_INVALID_PARAMETER);
  return CopyFileW(W(from).c_str(), W(to).c_str(), failIfExists);
}

BOOL MoveFileA(LPCSTR from, LPCSTR to) {
  if (!from || !to) return win32::Fail(ERROR_INVALID_PARAMETER);
  return MoveFileW(W(from).c_str(), W(to).c_str());
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  if (!from || !to) return win32::Fail(ERROR_INVALID_PARAMETER);
  return MoveFileExW(W(from).c_str(), W(to).c_str(), flags);
}

BOOL DeleteFileA(LPCSTR name) {
  if (!name) return win32::Fail(ERROR_INVALID_PARAMETER);
  return DeleteFileW(W(name).c_str());
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  std::u16string dir;
  if (!WideText([](DWORD n, LPWSTR b) { return GetTempPathW(n, b); }, dir)) return 0;
  return Give(A(dir), size, buffer);
}

UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
  if (!path || !tempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WCHAR name[MAX_PATH];
  // A null prefix stays null instead of becoming an empty text.
  UINT u = GetTempFileNameW(W(path).c_str(), prefix ? W(prefix).c_str() : nullptr, unique, name);
  if (u == 0) return 0;
  std::string text = A(name);
  // The caller passes no size, so the narrow text is measured against MAX_PATH. One byte must
  // remain for the terminator, hence >= and not >.
  if (text.size() >= static_cast<std::size_t>(MAX_PATH)) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  std::memcpy(tempFileName, text.c_str(), text.size() + 1);
  return u;
}

BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters) {
  // Held in a variable and replaced by null in the call when root is null, so the wide form can
  // tell a missing root from an empty one.
  std::u16string w = W(root);
  return GetDiskFreeSpaceW(root ? w.c_str() : nullptr, sectorsPerCluster, bytesPerSector,
                           freeClusters, totalClusters);
}

BOOL GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree) {
  std::u16string w = W(directory);
  return GetDiskFreeSpaceExW(directory ? w.c_str() : nullptr, freeToCaller, total, totalFree);
}

int _access(const char* path, int mode) {
  // Null is passed on, leaving the answer and errno to the wide form.
  if (!path) return _waccess(nullptr, mode);
  return _waccess(W(path).c_str(), mode);
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  WIN32_FIND_DATAW w;
  HANDLE h = FindFirstFileW(W(pattern).c_str(), &w);
  // The wide record is converted just after a success; on failure it may be unfilled, and the
  // caller's data stays as it was.
  if (h != INVALID_HANDLE_VALUE) Narrow(w, data);
  return h;
}

BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) {
  if (!data) return win32::Fail(ERROR_INVALID_PARAMETER);
  WIN32_FIND_DATAW w;
  // Returns before the conversion, so the caller keeps the previous entry when the listing ends.
  if (!FindNextFileW(find, &w)) return FALSE;
  Narrow(w, data);
  return TRUE;
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string wname = W(name), value;
  // An empty value answers 0 with no error, a missing one 0 with ERROR_ENVVAR_NOT_FOUND.
  if (!WideText([&](DWORD n, LPWSTR b) { return GetEnvironmentVariableW(wname.c_str(), b, n); }, value))
    return 0;
  DWORD n = Give(A(value), size, buffer);
  // True when the value fitted: "abc" with size 4 answers 3 and the error is cleared, with size 3
  // it answers 4 and the error is left alone. Clearing keeps an older error from being taken for
  // this call's.
  if (n <= size) SetLastError(NO_ERROR);
  return n;
}

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
  if (!name) return win32::Fail(ERROR_INVALID_PARAMETER);
  std::u16string wvalue = W(value);
  // Null removes the variable while an empty text does not, so the difference has to survive the
  // conversion.
  return SetEnvironmentVariableW(W(name).c_str(), value ? wvalue.c_str() : nullptr);
}

DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR buffer, DWORD size) {
  if (!source) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string wsource = W(source);
  DWORD need = ExpandEnvironmentStringsW(wsource.c_str(), nullptr, 0);
  if (need == 0) return 0;
  std::u16string out(need, u'\0');
  ExpandEnvironmentStringsW(wsource.c_str(), out.data(), need);
  // The size included the terminator; dropping it keeps a zero character out of the narrow text.
  out.resize(need - 1);
  std::string text = A(out);
  // Copies everything or nothing: a buffer that is too small remains untouched.
  if (buffer && size > text.size()) std::memcpy(buffer, text.c_str(), text.size() + 1);
  // Counts the terminator even after a successful copy, unlike Give: "abc" answers 4 in both
  // cases.
  return static_cast<DWORD>(text.size() + 1);
}

HRESULT SHGetFolderPathA(void* hwnd, int csidl, HANDLE token, DWORD flags, LPSTR path) {
  if (!path) return E_INVALIDARG;
  WCHAR w[MAX_PATH];
  HRESULT hr = SHGetFolderPathW(hwnd, csidl, token, flags, w);
  // Emptied before the result is examined, so the failure returns below leave an empty text in the
  // buffer.
  path[0] = 0;
  // S_FALSE is not a failure: it reports a missing folder whose path is still filled in, so the
  // path is copied and the code handed on unchanged.
  if (FAILED(hr)) return hr;
  std::string text = A(w);
  if (text.size() >= static_cast<std::size_t>(MAX_PATH)) return E_FAIL;
  std::memcpy(path, text.c_str(), text.size() + 1);
  return hr;
}

BOOL SHGetSpecialFolderPathA(void* hwnd, LPSTR path, int csidl, BOOL create) {
  HRESULT hr = SHGetFolderPathA(hwnd, csidl | (create ? CSIDL_FLAG_CREATE : 0), nullptr,
                                SHGFP_TYPE_CURRENT, path);
  // Stricter than a test for failure: a missing folder gives S_FALSE and so FALSE here, although
  // path has been filled.
  return hr == S_OK ? TRUE : FALSE;
}
