// Start and release of the engine, the admin singleton, and the registry readers of the
// installation.
#include <algorithm>
#include <mutex>
#include <string>

#include "foundation/ini_entries.h"
#include "foundation/stringlist.h"
#include "numberconversion/conversion_drivers.h"
#include "numberconversion/history_admin.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/number_conversion_admin.h"
#include "numberconversion/update_manager.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/sysinfo.h"

namespace Vo::NumberConversion {

namespace {

constexpr int kLibraryLogLineLength = 170;
constexpr char16_t kQelKey[] = u"SOFTWARE\\Zelbrin\\Qel";
constexpr char16_t kQelGlobalsKey[] = u"SOFTWARE\\Zelbrin\\Qel\\Qel Globals";

// State of the one admin in the process. The lock guards creation, release and the count; the
// pointer is atomic so that GetSingletonInst can read it without taking the lock on each
// conversion.
struct AdminSingleton {
  std::mutex lock;
  std::atomic<NumberConversionAdmin*> instance{nullptr};
  // Number of CreateSingletonInst calls not yet matched by ReleaseSingletonInst. The admin is
  // deleted when it falls to zero.
  int count = 0;
  // Belongs to InitNCOLib and ReleaseNCOLib alone: an admin made directly with CreateSingletonInst
  // does not set it.
  bool initialised = false;
};

AdminSingleton& Singleton() {
  // A local static is created on first use, so it is ready even for code that runs during the
  // start of the process, before the globals of this unit would be.
  static AdminSingleton singleton;
  return singleton;
}

// Values read from the registry, kept until ResetInstallationCaches. One lock covers them all, and
// the readers return copies made while holding it.
struct InstallationCaches {
  std::mutex lock;
  Vo::String installPath;
  // Filled together from one list entry, so path and computer belong to the same kernel.
  Vo::String kernelInstallPath, kernelComputer;
  Vo::String basePath, lastKernelName;
};

InstallationCaches& Caches() {
  static InstallationCaches caches;
  return caches;
}

// A text value of an open key (at most maxBytes); false when it cannot be read as text.
bool StartupReadText(HKEY key, const char16_t* name, DWORD maxBytes, Vo::String& out, bool multi = false) {
  // Two characters more than the limit, all zero, so the text stays terminated even if the stored
  // value is not. With a limit of 256 bytes the buffer has 130 characters, of which the registry
  // can fill at most 128. A longer value makes the query fail and gives false.
  std::u16string buffer(maxBytes / sizeof(char16_t) + 2, u'\0');
  DWORD type = 0, size = maxBytes;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &size) != ERROR_SUCCESS)
    return false;
  // The type must match the request exactly: a plain text is not accepted as a list or the
  // reverse. Variables in an expandable text are returned as they stand, not expanded.
  if (multi ? type != REG_MULTI_SZ : (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  buffer.resize(size / sizeof(char16_t));
  // A list keeps its embedded zeros, which separate its strings, and so needs the explicit length.
  // A single text is cut at its first zero.
  if (multi) {
    out = Vo::String(buffer.c_str(), static_cast<int>(buffer.size()));
  } else {
    buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
    out = Vo::String(buffer.c_str());
  }
  return true;
}

// Opens a key of the local machine for reading and closes it at the end of the scope. A key that
// cannot be opened gives a null handle and no exception, so users test Get first.
class StartupKey {
 public:
  explicit StartupKey(const char16_t* path) {
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, m_key.receive()) != ERROR_SUCCESS)
      m_key.reset();
  }
  StartupKey(const StartupKey&) = delete;
  StartupKey& operator=(const StartupKey&) = delete;
  HKEY Get() const { return m_key.get(); }

 private:
  win32::ScopedHKey m_key;
};

// Empty when the system gives no name. The size passed in includes the terminating zero, hence the
// extra character.
Vo::String LocalComputerName() {
  char16_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  return GetComputerNameW(name, &size) ? Vo::String(name) : Vo::String();
}

}  // namespace

// ---- The admin and its singleton.

NumberConversionAdmin::NumberConversionAdmin(const Vo::String& application, const Vo::String& rootPath)
    : m_application(application), m_rootPath(rootPath) {
  // The tree comes first because both the update manager and the size source of the history are
  // built on it.
  m_mainTree = Vo::RefHolder<NCMainTree>::Adopt(new NCMainTree());
  // Without a root path there is neither an update manager nor a history. Such an admin can still
  // convert, but it refuses registrations and writes no entries, so both pointers have to be
  // tested wherever they are used.
  if (!m_rootPath.IsEmpty()) {
    m_updateManager = std::make_unique<UpdateManager>(*m_mainTree, m_rootPath, m_application, nullptr);
    m_historyAdmin = std::make_unique<HistoryAdmin>(m_rootPath, false);
    m_historyAdmin->SetMaxFileSizeSource(HistoryAdmin::MainTreeMaxFileSize(*m_mainTree));
  }
  SetEngineMainTree(m_mainTree.Get());
  SetEngineHistoryAdmin(m_historyAdmin.get());
}

NumberConversionAdmin::~NumberConversionAdmin() {
  // The update manager works on the main tree, so it goes first, while the tree is certain to
  // exist.
  m_updateManager.reset();
  // The engine's pointer is taken away before the object behind it is destroyed, and only if it
  // still points to this admin's history; one set by another admin is left alone. The main tree is
  // treated the same way below.
  if (GetEngineHistoryAdmin() == m_historyAdmin.get()) SetEngineHistoryAdmin(nullptr);
  m_historyAdmin.reset();
  if (GetEngineMainTree() == m_mainTree.Get()) SetEngineMainTree(nullptr);
}

Vo::String NumberConversionAdmin::GetTypeName() const { return Vo::String(u"NumberConversionAdmin"); }

// Only the first call creates an admin. Later calls raise the count and get the existing one,
// whatever application and root path they pass. Each call needs its own ReleaseSingletonInst.
NumberConversionAdmin* NumberConversionAdmin::CreateSingletonInst(const Vo::String& application,
                                                                  const Vo::String& rootPath) {
  AdminSingleton& s = Singleton();
  std::lock_guard<std::mutex> guard(s.lock);
  if (NumberConversionAdmin* existing = s.instance.load()) {
    ++s.count;
    return existing;
  }
  auto* admin = new NumberConversionAdmin(application, rootPath);
  s.instance.store(admin);
  s.count = 1;
  return admin;
}

// Returns a reference without raising the count, so it is valid only as long as someone else keeps
// the admin alive. Throws if there is none.
NumberConversionAdmin& NumberConversionAdmin::GetSingletonInst() {
  if (NumberConversionAdmin* admin = Singleton().instance.load()) return *admin;
  GetLibraryLogger().Error("Unable to get global NCO-admin instance. The number conversion has not been initialized (InitNCOLib())");
  throw Vo::Exception(Vo::String(u"Unable to get global NCO-admin instance. Missing call to InitNCOLib()."));
}

bool NumberConversionAdmin::IsSingletonCreated() { return Singleton().instance.load() != nullptr; }

void ReleaseSingletonInst() {
  AdminSingleton& s = Singleton();
  NumberConversionAdmin* doomed = nullptr;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    --s.count;
    if (s.count == 0) {
      // The pointer is emptied under the lock, so from here on GetSingletonInst throws and does
      // not hand out an admin about to be deleted.
      doomed = s.instance.exchange(nullptr);
    } else if (s.count < 0) {
      GetLibraryLogger().DbgWrn("ReleaseSingletonInst: to many calls to ReleaseSingletonInstance()");
      // Brought back to zero, so that a surplus release does not spoil the count for a later
      // creation.
      s.count = 0;
    }
  }
  // Deleted outside the lock, so the destructor, which shuts down the update manager and the
  // history, does not block other users of the singleton. Deleting null does nothing.
  delete doomed;
}

// The holder shares the live tree and is no copy. Reading it needs the tree's read lock, as the
// methods of the admin do it.
Vo::RefHolder<NCMainTree> NumberConversionAdmin::GetMainTree() const {
  if (!m_mainTree) {
    GetLibraryLogger().Error("An error occurred while trying to get the Main Tree");
    GetLibraryLogger().DbgWrn("Unable to get the NCMainTree with GetMainTree()");
    throw Vo::Exception(Vo::String(u"Unable to get the NCMainTree with GetMainTree()."));
  }
  return m_mainTree;
}

bool NumberConversionAdmin::IsCorporateNetworkActive() const {
  Vo::GuardRead guard(m_mainTree->GetLock());
  return m_mainTree->GetGlobalSettings().IsCorporateNetworkActive();
}

void NumberConversionAdmin::StartUpdateMonitor() {
  if (m_updateManager) m_updateManager->PerformUpdateAndStartGuard();
}

// Without an update manager there is no monitor, which counts as stopped.
bool NumberConversionAdmin::StopUpdateMonitor(int timeoutMs) {
  return m_updateManager ? m_updateManager->StopUpdateGuard(timeoutMs) : true;
}

// ---- Start and release.

bool InitNCOLib(const Vo::String& application, const Vo::String& rootPath, Vo::LogOutputFunction output, int logId,
                bool startMonitor) {
  AdminSingleton& s = Singleton();
  Vo::Logging& log = GetLibraryLogger();
  // Repeated calls do not count: after three calls of InitNCOLib a single ReleaseNCOLib ends the
  // library.
  if (s.initialised) {
    log.DbgWrn("NCO-library is already initialized, ignoring additional init for application: '%S', root path: '%S'",
               application.GetBuffer(), rootPath.GetBuffer());
    return true;
  }
  // Set up before the configuration is loaded, so that messages from loading already reach the
  // output. Without an output function the logger stays as it is.
  if (output) {
    log.SetOutput(output, logId, kLibraryLogLineLength);
    log.Info("Initializing NCO-library for application: '%S', root path: '%S'", application.GetBuffer(),
             rootPath.GetBuffer());
  }
  try {
    NumberConversionAdmin* admin = NumberConversionAdmin::CreateSingletonInst(application, rootPath);
    if (UpdateManager* manager = admin->GetUpdateManager()) {
      if (startMonitor)
        manager->PerformUpdateAndStartGuard();
      else
        manager->PerformUpdate();
    }
    // Started after the first update, so the size limit it takes from the main tree comes from the
    // loaded configuration.
    if (HistoryAdmin* history = admin->GetHistoryAdmin()) history->Start();
    s.initialised = true;
    return true;
  } catch (const Vo::Exception& e) {
    // These two applications are allowed to run without a readable configuration: the library
    // counts as initialised and the admin is kept.
    if (application == Vo::String(u"NumberConversionPrepare") || application == Vo::String(u"NCTest")) {
      s.initialised = true;
      return true;
    }
    log.Error("Could not load the NCO configuration, number conversion service will be not available, '%S'",
              e.GetMessage().GetBuffer());
    // Gives back the reference taken by CreateSingletonInst above. The logger is turned off last,
    // so that the error and any messages from the release still get out.
    ReleaseSingletonInst();
    log.Disable();
    return false;
  }
}

void ReleaseNCOLib() {
  AdminSingleton& s = Singleton();
  // Makes a second call harmless; without this test it would take away a reference held by someone
  // else.
  if (!s.initialised) return;
  s.initialised = false;
  ReleaseSingletonInst();
  GetLibraryLogger().Disable();
}

bool IsNCOLibInitialized() { return Singleton().initialised; }

// The short forms leave client and connect point at the defaults of the parameter object and throw
// if the admin has not been created.
PhoneNumber NormalizeNumber(const Vo::String& text) {
  return NumberConversionAdmin::GetSingletonInst().Normalize(NormalizeParam(text));
}

Vo::String LocalizeNumber(const PhoneNumber& number) {
  return NumberConversionAdmin::GetSingletonInst().Localize(LocalizeParam(number));
}

int GetCallTypeOfNumber(const PhoneNumber& number) {
  return NumberConversionAdmin::GetSingletonInst().CheckCallType(LocalizeParam(number));
}

// ---- Registry readers.

Vo::String GetQelInstallPath() {
  InstallationCaches& c = Caches();
  std::lock_guard<std::mutex> guard(c.lock);
  // Only a path that was found is cached. After a failure the registry is read again on the next
  // call, so a later installation is noticed without a reset.
  if (c.installPath.IsEmpty()) {
    const Vo::String keyPath = Vo::String().Format(u"%s\\3.0", kQelKey);
    StartupKey key(keyPath.GetBuffer());
    if (!key.Get()) return c.installPath;
    Vo::String value;
    if (!StartupReadText(key.Get(), u"InstallPath", 256, value))
      GetLibraryLogger().Error("Could not read the Qel installation path from the registry.");
    else
      c.installPath = value;
  }
  return c.installPath;
}

namespace {

// The caller must hold the lock of the caches. It is not recursive, so GetNCOBasePath has to use
// this function and not GetKernelFromLocalSystemList, which would lock it again.
bool KernelFromListLocked(InstallationCaches& c, Vo::String& installPath, Vo::String& computerName) {
  bool found = !c.kernelInstallPath.IsEmpty();
  if (!found) {
    StartupKey key(kQelGlobalsKey);
    Vo::String list;
    if (key.Get() && StartupReadText(key.Get(), u"LocalSystemList", 1040, list, true)) {
      // The strings of the multi-string, each "computer,install path,role".
      const char16_t* p = list.GetBuffer();
      const char16_t* end = p + list.GetLength();
      // Ends at the empty string that closes the list, at the end of the buffer, or at the first
      // kernel found; later kernel entries are ignored.
      while (p < end && *p && !found) {
        const Vo::String entry(p);
        // Steps over the string and its terminating zero. "PC1,D:\Qel,KERNEL" has 17 characters,
        // so the next entry begins 18 further on; this one gives computer PC1 and path D:\Qel.
        p += entry.GetLength() + 1;
        Vo::StringList fields;
        fields.Split(entry, Vo::String(u","));
        // The count is tested first because shorter entries have no third field. The role is
        // compared without regard to case.
        if (fields.GetCount() >= 3 && fields.GetAt(2).CompareNoCase(Vo::String(u"KERNEL")) == 0) {
          c.kernelComputer = fields.GetAt(0);
          c.kernelInstallPath = fields.GetAt(1);
          found = true;
        }
      }
    }
  }
  installPath = c.kernelInstallPath;
  computerName = c.kernelComputer;
  return found;
}

}  // namespace

bool GetKernelFromLocalSystemList(Vo::String& installPath, Vo::String& computerName) {
  InstallationCaches& c = Caches();
  std::lock_guard<std::mutex> guard(c.lock);
  return KernelFromListLocked(c, installPath, computerName);
}

Vo::String GetNCOBasePath(const Vo::String& kernelName) {
  InstallationCaches& c = Caches();
  std::lock_guard<std::mutex> guard(c.lock);
  std::string entry;
  if (HKEY section = IniEntries_Open("Qel Globals", false)) {
    IniEntries_GetString(section, "NcoDirectory", entry);
    IniEntries_CloseKey(section);
  }
  c.basePath = Vo::String(entry.c_str());
  if (!c.basePath.IsEmpty() && kernelName == c.lastKernelName) return c.basePath;

  c.lastKernelName = kernelName;
  c.basePath = Vo::String();
  {
    StartupKey key(kQelGlobalsKey);
    Vo::String root;
    if (key.Get() && StartupReadText(key.Get(), u"NCORoot", 260, root)) c.basePath = root;
  }
  if (c.basePath.IsEmpty()) {
    Vo::String installPath, kernelComputer;
    if (!KernelFromListLocked(c, installPath, kernelComputer)) {
      kernelComputer = LocalComputerName();
      GetLibraryLogger().Error("Could not read the Qel path and the Kernel name - NCO cannot work");
    }
    // A name given by the caller replaces the computer from the list, but the install path stays
    // the one from the list and is used only if that name is this computer.
    if (!kernelName.IsEmpty()) kernelComputer = kernelName;
    // On the kernel computer itself the local folder is used, elsewhere its network share. With
    // install path D:\Qel and kernel PC1, PC1 gets D:\Qel\NCO and any other computer
    // \\PC1\QelNCOConfig$. A missing install path also leads to the share.
    if (kernelComputer == LocalComputerName() && !installPath.IsEmpty())
      c.basePath = Vo::String().Format(u"%s\\%s", installPath.GetBuffer(), u"NCO");
    else
      c.basePath = Vo::String().Format(u"\\\\%s\\%s", kernelComputer.GetBuffer(), u"QelNCOConfig$");
    GetLibraryLogger().Info("NCO base path '%S', Kernel Computer Name '%S'", c.basePath.GetBuffer(),
                            kernelComputer.GetBuffer());
  }
  return c.basePath;
}

// Makes the next calls read the installation data afresh, for example after the registry was
// changed while the process is running.
void ResetInstallationCaches() {
  InstallationCaches& c = Caches();
  std::lock_guard<std::mutex> guard(c.lock);
  c.installPath = c.kernelInstallPath = c.kernelComputer = c.basePath = c.lastKernelName = Vo::String();
}

}  // namespace Vo::NumberConversion
