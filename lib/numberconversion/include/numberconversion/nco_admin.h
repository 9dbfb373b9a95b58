// Number conversion objects (NCOs) and their administration. An NCO names the location, the
// normalize and localize rule sets and the call-type checker a conversion uses, and whether its
// conversions go to the history log. The administration holds the NCOs and the registered
// clients, and answers which NCO serves a client at a connect point: an unknown connect point
// falls back to the client's "DefaultConnectPoint", an unknown client to "Default", and when
// neither is registered the NCO "Standard" serves.
#pragma once

#include "foundation/ref_holder.h"
#include "numberconversion/client.h"
#include "numberconversion/property_containers.h"

namespace Vo::NumberConversion {

class ImportExportNCO;

class NumberConversionObject : public Property {
 public:
  NumberConversionObject(const Vo::String& key, const Vo::String& locationReference,
                         const Vo::String& ruleInReference, const Vo::String& ruleOutReference,
                         const Vo::String& callTypeCheckRef);
  // Copies the children ("WriteLog" too) but starts with the history flag off.
  NumberConversionObject(const NumberConversionObject& other);
  ~NumberConversionObject() override;
  // An NCO with the location "MasterLocation", the checker "MasterCallTypeCheck" and no rule sets.
  static NumberConversionObject* CreateStandard(const Vo::String& key);
  static NumberConversionObject* CreateInstance(const Vo::String& key) { return CreateStandard(key); }

  NumberConversionObject* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;
  void Synchronize() override;

  const Vo::String& GetLocationReference() const { return m_locationReference; }
  const Vo::String& GetRuleInReference() const { return m_ruleInReference; }
  const Vo::String& GetRuleOutReference() const { return m_ruleOutReference; }
  const Vo::String& GetCallTypeCheckRef() const { return m_callTypeCheckRef; }
  void SetLocationReference(const Vo::String& value);
  void SetRuleInReference(const Vo::String& value);
  void SetRuleOutReference(const Vo::String& value);
  void SetCallTypeCheckRef(const Vo::String& value);
  bool GetWriteLog() const { return m_writeLog; }
  void SetWriteLog(bool on);
  // Copies of the location, rule sets and checker the NCO names, from the engine's main tree
  // under its read lock; MissingPropertyException for a name the tree cannot resolve.
  void CreateImportExportNCO(Vo::RefHolder<ImportExportNCO>& out) const;

 private:
  Vo::String m_locationReference;
  Vo::String m_ruleInReference;
  Vo::String m_ruleOutReference;
  Vo::String m_callTypeCheckRef;
  bool m_writeLog = false;
};

// A conversion that no rule matched.
class NoRuleMatchedException : public Vo::Exception {
 public:
  explicit NoRuleMatchedException(const Vo::String& message) : Exception(message) {}
  Vo::String GetTypeName() const override;
};

class NCOSet : public PropertySet<NumberConversionObject> {
 public:
  explicit NCOSet(const Vo::String& key = Vo::String(u"NCOSet"));
  NCOSet(const NCOSet& other);
  ~NCOSet() override;
  Vo::String GetTypeName() const override;
  NCOSet* Clone() const override;
};

class NCOAdmin : public Property {
 public:
  explicit NCOAdmin(const Vo::String& key = Vo::String(u"NCOAdmin"));
  NCOAdmin(const NCOAdmin& other);  // keyed "NCOAdmin"
  ~NCOAdmin() override;

  Vo::String GetTypeName() const override;
  NCOAdmin* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;

  NCOSet& GetNCOSet();
  const NCOSet& GetNCOSet() const;
  ClientList& GetClientList();
  const ClientList& GetClientList() const;

  // MissingPropertyException for an unknown (or empty) name.
  NumberConversionObject& GetNCO(const Vo::String& name);
  const NumberConversionObject& GetNCO(const Vo::String& name) const;
  Vo::RefHolder<NumberConversionObject> GetNCOCopy(const Vo::String& name) const;
  bool HasNCO(const Vo::String& name) const;
  // False, changing nothing, when the name is taken.
  bool AddNCO(const NumberConversionObject& nco);
  void RemoveNCO(const Vo::String& name);

  bool IsClientRegistered(const Vo::String& client) const;
  Client& GetClient(const Vo::String& client);
  const Client& GetClient(const Vo::String& client) const;
  bool AddClient(const Vo::String& client, const Vo::String& ncoName);

  // The name of the NCO that serves the client at the connect point (may be empty when the
  // connect point names none). Throws only when it must fall back to a "DefaultConnectPoint"
  // that the client lacks.
  Vo::String GetNCOFromClient(const Vo::String& client, const Vo::String& connectPoint) const;
  // The connect point's location (or of the client's default connect point); "" for an
  // unregistered client.
  Vo::String GetConnectPointLocation(const Vo::String& client, const Vo::String& connectPoint) const;
};

}  // namespace Vo::NumberConversion
