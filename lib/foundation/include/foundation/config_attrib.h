// Attributes of a configuration item: its object type (a free class name) and its change state,
// which difference trees and merges read.
#pragma once

#include <cstdint>

#include "foundation/object.h"
#include "foundation/string.h"

namespace Vo::Config {

enum ItemState : std::int32_t {
  StateUnmodified = 0,
  StateAdded = 1,
  StateDeleted = 2,
  StateModified = 3,
  StateInvalid = 4,  // only produced by parsing an unknown state name
};

class ConfigAttrib : public Vo::Object {
 public:
  explicit ConfigAttrib(const Vo::String& objectType = Vo::String(),
                        std::int32_t state = StateUnmodified);
  ConfigAttrib(const ConfigAttrib& other);
  ConfigAttrib& operator=(const ConfigAttrib& other);
  ~ConfigAttrib() override;

  virtual Vo::String GetClassTypeName() const;

  std::int32_t GetState() const { return m_state; }
  void SetState(std::int32_t state) { m_state = state; }
  bool IsUnmodified() const { return m_state == StateUnmodified; }
  bool IsAdded() const { return m_state == StateAdded; }
  bool IsDeleted() const { return m_state == StateDeleted; }
  bool IsModified() const { return m_state == StateModified; }
  void SetUnmodified() { m_state = StateUnmodified; }
  void SetAdded() { m_state = StateAdded; }
  void SetDeleted() { m_state = StateDeleted; }
  void SetModified() { m_state = StateModified; }

  const Vo::String& GetObjectType() const { return m_objectType; }
  // Sets the object type once; a second call raises, even with the same text.
  void SetObjectType(const Vo::String& objectType);

  // Compares the object types only.
  bool operator==(const ConfigAttrib& other) const { return m_objectType == other.m_objectType; }
  bool operator!=(const ConfigAttrib& other) const { return !(*this == other); }

  Vo::String GetStateName() const { return StateName(m_state); }
  static Vo::String StateName(std::int32_t state);
  static std::int32_t StateFromName(const Vo::String& name);

 private:
  std::int32_t m_state;
  Vo::String m_objectType;
};

}  // namespace Vo::Config
