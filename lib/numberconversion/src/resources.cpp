// The resource directory of templates and its loaders.
#include "numberconversion/resources.h"

#include <mutex>

#include "foundation/config_archive.h"
#include "foundation/fs_operations.h"
#include "foundation/path.h"
#include "foundation/stringlist.h"
#include "foundation/xml_source.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/number_conversion_admin.h"
#include "win32/file_system.h"

namespace Vo::NumberConversion {

namespace {

// The mutex guards the three fields below it. They are reached through Resources(), and both
// ResourceBase and SetResourceBaseDirectory take the lock before touching them.
struct ResourceState {
  std::mutex lock;
  Vo::String overrideBase;
  Vo::String defaultBase;
  // Tells "not looked up yet" from "looked up and not found", which an empty defaultBase alone
  // could not do.
  bool defaultComputed = false;
};

// The function-local static is built on first use, and C++ makes that initialization thread-safe,
// so the state does not depend on the order in which global objects are constructed.
ResourceState& Resources() {
  static ResourceState state;
  return state;
}

// The override is tested on each call and wins over the default, so it can be set or cleared at
// any time. The default is worked out at most once. The result is returned by value, so the caller
// holds no reference into the guarded state.
Vo::String ResourceBase() {
  ResourceState& r = Resources();
  std::lock_guard<std::mutex> guard(r.lock);
  if (!r.overrideBase.IsEmpty()) return r.overrideBase;
  if (!r.defaultComputed) {
    // Set before the lookup, so a missing installation path is logged once; later calls return the
    // empty defaultBase without asking again.
    r.defaultComputed = true;
    const Vo::String install = GetQelInstallPath();
    if (install.IsEmpty())
      GetLibraryLogger().Warning("GetPathOfResource: could not load the Qel installation path from the registry");
    else
      r.defaultBase = Vo::String().Format(u"%s\\res\\NCO", install.GetBuffer());
  }
  return r.defaultBase;
}

// Appends directory parts with the path rules: a leading backslash of a part is dropped and an
// empty part adds nothing.
Vo::String ResourceJoin(const Vo::String& base, std::initializer_list<const Vo::String*> parts) {
  // With base "C:\res" and the parts "", "\NCO" and "a.xml" the result is "C:\res\NCO\a.xml".
  Vo::String path = base;
  for (const Vo::String* part : parts) {
    const char16_t* text = part->GetBuffer();
    while (*text == u'\\') ++text;
    if (!*text) continue;
    // A separator is added only between two pieces, so a base that already ends in a backslash
    // does not get a second one.
    if (!path.IsEmpty() && path.GetAt(path.GetLength() - 1) != u'\\') path += u"\\";
    path += text;
  }
  return path;
}

// The country code of the global settings; false when there is no engine to ask.
bool ResourceSettingsCountry(Vo::String& code) {
  // A missing engine is thrown as an exception so that it shares one log message and one result
  // with failures inside the query itself. The caller's string is assigned only when the query
  // succeeds.
  try {
    if (!NumberConversionAdmin::IsSingletonCreated()) throw Vo::Exception(Vo::String(u"no engine"));
    Vo::RefHolder<NCMainTree> tree = NumberConversionAdmin::GetSingletonInst().GetMainTree();
    // Declared after the tree holder, so it is destroyed first: the lock is released while the
    // tree is still referenced.
    Vo::GuardRead guard(tree->GetLock());
    code = tree->GetGlobalSettings().GetResourceCountryCode();
    return true;
  } catch (const Vo::Exception&) {
    GetLibraryLogger().DbgWrn("GetPathOfResource: failed to query resource country code from the global settings");
    return false;
  }
}

Vo::RefHolder<Vo::Config::ConfigNode> ResourceRead(const Vo::String& path) {
  // The archive gets a plain pointer from Get(), so the holder has to stay in scope until Read()
  // is done.
  auto source = Vo::RefHolder<Vo::Config::XMLFileSource>::Adopt(new Vo::Config::XMLFileSource(path, 1));
  Vo::Config::ConfigArchiveXML archive(source.Get());
  Vo::RefHolder<Vo::Config::ConfigNode> root = archive.Read();
  // An empty result becomes an exception, so callers can dereference the returned holder without a
  // test and handle this case together with the other read errors in their catch block.
  if (!root) throw Vo::Exception(Vo::String(u"the file holds no node"));
  return root;
}

// Reads the template file of the subdirectory into a new object made by `make`.
template <class T, class Make>
Vo::RefHolder<T> ResourceLoad(const char16_t* subdirectory, const Vo::String& name, const Vo::String& countryCode,
                              const char* missingText, const char* failedText, Make make) {
  // Both kinds of failure end in a warning and an empty holder, but with different texts:
  // missingText when no file is found, failedText when the file exists and reading or building
  // throws. Callers have to test the holder before use.
  const Vo::String path =
      GetPathOfResource(subdirectory, Vo::String().Format(u"%s.xml", name.GetBuffer()), countryCode, Vo::String());
  if (path.IsEmpty()) {
    GetLibraryLogger().Warning(missingText, name.GetBuffer());
    return Vo::RefHolder<T>();
  }
  try {
    Vo::RefHolder<Vo::Config::ConfigNode> root = ResourceRead(path);
    // The object is made first, with little more than the key of the root node, and Update then
    // fills it from the same node. If Update throws, the holder releases the unfinished object.
    Vo::RefHolder<T> object = make(*root);
    object->Update(*root);
    return object;
  } catch (const Vo::Exception& e) {
    GetLibraryLogger().Warning(failedText, name.GetBuffer(), e.GetMessage().GetBuffer());
    return Vo::RefHolder<T>();
  }
}

}  // namespace

// An empty directory removes the override, because ResourceBase then falls through to the
// installation default.
void SetResourceBaseDirectory(const Vo::String& directory) {
  ResourceState& r = Resources();
  std::lock_guard<std::mutex> guard(r.lock);
  r.overrideBase = directory;
}

Vo::String GetResourceBaseDirectory() { return ResourceBase(); }

// Probes directories from the most specific to the most general and returns the first file that
// exists, or an empty string. For the country code "de-AT", subdirectory "NCO" and file "a.xml" it
// tries de-AT\NCO\a.xml, then de\NCO\a.xml, then General\NCO\a.xml, each below the base directory.
Vo::String GetPathOfResource(const Vo::String& subdirectory, const Vo::String& fileName, const Vo::String& countryCode,
                             const Vo::String& baseDirectory) {
  const Vo::String base = baseDirectory.IsEmpty() ? ResourceBase() : baseDirectory;
  if (base.IsEmpty()) return Vo::String();
  Vo::String country = countryCode;
  if (country.IsEmpty() && !ResourceSettingsCountry(country)) country = Vo::String();

  // If no country is known, ResourceJoin skips the empty part and the file is looked for directly
  // in the subdirectory of the base.
  Vo::String path = ResourceJoin(base, {&country, &subdirectory, &fileName});
  if (Vo::FsFileExists(Vo::FsPathFromWide(path.GetBuffer()))) return path;
  Vo::StringList parts;
  parts.Split(countryCode, Vo::String(u"-"));
  // A code without a hyphen yields no shorter form, so this step is passed over.
  if (parts.GetCount() > 1) {
    path = ResourceJoin(base, {&parts.GetAt(0), &subdirectory, &fileName});
    if (Vo::FsFileExists(Vo::FsPathFromWide(path.GetBuffer()))) return path;
  }
  const Vo::String general(u"General");
  path = ResourceJoin(base, {&general, &subdirectory, &fileName});
  if (Vo::FsFileExists(Vo::FsPathFromWide(path.GetBuffer()))) return path;
  return Vo::String();
}

Vo::RefHolder<NumberConversionObject> LoadNCOResource(const Vo::String& name, const Vo::String& countryCode) {
  return ResourceLoad<NumberConversionObject>(
      u"NCO", name, countryCode, "LoadNCOResource: failed to load NCO '%S'.xml from resource dir, file doesn't exist",
      "LoadNCOResource: failed to create NCO '%S' from resource directory, '%S'",
      [](const Vo::Config::ConfigNode& root) {
        // The key comes from the root node, not from the requested name. The two Master names are
        // the aliases that LoadLocationResource and LoadCallTypeResource translate into configured
        // names.
        return Vo::RefHolder<NumberConversionObject>::Adopt(new NumberConversionObject(
            root.GetKey(), u"MasterLocation", Vo::String(), Vo::String(), u"MasterCallTypeCheck"));
      });
}

Vo::RefHolder<Location> LoadLocationResource(const Vo::String& name, const Vo::String& countryCode) {
  Vo::String resolved = name;
  // Without an engine the alias is not translated, and a file called MasterLocation.xml is looked
  // for instead.
  if (name == Vo::String(u"MasterLocation") && NumberConversionAdmin::IsSingletonCreated()) {
    Vo::RefHolder<NCMainTree> tree = NumberConversionAdmin::GetSingletonInst().GetMainTree();
    // The read lock ends with this block, before ResourceLoad runs; with an empty country code
    // that call takes the lock of the main tree again in ResourceSettingsCountry.
    Vo::GuardRead guard(tree->GetLock());
    resolved = tree->GetLocationAdmin().GetMasterLocationName();
  }
  return ResourceLoad<Location>(
      u"Location", resolved, countryCode,
      "LoadLocationResource: could not load the location '%S.xml' from resource dir, file doesn't exist",
      "LoadLocationResource: could not create the location '%S' from resource directory, '%S'",
      [](const Vo::Config::ConfigNode& root) { return Vo::RefHolder<Location>::Adopt(new Location(root.GetKey())); });
}

Vo::RefHolder<RuleIn> LoadRuleInResource(const Vo::String& name, const Vo::String& countryCode) {
  return ResourceLoad<RuleIn>(
      u"Normalize Rules", name, countryCode,
      "LoadRuleInResource: could not load the Normalize Rule '%S.xml' from resource dir, file doesn't exist",
      "LoadRuleInResource: could not create the Normalize Rule '%S' from resource directory, '%S'",
      [](const Vo::Config::ConfigNode& root) { return Vo::RefHolder<RuleIn>::Adopt(new RuleIn(root.GetKey())); });
}

Vo::RefHolder<RuleOut> LoadRuleOutResource(const Vo::String& name, const Vo::String& countryCode) {
  return ResourceLoad<RuleOut>(
      u"Localize Rules", name, countryCode,
      "LoadRuleOutResource: could not load the Localize Rule '%S.xml' from resource dir, file doesn't exist",
      "LoadRuleOutResource: could not create the Localize Rule '%S' from resource directory, '%S'",
      [](const Vo::Config::ConfigNode& root) { return Vo::RefHolder<RuleOut>::Adopt(new RuleOut(root.GetKey())); });
}

Vo::RefHolder<CallTypeCheck> LoadCallTypeResource(const Vo::String& name, const Vo::String& countryCode) {
  Vo::String resolved = name;
  // Works like the MasterLocation alias: the name is translated under the read lock, and the lock
  // is released before the file is searched.
  if (name == Vo::String(u"MasterCallTypeCheck") && NumberConversionAdmin::IsSingletonCreated()) {
    Vo::RefHolder<NCMainTree> tree = NumberConversionAdmin::GetSingletonInst().GetMainTree();
    Vo::GuardRead guard(tree->GetLock());
    resolved = tree->GetCallTypeCheckAdmin().GetMasterCallTypeCheck();
  }
  return ResourceLoad<CallTypeCheck>(
      u"CallTypeChecker", resolved, countryCode,
      "LoadCallTypeResource: failed to load the call type checker '%S.xml' from resource dir. Probably the file "
      "doesn't exist",
      "LoadCallTypeResource: failed to create call type checker '%S' from resource directory, '%S'",
      [](const Vo::Config::ConfigNode& root) {
        return Vo::RefHolder<CallTypeCheck>::Adopt(new CallTypeCheck(root.GetKey()));
      });
}

// All clients share one ClientList.xml, which lies directly in the country directory because the
// subdirectory is empty. A listed client is returned as configured and an unlisted one gets a
// default object, so an empty holder means that the file is missing or could not be read.
Vo::RefHolder<Client> LoadClientResource(const Vo::String& name, const Vo::String& countryCode) {
  const Vo::String path = GetPathOfResource(Vo::String(), u"ClientList.xml", countryCode, Vo::String());
  if (path.IsEmpty()) {
    GetLibraryLogger().Warning("LoadClientResource: failed to load '%s' from resource dir. Probably the file doesn't exist",
                               "ClientList.xml");
    return Vo::RefHolder<Client>();
  }
  try {
    Vo::RefHolder<Vo::Config::ConfigNode> root = ResourceRead(path);
    ClientList list(u"ClientList");
    list.Update(*root);
    // The list is local and is destroyed on return, so the caller gets a separate Client built
    // from the entry.
    if (list.HasChild(name)) return Vo::RefHolder<Client>::Adopt(new Client(list.GetClient(name)));
    GetLibraryLogger().DbgInfo1("Client '%S' is not configured in file '%S' -> creating default client", name.GetBuffer(),
                                path.GetBuffer());
    return Vo::RefHolder<Client>::Adopt(new Client(name, u"Standard"));
  } catch (const Vo::Exception& e) {
    GetLibraryLogger().Warning("LoadClientResource: failed to create the client '%S' from resource directory, '%S'",
                               name.GetBuffer(), e.GetMessage().GetBuffer());
    return Vo::RefHolder<Client>();
  }
}

}  // namespace Vo::NumberConversion
