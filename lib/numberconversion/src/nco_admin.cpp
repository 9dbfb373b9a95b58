/*
 * Keeps named number conversion objects in a property tree and resolves which of them applies to a
 * client and connect point. NCOAdmin holds two children, the object set and the client list, and
 * its lookups and changes are passed on to them. A caller typically gets a name from
 * GetNCOFromClient and then fetches the object with GetNCO or GetNCOCopy. Each object stores its
 * four references as child variables and mirrors them in members, which have to be synchronized
 * after a child changes. Nothing here takes a lock, so callers sharing a tree have to hold one
 * themselves.
 */
#include "numberconversion/nco_admin.h"

#include "numberconversion/library_logger.h"
#include "node_children.h"

namespace Vo::NumberConversion {

namespace {
// These keys are used when the children are created, read and updated, so a child stays reachable
// only while all three use the same constant.
constexpr char16_t kNcoLocationReference[] = u"LocationReference";
constexpr char16_t kNcoRuleInReference[] = u"RuleInReference";
constexpr char16_t kNcoRuleOutReference[] = u"RuleOutReference";
constexpr char16_t kNcoCallTypeCheckRef[] = u"CallTypeCheckRef";
constexpr char16_t kNcoSet[] = u"NCOSet";
constexpr char16_t kNcoClientList[] = u"ClientList";
}  // namespace

// ---- NumberConversionObject

NumberConversionObject::NumberConversionObject(const Vo::String& key, const Vo::String& locationReference,
                                               const Vo::String& ruleInReference,
                                               const Vo::String& ruleOutReference,
                                               const Vo::String& callTypeCheckRef)
    : Property(key, Vo::String(u"NumberConversionObject"), Vo::String()) {
  // All four children have to exist before Synchronize, which reads each of them by key.
  AdoptChild(*this, new Variable(kNcoLocationReference, locationReference));
  AdoptChild(*this, new Variable(kNcoRuleInReference, ruleInReference));
  AdoptChild(*this, new Variable(kNcoRuleOutReference, ruleOutReference));
  AdoptChild(*this, new Variable(kNcoCallTypeCheckRef, callTypeCheckRef));
  Synchronize();
}
NumberConversionObject::NumberConversionObject(const NumberConversionObject& other) : Property(other) {
  Synchronize();
}
NumberConversionObject::~NumberConversionObject() = default;
// Starts with a location and a call type check reference but with both rule references empty. The
// caller owns the returned object.
NumberConversionObject* NumberConversionObject::CreateStandard(const Vo::String& key) {
  return new NumberConversionObject(key, Vo::String(u"MasterLocation"), Vo::String(), Vo::String(),
                                    Vo::String(u"MasterCallTypeCheck"));
}
NumberConversionObject* NumberConversionObject::Clone() const { return new NumberConversionObject(*this); }

void NumberConversionObject::Update(const ConfigNode& source) {
  UpdateObjectPart(source);
  UpdateChildFrom(source, kNcoRuleInReference, "NumberConversionObject::Update: missing node 'RuleInRef'.");
  UpdateChildFrom(source, kNcoRuleOutReference, "NumberConversionObject::Update: missing node 'RuleOutRef'.");
  UpdateChildFrom(source, kNcoLocationReference, "NumberConversionObject::Update: missing node 'LocationRef'.");
  UpdateChildFrom(source, kNcoCallTypeCheckRef, "NumberConversionObject::Update: missing node 'CallTypeCheckRef'.");
  SetWriteLog(ReadWriteLogChild(source));
  // Comes last because the child updates above bypass the setters and leave the mirrored members
  // stale.
  Synchronize();
}

// Copies in one direction only, from the children to the members. The children hold the real
// values, so assigning a member directly would be undone by the next call.
void NumberConversionObject::Synchronize() {
  m_locationReference = GetProperty(kNcoLocationReference).GetValueString();
  m_ruleInReference = GetProperty(kNcoRuleInReference).GetValueString();
  m_ruleOutReference = GetProperty(kNcoRuleOutReference).GetValueString();
  m_callTypeCheckRef = GetProperty(kNcoCallTypeCheckRef).GetValueString();
}

void NumberConversionObject::SetLocationReference(const Vo::String& value) {
  GetProperty(kNcoLocationReference).SetValueString(value);
  Synchronize();
}
void NumberConversionObject::SetRuleInReference(const Vo::String& value) {
  GetProperty(kNcoRuleInReference).SetValueString(value);
  Synchronize();
}
void NumberConversionObject::SetRuleOutReference(const Vo::String& value) {
  GetProperty(kNcoRuleOutReference).SetValueString(value);
  Synchronize();
}
void NumberConversionObject::SetCallTypeCheckRef(const Vo::String& value) {
  GetProperty(kNcoCallTypeCheckRef).SetValueString(value);
  Synchronize();
}

void NumberConversionObject::SetWriteLog(bool on) {
  // An unchanged flag returns early, so the log child is touched only on a real change.
  if (on == m_writeLog) return;
  m_writeLog = on;
  SetWriteLogChild(*this, on);
}

Vo::String NoRuleMatchedException::GetTypeName() const { return Vo::String(u"NoRuleMatchedException"); }

// ---- NCOSet

NCOSet::NCOSet(const Vo::String& key) : PropertySet<NumberConversionObject>(key, Vo::String(kNcoSet)) {}
NCOSet::NCOSet(const NCOSet& other) : PropertySet<NumberConversionObject>(other) {}
NCOSet::~NCOSet() = default;
Vo::String NCOSet::GetTypeName() const { return Vo::String(kNcoSet); }
NCOSet* NCOSet::Clone() const { return new NCOSet(*this); }

// ---- NCOAdmin

NCOAdmin::NCOAdmin(const Vo::String& key) : Property(key, Vo::String(u"NCOAdmin"), Vo::String()) {
  AdoptChild(*this, new NCOSet(kNcoSet));
  AdoptChild(*this, new ClientList(kNcoClientList));
}
// The copy gets the fixed key whatever key the source was created with.
NCOAdmin::NCOAdmin(const NCOAdmin& other) : Property(other) { SetKey(Vo::String(u"NCOAdmin")); }
NCOAdmin::~NCOAdmin() = default;
Vo::String NCOAdmin::GetTypeName() const { return Vo::String(u"NCOAdmin"); }
NCOAdmin* NCOAdmin::Clone() const { return new NCOAdmin(*this); }

void NCOAdmin::Update(const ConfigNode& source) {
  UpdateObjectPart(source);
  UpdateChildFrom(source, kNcoSet, "NCOAdmin::Update: missing node 'NCOSet'.");
  UpdateChildFrom(source, kNcoClientList, "NCOAdmin::Update: missing node 'ClientList'.");
}

NCOSet& NCOAdmin::GetNCOSet() { return GetPropertyAs<NCOSet>(kNcoSet); }
const NCOSet& NCOAdmin::GetNCOSet() const { return GetPropertyAs<NCOSet>(kNcoSet); }
ClientList& NCOAdmin::GetClientList() { return GetPropertyAs<ClientList>(kNcoClientList); }
const ClientList& NCOAdmin::GetClientList() const { return GetPropertyAs<ClientList>(kNcoClientList); }

NumberConversionObject& NCOAdmin::GetNCO(const Vo::String& name) { return GetNCOSet().GetItem(name); }
const NumberConversionObject& NCOAdmin::GetNCO(const Vo::String& name) const { return GetNCOSet().GetItem(name); }
// Returns a clone instead of a reference into the set, so the caller can keep it after the object
// is removed from the set. Adopt takes over the pointer that Clone allocated.
Vo::RefHolder<NumberConversionObject> NCOAdmin::GetNCOCopy(const Vo::String& name) const {
  return Vo::RefHolder<NumberConversionObject>::Adopt(GetNCO(name).Clone());
}
bool NCOAdmin::HasNCO(const Vo::String& name) const { return GetNCOSet().HasChild(name); }
bool NCOAdmin::AddNCO(const NumberConversionObject& nco) { return GetNCOSet().AddItemCopy(nco); }
void NCOAdmin::RemoveNCO(const Vo::String& name) { GetNCOSet().RemoveProperty(name); }

bool NCOAdmin::IsClientRegistered(const Vo::String& client) const { return GetClientList().HasChild(client); }
Client& NCOAdmin::GetClient(const Vo::String& client) { return GetClientList().GetClient(client); }
const Client& NCOAdmin::GetClient(const Vo::String& client) const { return GetClientList().GetClient(client); }
bool NCOAdmin::AddClient(const Vo::String& client, const Vo::String& ncoName) {
  return GetClientList().AddClient(client, ncoName);
}

// Falls back in steps. An unregistered client is looked up as Default, and if that is not
// registered either, the answer is Standard. With a client found, an unknown connect point gives
// that client's default name. For example, unregistered client X with connect point P gives the
// name stored for P under Default, if Default is registered and has P.
Vo::String NCOAdmin::GetNCOFromClient(const Vo::String& client, const Vo::String& connectPoint) const {
  const Vo::String clientKey = IsClientRegistered(client) ? client : Vo::String(u"Default");
  if (!IsClientRegistered(clientKey)) {
    const char* text = "GetNCOFromClient: client '%S' not registered, using standard NCO '%S'.";
    // An empty client name is logged as information only, while a name that was given but is not
    // registered earns a warning.
    if (client.IsEmpty())
      GetLibraryLogger().DbgInfo1(text, client.GetBuffer(), u"Standard");
    else
      GetLibraryLogger().DbgWrn(text, client.GetBuffer(), u"Standard");
    return Vo::String(u"Standard");
  }
  const Client& found = GetClient(clientKey);
  Vo::String result;
  if (found.HasConnectPoint(connectPoint)) {
    result = found.GetNCOName(connectPoint);
  } else {
    result = found.GetDefaultNCOName();
    GetLibraryLogger().DbgInfo1(
        "NCOAdmin::GetNCOFromClient: client '%S', unknown connect point '%S', using default connect point.",
        clientKey.GetBuffer(), connectPoint.GetBuffer());
  }
  // The empty name is still returned after the warning, so callers have to expect it.
  if (result.IsEmpty())
    GetLibraryLogger().DbgWrn("GetNCOFromClient: unable to resolve NCO for client '%S', connect point '%S'.",
                              client.GetBuffer(), connectPoint.GetBuffer());
  return result;
}

// Unlike GetNCOFromClient, this does not fall back to the Default client: an unregistered client
// gives an empty string. Only an unknown connect point of a registered client is replaced, by the
// default connect point.
Vo::String NCOAdmin::GetConnectPointLocation(const Vo::String& client, const Vo::String& connectPoint) const {
  if (!IsClientRegistered(client)) return Vo::String();
  const Client& found = GetClient(client);
  return found.GetLocationName(found.HasConnectPoint(connectPoint) ? connectPoint
                                                                   : Vo::String(Client::kDefaultConnectPoint));
}

}  // namespace Vo::NumberConversion
