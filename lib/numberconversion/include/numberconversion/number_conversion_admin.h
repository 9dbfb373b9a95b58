// The engine's process-wide administration: InitNCOLib starts it once per program, naming the
// program and the configuration root; the admin owns the main tree, the update manager that
// loads and refreshes it from the shared files and the history log. Every conversion and every
// configuration change goes through it.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "foundation/lockreadwrite.h"
#include "foundation/logging.h"
#include "foundation/ref_holder.h"
#include "numberconversion/conversion_results.h"
#include "numberconversion/main_tree.h"

namespace Vo::NumberConversion {

class HistoryAdmin;
class UpdateManager;

// One rule set's version, as GetRuleVersions lists them.
struct RuleVersion {
  Vo::String name;
  Vo::String version;
  bool modified = false;
};

class NumberConversionAdmin : public Vo::NonCopyable {
 public:
  // Nothing is read from disk here: the first update loads the tree. With a root path the admin
  // has an update manager (its own file monitor, not started) and a history log (not started).
  NumberConversionAdmin(const Vo::String& application, const Vo::String& rootPath);
  ~NumberConversionAdmin() override;
  Vo::String GetTypeName() const override;

  // ---- The singleton. Create counts; Release deletes the admin when the count reaches 0.
  static NumberConversionAdmin* CreateSingletonInst(const Vo::String& application, const Vo::String& rootPath);
  // Vo::Exception when the engine was not started.
  static NumberConversionAdmin& GetSingletonInst();
  static bool IsSingletonCreated();

  // A counted reference to the main tree; Vo::Exception when there is none.
  Vo::RefHolder<NCMainTree> GetMainTree() const;
  UpdateManager* GetUpdateManager() const { return m_updateManager.get(); }
  HistoryAdmin* GetHistoryAdmin() const { return m_historyAdmin.get(); }
  const Vo::String& GetRootPath() const { return m_rootPath; }
  const Vo::String& GetApplication() const { return m_application; }
  Vo::LockReadWrite& GetMainTreeLock() const { return m_mainTree->GetLock(); }
  bool IsCorporateNetworkActive() const;
  void StartUpdateMonitor();
  bool StopUpdateMonitor(int timeoutMs);

  // ---- Conversions. Exceptions of the rules and lookups pass to the caller.
  PhoneNumber Normalize(const NormalizeParam& p, NormalizeResult& result);
  PhoneNumber Normalize(const NormalizeParam& p);
  Vo::String Localize(const LocalizeParam& p, LocalizeResult& result);
  Vo::String Localize(const LocalizeParam& p);
  int CheckCallType(const LocalizeParam& p);

  // ---- Lookups under the main tree's read lock; each answer is a counted copy or reference.
  Vo::RefHolder<NumberConversionObject> GetNCO(const Vo::String& name) const;
  Vo::RefHolder<NumberConversionObject> GetNCOOfClient(const Vo::String& client, const Vo::String& connectPoint) const;
  Vo::RefHolder<Location> GetLocation(const Vo::String& name) const;
  Vo::RefHolder<Location> GetLocationOfClient(const Vo::String& client, const Vo::String& connectPoint) const;
  Vo::RefHolder<CallTypeCheck> GetCallTypeCheck(const Vo::String& name) const;
  Vo::RefHolder<LocationSet> GetLocationSet() const;
  Vo::String GetLocationNameOfClient(const Vo::String& client, const Vo::String& connectPoint) const;
  bool IsClientRegistered(const Vo::String& client) const;
  bool GetRuleVersions(std::vector<RuleVersion>& out) const;
  void CheckLocationTexts() const;

  // ---- Configuration changes, each one transaction on the shared configuration.
  bool RegisterClient(const Vo::String& client, const Vo::String& templateName);
  bool UnregisterClient(const Vo::String& client);
  bool CreateConnectPoint(const Vo::String& client, const Vo::String& connectPoint, const Vo::String& nco);
  bool RemoveConnectPoint(const Vo::String& client, const Vo::String& connectPoint);
  bool InstallNCO(const Vo::String& client, const Vo::String& nco);

 private:
  class Transaction;
  // The installing step inside a transaction, on the transaction's working copy of the tree.
  static bool InstallNCOInternal(NCMainTree& working, const Vo::String& nco);
  void WriteHistory(const ConvertParam& p, LogEntry& entry);

  Vo::RefHolder<NCMainTree> m_mainTree;
  std::unique_ptr<UpdateManager> m_updateManager;
  std::unique_ptr<HistoryAdmin> m_historyAdmin;
  Vo::String m_application;
  Vo::String m_rootPath;
};

// Starts the engine (see the admin); false when the configuration could not be loaded, except
// for the preparing and test programs, which start without it. A second call is ignored.
bool InitNCOLib(const Vo::String& application, const Vo::String& rootPath, Vo::LogOutputFunction output, int logId,
                bool startMonitor);
void ReleaseNCOLib();
void ReleaseSingletonInst();
bool IsNCOLibInitialized();

// The conversions with the default client and connect point.
PhoneNumber NormalizeNumber(const Vo::String& text);
Vo::String LocalizeNumber(const PhoneNumber& number);
int GetCallTypeOfNumber(const PhoneNumber& number);

// ---- Registry readers of the installation.
Vo::String GetQelInstallPath();
bool GetKernelFromLocalSystemList(Vo::String& installPath, Vo::String& computerName);
Vo::String GetNCOBasePath(const Vo::String& kernelName);
// Forgets the cached registry answers (for a program that changes the installation).
void ResetInstallationCaches();

}  // namespace Vo::NumberConversion
