#include "module/phone_request/dispatch.h"

#include <atomic>
#include <memory>

// The app-server requests are answered by the API, against the usual direction of includes.
#include "api/phone_request_halvoran/request.h"
#include "halvoran/threads.h"
#include "module/common.h"
#include "support/guarded.h"

namespace zorbel {
namespace {

// The request types that this module answers, published as kvex_requests.
constexpr kvex_request requests[] = {
    {"Echo", nullptr, 0, handle_request_echo},
    {"Handshake", "HandshakeResponse", 0, handle_request_handshake},
    {"HTTPRequest", "HTTPResponse", 1, handle_request_halvoran},
    {"HalvoranRequest", "HalvoranResponse", 1, handle_request_halvoran},
    {"UserlistRequest", "UserlistResponse", 1, handle_request_userlist},
    {"TokenRequest", "TokenResponse", 1, handle_request_token},
    {"ConfigRequest", "ConfigResponse", 1, handle_request_config},
    {"FileRequest", "FileResponse", 1, handle_request_file},
    {"VerifyRequest", "VerifyResponse", 1, handle_request_verify},
    {"PingRequest", "PingResponse", 1, handle_request_ping},
};

std::atomic<hlv_threadpool*> pool = nullptr;

// One handler run on the pool, holding the reference that the handler takes over.
struct task {
  const kvex_request* row;
  ref<phone_msg_transaction> transaction;
};

int run_task(void* data) {
  const std::unique_ptr<task> owned(static_cast<task*>(data));
  guarded([&] { owned->row->handler(owned->transaction.release()); });
  return 0;
}

const kvex_request* row_of(std::string_view request_type) {
  for (int index = 0; index < kvex_requests_count; ++index) {
    if (iequals(kvex_requests[index].request, request_type)) return &kvex_requests[index];
  }
  return nullptr;
}

void attach_outgoing(phone_msg_transaction& transaction, const char* response) {
  auto outgoing = std::make_unique<phone_msg_outgoing>();
  outgoing->response_uri = transaction.response_uri;
  outgoing->response_fullcontact = transaction.response_fullcontact;
  outgoing->id = transaction.id;
  outgoing->response_type = response;
  transaction.outgoing = std::move(outgoing);
}

}  // namespace

extern "C" {
const kvex_request* kvex_requests = nullptr;
int kvex_requests_count = 0;
}

int phone_request_load() {
  kvex_requests = requests;
  kvex_requests_count = static_cast<int>(std::size(requests));
  return 0;
}

int phone_request_threadpools_create(int initial_size, int max_size) {
  const hlv_threadpool_options options = {
      .version = HLV_THREADPOOL_OPTIONS_VERSION,
      .idle_timeout = 60,
      .auto_increment = 1,
      .initial_size = initial_size,
      .max_size = max_size,
  };
  hlv_threadpool* const created = hlv_threadpool_create("KVEX_Transaction", &options);
  if (!created) return -1;
  pool = created;
  return 0;
}

void phone_request_threadpools_shutdown() {
  if (hlv_threadpool* const running = pool.exchange(nullptr)) hlv_threadpool_shutdown(running);
}

int handle_incoming(const ref<phone_msg_transaction>& transaction) {
  phone_msg_transaction& t = *transaction;
  if (!t.response_type.empty()) {
    KVEX_LOG("Unknown msg response, %s\n", t.response_type.c_str());
    return -1;
  }
  if (t.request_type.empty()) {
    KVEX_LOG("Message has no type\n");
    return -1;
  }
  const kvex_request* const row = row_of(t.request_type);
  if (!row) {
    KVEX_LOG("Unknown phone request type %s\n", t.request_type.c_str());
    return -1;
  }
  if (row->requires_session && !t.session) {
    KVEX_LOG("Request '%s' requires session\n", t.request_type.c_str());
    return -1;
  }
  if (row->response) attach_outgoing(t, row->response);
  auto pushed = std::make_unique<task>(task{row, transaction});
  hlv_threadpool* const running = pool.load();
  if (running && hlv_threadpool_push(running, run_task, pushed.get()) == 0) {
    (void)pushed.release();  // run_task owns it now.
    return 0;
  }
  HLV_LOG(HLV_LOG_NOTICE, "Failed to push task to threadpool.\n");
  pushed.reset();
  KVEX_LOG("Failed to push message transaction onto scheduler.\n");
  return -1;
}

}  // namespace zorbel
