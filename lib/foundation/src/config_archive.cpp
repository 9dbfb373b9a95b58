/*
 * Stores a tree of configuration nodes and leaves as a ConfigArchive XML document and builds it
 * back through Xerces. Write walks the tree twice: a checking visitor refuses what XML cannot
 * carry before the first byte goes out, then a writing visitor emits the elements. Read parses the
 * input into a DOM, descends it recursively, hangs the items below m_root with m_currentParent as
 * the insertion point, and hands out the first child detached. The two directions share a contract
 * on attributes: what the writer leaves out, the reader must restore from its presets.
 */
#include "foundation/config_archive.h"

#include <memory>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/XMLException.hpp>

#include "foundation/cfg_visitor.h"
#include "xerces_support.h"

namespace Vo::Config {

namespace {

using xercesc::XMLFormatter;

// ReadElement presets the value text with this marker, so an item without a value attribute
// reaches ParseValue with it and ends up unset.
const char16_t kNotAvailable[] = u"%not%available%";
// Deeper archives are refused: reading and walking them would exhaust the stack.
constexpr int kMaxDepth = 1000;
// Indentation stops growing here, so an item 500 levels down gets 30 tabs in front of it and not
// 500.
constexpr std::int32_t kMaxIndent = 30;

// Both arguments are strings, so callers with a number to report, such as SetEncoding, format it
// into a string first.
[[noreturn]] void Fail(const char16_t* format, const Vo::String& a = Vo::String(),
                       const Vo::String& b = Vo::String()) {
  Vo::String message;
  message.Format(format, a.GetBuffer(), b.GetBuffer());
  throw XMLParserException(message);
}

// Characters XML 1.0 can carry: tab, LF, CR, U+0020-U+D7FF, U+E000-U+FFFD and surrogate pairs.
bool IsXMLText(const Vo::String& text) {
  const char16_t* p = text.GetBuffer();
  std::size_t length = text.GetLength();
  for (std::size_t i = 0; i < length; ++i) {
    char16_t c = p[i];
    if (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD))
      continue;
    // A high surrogate passes only with a low one right behind it: D83D DE00 is accepted, D83D
    // alone is refused.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
      // Steps over the low half, which would be refused if the next round met it by itself.
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

// The separator a string list is written with: the archive's tokenizer when the elements read
// back whole with it, otherwise the first candidate that keeps them whole. The internal list
// separator always does, because no element can contain it.
Vo::String ListSeparatorFor(const std::vector<const ConfigValue*>& values, const Vo::String& tokenizer) {
  // The order is the preference: the first candidate that works wins, so the configured tokenizer
  // is kept whenever it can be.
  std::vector<Vo::String> candidates = {tokenizer, Vo::String(u";"), Vo::String(u"|"),
                                        Vo::String(u"/"), Vo::String(u","), Vo::String(u"#")};
  for (const Vo::String& candidate : candidates) {
    if (candidate.IsEmpty()) continue;
    bool whole = true;
    // One separator has to suit the value and the limits together, because an item carries a
    // single tokenizer attribute.
    for (const ConfigValue* value : values) {
      Vo::StringList list = value->GetStringList();
      // The round trip is the test: should "a;b" and "c" joined with ";" come back as three
      // elements, the lists differ and the next candidate gets its turn.
      Vo::StringList back = ConfigValue::ListFromText(list.Join(candidate, false), candidate);
      if (back != list) {
        whole = false;
        break;
      }
    }
    if (whole) return candidate;
  }
  return ConfigValue::ListSeparator();
}

// Refuses, before anything is written, a tree that the archive could not store faithfully.
class TreeChecker : public CfgVisitor {
 public:
  // The transcoder is borrowed and may be null; then the test of names against the output encoding
  // is left out and the other checks still run.
  explicit TreeChecker(xercesc::XMLTranscoder* transcoder) : m_transcoder(transcoder) {}
  using CfgVisitor::VisitLeaf;
  using CfgVisitor::VisitNode;

  void VisitNode(const ConfigNode& node) override {
    CheckTexts(node);
    const Vo::String& type = node.GetObjectType();
    if (!type.IsEmpty()) {
      const XMLCh* name = type.GetBuffer();
      // "node" and "leaf" are reserved because the type becomes the tag: the reader would take
      // them for a plain node or a leaf and lose the type.
      bool valid = xercesc::XMLChar1_0::isValidName(name, type.GetLength()) && type != u"node" &&
                   type != u"leaf";
      // Attribute text can fall back to character references, but an element name cannot, so each
      // of its characters must exist in the output encoding.
      for (std::size_t i = 0; valid && m_transcoder && i < type.GetLength(); ++i)
        valid = m_transcoder->canTranscodeTo(name[i]);
      if (!valid)
        Fail(u"Object type '%s' of node '%s' cannot be written as an XML element name.", type,
             node.GetKey());
    }
    VisitChildren(node);
  }

  void VisitLeaf(const ConfigLeaf& leaf) override {
    CheckTexts(leaf);
    // An unset limit is not written, so an empty text takes its place in the check. A leaf's
    // object type is an attribute and needs no check as an element name.
    for (const ConfigValue& limit : {leaf.GetMaximum(), leaf.GetMinimum(), leaf.GetDefault()})
      CheckText(leaf, limit.GetType() == TypeNotSet ? Vo::String() : limit.ToString());
  }

 private:
  void CheckText(const ConfigObject& item, const Vo::String& text) {
    if (!IsXMLText(text))
      Fail(u"Item '%s' holds a character that cannot be written to XML.", item.GetKey());
  }
  void CheckTexts(const ConfigObject& item) {
    CheckText(item, item.GetKey());
    CheckText(item, item.GetDescription());
    CheckText(item, item.GetObjectType());
    CheckText(item, item.GetValue().ToString());
  }
  xercesc::XMLTranscoder* m_transcoder;
};

}  // namespace

namespace Private {

// Second pass of Write: emits one element per item to a formatter it borrows. It relies on
// TreeChecker having accepted the tree, since object types go out as tags without further checks.
class XMLWriterVisitor : public CfgVisitor {
 public:
  XMLWriterVisitor(XMLFormatter* formatter, bool prettyPrint, const Vo::String& tokenizer)
      : m_prettyPrint(prettyPrint), m_formatter(formatter), m_tokenizer(tokenizer) {}
  using CfgVisitor::VisitLeaf;
  using CfgVisitor::VisitNode;

  Vo::String GetClassTypeName() const override { return Vo::String(u"XMLWriterVisitor"); }

  void VisitNode(const ConfigNode& node) override {
    Indent();
    const Vo::String& type = node.GetObjectType();
    // The object type serves as the tag, and the reader takes a tag other than node or leaf back
    // as the type.
    Vo::String element = type.IsEmpty() ? Vo::String(u"node") : type;
    Markup(u"<");
    Markup(element);
    ItemAttributes(node, nullptr);
    if (node.GetChildCount() > 0) {
      Markup(u">");
      LineBreak();
      // Raised only around the children, so that the closing tag is indented like the opening one.
      ++m_depth;
      VisitChildren(node);
      --m_depth;
      Indent();
      Markup(u"</");
      Markup(element);
      Markup(u">");
    } else {
      Markup(u"/>");
    }
    LineBreak();
  }

  void VisitLeaf(const ConfigLeaf& leaf) override {
    Indent();
    Markup(u"<leaf");
    ItemAttributes(leaf, &leaf);
    Markup(u"/>");
    LineBreak();
  }

 private:
  // The text is already XML syntax, so nothing is escaped. A character the encoding lacks raises
  // an exception here, because a character reference is not allowed inside a name.
  void Markup(const Vo::String& text) {
    m_formatter->formatBuf(text.GetBuffer(), text.GetLength(), XMLFormatter::NoEscapes,
                           XMLFormatter::UnRep_Fail);
  }
  void Markup(const char16_t* text) { Markup(Vo::String(text)); }

  void Indent() {
    if (!m_prettyPrint) return;
    for (std::int32_t i = 0; i < m_depth && i < kMaxIndent; ++i) Markup(u"\t");
  }

  void LineBreak() {
    if (m_prettyPrint) Markup(u"\r\n");
  }

  // Escapes & < " as entities, and tab, LF and CR as character references so that attribute
  // normalisation does not turn them into blanks on reading.
  void Attribute(const char16_t* name, const Vo::String& text) {
    Markup(u" ");
    Markup(name);
    Markup(u"=\"");
    const char16_t* p = text.GetBuffer();
    std::size_t length = text.GetLength(), start = 0;
    // Runs one step past the end so that the last stretch is flushed by the same code. For "a",
    // tab, "b": at 1 it writes "a" and &#9;, and at 3, the length, it writes "b".
    for (std::size_t i = 0; i <= length; ++i) {
      const char16_t* reference = nullptr;
      if (i < length) {
        if (p[i] == u'\t') reference = u"&#9;";
        else if (p[i] == u'\n') reference = u"&#10;";
        else if (p[i] == u'\r') reference = u"&#13;";
        else continue;
      }
      if (i > start)
        m_formatter->formatBuf(p + start, i - start, XMLFormatter::AttrEscapes, XMLFormatter::UnRep_CharRef);
      if (reference) Markup(reference);
      start = i + 1;
    }
    Markup(u"\"");
  }

  // Lists must be joined with the separator chosen for the whole item; the other types have one
  // text form.
  Vo::String ValueText(const ConfigValue& value, const Vo::String& separator) {
    if (value.GetType() == TypeStringList) return value.GetStringList().Join(separator, false);
    return value.ToString();
  }

  // leaf is null for a node, which has no limits and whose object type is already its tag.
  void ItemAttributes(const ConfigObject& item, const ConfigLeaf* leaf) {
    Attribute(u"name", item.GetKey());
    const ConfigValue& value = item.GetValue();
    std::vector<const ConfigValue*> lists;
    // lists keeps pointers into this array, so it is filled before they are collected and stays in
    // place until the attributes are written. The order maximum, minimum, default matches names[]
    // below.
    ConfigValue limits[3];
    if (leaf) {
      limits[0] = leaf->GetMaximum();
      limits[1] = leaf->GetMinimum();
      limits[2] = leaf->GetDefault();
    }
    // The as_const calls give the four pointers one common type, which the braced list needs.
    for (const ConfigValue* v : {&value, &std::as_const(limits[0]), &std::as_const(limits[1]), &std::as_const(limits[2])})
      if (v->GetType() == TypeStringList) lists.push_back(v);
    Vo::String separator = lists.empty() ? m_tokenizer : ListSeparatorFor(lists, m_tokenizer);

    // An unset value writes no attribute at all; the reader's preset marker restores it.
    if (value.GetType() != TypeNotSet) {
      Attribute(u"value", ValueText(value, separator));
      // A string that reads like the absent-value marker keeps its type explicitly.
      if (value.GetType() != TypeString || value.GetString() == kNotAvailable)
        Attribute(u"valueType", value.GetValueTypeName());
    }
    // A fresh archive reads lists with ";", so another separator has to travel with the item.
    if (!lists.empty() && separator != u";") Attribute(u"tokenizer", separator);
    // A missing state reads back as unmodified, so that state can be left out.
    if (!item.GetAttrib().IsUnmodified()) Attribute(u"state", item.GetAttrib().GetStateName());
    if (leaf && !item.GetObjectType().IsEmpty()) Attribute(u"objectType", item.GetObjectType());
    if (!item.GetDescription().IsEmpty()) Attribute(u"description", item.GetDescription());
    if (leaf) {
      static const char16_t* const names[] = {u"maxValue", u"minValue", u"defValue"};
      // Limits carry no type of their own: the reader parses them with the valueType of the item,
      // and the ConfigLeaf constructor drops limits whose type differs from the value's.
      for (int i = 0; i < 3; ++i)
        if (limits[i].GetType() != TypeNotSet) Attribute(names[i], ValueText(limits[i], separator));
    }
  }

  // Starts at 1 because the enclosing ConfigArchive element, written by Write itself, takes level
  // 0.
  std::int32_t m_depth = 1;
  bool m_prettyPrint;
  XMLFormatter* m_formatter;
  Vo::String m_tokenizer;
};

}  // namespace Private

// Warnings are dropped and parsing goes on.
void XercesParserError::warning(const xercesc::SAXParseException&) {}

// Throwing from the handler ends the parse at the first error. Read passes this exception on
// unchanged, so position and message reach the caller.
void XercesParserError::error(const xercesc::SAXParseException& exc) {
  Vo::String message;
  message.Format(u"Error while parsing at line %d, column %d, message: '%s'.",
                 static_cast<int>(exc.getLineNumber()), static_cast<int>(exc.getColumnNumber()),
                 FromXerces(exc.getMessage()).GetBuffer());
  throw XMLParserException(message);
}

void XercesParserError::fatalError(const xercesc::SAXParseException& exc) { error(exc); }

// The empty name is the answer for an unknown number, and SetEncoding uses it as its validity
// test.
const Vo::String& ConfigArchiveXML::EncodingName(std::int32_t encoding) {
  static const Vo::String names[] = {u"UTF-8",      u"ISO-8859-1", u"ISO-8859-2",
                                     u"ISO-8859-3", u"ISO-8859-4", u"UTF-16"};
  static const Vo::String none;
  return encoding >= 0 && encoding <= 5 ? names[encoding] : none;
}

ConfigArchiveXML::ConfigArchiveXML() { Init(); }

ConfigArchiveXML::ConfigArchiveXML(XMLTarget* target) : m_target(target) { Init(); }

ConfigArchiveXML::ConfigArchiveXML(XMLSource* source) : m_source(source) { Init(); }

ConfigArchiveXML::ConfigArchiveXML(XMLSource* source, XMLTarget* target)
    : m_target(target), m_source(source) {
  Init();
}

// Shared by the constructors. The platform start here is matched by TermXercesPlatform in the
// destructor.
void ConfigArchiveXML::Init() {
  m_tokenizer = Vo::String(u";");
  m_root = Vo::RefHolder<RootNode>::Adopt(new RootNode());
  InitXercesPlatform();
}

ConfigArchiveXML::~ConfigArchiveXML() { TermXercesPlatform(); }

Vo::String ConfigArchiveXML::GetTypeName() const { return Vo::String(u"ConfigArchiveXML"); }

// Reflects the archive read last, as Read stores its version once it succeeds: "1.2" gives 12.
std::int32_t ConfigArchiveXML::GetVersionNumber() const { return RootNode::VersionNumber(m_version); }

void ConfigArchiveXML::SetEncoding(std::int32_t encoding) {
  // Tested before the assignment, so a refused number leaves the previous encoding in force.
  if (EncodingName(encoding).IsEmpty()) {
    Vo::String number;
    number.Format(u"%d", encoding);
    Fail(u"Unknown XML output encoding '%s'.", number);
  }
  m_encoding = encoding;
}

void ConfigArchiveXML::Write(const ConfigNode& node) {
  if (!m_target) throw XMLParserException(Vo::String(u"Could not write to XML target. No target is set."));
  const Vo::String& encoding = EncodingName(m_encoding);
  try {
    {
      xercesc::XMLTransService::Codes code;
      std::unique_ptr<xercesc::XMLTranscoder> transcoder(
          xercesc::XMLPlatformUtils::fgTransService->makeNewTranscoderFor(encoding.GetBuffer(), code,
                                                                         1024));
      TreeChecker checker(transcoder.get());
      // Must finish before the formatter writes anything: a refusal after that would leave a
      // truncated document in the target.
      node.Accept(checker);
    }
    XMLFormatter formatter(encoding.GetBuffer(), m_target->GetFormatTarget(), XMLFormatter::NoEscapes,
                           XMLFormatter::UnRep_CharRef);
    // The mark has to be the first output, ahead of the declaration.
    if (m_encoding == EncodingUTF16) {
      // Xerces writes UTF-16 in the machine's (little-endian) order; the mark tells readers so.
      static const XMLByte bom[] = {0xFF, 0xFE};
      formatter.writeBOM(bom, 2);
    }
    Vo::String text;
    if (m_writeDeclaration) {
      text.Format(u"<?xml version=\"1.0\" encoding=\"%s\"?>", encoding.GetBuffer());
      if (m_prettyPrint) text += Vo::String(u"\r\n");
    }
    // The version decides how the reader treats tags: 1.2 counts as 12, which is above 10, so
    // ReadElement takes the object type from the tag.
    text += Vo::String(u"<ConfigArchive version=\"1.2\">");
    if (m_prettyPrint) text += Vo::String(u"\r\n");
    formatter.formatBuf(text.GetBuffer(), text.GetLength(), XMLFormatter::NoEscapes, XMLFormatter::UnRep_Fail);
    Private::XMLWriterVisitor writer(&formatter, m_prettyPrint, m_tokenizer);
    node.Accept(writer);
    text = Vo::String(u"</ConfigArchive>");
    if (m_prettyPrint) text += Vo::String(u"\r\n");
    formatter.formatBuf(text.GetBuffer(), text.GetLength(), XMLFormatter::NoEscapes, XMLFormatter::UnRep_Fail);
    m_target->GetFormatTarget()->flush();  // the whole document is on its way when Write returns
  } catch (const xercesc::XMLException& e) {
    Fail(u"XML writing error, message: '%s'", FromXerces(e.getMessage()));
  }
}

// Returns the first top-level item, unlinked from m_root. An archive without items is an error,
// not an empty result.
Vo::RefHolder<ConfigNode> ConfigArchiveXML::Read() {
  xercesc::InputSource* input = m_source ? m_source->GetInputSource() : nullptr;
  if (!input) throw XMLParserException(Vo::String(u"No input source available for XML-parsing."));
  try {
    xercesc::XercesDOMParser parser;
    parser.setValidationScheme(xercesc::XercesDOMParser::Val_Never);
    parser.setDoNamespaces(false);
    parser.setDoSchema(false);
    // Archives need no document type: never fetch external entities and cap entity expansion.
    parser.setLoadExternalDTD(false);
    parser.setDisableDefaultEntityResolution(true);
    // The parser keeps just a pointer to this object, and likewise to the error handler below, so
    // both must stay alive until parse returns.
    xercesc::SecurityManager security;
    security.setEntityExpansionLimit(1000);
    parser.setSecurityManager(&security);
    XercesParserError errors;
    parser.setErrorHandler(&errors);
    parser.parse(*input);

    // The document belongs to the parser and goes with it, so the texts needed later are copied
    // into configuration objects within this block.
    xercesc::DOMDocument* document = parser.getDocument();
    xercesc::DOMElement* rootElement = document ? document->getDocumentElement() : nullptr;
    if (!rootElement)
      throw XMLParserException(Vo::String(u"Xerces parser error: no document (empty XML data)."));
    if (FromXerces(rootElement->getTagName()) != u"ConfigArchive") {
      Fail(u"Invalid document type for ConfigArchive XML parsing. Expected <%s> root node.",
           Vo::String(u"ConfigArchive"));
    }
    // Has to come before ReadChildren, because ReadElement asks m_root for the version. Without
    // the attribute the version already in m_root stands, "1.2" in a fresh archive.
    if (const xercesc::DOMAttr* version = rootElement->getAttributeNode(u"version"))
      m_root->SetVersion(FromXerces(version->getValue()));

    m_currentParent = m_root.Get();
    ReadChildren(*rootElement, 1);
    if (m_root->GetChildCount() == 0)
      throw XMLParserException(Vo::String(u"XML parsing error reading ConfigArchive, archive is empty."));

    ConfigObject& first = m_root->GetChildIterator().Current();
    // Taken before the removal below, which gives up the reference held by m_root and could
    // otherwise destroy the item.
    Vo::RefHolder<ConfigNode> result(first.AsNode());
    // The key is copied because it belongs to the very object being unlinked.
    m_root->RemoveChildObject(Vo::String(first.GetKey()));
    m_currentParent = nullptr;
    m_version = m_root->GetVersion();
    return result;
  } catch (const XMLParserException&) {
    m_currentParent = nullptr;
    throw;
  } catch (...) {
    // Whatever else is thrown, by Xerces or by the library, reaches the caller as an
    // XMLParserException with a general text.
    m_currentParent = nullptr;
    throw XMLParserException(Vo::String(u"Unknown Xerces parser error while parsing XML-data."));
  }
}

// Calls itself for nodes that are not elements and, through ReadElement, for nested items. Both
// ways raise depth, so the limit bounds the whole recursion.
void ConfigArchiveXML::ReadChildren(const xercesc::DOMNode& parent, int depth) {
  if (depth > kMaxDepth) {
    Vo::String limit;
    limit.Format(u"%d", kMaxDepth);
    Fail(u"XML parsing error reading ConfigArchive, items are nested deeper than %s levels.", limit);
  }
  for (const xercesc::DOMNode* child = parent.getFirstChild(); child; child = child->getNextSibling()) {
    if (child->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) {
      ReadElement(*static_cast<const xercesc::DOMElement*>(child), depth);
    } else {
      // Elements can sit below other DOM nodes, such as entity references; a text node has no
      // children and ends at once.
      ReadChildren(*child, depth + 1);
    }
  }
}

namespace {

// Also used for the limits of a leaf. The arguments 0, 0.0f and false are the fallbacks handed to
// the conversions.
ConfigValue ParseValue(const Vo::String& typeText, const Vo::String& text, const Vo::String& tokenizer) {
  switch (ConfigValue::ValueTypeFromName(typeText)) {
    case TypeInt: return ConfigValue(text.ToInt(0));
    case TypeBool: return ConfigValue(text.ToBool(false));
    // An explicit string type keeps even the marker text as a literal string, which is why the
    // writer names the type in that case.
    case TypeString: return ConfigValue(text);
    case TypeFloat: return ConfigValue(text.ToFloat(0.0f));
    case TypeDWord: {
      // The writer gives dwords from 2147483648 up as negative numbers: wrap them back.
      Vo::String trimmed = text;
      trimmed.TrimLeft(Vo::String());
      // Example: "-2147483648" is read as a signed number, and the cast makes it 2147483648 again;
      // "-1" becomes 4294967295.
      if (!trimmed.IsEmpty() && trimmed.GetAt(0) == u'-')
        return ConfigValue(static_cast<std::uint32_t>(trimmed.ToInt(0)));
      return ConfigValue(text.ToDWord(0));
    }
    case TypeStringList: return ConfigValue(ConfigValue::ListFromText(text, tokenizer));
    default:
      return text == kNotAvailable ? ConfigValue() : ConfigValue(text);
  }
}

}  // namespace

void ConfigArchiveXML::ReadElement(const xercesc::DOMElement& element, int depth) {
  // These initial values are the defaults for missing attributes: the marker for the value, the
  // archive's tokenizer for lists.
  Vo::String name, value(kNotAvailable), valueType, objectType, state, description, tokenizer(m_tokenizer),
      minValue, maxValue, defValue;
  struct {
    const char16_t* attribute;
    Vo::String* text;
  } const fields[] = {{u"name", &name},
                      {u"value", &value},
                      {u"valueType", &valueType},
                      {u"objectType", &objectType},
                      {u"state", &state},
                      {u"description", &description},
                      {u"tokenizer", &tokenizer},
                      {u"minValue", &minValue},
                      {u"maxValue", &maxValue},
                      {u"defValue", &defValue}};
  if (const xercesc::DOMNamedNodeMap* attributes = element.getAttributes()) {
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
      const xercesc::DOMNode* attribute = attributes->item(i);
      Vo::String attributeName = FromXerces(attribute->getNodeName());
      // Attributes with other names match no field and are ignored.
      for (const auto& field : fields) {
        if (attributeName == field.attribute) {
          *field.text = FromXerces(attribute->getNodeValue());
          break;
        }
      }
    }
  }
  // Returning before the descent drops an unnamed item together with everything below it.
  if (name.IsEmpty()) return;

  Vo::String tag = FromXerces(element.getTagName());
  bool isNode = true;
  Vo::String itemType;
  // Archives up to 1.0 (number 10) carry the type in objectType; from 1.1 on the tag of a node is
  // its type.
  if (m_root->GetVersionNumber() > 10) {
    if (tag == u"leaf") {
      isNode = false;
      itemType = objectType;  // read back as written, so leaves keep their object types
    } else if (tag != u"node") {
      itemType = tag;
    }
  } else {
    // In the old form an unknown tag is skipped with its children.
    if (tag != u"node" && tag != u"leaf") return;
    isNode = tag == u"node";
    itemType = objectType;
  }
  // A missing or unknown state name yields StateInvalid, which is replaced by unmodified on the
  // next line.
  std::int32_t stateNumber = ConfigAttrib::StateFromName(state);
  ConfigAttrib attrib(itemType, stateNumber == StateInvalid ? StateUnmodified : stateNumber);
  ConfigValue itemValue = ParseValue(valueType, value, tokenizer);

  if (isNode) {
    auto node = Vo::RefHolder<ConfigNode>::Adopt(new ConfigNode(name, itemValue, attrib, description));
    // A key already present under this parent is refused: the first item stays, and the subtree of
    // the second is not read.
    if (m_currentParent->AddChildObject(node.Get())) {
      // Saved and restored so that the siblings after this element are added to the right parent
      // again.
      ConfigNode* saved = m_currentParent;
      m_currentParent = node.Get();
      ReadChildren(element, depth + 1);
      m_currentParent = saved;
    }
  } else {
    auto limit = [&](const Vo::String& text) {
      // An empty text means no limit; otherwise the limit is read with the type and separator of
      // the value.
      return text.IsEmpty() ? ConfigValue() : ParseValue(valueType, text, tokenizer);
    };
    // The constructor expects default, minimum, maximum, in that order; all three have the same
    // type, so a swap would compile.
    auto leaf = Vo::RefHolder<ConfigLeaf>::Adopt(new ConfigLeaf(
        name, itemValue, attrib, limit(defValue), limit(minValue), limit(maxValue), description));
    m_currentParent->AddChildObject(leaf.Get());
  }
}

}  // namespace Vo::Config
