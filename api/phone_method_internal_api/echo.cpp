// "test.kvex.api.echo", by which a phone or a test sees the whole path of a method: its
// parameters come back as its result.
#include "api/phone_method_internal_api/methods.h"
#include "api/phone_request_halvoran/responses.h"

namespace zorbel {

int handle_request_json_echo(phone_user&, const json& parameters, std::string& response,
                             const std::string& method) {
  // Without parameters the answer stays empty, which the request handler answers as an error.
  if (parameters) create_result_response_json(response, method, parameters);
  return response.empty() ? -1 : 0;
}

}  // namespace zorbel
