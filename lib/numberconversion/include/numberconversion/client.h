// Clients and their connect points. A client is a program that converts numbers through the
// engine; each of its connect points (a dialog, a telephone interface, a device line) names the
// number conversion object (NCO) to use and optionally a location, and has its own variables.
// Every client has "DefaultConnectPoint", used for connect points it does not have. Both keep a
// "WriteLog" child exactly while their history flag is on.
#pragma once

#include "numberconversion/property_containers.h"
#include "numberconversion/variable.h"

namespace Vo::NumberConversion {

class ConnectPoint : public Property {
 public:
  ConnectPoint(const Vo::String& key, const Vo::String& ncoName, const Vo::String& location,
               const Vo::String& description);
  // Copies the children ("WriteLog" too) but starts with the history flag off.
  ConnectPoint(const ConnectPoint& other);
  ~ConnectPoint() override;
  static ConnectPoint* CreateDefault(const Vo::String& key);
  static ConnectPoint* CreateInstance(const Vo::String& key) { return CreateDefault(key); }

  Vo::String GetTypeName() const override;
  ConnectPoint* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;

  Vo::String GetNCOName() const { return GetValueString(); }
  void SetNCOName(const Vo::String& name) { SetValueString(name); }
  Vo::String GetLocation() const;
  void SetLocation(const Vo::String& name);
  VariableSet& GetVarSet();
  const VariableSet& GetVarSet() const;
  bool GetWriteLog() const { return m_writeLog; }
  void SetWriteLog(bool on);

 private:
  bool m_writeLog = false;
};

class ConnectPointList : public PropertySet<ConnectPoint> {
 public:
  ConnectPointList();
  ConnectPointList(const ConnectPointList& other);
  ~ConnectPointList() override;
  Vo::String GetTypeName() const override;
  ConnectPointList* Clone() const override;
};

class Client : public Property {
 public:
  static constexpr char16_t kDefaultConnectPoint[] = u"DefaultConnectPoint";

  Client(const Vo::String& name, const Vo::String& ncoName);
  // Copies the children ("WriteLog" too) but starts with the logging flag off.
  Client(const Client& other);
  ~Client() override;
  // A client whose default connect point names the NCO "Standard".
  static Client* CreateInstance(const Vo::String& name);

  Vo::String GetTypeName() const override;
  Client* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;

  ConnectPointList& GetConnectPointList();
  const ConnectPointList& GetConnectPointList() const;
  VariableSet& GetVarSet();
  const VariableSet& GetVarSet() const;

  // False, changing nothing, when the client has a connect point of that name.
  bool AddConnectPoint(const Vo::String& name, const Vo::String& ncoName, const Vo::String& location,
                       const Vo::String& description);
  bool HasConnectPoint(const Vo::String& name) const;
  // MissingPropertyException for a connect point the client does not have.
  Vo::String GetNCOName(const Vo::String& connectPoint) const;
  Vo::String GetLocationName(const Vo::String& connectPoint) const;
  Vo::String GetDefaultNCOName() const { return GetNCOName(kDefaultConnectPoint); }
  void SetDefaultNCO(const Vo::String& ncoName);
  // The default connect point stays (logged); another missing one raises MissingPropertyException.
  void RemoveConnectPoint(const Vo::String& name);
  // The named connect point, or "DefaultConnectPoint" when the client does not have it.
  ConnectPoint& GetConnectPointToUse(const Vo::String& name);
  const ConnectPoint& GetConnectPointToUse(const Vo::String& name) const;

  bool GetWriteLog() const { return m_writeLog; }
  void SetWriteLog(bool on);

 private:
  bool m_writeLog = false;
};

class ClientList : public PropertySet<Client> {
 public:
  explicit ClientList(const Vo::String& key = Vo::String(u"ClientList"));
  ClientList(const ClientList& other);
  ~ClientList() override;
  Vo::String GetTypeName() const override;
  ClientList* Clone() const override;

  // False when a client of that name exists.
  bool AddClient(const Vo::String& name, const Vo::String& ncoName);
  // Adds the client (with the NCO "Standard") when it does not exist, then the connect point;
  // false when the client had it already.
  bool RegisterConnectPoint(const Vo::String& client, const Vo::String& connectPoint, const Vo::String& ncoName);
  Client& GetClient(const Vo::String& name) { return GetItem(name); }
  const Client& GetClient(const Vo::String& name) const { return GetItem(name); }
  Vo::String GetNCOName(const Vo::String& client, const Vo::String& connectPoint) const;
  Vo::String GetLocationName(const Vo::String& client, const Vo::String& connectPoint) const;
};

}  // namespace Vo::NumberConversion
