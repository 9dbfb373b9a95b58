// What opening and calling an entry does, and the images of the entries the shell draws.
#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "afxcmn.h"
#include "client_entries/entry_images.h"
#include "client_entries/file_object.h"
#include "win32/file.h"
#include "win32/inifile.h"
#include "win32/msgbox.h"
#include "win32/shellapi.h"
#include "win32/utf.h"

namespace {

constexpr int kStringNoPreview = 1080;
constexpr int kStringNoServerPreview = 1079;
constexpr UINT kStringAddPhone = 9015;
constexpr UINT kStringQuestion = 11003;
constexpr int kImageExecutable = 36;

// The dot counts only when it stands after the last slash or backslash, so "C:\a.b\file" gives an
// empty text and "C:\a.b\Photo.JPG" gives "jpg". The result carries no dot and is lower case,
// which the exact comparisons in the callers rely on.
std::string LowerExtension(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  // The cast to unsigned char is needed because tolower is undefined for negative values, and a
  // byte above 127 in a path can be negative as a plain char.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool IsPictureOrSound(const std::string& ext) {
  static const std::array<const char*, 7> kShown = {"jpg", "jpeg", "gif", "au", "aiff", "aif", "xbm"};
  return std::any_of(kShown.begin(), kShown.end(), [&](const char* e) { return ext == e; });
}

// The document types the client opens as message documents.
bool IsMessageDocument(std::uint32_t type) {
  static constexpr std::array<std::uint32_t, 16> kTypes = {2,         4,         11,         16,        32,
                                                           64,        512,       0x8000,     0x40000,   0x1000000,
                                                           0x2000000, 0x4000000, 0x8000000,  0x10000000, 0x20000000,
                                                           0x80000000};
  return std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end();
}

// Takes a UTF-8 path, since the shell call wants UTF-16. The shell's result is dropped, so a
// caller can't tell whether anything opened.
void ShellOpen(const std::string& path) {
  const std::u16string wide = win32::Utf8ToUtf16(path);
  ::ShellExecuteW(nullptr, u"open", wide.c_str(), nullptr, nullptr, SW_SHOWDEFAULT);
}

void NoPreview(int stringId) {
  if (const auto& show = file_object::GetContext().showNoPreview) show(stringId);
}

// A shortcut's target: the value "URL" of its section "InternetShortcut".
std::string ShortcutUrl(const std::string& path) {
  // A longer value is cut to 2047 characters, as the call ends the text with NUL inside the
  // buffer.
  char url[2048] = {};
  ::GetPrivateProfileStringA("InternetShortcut", "URL", "", url, sizeof url, path.c_str());
  return url;
}

}  // namespace

// Chooses the action by kind and leaves most of the work to the context's callbacks. Each callback
// is tested before it is called, because calling an empty std::function throws; an unset one means
// that step is left out.
void CFileObject::Open(bool previewOnly, bool keepPrivate) const {
  const auto& c = file_object::GetContext();
  if (previewOnly) {
    // A preview needs the callback to be set and to answer true; otherwise nothing happens, not
    // even the "no preview" notice.
    if (!c.hasPreview || !c.hasPreview()) return;
    // When previewShows answers true it has dealt with the entry, and the choice by kind below is
    // skipped.
    if (c.previewShows && c.previewShows(*this)) return;
  }
  switch (kind) {
    case 40:
      // A full open hands the shortcut file itself to the shell, while a preview needs the address
      // inside it and so reads the file first.
      if (!previewOnly) ShellOpen(name);
      else if (c.browse) c.browse(ShortcutUrl(name), true);
      break;
    case kKindInboxEntry:
    case kKindOutboxEntry:
    case kKindServerEntry:
      if (c.openJournal) c.openJournal(kind, Mid(), previewOnly);
      break;
    case kKindLocalFile: {
      // The extension is tested before the document type, so a .gif goes to browse even if
      // documentType would name it a message document.
      if (IsPictureOrSound(LowerExtension(name))) {
        if (c.browse) c.browse(name, previewOnly);
      } else if (c.documentType && IsMessageDocument(c.documentType(name))) {
        if (c.openSendDocument) {
          c.openSendDocument(name, true);
          // A full open makes both calls, the one with true first; a preview stops after that
          // first call.
          if (!previewOnly) c.openSendDocument(name, false);
        }
      } else if (previewOnly) {
        NoPreview(kStringNoPreview);
      } else {
        ShellOpen(name);
      }
      break;
    }
    case kKindServerFile:
      NoPreview(kStringNoServerPreview);
      break;
    case kKindContact:
    case kKindUserInfoFile: {
      std::string directoryName;
      bool isPrivate = false;
      if (!GetDirectoryName(directoryName, isPrivate)) break;
      // A private name is opened as a public one when the public directory also holds it, unless
      // the caller asked to keep it private.
      if (isPrivate && !keepPrivate && c.inPublicDirectory && c.inPublicDirectory(directoryName)) isPrivate = false;
      if (c.openContact) c.openContact(directoryName, isPrivate, previewOnly);
      break;
    }
    case kKindPhoneBookEntry:
      NoPreview(kStringNoPreview);
      // A full open of a phone book entry shows the notice and then dials. Passing false lets Call
      // offer to create a contact when no number is found.
      if (!previewOnly) Call(false);
      break;
    case 53:
      NoPreview(kStringNoPreview);
      break;
    default:
      break;
  }
}

// Finds the address to dial, from the journal for journal entries and through GetDirectoryName for
// the rest. The result is what dial returned, so it stays false when the user only agrees to
// create a contact.
bool CFileObject::Call(bool fromDialog) const {
  const auto& c = file_object::GetContext();
  if (!c.dial) return false;
  bool dialled = false;
  bool known = true;
  if (kind == kKindInboxEntry || kind == kKindOutboxEntry || kind == kKindServerEntry) {
    static constexpr std::string_view kVoice = "ZVK:VOICE/";
    const std::string peer = c.journalPeerAddress ? c.journalPeerAddress(kind, Mid()) : std::string();
    // Only an empty peer counts as unknown. A peer with another prefix is known but not dialled,
    // so Call then returns false without asking the question below.
    known = !peer.empty();
    // "ZVK:VOICE/123" dials "123". A peer shorter than the prefix compares unequal, so substr runs
    // only when the whole prefix is there.
    if (peer.compare(0, kVoice.size(), kVoice) == 0) dialled = c.dial(peer.substr(kVoice.size()), true);
  } else {
    std::string target;
    bool isPrivate = false;
    known = GetDirectoryName(target, isPrivate);
    if (known) dialled = c.dial(target, kind == kKindPhoneBookEntry);
  }
  // The question depends on a missing address, not on a failed dial: a known number that dial
  // refuses brings no prompt. A call from a dialog skips the question too.
  if (!known && !fromDialog) {
    CString text, caption;
    text.LoadString(kStringAddPhone);
    caption.LoadString(kStringQuestion);
    if (::MessageBoxW(nullptr, text, caption, MB_YESNO | MB_ICONINFORMATION) == IDYES && c.newContact)
      c.newContact("ZVK:PHONE/" + name);
  }
  return dialled;
}

bool CFileObject::HasContent() const {
  const auto& c = file_object::GetContext();
  switch (kind) {
    case kKindDirectory:
    case kKindFavoritesFolder: {
      std::error_code ec;
      // The error_code forms report trouble without throwing, and a path that is missing or is no
      // directory gives false before is_empty is reached.
      return std::filesystem::is_directory(name, ec) && !std::filesystem::is_empty(name, ec);
    }
    case kKindMailFolder:
      // Number 0 answers true before any callback is asked. Other folders count as filled when
      // they have subfolders, even if they hold no messages themselves.
      if (number == 0 || (c.hasSubfolders && c.hasSubfolders(name))) return true;
      return c.folderHasMessages && c.folderHasMessages(number);
    case 16:
      return c.groupHasUsers && c.groupHasUsers(key);
    case 17:
    case 18:
      return c.groupHasMembers && c.groupHasMembers(kind, key);
    case 37:
      return c.distributionListExists && c.distributionListExists(name);
    case 8: case 20: case 21: case 22: case 23: case 24: case 28:
      return false;
    default:
      // Kinds not listed above count as having content, so a new kind that can be empty needs its
      // own case.
      return true;
  }
}

void CFileObject::ClassifyContact() {
  if (kind != kKindContact || (flags & kFileClassified)) return;
  // The flag is set before the lookup, so an entry that is private, unresolved or refused by
  // classifyUser is not looked up again on the next call.
  flags |= kFileClassified;
  const auto& c = file_object::GetContext();
  std::string directoryName;
  bool isPrivate = false;
  if (!c.classifyUser || !GetDirectoryName(directoryName, isPrivate) || isPrivate) return;
  bool agent = false, credentials = false;
  if (!c.classifyUser(directoryName, agent, credentials)) return;
  // The agent mark wins: an entry for which both answers are true gets kFileAgent only.
  if (agent) flags |= kFileAgent;
  else if (credentials) flags |= kFileCredentials;
}

// ---- Images the shell draws: a cache of the process, by extension and by system icon index.

namespace {

// The extension is kept to at most 6 characters, which can't cause a false match: lookups by
// extension use at most 4, so a cut one is found only by its system index.
struct IconRecord {
  int systemIndex;
  int image;
  std::string extension;
};

std::vector<IconRecord>& IconCache() {
  static std::vector<IconRecord> cache;
  return cache;
}

// An empty extension or a negative index switches that half of the test off, so callers can search
// by one key alone. The pointer leads into the vector and is good only until the next push_back.
const IconRecord* FindIcon(const std::string& ext, int systemIndex) {
  for (const IconRecord& r : IconCache())
    if ((!ext.empty() && r.extension == ext) || (systemIndex >= 0 && r.systemIndex == systemIndex)) return &r;
  return nullptr;
}

}  // namespace

// Tries the cheapest source first: the extension in the cache, then the system icon index, then
// the executable type, and only then a real icon handle that is added to the small entry images.
int ShellEntryImage(const CFileObject& entry) {
  const bool folder = entry.kind == kKindServerFolder;
  // A server folder is drawn as a folder; a server file only by its name.
  const bool byName = folder || entry.kind == kKindServerFile;
  const DWORD attributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  // With this flag the shell works from the name and the attributes alone and doesn't touch the
  // file, which for server entries isn't a local path.
  const UINT nameFlag = byName ? SHGFI_USEFILEATTRIBUTES : 0;
  const std::u16string path = win32::Utf8ToUtf16(entry.name);
  const std::string ext = folder ? std::string() : LowerExtension(entry.name);
  // Executables and animated or plain cursors each have their own icon.
  const bool ownIcon = ext == "exe" || ext == "ani" || ext == "cur";
  // An extension shared by many files can stand for its icon, but "exe", "ani" and "cur" can't, or
  // the first program's icon would show for every other. Extensions longer than 4 characters also
  // go by system index.
  const std::string cachedExt = ext.size() <= 4 && !ownIcon ? ext : std::string();
  if (!cachedExt.empty())
    if (const IconRecord* r = FindIcon(cachedExt, -1)) return r->image;
  SHFILEINFOW info{};
  if (!(entry.flags & kFileLink)) {
    // This query asks for the index only, so no icon handle is created when the cache already
    // knows the image.
    if (::SHGetFileInfoW(path.c_str(), attributes, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON | nameFlag))
      if (const IconRecord* r = FindIcon({}, info.iIcon)) return r->image;
  }
  if (ext == "exe") {
    // The executable type has to be asked for alone, as the shell doesn't allow this flag together
    // with others; hence the separate call.
    const WORD type = LOWORD(::SHGetFileInfoW(path.c_str(), 0, nullptr, 0, SHGFI_EXETYPE));
    if (type == 17744 || type == 23117) return kImageExecutable;  // "PE", "MZ"
  }
  UINT flags = SHGFI_ICON | SHGFI_SMALLICON | SHGFI_SYSICONINDEX | nameFlag;
  if (entry.flags & kFileOpen) flags |= SHGFI_OPENICON;
  if (folder && (entry.flags & kFileLink)) flags |= SHGFI_LINKOVERLAY;
  info = SHFILEINFOW{};
  if (!::SHGetFileInfoW(path.c_str(), attributes, &info, sizeof info, flags)) return 0;
  // The open and link flags can lead to another system index than the first query gave, so the
  // cache is searched again. The icon handle belongs to us by now and must be destroyed on this
  // path as well.
  if (const IconRecord* r = FindIcon({}, info.iIcon)) {
    if (info.hIcon) ::DestroyIcon(info.hIcon);
    return r->image;
  }
  int image = 0;
  if (info.hIcon) {
    // The image list keeps its own copy of the icon, so the handle can be destroyed straight
    // after.
    image = entry_images::SmallEntryImages().Add(info.hIcon);
    ::DestroyIcon(info.hIcon);
  }
  // A failed add returns -1 and is not cached, so the next call for this icon tries again.
  if (image < 0) return 0;
  IconCache().push_back({info.iIcon, image, ext.substr(0, 6)});
  return image;
}
