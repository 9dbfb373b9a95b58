// The correlation database of a login: every read and write of the server's directory made by
// the configuration objects, on the directory seam, for the server of the login record.
#pragma once

#include <functional>
#include <string>

#include "configurator/directory.h"
#include "configurator/interfaces.h"

namespace configurator {

// Narrow (ANSI) text of a BSTR (a null BSTR is empty), and a new BSTR of a narrow text.
std::string NarrowText(BSTR text);
BSTR NewBstr(const std::string& text);

// Answers ICorrelationDatabase. Its counting is that of `owner` (null: not counted, for a part
// held by its object); `server` gives the login record's server name at each call.
class CorrelationDatabase final : public ICorrelationDatabase {
 public:
  CorrelationDatabase(IUnknown* owner, Directory& directory, std::function<std::string()> server);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT DeleteObject(BSTR name, BSTR classname, BSTR classvalue) override;
  HRESULT DeleteEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname) override;
  HRESULT CreateUniqueValue(BSTR name, BSTR classname, BSTR text, BSTR* value) override;
  HRESULT ReadEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR* value) override;
  HRESULT FindByValue(BSTR name, BSTR classname, BSTR classvalue, BSTR value, BSTR* keyname) override;
  HRESULT FindNextObject(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR* value,
                         BSTR* nextclassvalue) override;
  HRESULT NextEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR* keyname, BSTR placeholder,
                    BSTR* value) override;
  HRESULT NextEntryEx(BSTR name, BSTR classname, BSTR classvalue, long* info, BSTR* keyname, BSTR placeholder,
                      BSTR* value) override;
  HRESULT WriteEntry(BSTR name, BSTR classname, BSTR classvalue, BSTR keyname, BSTR value) override;
  HRESULT Sync(BSTR name) override;

 private:
  std::string Domain(BSTR name) const;
  HRESULT Write(const std::string& domain, const std::string& cls, const std::string& cv, const std::string& key,
                const std::string& value);
  HRESULT Erase(const std::string& domain, const std::string& cls, const std::string& cv, const std::string& key);
  HRESULT SyncDomain(const std::string& domain);

  IUnknown* owner_;
  Directory& directory_;
  std::function<std::string()> server_;
};

}  // namespace configurator
