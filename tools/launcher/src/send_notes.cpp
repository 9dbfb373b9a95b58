// Request code 6: the fax file in a new document of the Notes mail database, opened in the Notes
// client through a link file.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <strings.h>
#include <string>
#include <vector>

#include "foundation/fs_operations.h"
#include "foundation/zyq_client.h"
#include "launcher/launcher.h"
#include "launcher/notes_link.h"
#include "launcher/notes_send.h"
#include "launcher/send.h"
#include "notes/notes_api.h"
#include "win32/environment.h"
#include "win32/file.h"
#include "win32/file_system.h"
#include "win32/inifile.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/registry.h"
#include "win32/scoped_generic.h"
#include "win32/scoped_hkey.h"
#include "win32/windowpos.h"

extern char** environ;

namespace launcher {
namespace {

constexpr const char* kFaxMonKey = "SOFTWARE\\Zelbrin\\FaxMon";
constexpr const char* kExtensionKey = "SOFTWARE\\VANTOREL AG\\Lotus Fax Extension";
constexpr const char* kWindowsDir = "C:\\Windows";
// The order is the search order: each key is tried under HKEY_CURRENT_USER and then
// HKEY_LOCAL_MACHINE before the next one. Both _GetNotesBinaryPath and _GetNotesIni walk this
// list.
constexpr const char* kRegistrations[] = {"SOFTWARE\\Lotus\\Notes\\8.0", "SOFTWARE\\Lotus\\Notes\\7.0",
                                          "SOFTWARE\\Lotus\\Notes\\6.0", "SOFTWARE\\VANTOREL AG\\Lotus FAX EXTENSION"};

void Trace(const std::string& text) {
  // Each thread gets a log client of its own. The text goes through "%s", so a percent sign in a
  // path is not read as a format.
  thread_local CZyqClient log("Notes");
  log.info("%s", text.c_str());
}

void Box(const std::string& text, const char* caption = "Notes Send") {
  // The box blocks until it is closed. SendLocked shows its boxes with g_notesLock held, so the
  // next request waits for the user's answer too.
  MessageBoxA(GetTopWindow(GetDesktopWindow()), text.c_str(), caption, MB_OK);
}

// The key opened for reading, empty when it does not open; the value's text (REG_SZ or
// REG_EXPAND_SZ) in `out` when it is there.
win32::ScopedHKey OpenKey(HKEY root, const char* key) {
  HKEY k = nullptr;
  return win32::ScopedHKey(RegOpenKeyExA(root, key, 0, KEY_READ, &k) == ERROR_SUCCESS ? k : nullptr);
}
bool ReadText(HKEY key, const char* value, std::string& out) {
  char text[1024] = {};
  // The last byte stays zero, which leaves room for 1023 bytes. A longer value counts as not
  // there, and `out` keeps its old content whenever false is returned.
  DWORD type = 0, size = sizeof text - 1;
  if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return false;
  out.assign(text, strnlen(text, sizeof text - 1));
  return true;
}
bool ReadSetting(HKEY root, const char* key, const char* value, std::string& out) {
  const win32::ScopedHKey k = OpenKey(root, key);
  return k && ReadText(k.get(), value, out);
}
void WriteLoginState(const char* state) {
  win32::ScopedHKey k;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kExtensionKey, 0, nullptr, 0, KEY_WRITE, nullptr, k.receive(), nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExA(k.get(), "NotesLoginState", 0, REG_SZ, reinterpret_cast<const BYTE*>(state),
                 static_cast<DWORD>(std::strlen(state) + 1));
}

std::string Expand(const std::string& text) {
  char out[1024] = {};
  const DWORD n = ExpandEnvironmentStringsA(text.c_str(), out, sizeof out);
  // The returned length counts the terminating zero, so anything above 1024 did not fit. In that
  // case, as on an error, the text comes back unexpanded.
  return n == 0 || n > sizeof out ? text : std::string(out);
}
std::string Ini(const char* section, const char* key, const char* fallback, const std::string& file) {
  char text[1024] = {};
  // The fallback is used when the key is missing; a key that is present but empty gives an empty
  // string. SendLocked relies on that difference for MailServer and MailFile.
  GetPrivateProfileStringA(section, key, fallback, text, sizeof text, file.c_str());
  return text;
}
std::string WithSlash(std::string dir) {
  // An empty directory stays empty, so it does not turn into the root directory when a file name
  // is added.
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  return dir;
}
std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
std::string FileNameOf(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// lotus.ini's Notes entry as a directory: a file gives its own directory.
std::string LotusIniDirectory() {
  const std::string entry = Ini("Lotus Applications", "Notes", "", WithSlash(kWindowsDir) + "lotus.ini");
  if (entry.empty()) return {};
  // The entry may name a program file or its directory. One that names neither on this machine
  // counts as no entry, and the callers go on to their next source.
  if (FileExists(entry)) return DirectoryOf(entry);
  return DirectoryExists(entry) ? entry : std::string();
}

// The message for a failed start of notes.exe.
std::string SpawnFailure(int error) {
  // Takes the number that posix_spawn returns, which is not put in errno. An unlisted one is shown
  // as a number, so 13 gives "SPAWN failure code: 13!".
  switch (error) {
    case ENOENT: return "Can't find program notes.exe for spawn!";
    case E2BIG: return "Argument list exceeds 1024 bytes!";
    case ENOEXEC: return "Specified file is not executable or has invalid executable-file format!";
    case ENOMEM: return "Not enough memory is available to execute new process!";
    case EINVAL: return "Mode Param for spawn invalid!";
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "SPAWN failure code: %d!\n", error);
      return text;
    }
  }
}

// Starts notes.exe with the arguments (no shell); 0 or the error number of the failed start.
int StartNotes(const std::string& program, const std::vector<std::string>& args, bool wait) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid;
  const std::string native = NativeFilePath(program);
  if (const int error = posix_spawn(&pid, native.c_str(), nullptr, nullptr, argv.data(), environ)) return error;
  // With `wait` the call blocks until notes.exe has ended; otherwise a detached thread collects
  // the child. The exit status is dropped both ways, so 0 says only that the start worked.
  if (wait) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  } else {
    std::thread([pid] {
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  return 0;
}

// Held for the whole of a Notes request. It keeps two requests from using the fixed-name settings
// copy and the Notes API at the same time.
std::mutex g_notesLock;
// Separate from g_notesLock, so the observer can be set or read while a request is running.
std::mutex g_observerLock;
std::function<void()> g_waitObserver;

// One request: what it holds and what a failure must give back.
struct Request {
  // An empty `copy` means that there is no settings copy to delete.
  std::string fax, copy;
  HMODULE library = nullptr;
  // True from a successful NotesInitIni until EndApi, which then owes one NotesTerm.
  bool apiStarted = false;
  notes::NotesTermFn term = nullptr;

  void EndApi() {
    // NotesTerm lies inside the library and must run before FreeLibrary. Clearing the members
    // makes a second call do nothing, as happens when the link file fails after the API has
    // already been ended.
    if (apiStarted && term) term();
    apiStarted = false;
    if (library) FreeLibrary(library);
    library = nullptr;
  }
  // Ends the request after a failure: the message, then the fax file and the copy deleted.
  void Fail(const std::string& message, bool showBox = true) {
    if (!message.empty()) Trace("Launcher: " + message + "\r\n");
    // The box comes last because it blocks: by the time the user sees it, both files are deleted
    // and the library is released. An empty message is not traced.
    if (!copy.empty()) DeleteFileA(copy.c_str());
    DeleteFaxFile(fax);
    EndApi();
    if (showBox) Box(message);
  }
};

// A Notes handle, closed by the function the library gives for its kind.
template <typename H, typename CloseFn>
struct NotesCloser {
  // Points into nnotes.dll, so each owner must be gone before EndApi frees the library.
  CloseFn close = nullptr;
  static H InvalidValue() { return 0; }
  void Free(H h) const { close(h); }
};
using NotesDb = win32::ScopedGeneric<notes::DBHANDLE, NotesCloser<notes::DBHANDLE, notes::NSFDbCloseFn>>;
using NotesNote = win32::ScopedGeneric<notes::NOTEHANDLE, NotesCloser<notes::NOTEHANDLE, notes::NSFNoteCloseFn>>;
using NotesCollection =
    win32::ScopedGeneric<notes::HCOLLECTION, NotesCloser<notes::HCOLLECTION, notes::NIFCloseCollectionFn>>;

template <typename F>
bool Load(HMODULE library, const char* name, F& fn) {
  fn = reinterpret_cast<F>(GetProcAddress(library, name));
  return fn != nullptr;
}

// Must be called with g_notesLock held. It finds and loads the Notes library, works on a copy of
// notes.ini, looks up the user's mail database, and starts Notes if it is not running. Then it
// saves a document with the fax attached, ends the API, and has notes.exe open that document
// through a link file. The ids taken from the database are kept in plain structures, because the
// link is written after the library has been released.
void SendLocked(const std::string& path) {
  Request req;
  req.fax = path;
  std::string programDir;
  if (!_GetNotesBinaryPath(programDir)) return;
  const std::string libraryPath = WithSlash(programDir) + "nnotes.dll";
  req.library = LoadLibraryA(libraryPath.c_str());
  if (!req.library) {
    Trace("Launcher: Unable to load nnotes.dll\r\n");
    Box("Unable to load nnotes.dll");
    return;
  }
  notes::NotesInitIniFn initIni;
  notes::SECKFMGetUserNameFn getUserName;
  notes::OSPathNetConstructFn pathNetConstruct;
  notes::NSFDbOpenFn dbOpen;
  notes::NIFFindDesignNoteFn findDesignNote;
  notes::NSFDbCloseFn dbClose;
  notes::NSFNoteCloseFn noteClose;
  notes::NIFOpenCollectionFn openCollection;
  notes::NSFNoteOpenFn noteOpen;
  notes::NSFNoteGetInfoFn noteGetInfo;
  notes::NSFNoteCreateFn noteCreate;
  notes::NSFItemGetTextFn itemGetText;
  notes::NSFItemSetTextFn itemSetText;
  notes::NSFNoteAttachFileFn noteAttachFile;
  notes::NSFNoteUpdateFn noteUpdate;
  notes::NIFUpdateCollectionFn updateCollection;
  notes::NIFCloseCollectionFn closeCollection;
  notes::NSFDbReplicaInfoGetFn replicaInfoGet;
  notes::NotesTermFn term;
  notes::OSTranslateFn translate;
  const char* missing = nullptr;
  // Looks up nothing more after the first missing name, so the message names that one. The later
  // pointers then stay unset, and the check of `missing` must come before any of them is called.
  auto need = [&](const char* name, auto& fn) {
    if (!missing && !Load(req.library, name, fn)) missing = name;
  };
  need("NotesInitIni", initIni);
  need("SECKFMGetUserName", getUserName);
  need("OSPathNetConstruct", pathNetConstruct);
  need("NSFDbOpen", dbOpen);
  need("NIFFindDesignNote", findDesignNote);
  need("NSFDbClose", dbClose);
  need("NSFNoteClose", noteClose);
  need("NIFOpenCollection", openCollection);
  need("NSFNoteOpen", noteOpen);
  need("NSFNoteGetInfo", noteGetInfo);
  need("NSFNoteCreate", noteCreate);
  need("NSFItemGetText", itemGetText);
  need("NSFItemSetText", itemSetText);
  need("NSFNoteAttachFile", noteAttachFile);
  need("NSFNoteUpdate", noteUpdate);
  need("NIFUpdateCollection", updateCollection);
  need("NIFCloseCollection", closeCollection);
  need("NSFDbReplicaInfoGet", replicaInfoGet);
  need("NotesTerm", term);
  need("OSTranslate", translate);
  if (missing) {
    const std::string message = std::string("Unable to load function '") + missing + "' from nnotes.dll";
    Trace("Launcher: " + message + "\r\n");
    req.EndApi();
    Box(message);
    return;
  }
  // From here on a failure goes through req.Fail, which deletes the fax file. The returns above
  // leave the file where it is.
  req.term = term;

  std::string notesIni;
  if (!_GetNotesIni(notesIni)) return req.Fail("Unable to locate the file notes.ini.\nCheck lotus.ini.");
  char spool[MAX_PATH + 1] = {};
  if (!GetSpoolDirectory(spool, sizeof spool))
    return req.Fail("Unable to verify path of spooler temporary directory.");
  const std::string faxDir = spool;
  // The copy has a fixed name (requests run one at a time); one left by an earlier run is
  // replaced, so Notes never starts with stale settings.
  req.copy = WithSlash(faxDir) + "vo_1.tni";
  if (!CopyFileA(notesIni.c_str(), req.copy.c_str(), FALSE)) {
    // Clearing the name keeps Fail from deleting a file that this request did not write.
    req.copy.clear();
    return req.Fail("Unable to create a temporary filename.");
  }
  // The add-in entry goes into the copy, so the user's own notes.ini stays as it was.
  if (FileExists(WithSlash(programDir) + "VantorelExt.dll"))
    WritePrivateProfileStringA("Notes", "EXTMGR_ADDINS", "VantorelExt.dll", req.copy.c_str());

  // Overwrites what an earlier request left behind, so a CANCEL read after the failed open below
  // belongs to this request.
  WriteLoginState("INIT");
  if (initIni(nullptr) != notes::NOERROR) return req.Fail("Error while initiating notes api thread");
  req.apiStarted = true;

  const std::string dataLmbcs = Ini("Notes", "Directory", "", notesIni);
  char dataNative[1024] = {};
  // notes.ini holds the directory in LMBCS, the character set of Notes, while the file functions
  // need the native one. Plain ASCII such as `C:\Notes\Data` is the same in both; a difference
  // shows that the path has special characters.
  translate(notes::OS_TRANSLATE_LMBCS_TO_NATIVE, dataLmbcs.c_str(), static_cast<notes::WORD>(dataLmbcs.size()),
            dataNative, sizeof dataNative);
  const std::string dataDir = dataNative;
  const bool specialCharacters = dataDir != dataLmbcs;

  char userName[notes::MAXUSERNAME + 1] = {};
  if (getUserName(userName) != notes::NOERROR) return req.Fail("Error during user data lookup");

  // The mail database from the location document, else from notes.ini.
  std::string mailServer, mailFile;
  bool mailTypeFromLocation = false;
  const DWORD locationId = GetLocationNoteId(notesIni);
  const std::string addressBook = GetFirstAddressBook(notesIni);
  // The location document needs both its note id and the address book that holds it. If either is
  // missing or cannot be opened, mailFile stays empty and notes.ini decides below.
  if (locationId != 0 && !addressBook.empty()) {
    char bookPath[notes::MAXPATH + 1] = {};
    notes::DBHANDLE book = 0;
    notes::NOTEHANDLE location = 0;
    if (pathNetConstruct(nullptr, "", addressBook.c_str(), bookPath) == notes::NOERROR &&
        dbOpen(bookPath, &book) == notes::NOERROR) {
      const NotesDb bookOwner(book, {dbClose});
      if (noteOpen(book, locationId, notes::OPEN_NOUPDATE, &location) == notes::NOERROR) {
        // Declared in the inner block, so the note is closed before the database it came from.
        const NotesNote locationOwner(location, {noteClose});
        char text[notes::MAXPATH + 1] = {};
        itemGetText(location, "MailFile", text, sizeof text - 1);
        mailFile = text;
        char type[16] = {};
        itemGetText(location, "MailType", type, sizeof type - 1);
        mailTypeFromLocation = true;
        // MailServer is read for type "0" alone. Any other type leaves the server name empty,
        // which Notes takes as a local database.
        if (std::string(type) == "0") {
          // The buffer still holds the mail file's name; it is emptied so that this cannot pass
          // for a server name.
          text[0] = '\0';
          itemGetText(location, "MailServer", text, sizeof text - 1);
          mailServer = text;
        } else {
          Trace("Launcher: MailServerName set to <-none->\r\n");
        }
      }
    }
  }
  // Server and file are both taken anew from the settings copy, so a server from the location
  // document is not paired with a file from notes.ini.
  if (mailFile.empty()) {
    mailTypeFromLocation = false;
    // A missing key reads as "None" and becomes a local database, while a key that is there but
    // empty ends the request. For MailFile, "None" becomes an empty name, which the path check
    // further down refuses.
    mailServer = Ini("Notes", "MailServer", "None", req.copy);
    if (mailServer.empty()) return req.Fail("Error during lookup of Mailserver name");
    if (mailServer == "None") mailServer.clear();
    mailFile = Ini("Notes", "MailFile", "None", req.copy);
    if (mailFile.empty()) return req.Fail("Error during lookup of Mailfile name");
    if (mailFile == "None") mailFile.clear();
  }

  std::string form;
  GetNotesSendForm(form);
  char netPath[notes::MAXPATH + 1] = {};
  if (mailFile.empty() || pathNetConstruct(nullptr, mailServer.c_str(), mailFile.c_str(), netPath) != notes::NOERROR)
    return req.Fail("Error to create the notes mail FullNetPath.\nPlease start the Notes client and try again.");

  const std::string notesExe = WithSlash(programDir) + "notes.exe";
  char iniLmbcs[781] = {};
  // The path of notes.ini goes on the command line of notes.exe in LMBCS. 780 of the 781 bytes are
  // offered, so the text stays terminated.
  translate(notes::OS_TRANSLATE_NATIVE_TO_LMBCS, notesIni.c_str(), static_cast<notes::WORD>(notesIni.size()),
            iniLmbcs, 780);

  const bool running = _IsNotesRunning(dataDir);
  if (!running) {
    // With special characters in the data directory a stopped client is not started from here; a
    // client that is already running is used as usual.
    if (specialCharacters)
      return req.Fail(
          "The Launcher application cannot start the notes automatically.\r\nPlease start the notes client and try "
          "to print it again.");
    int error = 0;
    for (int i = 0; i < 4; ++i) error = StartNotes(notesExe, {"=" + req.copy, netPath}, true);
    if (error != 0) Box(SpawnFailure(error));
  }

  notes::DBHANDLE db = 0;
  if (dbOpen(netPath, &db) != notes::NOERROR) {
    // Cleans up without a box, because the login state decides first whether there is anything to
    // show: after a cancelled login the request ends silently.
    req.Fail("", false);
    std::string state;
    ReadSetting(HKEY_CURRENT_USER, kExtensionKey, "NotesLoginState", state);
    if (strcasecmp(state.c_str(), "CANCEL") == 0) return;
    Box(mailTypeFromLocation ? "Error during opening mail file database specified in the current location "
                               "document.\nPlease check your password and current location document!"
                             : "No mail file defined in the current location document.\nPlease, go to location "
                               "properties and set a mail file.");
    return;
  }
  // The document with the fax attached, in the view ($All); the failure's message, empty when it
  // is made. Whatever it opens is closed before it returns, so before the request ends the API.
  notes::DBREPLICAINFO replica{};
  notes::ORIGINATORID viewOid{}, noteOid{};
  const std::string failure = [&]() -> std::string {
    // Declared first and so closed last, after the collection and the notes opened from this
    // database.
    const NotesDb dbOwner(db, {dbClose});
    if (replicaInfoGet(db, &replica) != notes::NOERROR) return "Error retrieving the replicainfo";
    notes::NOTEID viewId = 0;
    if (findDesignNote(db, "($All)", notes::NOTE_CLASS_VIEW, &viewId) != notes::NOERROR)
      return "Error during opening view ($ALL)";
    notes::HCOLLECTION rawCollection = 0;
    // The database is passed twice, once as the home of the view and once as that of the
    // documents.
    if (openCollection(db, db, viewId, 0, 0, &rawCollection, nullptr, nullptr, nullptr, nullptr) != notes::NOERROR)
      return "Error during opening view collection";
    NotesCollection collection(rawCollection, {closeCollection});
    notes::NOTEHANDLE viewNote = 0;
    if (noteOpen(db, viewId, notes::OPEN_NOUPDATE, &viewNote) != notes::NOERROR)
      return "Error during lookup of view data";
    {
      const NotesNote view(viewNote, {noteClose});
      // The view's id goes into the link next to the document's own. The block closes the view
      // note as soon as the id is copied.
      noteGetInfo(viewNote, notes::_NOTE_OID, &viewOid);
    }

    notes::NOTEHANDLE rawNote = 0;
    if (noteCreate(db, &rawNote) != notes::NOERROR) return "Error during creation of notes document";
    const NotesNote note(rawNote, {noteClose});
    if (itemSetText(rawNote, "Form", form.c_str(), static_cast<notes::WORD>(form.size())) != notes::NOERROR ||
        itemSetText(rawNote, "VantorelPrinter", "1", 1) != notes::NOERROR)
      return "Error while adding field to notes document";
    const std::string faxName = FileNameOf(path);
    // The 5 is the length of "$FILE". The attachment is named after the file alone, without its
    // directory.
    if (noteAttachFile(rawNote, "$FILE", 5, path.c_str(), faxName.c_str(), 1) != notes::NOERROR)
      return "Error while attaching faxfile to notes document";
    if (noteUpdate(rawNote, 0) != notes::NOERROR) return "Error while updating notes document";
    noteGetInfo(rawNote, notes::_NOTE_OID, &noteOid);
    if (updateCollection(collection.get()) != notes::NOERROR) return "Error updating view collection";
    // release() gives up ownership, so the destructor does not close the collection a second time,
    // and the result of this close can be checked.
    if (closeCollection(collection.release()) != notes::NOERROR) return "Error closing view collection";
    return {};
  }();
  if (!failure.empty()) return req.Fail(failure);
  req.EndApi();

  // Copies the File and Note parts, which together identify a document across replicas; the other
  // fields of the originator id are not needed for the link.
  auto unid = [](const notes::ORIGINATORID& oid) {
    NotesUniversalId id;
    id.file.words[0] = oid.File.Innards[0];
    id.file.words[1] = oid.File.Innards[1];
    id.note.words[0] = oid.Note.Innards[0];
    id.note.words[1] = oid.Note.Innards[1];
    return id;
  };
  NotesTimeDate replicaId;
  replicaId.words[0] = replica.ID.Innards[0];
  replicaId.words[1] = replica.ID.Innards[1];
  const std::string link = WithSlash(faxDir) + NotesLinkFileName(mailFile);
  {
    // A link of the same name from an earlier request is overwritten. The block closes the stream
    // before notes.exe is given the file.
    std::ofstream out(NativeFilePath(link), std::ios::binary | std::ios::trunc);
    out << NotesLinkText(userName, replicaId, unid(viewOid), unid(noteOid), mailServer);
    // The flush brings out a write error here, while the request can still fail; without it, the
    // error would go unnoticed in the destructor.
    if (!out.flush()) {
      req.Fail("Error while creating notes NDL file");
      return;
    }
  }
  // A running client needs the link alone. Otherwise notes.exe is also told which settings to use,
  // and that is the user's own notes.ini, so the copy can be deleted right after the start.
  const std::vector<std::string> args =
      running ? std::vector<std::string>{link} : std::vector<std::string>{std::string("=") + iniLmbcs, link};
  if (const int error = StartNotes(notesExe, args, false)) Box(SpawnFailure(error));
  DeleteFileA(req.copy.c_str());
  // The document already holds the fax as an attachment, so the file is no longer needed even if
  // the client did not start.
  DeleteFaxFile(path);
}

}  // namespace

BOOL DirectoryExists(const std::string& path) {
  if (path == "\\") return TRUE;
  std::string p = path;
  // The check is made without a trailing backslash, so `C:\Fax\` is looked up as `C:\Fax`. The
  // lone root is answered above, as nothing would be left of it.
  if (p.size() > 1 && p.back() == '\\') p.pop_back();
  return Vo::FsDirectoryExists(p.c_str()) ? TRUE : FALSE;
}

BOOL FileExists(const std::string& path) { return Vo::FsFileExists(path.c_str()) ? TRUE : FALSE; }

BOOL IsDirectoryWritable(const std::string& path) {
  const std::string probe = WithSlash(path) + "KORVANE$.~$~";
  // Tries a real write by creating a probe file; OPEN_ALWAYS accepts one left by an earlier run.
  // The temporary handle is closed at the end of the condition, before the delete, which the
  // unshared open would otherwise block.
  if (!win32::ScopedHandle(
          CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)))
    return FALSE;
  DeleteFileA(probe.c_str());
  return TRUE;
}

BOOL GetSpoolDirectory(LPSTR out, DWORD size) {
  std::string dir;
  // The length test leaves room for the terminating zero: a buffer of 261 bytes takes a path of up
  // to 260. `out` is written on success alone.
  if (!out || size == 0 || !ReadSetting(HKEY_LOCAL_MACHINE, kFaxMonKey, "DefaultDir", dir) || dir.size() >= size ||
      !DirectoryExists(dir) || !IsDirectoryWritable(dir))
    return FALSE;
  std::memcpy(out, dir.c_str(), dir.size() + 1);
  return TRUE;
}

BOOL GetNotesSendForm(std::string& out) {
  // The user's setting goes before the machine's, and an empty value counts as not set. The result
  // is TRUE on both ways out, with "Memo" as the last resort.
  if ((ReadSetting(HKEY_CURRENT_USER, kExtensionKey, "NotesSendForm", out) && !out.empty()) ||
      (ReadSetting(HKEY_LOCAL_MACHINE, kFaxMonKey, "NotesSendForm", out) && !out.empty()))
    return TRUE;
  out = "Memo";
  return TRUE;
}

std::string GetFirstAddressBook(const std::string& notesIni) {
  std::string names = Ini("Notes", "NAMES", "names.nsf", notesIni);
  // NAMES is a list, of which the first entry counts: ` names.nsf , corp.nsf` gives `names.nsf`. A
  // blank first entry gives an empty string, and SendLocked then skips the location document.
  names = names.substr(0, names.find(','));
  const auto first = names.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  names = names.substr(first);
  return names.substr(0, names.find_last_not_of(' ') + 1);
}

DWORD GetLocationNoteId(const std::string& notesIni) {
  const std::string location = Ini("Notes", "Location", "", notesIni);
  const auto comma = location.find(',');
  if (comma == std::string::npos) return 0;
  // The id is the second field, in hexadecimal: `Office,8FA,Somebody` gives 0x8FA, which is 2298.
  // 0 means that no location is known.
  std::string id = location.substr(comma + 1);
  id = id.substr(0, id.find(','));
  // At most 8 hexadecimal digits get through, so stoul cannot throw and the result fits a DWORD.
  if (id.empty() || id.size() > 8 || id.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return 0;
  return static_cast<DWORD>(std::stoul(id, nullptr, 16));
}

BOOL _GetNotesBinaryPath(std::string& out) {
  Trace("Launcher: <<_GetNotesBinaryPath>> Scanning 'lotus.ini' in WinNT Directory...\r\n");
  // The sources are tried in turn: lotus.ini, the LotusDir setting, then the registrations.
  // Whichever supplies the path, it has to pass the directory check below before `out` is set.
  std::string candidate = LotusIniDirectory();
  if (!candidate.empty()) {
    Trace("Launcher: Checking existance of <" + candidate + ">...\r\n");
  } else {
    Trace("Launcher: No Notes entry in 'lotus.ini'\r\n");
    const win32::ScopedHKey k = OpenKey(HKEY_LOCAL_MACHINE, kFaxMonKey);
    if (!k) {
      Trace("Launcher: Unable to open 'HKLM\\Software\\Zelbrin\\FaxMon' for reading");
      return FALSE;
    }
    ReadText(k.get(), "LotusDir", candidate);
  }
  // Fewer than two characters cannot name a usable directory, so an empty LotusDir or a lone
  // backslash also leads to the registrations.
  if (candidate.size() < 2) {
    bool found = false;
    for (const char* key : kRegistrations) {
      for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        const win32::ScopedHKey k = OpenKey(root, key);
        if (!k) continue;
        if (!ReadText(k.get(), "Path", candidate)) Trace("Launcher: Unable to read Notes Bynary 'Path' registry key.\r\n");
        found = true;
        break;
      }
      if (found) break;
    }
  }
  if (!DirectoryExists(candidate)) {
    Trace("Launcher: Directory does not exist!");
    Box("Couldn't find Notes Path folder. Reinstall the notes client can fix this problem.", "Launcher");
    return FALSE;
  }
  // The path is handed out without a trailing backslash; the callers add it back with WithSlash.
  if (candidate.size() > 1 && candidate.back() == '\\') candidate.pop_back();
  Trace("Launcher: Check successfull, path of notes dir is <" + candidate + ">\r\n");
  out = candidate;
  return TRUE;
}

BOOL _GetNotesIni(std::string& out) {
  // Expands variables such as %USERPROFILE%, and accepts the path if the file exists. `out` is set
  // on a hit alone, so a stale entry leads on to the next source.
  auto take = [&](const std::string& path) {
    const std::string file = Expand(path);
    Trace("Launcher: Checking notes.ini <" + file + ">...\r\n");
    if (file.empty() || !FileExists(file)) return false;
    Trace("Launcher: Found notes.ini <" + file + ">\r\n");
    out = file;
    return true;
  };
  for (const char* key : kRegistrations) {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      const win32::ScopedHKey k = OpenKey(root, key);
      if (!k) continue;
      std::string ini, dir;
      // Path is read when the key has no NotesIniPath: `C:\Notes` then gives `C:\Notes\notes.ini`.
      // The comma expression makes that assignment count as true.
      const bool ok = ReadText(k.get(), "NotesIniPath", ini) ||
                      (ReadText(k.get(), "Path", dir) && (ini = WithSlash(dir) + "notes.ini", true));
      if (ok && take(ini)) return TRUE;
    }
  }
  if (take("%USERPROFILE%\\notes.ini")) return TRUE;
  if (const std::string lotus = LotusIniDirectory(); !lotus.empty() && take(WithSlash(lotus) + "notes.ini"))
    return TRUE;
  if (take(WithSlash(kWindowsDir) + "notes.ini")) return TRUE;
  const win32::ScopedHKey k = OpenKey(HKEY_LOCAL_MACHINE, kFaxMonKey);
  if (!k) {
    Trace("Launcher: Unable to open 'HKLM\\Software\\Zelbrin\\FaxMon' for reading");
    return FALSE;
  }
  std::string ini;
  const bool ok = ReadText(k.get(), "NotesIniPath", ini);
  if (ok && take(ini)) return TRUE;
  Trace("Launcher: Final check failed!");
  return FALSE;
}

BOOL _IsNotesRunning(const std::string& dataDir) {
  std::string dir = dataDir;
  if (dir.empty() || !DirectoryExists(dir)) {
    dir.clear();
    // An unusable data directory is replaced by the NotesDataPath setting. If that does not exist
    // either, the answer is that Notes is not running, and SendLocked tries to start it.
    if (!ReadSetting(HKEY_LOCAL_MACHINE, kFaxMonKey, "NotesDataPath", dir) || !DirectoryExists(dir)) {
      Trace("Lauchner: notes data = <" + dir + ">, notes is not running!\r\n");
      return FALSE;
    }
  }
  // The lock file in the data directory is the sole sign looked at; no process is searched for.
  const BOOL running = FileExists(WithSlash(dir) + "~notes.lck");
  Trace("Lauchner: notes data = <" + dir + ">, notes is " + (running ? "" : "not ") + "running!\r\n");
  return running;
}

void SendByNotes(const LauncherRecord& record) {
  const std::string path = RecordPath(record);
  // Tries the lock first, so the observer is called just when this request really has to wait for
  // another one. It is copied out of its own lock before the call and runs before the blocking
  // wait.
  std::unique_lock g(g_notesLock, std::try_to_lock);
  if (!g.owns_lock()) {
    std::function<void()> observer;
    {
      std::lock_guard o(g_observerLock);
      observer = g_waitObserver;
    }
    if (observer) observer();
    g.lock();
  }
  SendLocked(path);
}

void SetNotesWaitObserver(std::function<void()> observer) {
  std::lock_guard o(g_observerLock);
  // An empty function switches the notification off.
  g_waitObserver = std::move(observer);
}

}  // namespace launcher
