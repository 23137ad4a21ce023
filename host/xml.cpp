// XML documents on libxml2: an hlv_xml_doc is an xmlDoc and an hlv_xml_node an xmlNode. A reader
// has a parser context of its own that cannot resolve any entity outside the text, so nothing it
// reads can make it open a file or reach the network.
#include "halvoran/xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>

#include "host/common.h"
#include "host/utf8.h"
#include "support/guarded.h"
#include "support/handle.h"

namespace {

// No NOENT, DTDLOAD or HUGE: entities stay references, no outside DTD is read, and libxml2's
// limits on amplification hold.
constexpr int read_options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

xmlDoc* doc_of(hlv_xml_doc* doc) { return reinterpret_cast<xmlDoc*>(doc); }
xmlNode* node_of(hlv_xml_node* node) { return reinterpret_cast<xmlNode*>(node); }
hlv_xml_node* handed(xmlNode* node) { return reinterpret_cast<hlv_xml_node*>(node); }
const xmlChar* xml_text(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

xmlParserInputPtr no_entity(void*, const xmlChar*, const xmlChar*) { return nullptr; }
void no_subset(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}

void initialise_once() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

hlv_xml_doc* read_text(std::string_view text, const char* url) {
  initialise_once();
  if (text.size() > INT_MAX) return nullptr;
  const support::handle<xmlParserCtxt, xmlFreeParserCtxt> context(xmlNewParserCtxt());
  if (!context || !context->sax) return nullptr;
  context->sax->resolveEntity = no_entity;
  context->sax->externalSubset = no_subset;
  return reinterpret_cast<hlv_xml_doc*>(xmlCtxtReadMemory(
      context.get(), text.data(), static_cast<int>(text.size()), url, nullptr, read_options));
}

// XML 1.0 allows tab, line feed, carriage return and the codes from U+0020 up but for the
// surrogates, U+FFFE and U+FFFF.
bool allowed_character(char32_t code) {
  if (code < 0x20) return code == 0x9 || code == 0xA || code == 0xD;
  return code != 0xFFFE && code != 0xFFFF;
}

bool holdable(std::string_view text) {
  while (!text.empty()) {
    char32_t code = 0;
    const size_t length = halvoran::utf8_sequence(text, &code);
    if (length == 0 || !allowed_character(code)) return false;
    text.remove_prefix(length);
  }
  return true;
}

// xmlFree is a variable, which a handle cannot name.
void free_xml(xmlChar* text) { xmlFree(text); }

bool valid_name(const char* name) { return name && xmlValidateName(xml_text(name), 0) == 0; }

}  // namespace

hlv_xml_doc* hlv_xml_read_memory(const char* text, size_t size) {
  if (!text) return nullptr;
  return read_text(std::string_view(text, size), nullptr);
}

hlv_xml_doc* hlv_xml_open(const char* path) {
  return support::guarded_or(nullptr, [&]() -> hlv_xml_doc* {
    std::ifstream file(path, std::ios::binary);
    if (!file) return nullptr;
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return nullptr;
    return read_text(text, path);
  });
}

void hlv_xml_close(hlv_xml_doc* doc) { xmlFreeDoc(doc_of(doc)); }

int hlv_xml_doc_dump_file(FILE* file, hlv_xml_doc* doc) {
  if (!file || !doc) return -1;
  return xmlDocFormatDump(file, doc_of(doc), 1);
}

hlv_xml_node* hlv_xml_get_root(hlv_xml_doc* doc) {
  return doc ? handed(xmlDocGetRootElement(doc_of(doc))) : nullptr;
}

hlv_xml_node* hlv_xml_node_get_children(hlv_xml_node* node) {
  return node ? handed(node_of(node)->children) : nullptr;
}

hlv_xml_node* hlv_xml_node_get_next(hlv_xml_node* node) {
  return node ? handed(node_of(node)->next) : nullptr;
}

const char* hlv_xml_node_get_name(hlv_xml_node* node) {
  return node ? reinterpret_cast<const char*>(node_of(node)->name) : nullptr;
}

hlv_xml_node* hlv_xml_find_element(hlv_xml_node* start, const char* name, const char* attribute,
                                   const char* value) {
  if (!name) return nullptr;
  for (xmlNode* node = node_of(start); node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE || !xmlStrEqual(node->name, xml_text(name))) continue;
    if (!attribute) return handed(node);
    const support::handle<xmlChar, free_xml> found(xmlGetProp(node, xml_text(attribute)));
    if (found && (!value || xmlStrEqual(found.get(), xml_text(value)))) return handed(node);
  }
  return nullptr;
}

char* hlv_xml_get_attribute(hlv_xml_node* node, const char* name) {
  if (!node || !name) return nullptr;
  return reinterpret_cast<char*>(xmlGetProp(node_of(node), xml_text(name)));
}

char* hlv_xml_get_text(hlv_xml_node* node) {
  return node ? reinterpret_cast<char*>(xmlNodeGetContent(node_of(node))) : nullptr;
}

void hlv_xml_free_text(char* text) { xmlFree(text); }

hlv_xml_node* hlv_xml_new_child(hlv_xml_node* parent, const char* name) {
  if (!parent || !valid_name(name)) return nullptr;
  return handed(xmlNewChild(node_of(parent), nullptr, xml_text(name), nullptr));
}

// The writer escapes what must be escaped; a text that no escape can carry is refused here.
int hlv_xml_set_attribute(hlv_xml_node* node, const char* name, const char* value) {
  if (!node || !valid_name(name) || !value || !holdable(value)) return -1;
  return xmlSetProp(node_of(node), xml_text(name), xml_text(value)) ? 0 : -1;
}
