// The app-server methods that this module knows: those answered by an XML or a JSON handler, and
// the names whose requests go to manager clients. Any thread; a record never changes once linked,
// and one that was found stays valid until its finder drops it, even when it is replaced.
#pragma once

#include <string>

#include "halvoran/xml.h"
#include "module/common.h"
#include "support/json.h"

namespace zorbel {

struct phone_user;

enum class phone_method_kind { xml = 0, json = 1, forwarded = 2 };

// A handler puts its whole answer into `response` (appending, or replacing it with an error
// document) and returns 0, or -1; callers look only at whether `response` is empty afterwards.
using phone_method_xml_handler = int (*)(phone_user& user, hlv_xml_node* parameters,
                                         std::string& response, const std::string& method);
using phone_method_json_handler = int (*)(phone_user& user, const json& parameters,
                                          std::string& response, const std::string& method);

struct phone_method {
  std::string name;  // The key, ignoring case; never empty once linked.
  phone_method_xml_handler xml_handler = nullptr;    // Only in records of kind xml.
  phone_method_json_handler json_handler = nullptr;  // Only in records of kind json.
};

// Creates the three sets, xml, json and forwarded. -1 when one exists already, which is logged, or
// when one cannot be made.
int phone_method_load();
// Releases the sets that exist.
void phone_method_unload();

// The record of that name and kind, or none.
ref<phone_method> phone_method_find(std::string_view name, phone_method_kind kind);

// A later registration of a name replaces an earlier one of its kind. -1 for an empty name, or
// when the sets do not exist.
int __phone_method_register(phone_method_kind kind, phone_method_xml_handler handler,
                            std::string_view name);
int __phone_method_register(phone_method_kind kind, phone_method_json_handler handler,
                            std::string_view name);
// Kind forwarded: the name alone.
int __phone_method_register(phone_method_kind kind, std::string_view name);

// Removes the record of that kind and name if there is one. 0.
int __phone_method_unregister(phone_method_kind kind, std::string_view name);

}  // namespace zorbel
