// App-server requests: the credential line and the XML or JSON request in one body, the method's
// handler or a manager client, and the answer behind the HTTP prefix.
#include "api/phone_request_halvoran/request.h"

#include "api/phone_hmi.h"
#include "api/phone_method.h"
#include "api/phone_request_halvoran/responses.h"
#include "halvoran/manager.h"
#include "module/res_zorbel_phone.h"
#include "support/guarded.h"
#include "support/handle.h"
#include "support/manager.h"
#include "users/phone_users/token.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

constexpr std::string_view credential_marker = "X-Zorbel-AppServer-Digest-Auth=";
constexpr std::string_view xml_marker = "<request method";
constexpr std::string_view json_marker = "{\"request\":";

// The event class under which manager clients hear of forwarded requests.
constexpr int forwarded_event_class = 32;

using xml_document = handle<hlv_xml_doc, hlv_xml_close>;
using xml_text = handle<char, hlv_xml_free_text>;

std::string text_of(hlv_xml_node* node) {
  const xml_text text(hlv_xml_get_text(node));
  return text ? text.get() : "";
}

// Tells manager clients of a request that is already queued. Values from the phone go through the
// manager block writer, so none can add a header.
void announce(const std::string& request_id, const std::string& method, const char* format,
              const std::string& parameters) {
  manager_block block;
  block.add("RequestID", request_id)
      .add("Method", method)
      .add("Format", format)
      .add("Parameters", parameters);
  __hlv_manager_event_multichan(forwarded_event_class, "KVEXMessage", "%s", block.lines().c_str());
}

// Whether a handler left an answer; an exception in it leaves none.
template <class Handler, class Parameters>
bool answered(Handler handler, phone_user& user, Parameters parameters, std::string& response,
              const std::string& method) {
  guarded([&] { handler(user, parameters, response, method); });
  return !response.empty();
}

// The user part of a credential value, as the lookup trims it: the only part ever logged.
std::string_view user_part(std::string_view value) { return trim(split_once(value, ':').head); }

struct request_text {
  bool is_xml = false;
  std::string_view text;
};

struct parsed_body {
  std::optional<std::string_view> credential;  // The value behind the marker, to the line end.
  std::optional<request_text> request;
};

parsed_body parse_body(std::string_view body) {
  parsed_body parsed;
  const size_t credential_at = body.find(credential_marker);
  if (credential_at != body.npos) {
    std::string_view value = body.substr(credential_at + credential_marker.size());
    value = value.substr(0, value.find_first_of("\r\n"));
    while (!value.empty() && static_cast<unsigned char>(value.back()) <= ' ') {
      value.remove_suffix(1);
    }
    parsed.credential = value;
  }
  size_t request_at = body.find(xml_marker);
  const bool is_xml = request_at != body.npos;
  if (!is_xml) request_at = body.find(json_marker);
  if (request_at != body.npos) {
    const size_t end =
        credential_at != body.npos && credential_at > request_at ? credential_at : body.size();
    parsed.request = request_text{is_xml, body.substr(request_at, end - request_at)};
  }
  return parsed;
}

// Queues the request with the transaction's answer, which the record takes over; gives the answer
// back when it cannot.
bool queue_request(phone_msg_transaction& transaction, const std::string& method) {
  if (!transaction.session || !transaction.outgoing || transaction.key.empty()) return false;
  auto record = make_object<phone_hmi_queued_msg>();
  record->request_id = transaction.key;
  record->method = method;
  record->session_id = transaction.session->id;
  // Held until the expiry is set, so that an answer that finds the record meanwhile waits for it.
  const object_lock lock(*record);
  record->response = std::move(transaction.outgoing);
  if (phone_hmi_queued_msg_link(*record)) {
    record->sched_id = phone_hmi_sched_expiry(record);
    if (record->sched_id != -1) return true;
    phone_hmi_queued_msg_unlink(*record);
  }
  transaction.outgoing = std::move(record->response);
  return false;
}

// 1 when `response` holds the answer, 0 when the request was queued for manager clients.
int answer_xml(std::string_view text, phone_user& user, std::string& response,
               phone_msg_transaction& transaction) {
  const xml_document document(hlv_xml_read_memory(text.data(), text.size()));
  hlv_xml_node* const root = document ? hlv_xml_get_root(document.get()) : nullptr;
  const char* const root_name = root ? hlv_xml_node_get_name(root) : nullptr;
  if (!root_name) {
    create_error_response_xml(response, "", request_parse_error);
    return 1;
  }
  const xml_text attribute(hlv_xml_get_attribute(root, "method"));
  const std::string method = attribute ? attribute.get() : "";
  KVEX_DEBUG(3, "Halvoran %s method '%s' is using XML body\n", root_name, method.c_str());
  // A document of another kind that merely contains the marker gets the prefix alone.
  if (!iequals(root_name, "request")) return 1;
  return handle_request_xml(root, method, user, response, transaction.key,
                            [&] { return queue_request(transaction, method); });
}

int answer_json(std::string_view text, phone_user& user, std::string& response,
                phone_msg_transaction& transaction) {
  const json document = json::parse(std::string(text));
  if (!document) {
    create_error_response_json(response, "", request_parse_error, "json body");
    return 1;
  }
  const json request = document["request"];
  if (!request.is(HLV_JSON_OBJECT)) {
    create_error_response_json(response, "", request_parse_error, "no request in body");
    return 1;
  }
  const std::optional<std::string> method = request["method"].as_string();
  if (!method) {
    create_error_response_json(response, "", request_parse_error, "no method in body");
    return 1;
  }
  return handle_request_json(request["parameters"], *method, user, response, transaction.key,
                             [&] { return queue_request(transaction, *method); });
}

// Answers the request in the transaction's body into `response`: 0 when it went to manager
// clients, which answer it later.
int respond(phone_msg_transaction& transaction, std::string& response) {
  const parsed_body parsed = parse_body(transaction.body);
  if (!parsed.credential) {
    KVEX_LOG("No auth credentials found in phone msg\n");
    create_error_response_json(response, "", request_parse_error,
                               "missing authentication credentials");
    return 1;
  }
  if (!parsed.request) {
    KVEX_LOG("No xml request body found in phone msg:");
    create_error_response_json(response, "", request_parse_error, "empty json body");
    return 1;
  }
  const ref<phone_user> user = find_user_by_credentials(*parsed.credential);
  if (!user) {
    const std::string who(user_part(*parsed.credential));
    KVEX_LOG("Authentication failed for user credentials: %s\n", who.c_str());
    create_error_response_json(response, "", request_authentication_failed,
                               "authentication failed for " + who);
    return 1;
  }
  return parsed.request->is_xml ? answer_xml(parsed.request->text, *user, response, transaction)
                                : answer_json(parsed.request->text, *user, response, transaction);
}

// Fills the answer's body. True when the request and its answer went to manager clients.
bool answer(phone_msg_transaction& transaction) {
  if (!transaction.outgoing) return false;
  transaction.outgoing->body += phone_request_http_prefix;
  std::string response;
  const int result = respond(transaction, response);
  if (result == 0) return true;
  if (!response.empty()) transaction.outgoing->body += response + "\r\n\r\n";
  return false;
}

}  // namespace

int handle_request_halvoran(phone_msg_transaction* transaction) {
  auto owned = ref<phone_msg_transaction>::adopt(transaction);
  // Whatever goes wrong, the phone is answered unless a manager client now answers for us.
  if (!guarded_or(false, [&] { return answer(*owned); })) {
    guarded([&] { phone_msg_send_and_destroy(std::move(owned)); });
  }
  return 0;
}

ref<phone_user> find_user_by_credentials(std::string_view value) {
  const auto [user_text, secret_text] = split_once(value, ':');
  if (user_text.empty()) return nullptr;
  const std::string name(trim(user_text));
  const std::string secret(trim(secret_text.value_or("")));
  if (auto user = phone_user_find_authenticated(name, secret)) return user;
  phone_line* const line = phone_line_find_authenticated(name.c_str(), secret.c_str());
  if (!line) return nullptr;
  phone_line_destroy(line);
  return ref<phone_user>::adopt(phone_line_get_user(name.c_str()));
}

int handle_request_xml(hlv_xml_node* root, const std::string& method, phone_user& user,
                       std::string& response, const std::string& request_id,
                       const phone_request_queuer& queue) {
  hlv_xml_node* const children = hlv_xml_node_get_children(root);
  if (!children) {
    create_error_response_xml(response, method, request_empty);
    return 1;
  }
  if (method.empty()) {
    create_error_response_xml(response, method, request_missing_method);
    return 1;
  }
  hlv_xml_node* const parameters = hlv_xml_find_element(children, "parameters", nullptr, nullptr);
  if (!parameters) {
    create_error_response_xml(response, method, request_parameters_not_found);
    return 1;
  }
  if (const auto found = phone_method_find(method, phone_method_kind::xml)) {
    if (!answered(found->xml_handler, user, parameters, response, method)) {
      create_error_response_xml(response, method, request_parse_error);
    }
    return 1;
  }
  if (phone_method_find(method, phone_method_kind::forwarded)) {
    if (queue()) {
      announce(request_id, method, "XML", text_of(parameters));
      return 0;
    }
    create_error_response_xml(response, method, request_parse_error);
    return 1;
  }
  create_error_response_xml(response, method, request_method_not_found);
  return 1;
}

int handle_request_json(const json& parameters, const std::string& method, phone_user& user,
                        std::string& response, const std::string& request_id,
                        const phone_request_queuer& queue) {
  response.clear();
  if (!parameters) {
    create_error_response_json(response, method, request_empty, "request contains no parameters");
    return 1;
  }
  if (const auto found = phone_method_find(method, phone_method_kind::json)) {
    if (!answered(found->json_handler, user, parameters, response, method)) {
      create_error_response_json(response, method, request_parse_error, "empty response body");
    }
    return 1;
  }
  if (phone_method_find(method, phone_method_kind::forwarded)) {
    const std::string serialised = parameters.dump();
    if (queue()) {
      announce(request_id, method, "JSON", serialised);
      return 0;
    }
    create_error_response_json(response, method, request_parse_error,
                               "request could not be queued");
    return 1;
  }
  create_error_response_json(response, method, request_method_not_found, method);
  return 1;
}

}  // namespace zorbel
