/*
 * Keeps the main tree in memory in step with a folder shared by several processes, using numbered
 * updates. WriteUpdate changes a copy, writes the difference, the backup, the update information
 * and the main tree, and then follows in memory; PerformUpdate compares m_localUpdateId with the
 * announced ID and merges one difference or reloads the whole tree. The main-tree lock, a section
 * for threads plus a lock file for processes, spans each of these operations, and the tree's own
 * read-write lock is taken inside it for short steps. DiffPlan prepares difference merges on
 * copies so that readers wait just for the swap.
 */
#include "numberconversion/update_manager.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/config_archive.h"
#include "foundation/config_leaf.h"
#include "foundation/exception.h"
#include "foundation/fs_operations.h"
#include "foundation/path.h"
#include "foundation/stringlist.h"
#include "foundation/xml_source.h"
#include "foundation/xml_target.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/update_guard.h"
#include "share_access.h"
#include "win32/errors.h"
#include "win32/file_system.h"
#include "win32/path_map.h"
#include "win32/read_file.h"

namespace Vo::NumberConversion {

namespace {

constexpr char16_t kInfoUpdateId[] = u"UpdateID";
constexpr char16_t kInfoFullUpdate[] = u"FullUpdate";
constexpr char16_t kMainTreeLockName[] = u"NCOMainTreeLock.xml";
constexpr char16_t kConfigLockName[] = u"NCOConfigLock.xml";
constexpr char16_t kBackupPrefix[] = u"NCOMainTree_";
// Longer than the 10000 ms the file guard may spend waiting for the main-tree lock in one check.
constexpr int kGuardStopMs = 20000;

// Adds the separator just when it is missing. An empty name therefore gives the folder with a
// trailing backslash, the form the file searches below pass to SetDirectoryPath.
Vo::String ShareChild(const Vo::String& dir, const char16_t* name) {
  Vo::String path = dir;
  if (!path.IsEmpty() && path.GetAt(path.GetLength() - 1) != u'\\') path += u"\\";
  path += name;
  return path;
}

// Throws when the file yields no node, so callers can use the result without a null test. The
// version is filled in on success alone.
Vo::RefHolder<Vo::Config::ConfigNode> ReadShareFile(const Vo::String& path, std::int32_t* version = nullptr) {
  auto source = Vo::RefHolder<Vo::Config::XMLFileSource>::Adopt(new Vo::Config::XMLFileSource(path, 1));
  Vo::Config::ConfigArchiveXML archive(source.Get());
  Vo::RefHolder<Vo::Config::ConfigNode> node = archive.Read();
  if (!node) throw Vo::Exception(Vo::String().Format(u"File '%s' holds no configuration node.", path.GetBuffer()));
  if (version) *version = archive.GetVersionNumber();
  return node;
}

// One hook for the whole process, shared by all managers. It is a function-local static, so it
// exists by the time it is first used.
std::function<void()>& WriteStepHook() {
  static std::function<void()> hook;
  return hook;
}

void WriteStep() {
  if (WriteStepHook()) WriteStepHook()();
}

// The process ID keeps processes from writing to the same temporary file, and the ending lets
// TidyShare find leftovers. For process 4711, "NCOUpdateInfo.xml" becomes
// "NCOUpdateInfo.xml.4711.tmp".
Vo::String TemporaryName(const Vo::String& path) {
  Vo::String temporary = path;
  temporary += Vo::String().Format(u".%d.tmp", static_cast<int>(getpid()));
  return temporary;
}

// Renames the temporary file over the file: readers see the old file or the new one, never a part.
void RenameOver(const Vo::String& temporary, const Vo::String& path) {
  WriteStep();
  if (!MoveFileExW(temporary.GetBuffer(), path.GetBuffer(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Saved before DeleteFileW, which may overwrite the last error.
    const DWORD error = GetLastError();
    DeleteFileW(temporary.GetBuffer());
    throw Vo::OSException(Vo::String().Format(u"Unable to replace file '%s'.", path.GetBuffer()), error);
  }
  WriteStep();
}

// Writes the node under a temporary name beside the file, flushed, then renames it over the file.
void ReplaceShareFile(const Vo::Config::ConfigNode& node, const Vo::String& path) {
  const Vo::String temporary = TemporaryName(path);
  try {
    auto target = Vo::RefHolder<Vo::Config::XMLFileTarget>::Adopt(new Vo::Config::XMLFileTarget(temporary, true, 0));
    Vo::Config::ConfigArchiveXML archive(target.Get());
    archive.Write(node);
    target->Flush();
    target->Close();
    // Done before the rename, so that the file already has its group and mode when it appears
    // under its real name.
    ShareWithGroup(temporary, false);  // the rename keeps owner, group and mode
  } catch (...) {
    DeleteFileW(temporary.GetBuffer());
    throw;
  }
  RenameOver(temporary, path);
}

// The bytes of a share file; none when it cannot be read.
std::optional<std::string> ShareFileBytes(const Vo::String& path) {
  std::string native;
  if (!win32::MapPath(path.Str(), native)) return std::nullopt;
  return win32::ReadWholeFile(native);
}

// The n of "NCOMainTree_<n>.xml"; -1 for any other name.
std::int32_t BackupNumberOf(const Vo::String& fileName) {
  // "NCOMainTree_12.xml" gives 12. "NCOMainTree_.xml" fails the length test because no digit is
  // left, and "NCOMainTree_1a.xml" fails at the letter.
  const std::u16string& name = fileName.Str();
  const std::u16string prefix = kBackupPrefix, suffix = u".xml";
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return -1;
  std::int64_t value = 0;
  for (std::size_t i = prefix.size(); i < name.size() - suffix.size(); ++i) {
    if (name[i] < u'0' || name[i] > u'9') return -1;
    value = value * 10 + (name[i] - u'0');
    // Tested after each digit, so even a very long row of digits cannot overflow the 64-bit value.
    if (value > 0x7FFFFFFF) return -1;
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

// ---- NCOUpdateInfo

NCOUpdateInfo::NCOUpdateInfo() : ConfigNode(Vo::String(u"NCOUpdateInfo")) {
  auto id = Vo::RefHolder<Vo::Config::ConfigLeaf>::Adopt(
      new Vo::Config::ConfigLeaf(kInfoUpdateId, Vo::Config::ConfigValue(std::int32_t{-1}), Vo::Config::ConfigAttrib()));
  AddChildObject(id.Get());
  auto full = Vo::RefHolder<Vo::Config::ConfigLeaf>::Adopt(
      new Vo::Config::ConfigLeaf(kInfoFullUpdate, Vo::Config::ConfigValue(false), Vo::Config::ConfigAttrib()));
  AddChildObject(full.Get());
}
Vo::String NCOUpdateInfo::GetTypeName() const { return Vo::String(u"NCOUpdateInfo"); }
// The two leaves made in the constructor are the whole content; their values may change, but no
// child is added or removed.
bool NCOUpdateInfo::CanAddChild(const Vo::Config::ConfigObject&) const { return false; }
bool NCOUpdateInfo::CanRemoveChild(const Vo::Config::ConfigObject&) const { return false; }
std::int32_t NCOUpdateInfo::GetUpdateID() const { return GetInt(kInfoUpdateId, 0); }
void NCOUpdateInfo::SetUpdateID(std::int32_t id) { SetChildValue(kInfoUpdateId, Vo::Config::ConfigValue(id)); }
bool NCOUpdateInfo::IsFullUpdate() const { return GetBool(kInfoFullUpdate, false); }
void NCOUpdateInfo::SetFullUpdate(bool full) { SetChildValue(kInfoFullUpdate, Vo::Config::ConfigValue(full)); }

// ---- UpdateGuard

UpdateManager& UpdateGuard::GetUpdateManager() const {
  // The pointer is loaded once and then used from the local copy, so a detach on another thread
  // between test and use cannot turn it into null.
  UpdateManager* manager = m_manager.load();
  if (!manager) throw Vo::Exception(Vo::String(u"no UpdateManager instance given"));
  return *manager;
}

int UpdateGuard::PerformUpdate() {
  UpdateManager* manager = m_manager.load();
  if (!manager) throw Vo::Exception(Vo::String(u"no UpdateManager instance given -> failed to PerformUpdate()"));
  return manager->PerformUpdate();
}

// ---- UpdateManager

UpdateManager::UpdateManager(NCMainTree& mainTree, const Vo::String& root, const Vo::String& owner, UpdateGuard* guard)
    : m_mainTree(mainTree), m_root(root), m_owner(owner), m_guard(guard) {
  if (!m_guard) m_guard = Vo::RefHolder<UpdateGuard>::Adopt(new UpdateGuardFileMon());
  m_guard->SetUpdateManager(this);
  try {
    Init();
  } catch (...) {
    // The destructor does not run after a failed constructor, and the guard may outlive this
    // object if the caller holds it too, so it must let go of the pointer here.
    if (m_guard) m_guard->SetUpdateManager(nullptr);
    throw;
  }
}

UpdateManager::~UpdateManager() {
  if (!StopUpdateGuard(kGuardStopMs)) GetLibraryLogger().DbgWrn("~UpdateManager: unable to stop update thread.");
  // Taken after the guard has been stopped: its thread needs this same section in LockMainTree,
  // and holding it earlier would keep the thread from ending.
  Vo::Guard guard(m_section);
  ReleaseFiles();
  // A guard that did not stop must not reach a manager that is gone.
  if (m_guard) m_guard->SetUpdateManager(nullptr);
}

Vo::String UpdateManager::GetTypeName() const { return Vo::String(u"UpdateManager"); }

std::uint32_t UpdateManager::GetPollRateSeconds() const {
  Vo::GuardRead guard(m_mainTree.GetLock());
  return m_mainTree.GetGlobalSettings().GetUpdatePollRate();
}

Vo::String UpdateManager::MainTreePath() const { return ShareChild(m_root, u"NCOMainTree.xml"); }
Vo::String UpdateManager::UpdateInfoDirectory() const { return ShareChild(m_root, u"UpdateInfo"); }
Vo::String UpdateManager::UpdateInfoPath() const { return ShareChild(UpdateInfoDirectory(), u"NCOUpdateInfo.xml"); }
// The file name has to fit kBackupPrefix and the ".xml" ending, since GetHighestBackupID reads the
// number back out of it.
Vo::String UpdateManager::BackupPath(std::int32_t id) const {
  return ShareChild(ShareChild(m_root, u"MainTreeBackup"), Vo::String().Format(u"NCOMainTree_%d.xml", id).GetBuffer());
}
Vo::String UpdateManager::DiffTreePath(std::int32_t id) const {
  return ShareChild(ShareChild(m_root, u"DiffTree"), Vo::String().Format(u"NCODiffTree_%d.xml", id).GetBuffer());
}

// The order matters: the lock files live in the root folder, CheckUpdateInfo needs the main-tree
// lock to repair the information file, and TidyShare reads the ID from that file. After a failure
// the locks are released again and the exception goes on to the constructor.
void UpdateManager::Init() {
  try {
    ReleaseFiles();
    CreateConfigDirectories();
    m_mainTreeLock = std::make_unique<LockFile>(ShareChild(m_root, kMainTreeLockName), Vo::String(kMainTreeLockName));
    m_configLock = std::make_unique<LockFile>(ShareChild(m_root, kConfigLockName), Vo::String(kConfigLockName));
    CheckUpdateInfo();
    TidyShare();
  } catch (const Vo::Exception& e) {
    GetLibraryLogger().DbgWrn("UpdateManager::Init: exception caught: '%S'", e.GetMessage().GetBuffer());
    ReleaseFiles();
    throw;
  }
}

void UpdateManager::ReleaseFiles() {
  m_mainTreeLock.reset();
  m_configLock.reset();
}

void UpdateManager::CreateConfigDirectories() {
  if (!Vo::FsDirectoryExists(Vo::FsPathFromWide(m_root.GetBuffer()))) {
    if (!Vo::Path::CreateDirectoryRecursive(Vo::ANSIString(m_root).GetBuffer()))
      throw Vo::Exception(Vo::String().Format(u"Unable to create NCO root-directory '%s'.", m_root.GetBuffer()));
    // The group and mode are set just on folders made here; folders that already exist keep what
    // they have.
    ShareWithGroup(m_root, true);
  }
  for (const char16_t* name : {u"MainTreeBackup", u"DiffTree", u"UpdateInfo"}) {
    const Vo::String dir = ShareChild(m_root, name);
    if (Vo::FsDirectoryExists(Vo::FsPathFromWide(dir.GetBuffer()))) continue;
    if (!Vo::Path::CreateDirectoryRecursive(Vo::ANSIString(dir).GetBuffer()))
      throw Vo::Exception(Vo::String().Format(u"Unable to create NCO directory '%s'.", dir.GetBuffer()));
    ShareWithGroup(dir, true);
  }
}

// Reads the update information and recreates it if that fails. The first attempt runs without the
// lock, since the file is normally there; the repair runs under the lock and reads once more
// before it overwrites anything.
Vo::RefHolder<NCOUpdateInfo> UpdateManager::CheckUpdateInfo() {
  auto info = Vo::RefHolder<NCOUpdateInfo>::Adopt(new NCOUpdateInfo());
  try {
    info->Update(*ReadShareFile(UpdateInfoPath()));
  } catch (const Vo::Exception& e) {
    // Recreated under the main-tree lock, and only when it is still missing or unreadable then:
    // another process may have been writing it a moment ago.
    if (!LockMainTree(kLockTimeoutMs)) throw;
    try {
      const bool missing = !Vo::FsExists(Vo::FsPathFromWide(UpdateInfoPath().GetBuffer()));
      bool readable = false;
      if (!missing) {
        try {
          info->Update(*ReadShareFile(UpdateInfoPath()));
          readable = true;
        } catch (const Vo::Exception&) {
        }
      }
      if (!readable) {
        // The highest backup number is the best remaining sign of the last update, or 0 without
        // backups. The full flag makes processes that are behind reload the tree instead of
        // looking for a difference.
        const std::int32_t n = GetHighestBackupID();
        WriteUpdateInfo(n, true);
        if (missing)
          GetLibraryLogger().Info("Missing update info file '%S'. Created new with update ID %d.",
                                  UpdateInfoPath().GetBuffer(), n);
        else
          GetLibraryLogger().Warning("Error '%S' while reading update information file '%S'. Creating new one with update ID %d.",
                                     e.GetMessage().GetBuffer(), UpdateInfoPath().GetBuffer(), n);
        // Reads back what was just written, so the comparison below works on the file's real
        // content.
        info->Update(*ReadShareFile(UpdateInfoPath()));
      }
    } catch (...) {
      UnlockMainTree();
      throw;
    }
    UnlockMainTree();
  }
  if (info->GetUpdateID() < m_localUpdateId) {
    GetLibraryLogger().Warning("Current local NCO update ID %d is higher than ID %d from the info file. Setting local update ID to -1.",
                               m_localUpdateId, info->GetUpdateID());
    // With -1 the next PerformUpdate does a full reload. If this process holds 7 and the file says
    // 3, the numbering has started over and a difference could not be applied to the tree in
    // memory.
    m_localUpdateId = -1;
  }
  return info;
}

// Unlike CheckUpdateInfo this repairs nothing: a missing or unreadable file ends in an exception.
Vo::RefHolder<NCOUpdateInfo> UpdateManager::ReadUpdateInfo() const {
  auto info = Vo::RefHolder<NCOUpdateInfo>::Adopt(new NCOUpdateInfo());
  info->Update(*ReadShareFile(UpdateInfoPath()));
  return info;
}

std::int32_t UpdateManager::GetInfoUpdateID() const { return ReadUpdateInfo()->GetUpdateID(); }

void UpdateManager::WriteUpdateInfo(std::int32_t id, bool fullUpdate) {
  NCOUpdateInfo info;
  info.SetUpdateID(id);
  info.SetFullUpdate(fullUpdate);
  ReplaceShareFile(info, UpdateInfoPath());
}

void UpdateManager::WriteMainTree(const Vo::Config::ConfigNode& node) { ReplaceShareFile(node, MainTreePath()); }

void UpdateManager::WriteDiffTree(const Vo::Config::ConfigNode& node, std::int32_t id) {
  ReplaceShareFile(node, DiffTreePath(id));
}

// A failed backup is logged and does not stop the caller.
void UpdateManager::BackupMainTree(std::int32_t id) {
  const Vo::String source = MainTreePath(), target = BackupPath(id);
  if (!CopyFileW(source.GetBuffer(), target.GetBuffer(), FALSE)) {
    GetLibraryLogger().DbgWrn("UpdateManager::BackupMainTree: failed to copy file from '%S' to '%S'. Trying again using 'overwrite mode'.",
                              source.GetBuffer(), target.GetBuffer());
    if (!CopyFileW(source.GetBuffer(), target.GetBuffer(), FALSE)) {
      GetLibraryLogger().Warning("Failed to copy file from '%S' to '%S'.", source.GetBuffer(), target.GetBuffer());
      return;
    }
  }
  ShareWithGroup(target, false);
}

std::int32_t UpdateManager::GetHighestBackupID() const {
  Vo::Path dir;
  dir.SetDirectoryPath(ShareChild(ShareChild(m_root, u"MainTreeBackup"), u""));
  Vo::StringList files;
  if (Vo::Path::FindFiles(dir, Vo::String(u"NCOMainTree_*.xml"), files, false) == 0) return 0;
  std::int32_t highest = 0;
  for (unsigned i = 0; i < files.GetCount(); ++i) {
    Vo::Path file(files.GetAt(i));
    // Names that do not parse give -1 and so cannot raise the maximum, which starts at 0.
    highest = std::max(highest, BackupNumberOf(file.GetFileName()));
  }
  return highest;
}

// Goes through the backups from the announced ID down to 0 and takes the first that loads. With
// the ID at 5 and a damaged backup 5, it tries 4 next and publishes that content as update 6.
// Returns false when the lock is not available or no backup could be used.
bool UpdateManager::RestoreBackupMainTree() {
  if (!LockMainTree(kLockTimeoutMs)) return false;
  bool restored = false;
  try {
    const std::int32_t infoId = GetInfoUpdateID();
    // Published as a new update: processes that already hold infoId must take it too.
    const std::int32_t newId = std::max(infoId, m_localUpdateId) + 1;
    for (std::int32_t n = infoId; n >= 0 && !restored; --n) {
      const Vo::String backup = BackupPath(n);
      try {
        Vo::RefHolder<Vo::Config::ConfigNode> node = ReadShareFile(backup);
        Vo::RefHolder<NCMainTree> next = Vo::RefHolder<NCMainTree>::Adopt(new NCMainTree());
        next->Update(*node);
        // The files come before memory: if writing fails, the tree in use is still the old one.
        WriteUpdateFiles(*next, nullptr, newId, true);
        {
          // The tree was built without this lock, so readers are held up just while the content is
          // moved over.
          Vo::GuardWrite guard(m_mainTree.GetLock());
          m_mainTree.TakeContentOf(*next);
        }
        m_localUpdateId = newId;
        GetLibraryLogger().Info("Successfully repaired broken NCO main configuration data by restoring data from file '%S'",
                                backup.GetBuffer());
        restored = true;
      } catch (const Vo::Exception& e) {
        GetLibraryLogger().Warning("Unable to restore NCO backup tree from file '%S'.", backup.GetBuffer());
        GetLibraryLogger().DbgWrn("UpdateManager::RestoreBackupMainTree: failed to restore backup main tree, message '%S'",
                                  e.GetMessage().GetBuffer());
        // Cuts off "xml", so "NCOMainTree_5.xml" becomes "NCOMainTree_5.broken". The new name no
        // longer fits the search pattern of GetHighestBackupID, which keeps the file out of later
        // numbering.
        Vo::String broken = backup.Left(backup.GetLength() - 3);
        broken += u"broken";
        MoveFileExW(backup.GetBuffer(), broken.GetBuffer(), 0);
      }
    }
  } catch (...) {
    UnlockMainTree();
    throw;
  }
  UnlockMainTree();
  return restored;
}

// The section keeps out other threads of this process, the lock file keeps out other processes. On
// true both stay held until UnlockMainTree, so each path out of the caller, exceptions included,
// must call it; on false nothing is held.
bool UpdateManager::LockMainTree(std::uint32_t timeoutMs) {
  m_section.Lock();
  if (m_mainTreeLock && m_mainTreeLock->Acquire(m_owner, timeoutMs)) return true;
  m_section.Unlock();
  return false;
}

void UpdateManager::UnlockMainTree() {
  m_section.Unlock();
  m_mainTreeLock->Unlock(m_owner);
}

// The owner comes from the caller, not from m_owner, and m_section is not involved. Holding this
// lock does not hold back updates, because LockMainTree does not look at it.
bool UpdateManager::LockConfig(const Vo::String& owner, std::uint32_t timeoutMs) {
  return m_configLock->Acquire(owner, timeoutMs);
}
void UpdateManager::UnlockConfig(const Vo::String& owner) { m_configLock->Unlock(owner); }
Vo::String UpdateManager::GetConfigLockOwner() { return m_configLock->GetLockOwner(); }

void UpdateManager::WriteUpdateFiles(const NCMainTree& tree, const Vo::Config::ConfigNode* diff, std::int32_t id,
                                     bool full) {
  // Everything a reader of update `id` takes is in place before the update information announces
  // it: the difference tree and the tree under the update's own name (its backup). A full reload
  // takes the tree of the announced update from there, so the main tree that follows may lag
  // behind the announcement without a reader seeing a tree with another update's ID.
  if (diff) WriteDiffTree(*diff, id);
  ReplaceShareFile(tree, BackupPath(id));
  // This is the point of no return. If the process ends before it, the old update stays in force
  // and the next WriteUpdate uses the same ID again, replacing the files above; if it ends after
  // it, TidyShare copies the backup over the main tree.
  WriteUpdateInfo(id, full);
  WriteMainTree(tree);
}

void UpdateManager::SetWriteStepHook(std::function<void()> hook) { WriteStepHook() = std::move(hook); }

// The backup carries the ID in its name and so belongs to exactly this update. The main tree is
// the fallback when that backup does not exist.
Vo::String UpdateManager::FullUpdateSource(std::int32_t id) const {
  const Vo::String backup = BackupPath(id);
  return Vo::FsExists(Vo::FsPathFromWide(backup.GetBuffer())) ? backup : MainTreePath();
}

void UpdateManager::TidyShare() {
  // A writer at work holds the lock; one that was killed has let it go with its process.
  m_section.Lock();
  // Any result but 1 means that the lock was not obtained; tidying is then left to a later start
  // instead of delaying this one.
  if (!m_mainTreeLock || m_mainTreeLock->Lock(m_owner) != 1) {
    m_section.Unlock();
    return;
  }
  try {
    for (const Vo::String& dir : {m_root, ShareChild(m_root, u"MainTreeBackup"), ShareChild(m_root, u"DiffTree"),
                                  UpdateInfoDirectory()}) {
      Vo::Path folder;
      folder.SetDirectoryPath(ShareChild(dir, u""));
      Vo::StringList files;
      // Writers create their temporary files while holding the lock this function now has, so a
      // file found here belongs to no write in progress.
      Vo::Path::FindFiles(folder, Vo::String(u"*.tmp"), files, false);
      for (unsigned i = 0; i < files.GetCount(); ++i) {
        const Vo::String file = ShareChild(dir, Vo::Path(files.GetAt(i)).GetFileName().GetBuffer());
        if (DeleteFileW(file.GetBuffer()))
          GetLibraryLogger().Info("Removed '%S', left by a writer that did not finish.", file.GetBuffer());
      }
    }
    // The main tree of an update announced just before its writer ended is the update's backup.
    const std::int32_t id = GetInfoUpdateID();
    const Vo::String backup = BackupPath(id), main = MainTreePath();
    const auto wanted = ShareFileBytes(backup);
    // Both files are written from the same tree, so differing bytes mean that the second write did
    // not happen. Without a readable backup there is nothing to compare with, and the main tree
    // stays as it is.
    if (wanted && ShareFileBytes(main) != wanted) {
      // Copied beside the main tree and then renamed, so a reader cannot meet a half-copied file.
      const Vo::String temporary = TemporaryName(main);
      if (!CopyFileW(backup.GetBuffer(), temporary.GetBuffer(), FALSE))
        throw Vo::OSException(Vo::String().Format(u"Unable to copy file '%s'.", backup.GetBuffer()), GetLastError());
      RenameOver(temporary, main);
      GetLibraryLogger().Info("Main tree '%S' brought up to update %d.", main.GetBuffer(), id);
    }
  } catch (const Vo::Exception& e) {
    // Tidying is optional: a failure is logged and Init continues.
    GetLibraryLogger().DbgWrn("UpdateManager::TidyShare: '%S'", e.GetMessage().GetBuffer());
  }
  UnlockMainTree();
}

namespace {

// A difference merge prepared on copies of the smallest parts it changes. The merge walks the
// difference as the tree's own merge (`ConfigNode::UpdateDiff`) does: it goes down through the
// nodes the difference only passes through (state unmodified), and copies and changes there
// each child the difference changes itself, and creates each child it adds. Everything that may
// fail so far happened on copies. `Apply` then swaps the copies in and lets the nodes passed
// through derive their state again, deepest first, ending with the tree itself, exactly the hooks
// the merge in place would have run. A one-field change thus copies one item, not the part of the
// tree that holds it. The live nodes the plan names must not change between the two steps (the
// update manager is the only writer of its tree, and holds its lock across both).
class DiffPlan {
 public:
  // Collects the swaps without changing the live tree, so an exception thrown here needs no
  // undoing. A difference that touches a single leaf two levels down passes through both nodes
  // above it and copies just the leaf.
  void Prepare(ConfigNode& node, const ConfigNode& diff) {
    for (auto it = diff.GetChildIterator(); !it.IsEnd(); it.Next()) {
      const ConfigObject& change = it.Current();
      const Vo::Config::ConfigAttrib& state = change.GetAttrib();
      const Vo::String& key = change.GetKey();
      if (!node.HasChild(key)) {
        // A change to a child that does not exist here is dropped unless it is an addition the
        // node accepts.
        if (state.IsAdded() && node.CanAddChild(change)) m_swaps.push_back({&node, key, {}, Created(node, change)});
        continue;
      }
      ConfigObject& existing = node.GetChildObject(key);
      if (state.IsDeleted()) {
        if (node.CanRemoveChild(existing)) m_swaps.push_back({&node, key, Held(existing), {}});
      } else if (state.IsAdded()) {
        // An addition whose key is already taken replaces the existing child. If the node may not
        // add the new one, the old one is still removed.
        if (node.CanRemoveChild(existing))
          m_swaps.push_back({&node, key, Held(existing),
                             node.CanAddChild(change) ? Created(node, change) : Vo::RefHolder<ConfigObject>()});
      } else if (node.CanUpdateChild(existing) && existing.GetAttrib() == state) {
        ConfigNode* inner = existing.AsNode();
        const ConfigNode* innerChange = change.AsNode();
        // Going down instead of copying is what keeps the copies small. A leaf, or a node the
        // difference changes itself, is copied as a whole in the other branch.
        if (inner && innerChange && state.IsUnmodified()) {
          Prepare(*inner, *innerChange);
        } else {
          auto copy = Vo::RefHolder<ConfigObject>::Adopt(existing.Clone());
          if (!copy) throw Vo::Exception(Vo::String().Format(u"Cannot copy '%s' for the update.", key.GetBuffer()));
          if (copy->GetKey() != key) copy->SetKey(key);  // some copies take their class's key
          // The merge runs on the copy, so readers of the live child see the old values until
          // Apply.
          copy->UpdateDiff(change);
          m_swaps.push_back({&node, key, Held(existing), copy});
        }
      }
    }
    // Added after its children have been visited, which gives the order Settle needs: for a tree
    // holding one passed-through node, that node comes first and the tree last.
    m_passed.push_back(&node);
  }

  // Under the tree's write lock. A failure puts the old children back and passes on.
  void Apply() {
    // Counts the finished swaps, so that a failure takes back just these, in reverse order.
    std::size_t done = 0;
    try {
      for (; done < m_swaps.size(); ++done) Swap(m_swaps[done], false);
      Settle();
    } catch (...) {
      try {
        while (done > 0) Swap(m_swaps[--done], true);
        // The nodes derive their state once more, this time from the old children, because the
        // first Settle may already have run in part.
        Settle();
      } catch (...) {
        GetLibraryLogger().DbgWrn("UpdateManager: the tree could not be put back after a failed difference update.");
      }
      // The caller has to know that the merge did not take place: WriteUpdate then takes its whole
      // copy, and PerformDiffUpdate turns to a full reload.
      throw;
    }
  }

 private:
  // The holders keep both the old and the new child alive for the life of the plan, which makes a
  // swap reversible. The parent is a plain pointer and holds just as long as the live tree keeps
  // its nodes.
  struct ChildSwap {
    ConfigNode* parent;
    Vo::String key;
    Vo::RefHolder<ConfigObject> before, after;  // null: no child before, or none after
  };

  static Vo::RefHolder<ConfigObject> Held(ConfigObject& child) { return Vo::RefHolder<ConfigObject>(&child); }

  // The child the node's merge would create from an added item.
  static Vo::RefHolder<ConfigObject> Created(ConfigNode& node, const ConfigObject& change) {
    auto item = Vo::RefHolder<ConfigObject>::Adopt(node.CreateChildFrom(change));
    // Inside the live tree the item is no longer a pending addition, so its state is reset.
    if (item) item->GetAttrib().SetUnmodified();
    return item;
  }

  static void Swap(const ChildSwap& swap, bool back) {
    const Vo::RefHolder<ConfigObject>& out = back ? swap.after : swap.before;
    const Vo::RefHolder<ConfigObject>& in = back ? swap.before : swap.after;
    // Removes the child just when it is the very object the plan expects under that key; a
    // different one is left alone.
    if (out && swap.parent->HasChild(swap.key) && &swap.parent->GetChildObject(swap.key) == out.Get())
      swap.parent->RemoveChildObject(swap.key);
    if (in) swap.parent->AddChildObject(in.Get());
  }

  void Settle() {
    for (ConfigNode* node : m_passed) node->OnUpdateDiffDone();
  }

  std::vector<ChildSwap> m_swaps;
  std::vector<ConfigNode*> m_passed;  // deepest first, the tree last
};

}  // namespace

// Publishes a change as the next update. Returns 1 on success, -11 when the lock was not obtained
// and -10 when this process is behind the share; other failures are thrown on after unlocking.
// Observers are not notified of a process's own writes.
int UpdateManager::WriteUpdate(const Vo::Config::ConfigNode& node, bool differential) {
  if (!LockMainTree(kLockTimeoutMs)) {
    GetLibraryLogger().DbgWrn("UpdateManager::WriteUpdate: Unable to acquire global NCO lock (i.e. failed to open file '%S' for writing during %d ms).",
                              m_mainTreeLock ? m_mainTreeLock->GetPath().GetBuffer() : u"", kLockTimeoutMs);
    return -11;
  }
  try {
    const std::int32_t infoId = GetInfoUpdateID();
    if (!Vo::FsExists(Vo::FsPathFromWide(MainTreePath().GetBuffer()))) {
      GetLibraryLogger().DbgWrn("UpdateManager: missing file '%S' -> writing full update to create new file.",
                                MainTreePath().GetBuffer());
      // Adopting the announced ID lets the check below pass, and the new file is published under
      // the number after it.
      m_localUpdateId = infoId;
      differential = false;
    }
    // Another process has published in the meantime. With local ID 4 and announced ID 5, writing
    // would create a second update 5 without the other one's changes, so the caller must run
    // PerformUpdate first.
    if (infoId != m_localUpdateId) {
      GetLibraryLogger().DbgWrn("UpdateManager::WriteUpdate: up to date check failed, can not perform NCO update.");
      UnlockMainTree();
      return -10;
    }
    GetLibraryLogger().DbgInfo1("UpdateManager::WriteUpdate: starting %s update.", differential ? "differential" : "full");
    const std::int32_t next = m_localUpdateId + 1;
    // When the caller passes the main tree itself, memory already holds the change; the files are
    // written and the merge back is left out.
    const bool ownTree = &node == static_cast<const Vo::Config::ConfigNode*>(&m_mainTree);
    // The files are written from a changed copy; memory follows only once they are written, a
    // difference by swapping in its prepared items rather than copying the whole tree back.
    Vo::RefHolder<NCMainTree> copy;
    DiffPlan plan;
    {
      Vo::GuardRead guard(m_mainTree.GetLock());
      copy = Vo::RefHolder<NCMainTree>::Adopt(m_mainTree.Clone());
      // Prepared under the same read lock as the copy, so both start from the same state of the
      // tree.
      if (differential && !ownTree) plan.Prepare(m_mainTree, node);
    }
    if (differential)
      copy->UpdateDiff(node);
    else if (!ownTree)
      copy->Update(node);
    // If this throws, neither the tree in memory nor m_localUpdateId has moved to the new update.
    WriteUpdateFiles(*copy, differential ? &node : nullptr, next, !differential);
    if (!ownTree) {
      Vo::GuardWrite guard(m_mainTree.GetLock());
      if (!differential) {
        m_mainTree.TakeContentOf(*copy);
      } else {
        try {
          // The qualified call merges just the root's own part; the children follow through the
          // plan.
          m_mainTree.ConfigObject::UpdateDiff(node);
          plan.Apply();
        } catch (const Vo::Exception&) {
          m_mainTree.TakeContentOf(*copy);  // the tree the files hold
        }
      }
    }
    // Set last, so that the ID does not claim an update that memory does not hold.
    m_localUpdateId = next;
  } catch (const Vo::Exception& e) {
    GetLibraryLogger().DbgWrn("UpdateManager::WriteDiffUpdate: caught exception while updating. Message: '%S'. Rethrowing the exception.",
                              e.GetMessage().GetBuffer());
    UnlockMainTree();
    throw;
  }
  UnlockMainTree();
  return 1;
}

int UpdateManager::ActivateConfigFromFile(const Vo::String& path) {
  GetLibraryLogger().DbgInfo1("ActivateConfigFromFile: start to activate configuration stored in file '%S'",
                              path.GetBuffer());
  // The file is read into a separate tree first, so an unreadable file throws before the share or
  // the tree in use is touched.
  NCMainTree tree;
  tree.Update(*ReadShareFile(path));
  return WriteFullUpdate(tree);
}

int UpdateManager::PerformUpdate() {
  if (!LockMainTree(kLockTimeoutMs)) throw Vo::Exception(Vo::String(u"PerformUpdate: failed to lock the NCO lock file"));
  try {
    Vo::RefHolder<NCOUpdateInfo> info = ReadUpdateInfo();
    const std::int32_t infoId = info->GetUpdateID(), local = m_localUpdateId;
    // With equal IDs nothing happens and the current ID is returned. This is the usual case when
    // the guard wakes up for an update this process wrote itself.
    if (local < infoId || local == -1) {
      // A difference leads from one ID to the next and no further. From 4 to 5 the difference 5 is
      // enough; from 3 to 5, from the unknown state -1, or when the update is marked as full, the
      // whole tree is loaded.
      if (info->IsFullUpdate() || local == -1 || infoId - local > 1)
        PerformFullUpdate(infoId);
      else
        PerformDiffUpdate(infoId);
    }
  } catch (...) {
    UnlockMainTree();
    throw;
  }
  UnlockMainTree();
  return m_localUpdateId;
}

void UpdateManager::PerformFullUpdate(std::int32_t id) {
  // Read and applied to a new tree first: a file that fails halfway leaves memory as it was.
  Vo::RefHolder<Vo::Config::ConfigNode> node = ReadShareFile(FullUpdateSource(id));
  Vo::RefHolder<NCMainTree> next = Vo::RefHolder<NCMainTree>::Adopt(new NCMainTree());
  next->Update(*node);
  Vo::GuardWrite guard(m_mainTree.GetLock());
  m_mainTree.TakeContentOf(*next);
  m_localUpdateId = id;
  GetLibraryLogger().DbgInfo1("PerformFullUpdate: Successfully updated NCO main tree (full update, ID %d).", id);
  // Observers are called while the tree's write lock and the main-tree lock are still held. An
  // OnUpdate that waits for another thread which needs either of them would block for good.
  NotifyUpdate(id);
}

void UpdateManager::PerformDiffUpdate(std::int32_t id) {
  try {
    std::int32_t version = 0;
    Vo::RefHolder<Vo::Config::ConfigNode> diff = ReadShareFile(DiffTreePath(id), &version);
    if (version < 12)
      throw Vo::Exception(Vo::String(u"Unable to update NCO configuration with too old configuration file version (older than 1.2). Please use the latest configuration tools only."));
    // Conversions go on while the changed items are copied and changed; they wait only while
    // the copies take the old items' places.
    DiffPlan plan;
    {
      // A read lock is enough, because the main-tree lock held by PerformUpdate keeps other
      // updates away between this step and the write lock below.
      Vo::GuardRead guard(m_mainTree.GetLock());
      plan.Prepare(m_mainTree, *diff);
    }
    Vo::GuardWrite guard(m_mainTree.GetLock());
    m_mainTree.ConfigObject::UpdateDiff(*diff);  // the root's own value and attributes
    plan.Apply();
    GetLibraryLogger().DbgInfo1("PerformDiffUpdate: Successfully updated NCO main tree (differential update with ID %d).", id);
    m_localUpdateId = id;
    NotifyUpdate(id);
  } catch (const Vo::Exception& e) {
    GetLibraryLogger().DbgWrn("PerformDiffUpdate: Failed to update NCO main tree (differential update with ID %d). Trying to perform full update.",
                              id);
    GetLibraryLogger().DbgWrn("    '%S'", e.GetMessage().GetBuffer());
    // The write lock was released when the try block was left, so the full update can take it
    // again.
    PerformFullUpdate(id);
  }
}

void UpdateManager::PerformUpdateAndStartGuard() {
  // Loaded before the guard starts, because Start treats the update ID it finds in the information
  // file as already taken.
  PerformUpdate();
  if (m_guard) m_guard->Start();
}

// Having no guard counts as stopped.
bool UpdateManager::StopUpdateGuard(int timeoutMs) { return m_guard ? m_guard->Stop(timeoutMs) : true; }
bool UpdateManager::IsUpdateGuardRunning() const { return m_guard && m_guard->IsRunning(); }

bool UpdateManager::CheckForUpdate(bool perform) {
  if (!m_guard) return false;
  const bool available = m_guard->IsUpdateAvailable();
  // This bypasses the guard, whose remembered ID stays behind. Its next wake-up calls
  // PerformUpdate once more, which then finds equal IDs and does nothing.
  if (available && perform) PerformUpdate();
  return available;
}

void UpdateManager::SetUpdateGuard(UpdateGuard* guard, bool start) {
  Vo::Guard lock(m_section);
  if (m_guard) {
    m_guard->Stop(kGuardStopMs);
    // Done even if Stop timed out: an old guard still running then gets an exception from
    // GetUpdateManager instead of this manager.
    m_guard->SetUpdateManager(nullptr);
  }
  m_guard.Reset(guard);
  if (m_guard) {
    m_guard->SetUpdateManager(this);
    if (start) m_guard->Start();
  }
}

// Attaching the same observer twice has no effect, so it gets one call per update. The list holds
// plain pointers, so an observer must detach before it is destroyed.
void UpdateManager::AttachObserver(UpdateObserver* observer) {
  Vo::Guard lock(m_observerSection);
  if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end()) m_observers.push_back(observer);
}

// Detaching an observer that is not attached is treated as a caller's mistake and throws.
void UpdateManager::DetachObserver(UpdateObserver* observer) {
  Vo::Guard lock(m_observerSection);
  auto it = std::find(m_observers.begin(), m_observers.end(), observer);
  if (it == m_observers.end())
    throw Vo::InvalidArgumentException(Vo::String().Format(
        u"Subject::DetachObserver: Observer 0x%x is not attached to this subject.",
        static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(observer))));
  m_observers.erase(it);
}

// The list stays locked during the calls, so OnUpdate must not attach or detach observers: that
// would change the vector this loop is walking through, or wait for the lock held here.
void UpdateManager::NotifyUpdate(std::int32_t updateId) {
  Vo::Guard lock(m_observerSection);
  for (UpdateObserver* observer : m_observers) observer->OnUpdate(updateId);
}

}  // namespace Vo::NumberConversion
