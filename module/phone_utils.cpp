#include "module/phone_utils.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <cstdlib>
#include <cstring>

#include "module/common.h"
#include "module/res_zorbel_phone.h"
#include "support/handle.h"

namespace zorbel {
namespace {

std::string_view entity_of(char c) {
  switch (c) {
    case '"':
      return "&quot;";
    case '&':
      return "&amp;";
    case '\'':
      return "&apos;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    default:
      return {};
  }
}

using xpath_context = handle<xmlXPathContext, xmlXPathFreeContext>;
using xpath_result = handle<xmlXPathObject, xmlXPathFreeObject>;
using xml_document = handle<xmlDoc, xmlFreeDoc>;

}  // namespace

std::string phone_utils_xml_escape(std::string_view text, size_t room) {
  std::string escaped;
  for (const char c : text) {
    const size_t left = room - escaped.size();
    const std::string_view entity = entity_of(c);
    if (entity.empty()) {
      if (left == 0) break;
      escaped += c;
    } else {
      if (entity.size() >= left) break;
      escaped += entity;
    }
  }
  return escaped;
}

xmlNode* phone_utils_xpath_first(xmlDoc* document, const char* expression) {
  const xpath_context context(xmlXPathNewContext(document));
  if (!context) return nullptr;
  const xpath_result result(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression), context.get()));
  if (!result || result->type != XPATH_NODESET || !result->nodesetval ||
      result->nodesetval->nodeNr < 1) {
    return nullptr;
  }
  return result->nodesetval->nodeTab[0];
}

xmlNode* phone_utils_xml_add_copy(xmlNode* parent, xmlNode* node) {
  xmlNode* const copy = xmlCopyNode(node, 1);
  if (!copy) return nullptr;
  xmlNode* const added = xmlAddChild(parent, copy);
  if (!added) xmlFreeNode(copy);
  return added;
}

xmlNode* phone_utils_xml_add_doc(xmlNode* parent, xmlDoc* document, const char* expression) {
  if (!parent || !document) return nullptr;
  xmlNode* const source =
      expression ? phone_utils_xpath_first(document, expression) : xmlDocGetRootElement(document);
  return source ? phone_utils_xml_add_copy(parent, source) : nullptr;
}

void phone_utils_xml_add_file(xmlNode* parent, const std::string& path, const char* expression) {
  // A phone's document never pulls in what a file refers to outside itself.
  const xml_document document(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET));
  if (!document) {
    KVEX_LOG("Unable to read XML file %s\n", path.c_str());
    return;
  }
  if (!phone_utils_xml_add_doc(parent, document.get(), expression)) {
    KVEX_LOG("Unable to add file %s to parent\n", path.c_str());
  }
}

std::optional<unsigned> phone_utils_str_to_uint(const char* text) {
  if (*text == '-') return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 0);
  if (end == text || *end != '\0') return std::nullopt;
  return static_cast<unsigned>(value);
}

void phone_utils_parse_uri(char* uri, const char** host, const char** transport) {
  if (transport) *transport = "";
  *host = "";
  if (!uri) return;
  char* const colon = std::strchr(uri, ':');
  if (!colon) return;
  *colon = '\0';
  char* start = colon + 1;
  if (char* const at = std::strchr(start, '@')) start = at + 1;
  *host = start;
  for (char* separator = std::strchr(start, ';'); separator;
       separator = std::strchr(separator + 1, ';')) {
    *separator = '\0';
    constexpr std::string_view parameter = "transport=";
    if (transport && std::string_view(separator + 1).starts_with(parameter)) {
      *transport = separator + 1 + parameter.size();
    }
  }
}

}  // namespace zorbel
