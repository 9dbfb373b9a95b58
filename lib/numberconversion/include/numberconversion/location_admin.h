// The engine's locations: the location set keyed by name, the name of the master location, and
// the search for the corporate-network site a text designates.
#pragma once

#include "numberconversion/location.h"

namespace Vo::NumberConversion {

class LocationSet : public PropertySet<Location> {
 public:
  explicit LocationSet(const Vo::String& key = Vo::String(u"LocationSet"));
  LocationSet(const LocationSet& other);
  ~LocationSet() override;
  static LocationSet* CreateInstance(const Vo::String& key);

  Vo::String GetTypeName() const override;
  LocationSet* Clone() const override;
  // The named location when the set holds it and it is a corporate-network site, else null.
  const Location* FindSite(const Vo::String& name) const;
};

class LocationAdmin : public Property {
 public:
  explicit LocationAdmin(const Vo::String& key = Vo::String(u"LocationAdmin"));
  LocationAdmin(const LocationAdmin& other);  // keyed "LocationAdmin"
  ~LocationAdmin() override;

  Vo::String GetTypeName() const override;
  LocationAdmin* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;

  LocationSet& GetLocationSet();
  const LocationSet& GetLocationSet() const;
  Vo::String GetMasterLocationName() const;
  void SetMasterLocationName(const Vo::String& name);
  // The master location's name for exactly "MasterLocation", else the name itself.
  Vo::String ResolveLocationName(const Vo::String& name) const;

  bool HasLocation(const Vo::String& name) const;
  // MissingPropertyException for an unknown name.
  Location& GetLocation(const Vo::String& name);
  const Location& GetLocation(const Vo::String& name) const;
  // A new copy for the caller.
  Vo::RefHolder<Location> CloneLocation(const Vo::String& name) const;
  // Files a copy under the location's key; false when the key is taken.
  bool AddLocation(const Location& location);
  void RemoveLocation(const Vo::String& name);

  // The corporate-network site a location name, a number carrying "CNLoc", or a number that
  // is local to a site designates; null when none.
  const Location* FindCNSite(const Vo::String& text) const;
};

// The engine's location administration (the one of the main tree), which the corporate-network
// rule and the call-type checkers search. Null until the main tree sets it; the owner clears it
// before the administration goes.
void SetEngineLocationAdmin(const LocationAdmin* admin);
// A function that answers the engine's location administration at each call (it takes
// precedence over a set administration); the engine's main tree replaces its children on every
// full update, so a pointer to them would not stay valid.
void SetEngineLocationAdminSource(const LocationAdmin* (*source)());
const LocationAdmin* GetEngineLocationAdmin();

}  // namespace Vo::NumberConversion
