// Keeps one process's main tree and the shared configuration files in step. Changes this process
// makes are written as numbered updates (the difference tree, the tree under the update's number
// (its backup), the update information that announces it, and last the whole
// main configuration); updates other processes wrote are taken over by applying one difference
// tree or by reloading the announced update's tree. Files are replaced whole (written under a
// temporary name and renamed), and memory changes only after the files are written, so a failed
// write leaves the tree, the local update ID and the files in step.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/config_node.h"
#include "foundation/lock.h"
#include "foundation/refcountable.h"
#include "numberconversion/lock_file.h"
#include "numberconversion/main_tree.h"

namespace Vo::NumberConversion {

class UpdateManager;

// The root node of UpdateInfo\NCOUpdateInfo.xml: the newest update ID and whether that update
// must be taken as a full reload. Reading a file only changes the two leaves.
class NCOUpdateInfo : public Vo::Config::ConfigNode {
 public:
  NCOUpdateInfo();
  Vo::String GetTypeName() const override;
  bool CanAddChild(const Vo::Config::ConfigObject& update) const override;
  bool CanRemoveChild(const Vo::Config::ConfigObject& child) const override;
  std::int32_t GetUpdateID() const;
  void SetUpdateID(std::int32_t id);
  bool IsFullUpdate() const;
  void SetFullUpdate(bool full);
  void IncrementUpdateID() { SetUpdateID(GetUpdateID() + 1); }
};

class UpdateObserver {
 public:
  virtual ~UpdateObserver() = default;
  virtual void OnUpdate(std::int32_t updateId) = 0;
};

// Watches for updates other processes write and has the manager perform them.
class UpdateGuard : public Vo::RefCountableImpl {
 public:
  virtual void Start() = 0;
  virtual bool Stop(int timeoutMs) = 0;
  virtual bool IsRunning() const = 0;
  virtual bool IsUpdateAvailable() = 0;
  // Read by the guard's thread while the manager may clear it on its way out.
  void SetUpdateManager(UpdateManager* manager) { m_manager.store(manager); }
  // Vo::Exception when no manager is set.
  UpdateManager& GetUpdateManager() const;
  int PerformUpdate();

 private:
  std::atomic<UpdateManager*> m_manager{nullptr};
};

class UpdateManager : public Vo::NonCopyable {
 public:
  using LockFile = Vo::NumberConversion::LockFile;
  static constexpr int kLockTimeoutMs = 60000;

  // Makes the directories below root, the update information when it is missing, and the two
  // lock files; Vo::Exception when that fails. Without a guard of its own the manager makes an
  // UpdateGuardFileMon (not started).
  UpdateManager(NCMainTree& mainTree, const Vo::String& root, const Vo::String& owner, UpdateGuard* guard);
  ~UpdateManager() override;
  Vo::String GetTypeName() const override;

  const Vo::String& GetRootPath() const { return m_root; }
  // The main tree's UpdatePollRate: how often a guard looks without being told of a change.
  std::uint32_t GetPollRateSeconds() const;
  // Configuration files below the root.
  Vo::String MainTreePath() const;
  Vo::String UpdateInfoDirectory() const;  // what an update guard watches
  Vo::String UpdateInfoPath() const;
  Vo::String BackupPath(std::int32_t id) const;
  Vo::String DiffTreePath(std::int32_t id) const;

  Vo::RefHolder<NCOUpdateInfo> ReadUpdateInfo() const;
  std::int32_t GetInfoUpdateID() const;
  void WriteUpdateInfo(std::int32_t id, bool fullUpdate);
  void WriteMainTree(const Vo::Config::ConfigNode& node);
  void WriteDiffTree(const Vo::Config::ConfigNode& node, std::int32_t id);
  void BackupMainTree(std::int32_t id);
  std::int32_t GetHighestBackupID() const;
  // Replaces the main configuration by the newest backup that loads, published as a new full
  // update (the update ID never goes back). False when none loads or the lock is not obtained.
  bool RestoreBackupMainTree();

  bool LockMainTree(std::uint32_t timeoutMs);
  void UnlockMainTree();
  bool LockConfig(const Vo::String& owner, std::uint32_t timeoutMs);
  void UnlockConfig(const Vo::String& owner);
  Vo::String GetConfigLockOwner();
  LockFile& GetMainTreeLock() { return *m_mainTreeLock; }
  LockFile& GetConfigLock() { return *m_configLock; }

  // 1 written; -10 another process wrote meanwhile (nothing written); -11 the main-tree lock
  // was not obtained. Exceptions of the writing pass on with every lock released.
  int WriteUpdate(const Vo::Config::ConfigNode& node, bool differential);
  int WriteDiffUpdate(const Vo::Config::ConfigNode& node) { return WriteUpdate(node, true); }
  int WriteFullUpdate(const Vo::Config::ConfigNode& node) { return WriteUpdate(node, false); }
  int ActivateConfigFromFile(const Vo::String& path);
  // Brings the main tree up to the update information; answers the local update ID.
  int PerformUpdate();
  std::int32_t GetLocalUpdateID() const { return m_localUpdateId; }

  void PerformUpdateAndStartGuard();
  bool StopUpdateGuard(int timeoutMs);
  bool IsUpdateGuardRunning() const;
  bool CheckForUpdate(bool perform);
  void SetUpdateGuard(UpdateGuard* guard, bool start);

  void AttachObserver(UpdateObserver* observer);
  // Vo::InvalidArgumentException for an observer that is not attached.
  void DetachObserver(UpdateObserver* observer);
  void NotifyUpdate(std::int32_t updateId);

  // Tests: called before and after every rename that writes a share file (kills at each step).
  static void SetWriteStepHook(std::function<void()> hook);

 private:
  void Init();
  void ReleaseFiles();
  void CreateConfigDirectories();
  Vo::RefHolder<NCOUpdateInfo> CheckUpdateInfo();
  // Bring the tree to update `id` of the update information.
  void PerformFullUpdate(std::int32_t id);
  void PerformDiffUpdate(std::int32_t id);
  void WriteUpdateFiles(const NCMainTree& tree, const Vo::Config::ConfigNode* diff, std::int32_t id, bool full);
  // The file a full reload of update `id` reads: the update's backup, else the main tree.
  Vo::String FullUpdateSource(std::int32_t id) const;
  // Removes the temporary files of writers that did not finish and brings the main tree up to the
  // announced update; done at start when no writer holds the main-tree lock.
  void TidyShare();

  NCMainTree& m_mainTree;
  Vo::String m_root;
  Vo::String m_owner;
  std::int32_t m_localUpdateId = -1;
  std::unique_ptr<LockFile> m_mainTreeLock;
  std::unique_ptr<LockFile> m_configLock;
  Vo::RefHolder<UpdateGuard> m_guard;
  Vo::CriticalSection m_section;
  Vo::CriticalSection m_observerSection;
  std::vector<UpdateObserver*> m_observers;
};

}  // namespace Vo::NumberConversion
