// Stores configuration trees as XML archives: a "ConfigArchive" root element with a version,
// holding one tree of node and leaf elements. ConfigArchiveXML writes a tree to an XML target
// and reads one from an XML source through the Xerces library.
#pragma once

#include <cstdint>

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/sax/ErrorHandler.hpp>

#include "foundation/config_node.h"
#include "foundation/object.h"
#include "foundation/ref_holder.h"
#include "foundation/string.h"
#include "foundation/xml_parser_exception.h"
#include "foundation/xml_source.h"
#include "foundation/xml_target.h"

namespace Vo::Config {

class ConfigArchive : public Vo::Object {
 public:
  Vo::String GetTypeName() const override = 0;
  virtual void Write(const ConfigNode& node) = 0;
  virtual Vo::RefHolder<ConfigNode> Read() = 0;
};

// Turns Xerces' errors and fatal errors into XMLParserException; warnings are ignored.
class XercesParserError : public xercesc::ErrorHandler {
 public:
  ~XercesParserError() override = default;
  void warning(const xercesc::SAXParseException& exc) override;
  void error(const xercesc::SAXParseException& exc) override;
  void fatalError(const xercesc::SAXParseException& exc) override;
  void resetErrors() override {}
};

class ConfigArchiveXML : public ConfigArchive {
 public:
  // Output encodings by index.
  enum Encoding : std::int32_t {
    EncodingUTF8 = 0,
    EncodingISO8859_1 = 1,
    EncodingISO8859_2 = 2,
    EncodingISO8859_3 = 3,
    EncodingISO8859_4 = 4,
    EncodingUTF16 = 5,
  };

  ConfigArchiveXML();
  explicit ConfigArchiveXML(XMLTarget* target);
  explicit ConfigArchiveXML(XMLSource* source);
  ConfigArchiveXML(XMLSource* source, XMLTarget* target);
  ~ConfigArchiveXML() override;
  ConfigArchiveXML(const ConfigArchiveXML&) = delete;
  ConfigArchiveXML& operator=(const ConfigArchiveXML&) = delete;

  Vo::String GetTypeName() const override;
  // Writes the document for the node's tree to the target, which must be open. Raises
  // XMLParserException before writing anything when the tree cannot be stored faithfully
  // (a node's object type that is no XML name, a text with characters XML cannot carry).
  void Write(const ConfigNode& node) override;
  // Parses the source; the caller holds the only reference of the returned top node, which is
  // null when the archive's first top-level item is a leaf.
  Vo::RefHolder<ConfigNode> Read() override;

  void SetTarget(XMLTarget* target) { m_target.Reset(target); }
  void SetSource(XMLSource* source) { m_source.Reset(source); }
  Vo::RefHolder<XMLTarget> GetTarget() const { return m_target; }
  Vo::RefHolder<XMLSource> GetSource() const { return m_source; }
  const Vo::String& GetVersion() const { return m_version; }
  std::int32_t GetVersionNumber() const;
  const Vo::String& GetTokenizer() const { return m_tokenizer; }
  void SetTokenizer(const Vo::String& tokenizer) { m_tokenizer = tokenizer; }
  std::int32_t GetEncoding() const { return m_encoding; }
  // Raises XMLParserException for an index outside 0 to 5.
  void SetEncoding(std::int32_t encoding);
  bool GetWriteDeclaration() const { return m_writeDeclaration; }
  void SetWriteDeclaration(bool write) { m_writeDeclaration = write; }
  bool GetPrettyPrint() const { return m_prettyPrint; }
  void SetPrettyPrint(bool pretty) { m_prettyPrint = pretty; }

  static const Vo::String& EncodingName(std::int32_t encoding);

 private:
  void Init();
  void ReadChildren(const xercesc::DOMNode& parent, int depth);
  void ReadElement(const xercesc::DOMElement& element, int depth);

  Vo::RefHolder<XMLTarget> m_target;
  Vo::RefHolder<XMLSource> m_source;
  Vo::RefHolder<RootNode> m_root;
  ConfigNode* m_currentParent = nullptr;
  Vo::String m_version;
  Vo::String m_tokenizer;
  std::int32_t m_encoding = EncodingUTF8;
  bool m_writeDeclaration = true;
  bool m_prettyPrint = true;
};

}  // namespace Vo::Config
