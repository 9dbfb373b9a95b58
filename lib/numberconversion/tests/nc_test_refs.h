// A conversion's reference set built from variable texts, for the rule-machinery tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/config_archive.h"
#include "foundation/xml_source.h"
#include "numberconversion/conversion_results.h"
#include "numberconversion/location.h"
#include "numberconversion/prop_reference_set.h"
#include "numberconversion/variable.h"

namespace nc_test {

// Holds the nodes a PropReferenceSet refers to.
class Refs {
 public:
  // A variable set entry ("a=1;b=2"), writable or read-only.
  Refs& Set(const char16_t* entry, const char16_t* text, bool writable = false) {
    auto set = Vo::NumberConversion::NewVariableSet();
    set->SetFromText(text);
    Keep(*set, entry, writable);
    m_sets.push_back(set);
    return *this;
  }
  // A single variable entry ("NumberInput").
  Refs& Var(const char16_t* name, const char16_t* value) {
    auto variable = Vo::RefHolder<Vo::NumberConversion::Variable>::Adopt(
        new Vo::NumberConversion::Variable(name, value));
    Keep(*variable, name, false);
    m_variables.push_back(variable);
    return *this;
  }
  Refs& Loc(const char16_t* entry, const Vo::NumberConversion::Location& location) {
    m_refs.AddConstProperty(location, entry);
    return *this;
  }
  Vo::NumberConversion::PropReferenceSet& operator*() { return m_refs; }
  Vo::NumberConversion::PropReferenceSet* operator->() { return &m_refs; }

 private:
  void Keep(Vo::NumberConversion::Property& node, const char16_t* entry, bool writable) {
    if (writable)
      m_refs.AddProperty(node, entry);
    else
      m_refs.AddConstProperty(node, entry);
  }
  std::vector<Vo::RefHolder<Vo::NumberConversion::VariableSet>> m_sets;
  std::vector<Vo::RefHolder<Vo::NumberConversion::Variable>> m_variables;
  Vo::NumberConversion::PropReferenceSet m_refs;
};

// The whole content of a file ("" when it cannot be read).
inline std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A file of the tests' fixtures folder.
inline std::string FixtureText(const std::string& name) {
  return ReadTextFile(VELDRA_SOURCE_DIR "/lib/numberconversion/tests/fixtures/" + name);
}

// The configuration tree an XML text holds.
inline Vo::RefHolder<Vo::Config::ConfigNode> ReadXml(const std::string& xml) {
  auto source = Vo::RefHolder<Vo::Config::XMLMemorySource>::Adopt(new Vo::Config::XMLMemorySource(xml.data(), xml.size()));
  Vo::Config::ConfigArchiveXML archive(source.Get());
  return archive.Read();
}

// Whether a line of the trace contains the text.
inline bool HasLine(const Vo::NumberConversion::TestLogger& log, const std::string& text) {
  for (unsigned i = 0; i < log.GetLines().GetCount(); ++i)
    if (std::string(log.GetLines().GetAt(i).ToANSI()).find(text) != std::string::npos) return true;
  return false;
}

}  // namespace nc_test
