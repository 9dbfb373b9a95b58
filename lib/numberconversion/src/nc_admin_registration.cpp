// Configuration changes of the admin: clients, connect points and NCOs. Each change is one
// transaction on the shared configuration: the configuration lock file, the update monitor
// stopped, the change made on a working copy of the main tree, and the difference written by
// the update manager, which brings the main tree in memory along only once the files are
// written (a failed write leaves memory equal to the files).
#include "foundation/cfg_diff_tree_builder.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/number_conversion_admin.h"
#include "numberconversion/resources.h"
#include "numberconversion/update_manager.h"

namespace Vo::NumberConversion {

namespace {

// Both limits apply one after the other in the Transaction constructor, so up to 5000 + 20000 ms,
// or 25 seconds, can pass before a change starts. Callers should expect these methods to block.
constexpr std::uint32_t kConfigLockWaitMs = 5000;
constexpr int kGuardStopMs = 20000;

}  // namespace

// Takes the configuration lock and stops the update monitor for its lifetime; whatever happens
// in between, both are given back when it ends.
class NumberConversionAdmin::Transaction {
 public:
  // Dereferences the update manager of the admin, so the public methods test for it before they
  // create a transaction. The order counts: the working copy is taken only after the monitor was
  // told to stop, so that a background update does not change the main tree between copy and
  // comparison.
  Transaction(NumberConversionAdmin& admin, bool restartGuardFirst)
      : m_admin(admin), m_manager(*admin.m_updateManager), m_restartGuardFirst(restartGuardFirst) {
    m_configLocked = m_manager.LockConfig(admin.m_application, kConfigLockWaitMs);
    // Remembers whether the monitor was running, so that a transaction does not start one in a
    // process that chose to work without it.
    if (m_manager.IsUpdateGuardRunning()) {
      m_manager.StopUpdateGuard(kGuardStopMs);
      m_guardRan = true;
    }
    // The diff builder and the working copy are created under the same read lock and therefore
    // start from the same state; otherwise changes made by others could show up in the difference.
    Vo::GuardRead guard(admin.m_mainTree->GetLock());
    m_builder = std::make_unique<Vo::Config::CfgDiffTreeBuilder>(*admin.m_mainTree, true);
    m_working = Vo::RefHolder<NCMainTree>::Adopt(admin.m_mainTree->Clone());
  }

  ~Transaction() {
    // An exception leaving a destructor would end the process, especially while another one is
    // being handled, so it is logged here. By now Commit has already reported whether the change
    // was written.
    try {
      // With the flag set, the update that comes with the restart runs while the configuration
      // lock is still held; without it the lock is given up first. RegisterClient uses the first
      // order, the other changes the second.
      if (m_restartGuardFirst) RestartGuard();
      if (m_configLocked) m_manager.UnlockConfig(m_admin.m_application);
      if (!m_restartGuardFirst) RestartGuard();
    } catch (const Vo::Exception& e) {
      GetLibraryLogger().Warning("NCO transaction: could not restart the update monitor, '%S'", e.GetMessage().GetBuffer());
    }
  }

  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Changes made here stay private to the transaction. Unless Commit is called they vanish with
  // it, which is how an exception in the middle of a change leaves the configuration as it was.
  NCMainTree& Working() { return *m_working; }

  // Writes the difference between the main tree and the working copy; true when written.
  bool Commit() {
    // The working copy is compared with the tree the builder was given at the start, so only the
    // differences go to the update manager and not the whole configuration. Only the return value
    // 1 counts as written.
    Vo::RefHolder<Vo::Config::ConfigNode> diff = m_builder->BuildDiffTree(*m_working);
    return m_manager.WriteDiffUpdate(*diff) == 1;
  }

 private:
  void RestartGuard() {
    if (m_guardRan) {
      // Cleared before the call, so the restart is attempted at most once, even if it throws.
      m_guardRan = false;
      m_manager.PerformUpdateAndStartGuard();
    }
  }

  // Held by reference, so a transaction must not outlive its admin; the methods here keep it as a
  // local variable.
  NumberConversionAdmin& m_admin;
  UpdateManager& m_manager;
  bool m_restartGuardFirst;
  bool m_configLocked = false;
  bool m_guardRan = false;
  std::unique_ptr<Vo::Config::CfgDiffTreeBuilder> m_builder;
  Vo::RefHolder<NCMainTree> m_working;
};

// Adds an NCO and the three things it refers to, normalize rule, localize rule and call type
// checker, to the working copy, each only if its name is not there yet. Nothing is written here;
// that is left to the caller's Commit. False means that at least one resource could not be loaded,
// yet whatever was loaded stays in the working copy.
bool NumberConversionAdmin::InstallNCOInternal(NCMainTree& working, const Vo::String& nco) {
  Vo::Logging& log = GetLibraryLogger();
  NCOAdmin& ncos = working.GetNCOAdmin();
  // An NCO that exists counts as done, and its rules are not looked at. This also covers several
  // connect points sharing one NCO: the first call adds it, the following ones end here.
  if (ncos.HasNCO(nco)) {
    log.DbgInfo1("InstallNCOInternal: NCO '%S' already exists", nco.GetBuffer());
    return true;
  }
  Vo::RefHolder<NumberConversionObject> loaded = LoadNCOResource(nco, Vo::String());
  // Without the NCO its references are unknown, so nothing has been added when this returns.
  if (!loaded) return false;
  ncos.AddNCO(*loaded);
  log.Info("Added NCO '%S'", nco.GetBuffer());
  bool ok = true;
  const Vo::String ruleIn = loaded->GetRuleInReference();
  // Existing rules are left alone, so a rule already in the configuration is not replaced by the
  // one from the resources.
  if (!working.GetRuleInAdmin().HasRuleIn(ruleIn)) {
    if (Vo::RefHolder<RuleIn> rule = LoadRuleInResource(ruleIn, Vo::String())) {
      working.GetRuleInAdmin().AddRuleIn(*rule);
      log.Info("Added normalize rule '%S'", ruleIn.GetBuffer());
    } else {
      // The method carries on after a missing rule, so that the remaining parts are still
      // installed.
      ok = false;
    }
  }
  const Vo::String ruleOut = loaded->GetRuleOutReference();
  if (!working.GetRuleOutAdmin().HasRuleOut(ruleOut)) {
    if (Vo::RefHolder<RuleOut> rule = LoadRuleOutResource(ruleOut, Vo::String())) {
      working.GetRuleOutAdmin().AddRuleOut(*rule);
      log.Info("Added localize rule '%S'", ruleOut.GetBuffer());
    } else {
      ok = false;
    }
  }
  const Vo::String check = loaded->GetCallTypeCheckRef();
  if (!working.GetCallTypeCheckAdmin().HasCallTypeCheck(check)) {
    if (Vo::RefHolder<CallTypeCheck> item = LoadCallTypeResource(check, Vo::String())) {
      working.GetCallTypeCheckAdmin().AddCallTypeCheck(*item);
      log.Info("Added call type checker '%S'", check.GetBuffer());
    } else {
      ok = false;
    }
  }
  return ok;
}

// Registers a client from a resource: the client entry goes into the working copy first, then the
// NCOs it uses, and one Commit writes them together. With a template name the resource of that
// name is loaded, but the client is stored under its own name.
bool NumberConversionAdmin::RegisterClient(const Vo::String& client, const Vo::String& templateName) {
  Vo::Logging& log = GetLibraryLogger();
  log.DbgInfo1("RegisterClient: starting to register new NCO client '%S'", client.GetBuffer());
  if (!m_updateManager) {
    log.Warning("NCO RegisterClient: could not register the new NCO client '%S', because no update manager is present",
                client.GetBuffer());
    return false;
  }
  // Registering twice is harmless: the second call returns true and changes nothing, even if it
  // names another template.
  if (IsClientRegistered(client)) {
    log.InfoExt("RegisterClient: the NCO client '%S' is already registered.", client.GetBuffer());
    return true;
  }
  try {
    // Loaded before the transaction begins, so an unknown client costs neither the configuration
    // lock nor a stop of the monitor.
    Vo::RefHolder<Client> loaded = LoadClientResource(templateName.IsEmpty() ? client : templateName, Vo::String());
    if (!loaded) {
      log.InfoExt("RegisterClient: a NCO client '%S' is not configured in '%s' -> it will not be registered.",
                  client.GetBuffer(), "ClientList.xml");
      return false;
    }
    Transaction transaction(*this, true);
    NCMainTree& working = transaction.Working();
    // The key must be set before the client is added, because the list receives a copy. For client
    // "A" with template "B", the resource "B" is loaded and then listed as "A".
    loaded->SetKey(client);
    working.GetClientList().AddItemCopy(*loaded);
    // The default connect point's NCO first, then those of every connect point in list order.
    InstallNCOInternal(working, loaded->GetDefaultNCOName());
    // The loaded object still serves as the source here, since only its copy went into the working
    // tree.
    const ConnectPointList& points = loaded->GetConnectPointList();
    for (auto it = points.GetChildIterator(); !it.IsEnd(); it.Next())
      if (const auto* point = dynamic_cast<const ConnectPoint*>(&it.Current()))
        InstallNCOInternal(working, loaded->GetNCOName(point->GetKey()));
    if (!transaction.Commit()) {
      log.Warning("RegisterClient: could not register the new NCO client '%S', because the new configuration could not be written into the disk.",
                  client.GetBuffer());
      return false;
    }
    log.Info("RegisterClient: registered new NCO client '%S'", client.GetBuffer());
    return true;
  } catch (const Vo::Exception& e) {
    // The transaction has already been destroyed when this runs, so the monitor restart and the
    // unlocking were attempted before the message is written.
    log.Warning("RegisterClient: an exception was caught while trying to register client '%S', '%S'", client.GetBuffer(),
                e.GetMessage().GetBuffer());
    return false;
  }
}

// Removes only the client entry, with the connect points it contains. NCOs and rules installed for
// it stay, as other clients may refer to them. A client that is not registered counts as success.
bool NumberConversionAdmin::UnregisterClient(const Vo::String& client) {
  Vo::Logging& log = GetLibraryLogger();
  if (!m_updateManager) {
    log.Warning("NCO UnregisterClient: failed to unregister the NCO client '%S', because there is no update manager present",
                client.GetBuffer());
    return false;
  }
  if (!IsClientRegistered(client)) {
    log.DbgWrn("UnregisterClient: NCO client '%S' is NOT registered -> don't need to unregister.", client.GetBuffer());
    return true;
  }
  try {
    Transaction transaction(*this, false);
    transaction.Working().GetClientList().RemoveProperty(client);
    if (!transaction.Commit()) {
      log.Warning("UnregisterClient: could not unregister the NCO client '%S'. The new configuration could not be written into the disk",
                  client.GetBuffer());
      return false;
    }
    log.Info("UnregisterClient: unregistered NCO client '%S'", client.GetBuffer());
    return true;
  } catch (const Vo::Exception& e) {
    log.Warning("UnregisterClient: an exception was caught while trying to unregister client '%S', '%S'",
                client.GetBuffer(), e.GetMessage().GetBuffer());
    return false;
  }
}

// An unregistered client is an error, whereas an existing connect point counts as success and
// keeps the NCO it has, even if another one is passed here. The NCO is entered by name and is not
// installed by this method.
bool NumberConversionAdmin::CreateConnectPoint(const Vo::String& client, const Vo::String& connectPoint,
                                               const Vo::String& nco) {
  Vo::Logging& log = GetLibraryLogger();
  if (!m_updateManager) {
    log.Warning("NCO CreateConnectPoint: could not create the connect point '%S', because there is no update manager present",
                connectPoint.GetBuffer());
    return false;
  }
  try {
    Vo::String ncoName = nco;
    {
      // The block ends the read lock before the transaction begins. The transaction takes the lock
      // itself, and its commit has to change the main tree, which a read lock still held here
      // would get in the way of.
      Vo::GuardRead guard(m_mainTree->GetLock());
      const NCOAdmin& ncos = m_mainTree->GetNCOAdmin();
      if (!ncos.IsClientRegistered(client)) {
        log.DbgWrn("CreateConnectPoint: client '%S' is not registered.", client.GetBuffer());
        return false;
      }
      if (ncos.GetClient(client).HasConnectPoint(connectPoint)) {
        log.InfoExt("CreateConnectPoint: connect point '%S' already exists.", connectPoint.GetBuffer());
        return true;
      }
      // An empty NCO name means that the new connect point takes over the NCO of the client's
      // default connect point as it is now. The name is stored, so a later change of the default
      // does not carry over.
      if (ncoName.IsEmpty()) ncoName = ncos.GetNCOFromClient(client, Vo::String(Client::kDefaultConnectPoint));
    }
    Transaction transaction(*this, false);
    // The client is looked up again in the working copy; the one checked above belongs to the main
    // tree, which must not be changed directly.
    transaction.Working().GetNCOAdmin().GetClient(client).AddConnectPoint(connectPoint, ncoName, Vo::String(),
                                                                          Vo::String());
    if (!transaction.Commit()) {
      log.Warning("CreateConnectPoint: could not create the connect point '%S' for the client '%S'. The new configuration could not be written into the disk ",
                  connectPoint.GetBuffer(), client.GetBuffer());
      return false;
    }
    log.Info("CreateConnectPoint: created connect point '%S' for client '%S' using NCO '%S'", connectPoint.GetBuffer(),
             client.GetBuffer(), nco.GetBuffer());
    return true;
  } catch (const Vo::Exception& e) {
    log.Warning("CreateConnectPoint: an exception was caught while trying to create the connect point '%S' for the client '%S', '%S'",
                connectPoint.GetBuffer(), client.GetBuffer(), e.GetMessage().GetBuffer());
    return false;
  }
}

// Mirrors CreateConnectPoint: an unregistered client gives false, while a connect point that does
// not exist gives true, because the wanted state is already reached. The NCO it used stays in the
// configuration.
bool NumberConversionAdmin::RemoveConnectPoint(const Vo::String& client, const Vo::String& connectPoint) {
  Vo::Logging& log = GetLibraryLogger();
  if (!m_updateManager) {
    log.Warning("NCO RemoveConnectPoint: could not remove the connect point '%S', because there is no update manager present",
                connectPoint.GetBuffer());
    return false;
  }
  try {
    {
      // As in CreateConnectPoint, the lock covers only the checks and is released before the
      // transaction starts.
      Vo::GuardRead guard(m_mainTree->GetLock());
      const NCOAdmin& ncos = m_mainTree->GetNCOAdmin();
      if (!ncos.IsClientRegistered(client)) {
        log.DbgWrn("RemoveConnectPoint: client '%S' is not registered.", client.GetBuffer());
        return false;
      }
      if (!ncos.GetClient(client).HasConnectPoint(connectPoint)) {
        log.DbgWrn("RemoveConnectPoint: connect point '%S' does not exist.", connectPoint.GetBuffer());
        return true;
      }
    }
    Transaction transaction(*this, false);
    transaction.Working().GetNCOAdmin().GetClient(client).RemoveConnectPoint(connectPoint);
    if (!transaction.Commit()) {
      log.Warning("RemoveConnectPoint: Could not remove the connect point '%S' for the client '%S'. The new configuration could not be written into the disk. ",
                  connectPoint.GetBuffer(), client.GetBuffer());
      return false;
    }
    log.Info("RemoveConnectPoint: removed connect point '%S' for client '%S'", connectPoint.GetBuffer(),
             client.GetBuffer());
    return true;
  } catch (const Vo::Exception& e) {
    log.Warning("RemoveConnectPoint: an exception was caught while trying to remove the connect point '%S' for the client '%S', '%S'",
                connectPoint.GetBuffer(), client.GetBuffer(), e.GetMessage().GetBuffer());
    return false;
  }
}

// Installs an NCO without assigning it to anyone; the client name serves only the log message.
bool NumberConversionAdmin::InstallNCO(const Vo::String& client, const Vo::String& nco) {
  Vo::Logging& log = GetLibraryLogger();
  if (!m_updateManager) {
    log.Warning("InstallNCO: could not install the NCO '%S', because there is no update manager present", nco.GetBuffer());
    return false;
  }
  {
    // Spares an NCO that is already present the whole transaction, including the stop of the
    // monitor.
    Vo::GuardRead guard(m_mainTree->GetLock());
    if (m_mainTree->GetNCOAdmin().HasNCO(nco)) {
      log.InfoExt("NCO '%S' already exists for client '%S', don't need to load it", nco.GetBuffer(), client.GetBuffer());
      return true;
    }
  }
  try {
    Transaction transaction(*this, false);
    const bool installed = InstallNCOInternal(transaction.Working(), nco);
    // Committed even if a part is missing, so that the parts found are kept.
    if (!transaction.Commit()) {
      log.Warning("InstallNCO: the new number conversion configuration could not be written into the disk.");
      return false;
    }
    // False can therefore also mean that the configuration was written but the NCO, a rule or the
    // call type checker could not be loaded.
    return installed;
  } catch (const Vo::Exception& e) {
    log.Warning("InstallNCO: an exception was caught while trying to install the NCO '%S', '%S'", nco.GetBuffer(),
                e.GetMessage().GetBuffer());
    return false;
  }
}

}  // namespace Vo::NumberConversion
