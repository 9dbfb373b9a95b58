/*
 * Models a configuration tree of clients, each holding named connect points that carry an NCO name
 * and a location. ClientList finds or creates a Client by name and passes name lookups on to it,
 * and the Client asks its ConnectPointList. Settings live as child nodes that the constructors
 * create, and the getters fetch them by key, so the children must exist before a getter runs.
 * Update copies a ConfigNode into those children and logs a warning for a missing one. The
 * write-log switch is kept twice, as a member and as a child node.
 */
#include "numberconversion/client.h"

#include "numberconversion/library_logger.h"
#include "node_children.h"

namespace Vo::NumberConversion {

namespace {
constexpr char16_t kConnectPointLocation[] = u"Location";
constexpr char16_t kConnectPointList[] = u"ConnectPointList";
}  // namespace

// The switch is stored by presence: on writes a child with the text "true", off removes the child
// instead of writing "false". Both branches check HasChild first, so repeated calls neither add a
// second child nor remove one that is not there.
void SetWriteLogChild(Property& node, bool on) {
  const Vo::String key(kWriteLog);
  if (on) {
    if (node.HasChild(key))
      node.GetProperty(key).SetValueString(Vo::String(u"true"));
    else
      AdoptChild(node, new Variable(key, Vo::String(u"true")));
  } else if (node.HasChild(key)) {
    node.RemoveProperty(key);
  }
}

// An absent child means off, which matches how SetWriteLogChild stores the off state.
bool ReadWriteLogChild(const ConfigNode& source) {
  if (!source.HasChild(Vo::String(kWriteLog))) return false;
  return ReadTrueFalse(source.GetString(Vo::String(kWriteLog), Vo::String()), false);
}

// ---- ConnectPoint

ConnectPoint::ConnectPoint(const Vo::String& key, const Vo::String& ncoName, const Vo::String& location,
                           const Vo::String& description)
    : Property(key, Vo::String(u"ConnectPoint"), ncoName) {
  SetDescription(description);
  AdoptChild(*this, new Variable(kConnectPointLocation, location));
  AdoptChild(*this, new VariableSet(kVarSet));
}
ConnectPoint::ConnectPoint(const ConnectPoint& other) : Property(other) {}
ConnectPoint::~ConnectPoint() = default;
ConnectPoint* ConnectPoint::CreateDefault(const Vo::String& key) {
  return new ConnectPoint(key, Vo::String(), Vo::String(), Vo::String());
}
Vo::String ConnectPoint::GetTypeName() const { return Vo::String(u"ConnectPoint"); }
ConnectPoint* ConnectPoint::Clone() const { return new ConnectPoint(*this); }

// Location and variable set are updated in place when the source has them. When one is missing,
// only a warning is logged and the present child keeps its content. The write-log switch differs:
// a source without that node turns it off.
void ConnectPoint::Update(const ConfigNode& source) {
  UpdateObjectPart(source);
  SetWriteLog(ReadWriteLogChild(source));
  if (source.HasChild(Vo::String(kConnectPointLocation)))
    GetProperty(kConnectPointLocation).Update(source.GetChildObject(Vo::String(kConnectPointLocation)));
  else
    GetLibraryLogger().DbgWrn("ConnectPoint: missing node '%S'.", kConnectPointLocation);
  if (source.HasChild(Vo::String(kVarSet)))
    GetProperty(kVarSet).Update(source.GetChildObject(Vo::String(kVarSet)));
  else
    GetLibraryLogger().DbgWrn("ConnectPoint::Update: missing node '%S'.", kVarSet);
}

Vo::String ConnectPoint::GetLocation() const { return GetProperty(kConnectPointLocation).GetValueString(); }
void ConnectPoint::SetLocation(const Vo::String& name) { GetProperty(kConnectPointLocation).SetValueString(name); }
// Relies on the variable set child adopted in the constructor, or carried over by the base class
// on a copy.
VariableSet& ConnectPoint::GetVarSet() { return GetPropertyAs<VariableSet>(kVarSet); }
const VariableSet& ConnectPoint::GetVarSet() const { return GetPropertyAs<VariableSet>(kVarSet); }

void ConnectPoint::SetWriteLog(bool on) {
  // The child node is touched only on a real change, so member and child must be changed together
  // through this method.
  if (on == m_writeLog) return;
  m_writeLog = on;
  SetWriteLogChild(*this, on);
}

ConnectPointList::ConnectPointList() : PropertySet<ConnectPoint>(Vo::String(kConnectPointList), Vo::String(kConnectPointList)) {}
ConnectPointList::ConnectPointList(const ConnectPointList& other) : PropertySet<ConnectPoint>(other) {}
ConnectPointList::~ConnectPointList() = default;
Vo::String ConnectPointList::GetTypeName() const { return Vo::String(kConnectPointList); }
ConnectPointList* ConnectPointList::Clone() const { return new ConnectPointList(*this); }

// ---- Client

Client::Client(const Vo::String& name, const Vo::String& ncoName) : Property(name, Vo::String(u"Client"), Vo::String()) {
  // The list has to be adopted before AddConnectPoint below, which looks it up through
  // GetConnectPointList.
  AdoptChild(*this, new ConnectPointList());
  AdoptChild(*this, new VariableSet(kVarSet));
  // Gives a newly built client its default connect point, the one GetConnectPointToUse falls back
  // to.
  AddConnectPoint(kDefaultConnectPoint, ncoName, Vo::String(), Vo::String());
}
Client::Client(const Client& other) : Property(other) {}
Client::~Client() = default;
Client* Client::CreateInstance(const Vo::String& name) { return new Client(name, Vo::String(u"Standard")); }
Vo::String Client::GetTypeName() const { return Vo::String(u"Client"); }
Client* Client::Clone() const { return new Client(*this); }

// Works like ConnectPoint::Update: a missing list or variable set is logged and the existing child
// is left alone, while a missing write-log node switches logging off.
void Client::Update(const ConfigNode& source) {
  UpdateObjectPart(source);
  if (source.HasChild(Vo::String(kConnectPointList)))
    GetConnectPointList().Update(source.GetChildObject(Vo::String(kConnectPointList)));
  else
    GetLibraryLogger().DbgWrn("Client::Update: missing node 'ConnectPointListName'.");
  if (source.HasChild(Vo::String(kVarSet)))
    GetVarSet().Update(source.GetChildObject(Vo::String(kVarSet)));
  else
    GetLibraryLogger().DbgWrn("Client::Update: missing node '%S'.", kVarSet);
  SetWriteLog(ReadWriteLogChild(source));
}

ConnectPointList& Client::GetConnectPointList() { return GetPropertyAs<ConnectPointList>(kConnectPointList); }
const ConnectPointList& Client::GetConnectPointList() const { return GetPropertyAs<ConnectPointList>(kConnectPointList); }
VariableSet& Client::GetVarSet() { return GetPropertyAs<VariableSet>(kVarSet); }
const VariableSet& Client::GetVarSet() const { return GetPropertyAs<VariableSet>(kVarSet); }

// Returns false for a name that is already in the list and leaves the existing point unchanged, so
// this cannot be used to alter a point.
bool Client::AddConnectPoint(const Vo::String& name, const Vo::String& ncoName, const Vo::String& location,
                             const Vo::String& description) {
  if (HasConnectPoint(name)) return false;
  // The holder owns the new point for the length of the call, so there is no manual delete on any
  // path.
  auto point = Vo::RefHolder<ConnectPoint>::Adopt(new ConnectPoint(name, ncoName, location, description));
  return GetConnectPointList().AddItemCopy(*point);
}

bool Client::HasConnectPoint(const Vo::String& name) const { return GetConnectPointList().HasChild(name); }
// Looks up exactly the given name. Unlike GetConnectPointToUse, there is no fallback to the
// default point.
Vo::String Client::GetNCOName(const Vo::String& connectPoint) const {
  return GetConnectPointList().GetItem(connectPoint).GetNCOName();
}
Vo::String Client::GetLocationName(const Vo::String& connectPoint) const {
  return GetConnectPointList().GetItem(connectPoint).GetLocation();
}

// An existing default point gets only a new NCO name and keeps its location and description. If
// the list has none, one is added with both of these empty.
void Client::SetDefaultNCO(const Vo::String& ncoName) {
  if (HasConnectPoint(kDefaultConnectPoint))
    GetConnectPointList().GetItem(kDefaultConnectPoint).SetNCOName(ncoName);
  else
    AddConnectPoint(kDefaultConnectPoint, ncoName, Vo::String(), Vo::String());
}

void Client::RemoveConnectPoint(const Vo::String& name) {
  // The default point is refused with a warning because GetConnectPointToUse needs it for names it
  // does not find.
  if (name == kDefaultConnectPoint) {
    GetLibraryLogger().DbgWrn("Client::RemoveConnectPoint: Unable to remove the default connect point from the nco-list");
    return;
  }
  GetConnectPointList().RemoveProperty(name);
}

// Returns the named point if the list has it, otherwise the default one. With only the default
// point present, every name leads to that point.
ConnectPoint& Client::GetConnectPointToUse(const Vo::String& name) {
  return GetConnectPointList().GetItem(HasConnectPoint(name) ? name : Vo::String(kDefaultConnectPoint));
}
const ConnectPoint& Client::GetConnectPointToUse(const Vo::String& name) const {
  return GetConnectPointList().GetItem(HasConnectPoint(name) ? name : Vo::String(kDefaultConnectPoint));
}

void Client::SetWriteLog(bool on) {
  if (on == m_writeLog) return;
  m_writeLog = on;
  SetWriteLogChild(*this, on);
}

// ---- ClientList

ClientList::ClientList(const Vo::String& key) : PropertySet<Client>(key, Vo::String(u"ClientList")) {}
ClientList::ClientList(const ClientList& other) : PropertySet<Client>(other) {}
ClientList::~ClientList() = default;
Vo::String ClientList::GetTypeName() const { return Vo::String(u"ClientList"); }
ClientList* ClientList::Clone() const { return new ClientList(*this); }

// As with connect points, an existing name yields false and the client already stored is not
// changed.
bool ClientList::AddClient(const Vo::String& name, const Vo::String& ncoName) {
  if (HasChild(name)) return false;
  auto client = Vo::RefHolder<Client>::Adopt(new Client(name, ncoName));
  return AddItemCopy(*client);
}

// An unknown client is created on the way, its default connect point using the NCO "Standard";
// ncoName applies only to the point being registered. The result is that of AddConnectPoint, so it
// is false when the client already has that point.
bool ClientList::RegisterConnectPoint(const Vo::String& client, const Vo::String& connectPoint,
                                      const Vo::String& ncoName) {
  if (!HasChild(client)) AddClient(client, Vo::String(u"Standard"));
  return GetClient(client).AddConnectPoint(connectPoint, ncoName, Vo::String(), Vo::String());
}

// Takes both names as they are: neither the client nor the connect point is created or replaced by
// a default here.
Vo::String ClientList::GetNCOName(const Vo::String& client, const Vo::String& connectPoint) const {
  return GetClient(client).GetNCOName(connectPoint);
}
Vo::String ClientList::GetLocationName(const Vo::String& client, const Vo::String& connectPoint) const {
  return GetClient(client).GetLocationName(connectPoint);
}

}  // namespace Vo::NumberConversion
