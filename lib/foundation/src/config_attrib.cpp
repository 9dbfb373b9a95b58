/*
 * Carries an item's object type and change state, and translates states to and from the names the
 * XML archive uses.
 */
#include "foundation/config_attrib.h"

#include "foundation/exception.h"

namespace Vo::Config {

namespace {

const Vo::String& StateText(std::int32_t state) {
  static const Vo::String names[] = {u"unmodified", u"added", u"deleted", u"modified", u"invalid"};
  // The position in names is the state number, so the order must match the State constants;
  // numbers outside 0 to 3 give "invalid".
  return state >= 0 && state <= 3 ? names[state] : names[4];
}

}  // namespace

ConfigAttrib::ConfigAttrib(const Vo::String& objectType, std::int32_t state)
    : m_state(state), m_objectType(objectType) {}

ConfigAttrib::ConfigAttrib(const ConfigAttrib& other)
    : Vo::Object(), m_state(other.m_state), m_objectType(other.m_objectType) {}

ConfigAttrib& ConfigAttrib::operator=(const ConfigAttrib& other) {
  m_state = other.m_state;
  m_objectType = other.m_objectType;
  return *this;
}

ConfigAttrib::~ConfigAttrib() = default;

Vo::String ConfigAttrib::GetClassTypeName() const { return Vo::String(u"ConfigAttrib"); }

// The type can be given once: as soon as it is not empty, a further call throws, even with the
// same type.
void ConfigAttrib::SetObjectType(const Vo::String& objectType) {
  if (!m_objectType.IsEmpty()) {
    Vo::String message;
    message.Format(u"Unable to change object type from '%s' to '%s'.", m_objectType.GetBuffer(),
                   objectType.GetBuffer());
    throw Vo::Exception(message);
  }
  m_objectType = objectType;
}

Vo::String ConfigAttrib::StateName(std::int32_t state) { return StateText(state); }

std::int32_t ConfigAttrib::StateFromName(const Vo::String& name) {
  if (name == u"added") return StateAdded;
  if (name == u"deleted") return StateDeleted;
  if (name == u"unmodified") return StateUnmodified;
  if (name == u"modified") return StateModified;
  // Reached for "invalid" and for unknown or empty names; the archive reader then falls back to
  // unmodified.
  return StateInvalid;
}

}  // namespace Vo::Config
