// Vo::Object: the common root of the library's classes; it names its class at run time.
#pragma once

namespace Vo {

class String;

class Object {
 public:
  Object() = default;
  // Copying an object copies nothing of the root.
  Object(const Object&) {}
  Object& operator=(const Object&) { return *this; }
  virtual ~Object() = default;

  // The class's short name without namespace; "Object" unless a class overrides it.
  virtual String GetTypeName() const;
};

}  // namespace Vo
