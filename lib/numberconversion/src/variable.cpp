/*
 * Keeps named text values and sets of them as objects of a property tree. A value is held as text
 * throughout, and the type-of-number variant converts between that text and an int on each access.
 * A set can be filled from, and written out as, a "name=value;name=value" line, and its access by
 * name tests for the child first, so an unknown name leads to a default, a new entry or no action.
 * Factories and clones return plain new objects that the caller must take over, as the two
 * functions at the end do with a holder.
 */
#include "numberconversion/variable.h"

#include "numberconversion/library_logger.h"

namespace Vo::NumberConversion {

Variable::Variable(const Vo::String& name, const Vo::String& value)
    : Property(name, Vo::String(ObjectTypes::Variable), value) {}
Variable::Variable(const Variable& other) : Property(other) {}
Variable::~Variable() = default;
Variable* Variable::CreateInstance(const Vo::String& key) { return new Variable(key); }
Vo::String Variable::GetTypeName() const { return Vo::String(u"PropVariable"); }

// The base constructor marks the object as a plain Variable, so the body has to overwrite the
// object type afterwards.
TypeOfNumber::TypeOfNumber(int type) : Variable(Vo::String(u"TypeOfNumber"), TypeOfNumberToText(type)) {
  GetAttrib().SetObjectType(Vo::String(u"TypeOfNumber"));
}
TypeOfNumber::TypeOfNumber(const TypeOfNumber& other) : Variable(other) {}
TypeOfNumber::~TypeOfNumber() = default;
Vo::String TypeOfNumber::GetTypeName() const { return Vo::String(u"TypeOfNumber"); }
TypeOfNumber* TypeOfNumber::Clone() const { return new TypeOfNumber(*this); }
// Parsed from the text on each call, so a value written through SetValueString counts here too.
int TypeOfNumber::GetTypeOfNumber() const { return TypeOfNumberFromText(GetValueString()); }
void TypeOfNumber::SetTypeOfNumber(int type) { SetValueString(TypeOfNumberToText(type)); }
Variable* Variable::Clone() const { return new Variable(*this); }
void Variable::Update(const ConfigNode& source) { UpdateObjectPart(source); }

VariableSet::VariableSet(const Vo::String& name)
    : PropertySet<Variable>(name, Vo::String(ObjectTypes::VariableSet)) {}
VariableSet::VariableSet(const VariableSet& other) : PropertySet<Variable>(other) {}
VariableSet::~VariableSet() = default;
VariableSet* VariableSet::CreateInstance(const Vo::String& key) { return new VariableSet(key); }
Vo::String VariableSet::GetTypeName() const { return Vo::String(u"VariableSet"); }
VariableSet* VariableSet::Clone() const { return new VariableSet(*this); }

VariableSet& VariableSet::operator=(const VariableSet& other) {
  Property::operator=(other);
  return *this;
}

// Replaces the whole content, even if no piece of the text is usable. With "a=1;b;c=2" the set
// ends up with a and c, while b is logged and skipped.
void VariableSet::SetFromText(const Vo::String& text) {
  RemoveAllProperties();
  Vo::StringList pieces(text, Vo::String(u";"));
  for (unsigned i = 0; i < pieces.GetCount(); ++i) {
    const Vo::String& piece = pieces.GetAt(i);
    Vo::StringList parts(piece, Vo::String(u"="));
    if (parts.GetCount() != 2) {
      GetLibraryLogger().DbgWrn("VariableSet: could not add mal-formed entry '%S'", piece.GetBuffer());
      continue;
    }
    AddPropertyCopy(Variable(parts.GetAt(0), parts.GetAt(1)));
  }
}

Vo::String VariableSet::GetText() const {
  Vo::String text;
  text.Reserve(400);
  for (auto it = GetPropertyIterator(); !it.IsEnd(); ++it) {
    // After the first entry the text holds at least '=', so testing for empty text is enough to
    // place separators between entries only: "a=1;b=2".
    if (!text.IsEmpty()) text += u';';
    text += it->GetKey();
    text += u'=';
    text += it->GetValueString();
  }
  return text;
}

// A variable that exists with an empty value yields that empty value, not the default.
Vo::String VariableSet::GetVariableValue(const Vo::String& name, const Vo::String& defaultValue) const {
  return HasChild(name) ? GetProperty(name).GetValueString() : defaultValue;
}

// An existing variable is changed in place, so its object stays the same; only an unknown name
// creates a new one.
void VariableSet::SetVariable(const Vo::String& name, const Vo::String& value) {
  if (HasChild(name)) {
    GetProperty(name).SetValueString(value);
  } else {
    auto variable = Vo::RefHolder<Variable>::Adopt(new Variable(name, value));
    AddProperty(variable.Get());
  }
}

void VariableSet::RemoveVariable(const Vo::String& name) {
  if (HasChild(name)) RemoveChildObject(name);
}

Vo::RefHolder<VariableSet> NewVariableSet() { return Vo::RefHolder<VariableSet>::Adopt(new VariableSet()); }

Vo::RefHolder<VariableSet> CopyVariableSet(const VariableSet& set) {
  return Vo::RefHolder<VariableSet>::Adopt(set.Clone());
}

}  // namespace Vo::NumberConversion
