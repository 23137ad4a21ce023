// App-server requests of the phones ("HTTPRequest" and "HalvoranRequest"): who is asking, which
// method, and whether it is answered here or by a manager client. On the transaction pool.
#pragma once

#include <functional>
#include <string>

#include "halvoran/xml.h"
#include "module/common.h"
#include "module/phone_message/transaction.h"
#include "support/json.h"

namespace zorbel {

struct phone_user;

// The request-table handler of both types; takes over the reference. Answers the phone at once,
// or leaves the answer to a manager client. 0.
int handle_request_halvoran(phone_msg_transaction* transaction);

// "user:secret", or "user" alone for an absent secret: the phone of that name and pin, else the
// phone that has the line of that name and secret. None when neither matches.
ref<phone_user> find_user_by_credentials(std::string_view value);

// Puts the request, with its pending answer, among those that wait for a manager client. False
// when it cannot be queued, also when another request holds its id; the answer stays then.
using phone_request_queuer = std::function<bool()>;

// 1 when `response` holds the answer, 0 when the request went to manager clients: queued by
// `queue` first, and only then announced as the event "KVEXMessage", so that no client can answer
// before it waits.
int handle_request_xml(hlv_xml_node* root, const std::string& method, phone_user& user,
                       std::string& response, const std::string& request_id,
                       const phone_request_queuer& queue);
int handle_request_json(const json& parameters, const std::string& method, phone_user& user,
                        std::string& response, const std::string& request_id,
                        const phone_request_queuer& queue);

}  // namespace zorbel
