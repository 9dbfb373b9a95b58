// The exception every failure of the XML sources, targets and the configuration archive raises.
#pragma once

#include "foundation/exception.h"

namespace Vo::Config {

class XMLParserException : public Vo::Exception {
 public:
  explicit XMLParserException(const Vo::String& message) : Vo::Exception(message) {}
  XMLParserException(const XMLParserException& other) = default;
  Vo::String GetTypeName() const override { return Vo::String(u"XMLParserException"); }
};

}  // namespace Vo::Config
