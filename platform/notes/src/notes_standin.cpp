/*
 * Answers the Notes calls of the code under test from an in-memory script and logs each call as a
 * line of text. InstallStandIn has to run first: it registers the functions below as module
 * exports, then replaces the script and clears the log and counters. Each of these functions
 * passes through Record, which logs the call and tells whether the script makes that name fail; on
 * success, outputs come from the script or from fixed handles. The state is shared between threads
 * under one lock, taken for single steps and not for a whole call.
 */
#include "notes/notes_standin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "win32/module.h"
#include "win32/text_buffer.h"

namespace notes {
namespace {

// Guards the four variables below. It is not recursive and Record takes it, so a function must
// call Record before locking for itself, or it would deadlock.
std::mutex g_lock;
StandInScript g_script;
std::vector<std::string> g_calls;
// Open sessions now, and the highest value that count has reached since the last install.
int g_sessions = 0, g_maxSessions = 0;

// Records a call; true when the script makes it fail.
bool Record(const std::string& name, const std::string& args = {}) {
  std::lock_guard g(g_lock);
  // Logged before the failure is decided, so calls scripted to fail appear in the log too.
  g_calls.push_back(args.empty() ? name : name + " " + args);
  return g_script.failing.count(name) != 0;
}
// Building a std::string from a null pointer is undefined, so null gets a visible text of its own.
std::string Text(const char* s) { return s ? s : "(null)"; }
STATUS Result(bool fails) { return fails ? 1 : NOERROR; }

// The values are distinct so that a log line tells which object was meant: "NSFDbClose 20" closes
// the address database. NoteOpen, NoteGetInfo and ItemGetText also branch on them.
constexpr DBHANDLE kMailDb = 10, kAddressDb = 20;
constexpr NOTEHANDLE kLocationNote = 30, kViewNote = 31, kNewNote = 32;

// A scripted failure leaves the session count as it is, but the hook still runs.
STATUS InitIni(char* ini) {
  const bool fails = Record("NotesInitIni", Text(ini));
  std::function<void(int)> hook;
  int sessions;
  {
    std::lock_guard g(g_lock);
    // Two overlapping sessions raise the maximum to 2, and it stays 2 when one of them ends.
    if (!fails) g_maxSessions = std::max(g_maxSessions, ++g_sessions);
    sessions = g_sessions;
    hook = g_script.onInit;
  }
  // Called on a copy and outside the lock, so the hook may itself call StandInCalls or block while
  // another thread opens a session.
  if (hook) hook(sessions);
  return Result(fails);
}
STATUS GetUserName(char* name) {
  if (Record("SECKFMGetUserName")) return 1;
  std::lock_guard g(g_lock);
  std::snprintf(name, MAXUSERNAME, "%s", g_script.userName.c_str());
  return NOERROR;
}
STATUS PathNetConstruct(const char* port, const char* server, const char* file, char* path) {
  if (Record("OSPathNetConstruct", Text(port) + "|" + Text(server) + "|" + Text(file))) return 1;
  const std::string s = Text(server);
  // Server "Srv" with file "mail.nsf" gives "Srv!!mail.nsf"; an empty server gives the file alone.
  // The port shows up only in the log.
  std::snprintf(path, MAXPATH, "%s", (s.empty() ? Text(file) : s + "!!" + Text(file)).c_str());
  return NOERROR;
}
STATUS DbOpen(const char* path, DBHANDLE* db) {
  const std::string p = Text(path);
  if (Record("NSFDbOpen", p)) return 1;
  std::lock_guard g(g_lock);
  *db = p.find("names") != std::string::npos ? kAddressDb : kMailDb;
  return NOERROR;
}
// The id is the same for every view; 0x1A2 appears as 418 in later log lines, which print it in
// decimal.
STATUS FindDesignNote(DBHANDLE db, const char* name, WORD noteClass, NOTEID* id) {
  if (Record("NIFFindDesignNote", std::to_string(db) + " " + Text(name) + " " + std::to_string(noteClass)))
    return 1;
  *id = 0x1A2;
  return NOERROR;
}
STATUS DbClose(DBHANDLE db) { return Result(Record("NSFDbClose", std::to_string(db))); }
STATUS NoteClose(NOTEHANDLE note) { return Result(Record("NSFNoteClose", std::to_string(note))); }
// Of the outputs only the collection handle is written; the others keep what the caller put there.
STATUS OpenCollection(DBHANDLE viewDb, DBHANDLE, NOTEID viewNote, WORD, DHANDLE, HCOLLECTION* collection,
                      NOTEHANDLE*, UNID*, DHANDLE*, DHANDLE*) {
  if (Record("NIFOpenCollection", std::to_string(viewDb) + " " + std::to_string(viewNote))) return 1;
  *collection = 40;
  return NOERROR;
}
// The database alone decides the note: 20 gives the location note, any other handle the view note.
// The id is only logged.
STATUS NoteOpen(DBHANDLE db, NOTEID id, WORD, NOTEHANDLE* note) {
  if (Record("NSFNoteOpen", std::to_string(db) + " " + std::to_string(id))) return 1;
  *note = db == kAddressDb ? kLocationNote : kViewNote;
  return NOERROR;
}
// There is no status to return, so listing this name as failing has no effect. For members other
// than _NOTE_OID the caller's value stays untouched.
void NoteGetInfo(NOTEHANDLE note, WORD member, void* value) {
  Record("NSFNoteGetInfo", std::to_string(note) + " " + std::to_string(member));
  if (member != _NOTE_OID) return;
  std::lock_guard g(g_lock);
  ORIGINATORID oid{};
  const UNID& unid = note == kNewNote ? g_script.note : g_script.view;
  oid.File = unid.File;
  oid.Note = unid.Note;
  // The caller's buffer must hold a whole ORIGINATORID; fields other than File and Note arrive as
  // zero.
  std::memcpy(value, &oid, sizeof oid);
}
STATUS NoteCreate(DBHANDLE db, NOTEHANDLE* note) {
  if (Record("NSFNoteCreate", std::to_string(db))) return 1;
  *note = kNewNote;
  return NOERROR;
}
WORD ItemGetText(NOTEHANDLE note, const char* item, char* buffer, WORD size) {
  Record("NSFItemGetText", std::to_string(note) + " " + Text(item));
  std::lock_guard g(g_lock);
  auto it = g_script.location.find(Text(item));
  // Only the location note has items; another note or an unscripted item reads as empty text.
  const std::string value = note == kLocationNote && it != g_script.location.end() ? it->second : "";
  return static_cast<WORD>(win32::CopyToBuffer(buffer, size, value));
}
STATUS ItemSetText(NOTEHANDLE note, const char* item, const char* text, WORD length) {
  // The text is taken by length, so it need not be terminated.
  return Result(Record("NSFItemSetText", std::to_string(note) + " " + Text(item) + "=" + std::string(text, length)));
}
STATUS AttachFile(NOTEHANDLE note, const char* item, WORD itemLength, const char* path, const char* name,
                  WORD encoding) {
  return Result(Record("NSFNoteAttachFile", std::to_string(note) + " " + std::string(item, itemLength) + " " +
                                                Text(path) + " " + Text(name) + " " + std::to_string(encoding)));
}
STATUS NoteUpdate(NOTEHANDLE note, WORD) { return Result(Record("NSFNoteUpdate", std::to_string(note))); }
STATUS UpdateCollection(HCOLLECTION c) { return Result(Record("NIFUpdateCollection", std::to_string(c))); }
STATUS CloseCollection(HCOLLECTION c) { return Result(Record("NIFCloseCollection", std::to_string(c))); }
STATUS ReplicaInfoGet(DBHANDLE db, DBREPLICAINFO* info) {
  if (Record("NSFDbReplicaInfoGet", std::to_string(db))) return 1;
  std::lock_guard g(g_lock);
  *info = DBREPLICAINFO{};
  info->ID = g_script.replica;
  return NOERROR;
}
void Term() {
  Record("NotesTerm");
  std::lock_guard g(g_lock);
  // A NotesTerm without an open session must not push the count below zero, which would make later
  // maxima too low.
  if (g_sessions > 0) --g_sessions;
}
// Paths here are plain text in both character sets.
WORD Translate(WORD mode, const char* in, WORD inLength, char* out, WORD outLength) {
  Record("OSTranslate", std::to_string(mode));
  // Reads at most inLength characters and stops earlier at a terminator.
  return static_cast<WORD>(win32::CopyToBuffer(out, outLength, std::string_view(in, strnlen(in, inLength))));
}

// The cast drops the signature, so the compiler cannot notice a function whose parameters or
// calling convention differ from what the caller of the export expects.
template <typename F>
void Export(HMODULE m, const char* name, F fn) {
  win32::RegisterModuleExport(m, name, reinterpret_cast<FARPROC>(fn));
}

}  // namespace

void InstallStandIn(const StandInScript& script) {
  // A static initialiser runs once even with concurrent callers, so later installs only swap the
  // script and reset the records.
  static const bool registered = [] {
    HMODULE m = win32::RegisterResourceModule("nnotes.dll");
    Export(m, "NotesInitIni", &InitIni);
    Export(m, "SECKFMGetUserName", &GetUserName);
    Export(m, "OSPathNetConstruct", &PathNetConstruct);
    Export(m, "NSFDbOpen", &DbOpen);
    Export(m, "NIFFindDesignNote", &FindDesignNote);
    Export(m, "NSFDbClose", &DbClose);
    Export(m, "NSFNoteClose", &NoteClose);
    Export(m, "NIFOpenCollection", &OpenCollection);
    Export(m, "NSFNoteOpen", &NoteOpen);
    Export(m, "NSFNoteGetInfo", &NoteGetInfo);
    Export(m, "NSFNoteCreate", &NoteCreate);
    Export(m, "NSFItemGetText", &ItemGetText);
    Export(m, "NSFItemSetText", &ItemSetText);
    Export(m, "NSFNoteAttachFile", &AttachFile);
    Export(m, "NSFNoteUpdate", &NoteUpdate);
    Export(m, "NIFUpdateCollection", &UpdateCollection);
    Export(m, "NIFCloseCollection", &CloseCollection);
    Export(m, "NSFDbReplicaInfoGet", &ReplicaInfoGet);
    Export(m, "NotesTerm", &Term);
    Export(m, "OSTranslate", &Translate);
    return true;
  }();
  (void)registered;
  std::lock_guard g(g_lock);
  g_script = script;
  g_calls.clear();
  g_sessions = g_maxSessions = 0;
}

std::vector<std::string> StandInCalls() {
  std::lock_guard g(g_lock);
  return g_calls;
}

int StandInMaxSessions() {
  std::lock_guard g(g_lock);
  return g_maxSessions;
}

}  // namespace notes
