// The host's own families as services that boot in a fixed order, and the settings of halvoran.conf
// that they start from. Start and stop run on the main thread, one service at a time.
#pragma once

#include <string>

namespace halvoran {

// What halvoran.conf and the command line say. Paths are absolute.
struct host_settings {
  std::string config_directory;  // -C DIR
  std::string var_directory;     // DIR/var, mode 0700
  std::string module_directory;  // ../lib from the executable; empty to load no module

  // [listen]: "address:port", or empty when the listener is off.
  std::string pjsip_listen;
  std::string sip_listen;
  std::string manager_listen;

  // [manager]
  std::string manager_username;
  std::string manager_secret;
};

// Services start in ascending order and stop in the reverse order.
enum service_order {
  order_logger = 0,
  order_database = 10,
  order_threads = 15,
  order_dialplan = 20,
  order_presence = 22,
  order_messages = 25,
  order_queues = 27,
  order_sip = 30,
  order_voicemail = 32,  // After the calls that it records, so it stops before them.
  order_parking = 35,
  order_manager = 40,
  order_cli = 50,
  order_modules = 100,  // Loads the modules, then sets the fully-booted flag.
  // The calls that the host places (dials, Originate) end before the modules unload, since the
  // applications that they run may be modules'.
  order_placed_calls = 105,
  order_module_files = 110,
};

struct service {
  const char* name;
  int order;
  // False stops the boot: the services already started are stopped again. The service has logged
  // one line that says why.
  bool (*start)(const host_settings& settings);
  void (*stop)();
  // Re-reads the service's own files for "config reload"; may be null.
  void (*reload)() = nullptr;
};

// Adds a service while the program starts: `static service_registration registered{{...}};`
class service_registration {
 public:
  explicit service_registration(const service& added);
};

// Starts every service in order. False after a failure, with all of them stopped again.
bool boot(const host_settings& settings);
// Stops the services that boot started, in reverse order.
void shutdown();
// Calls each service's reload in order.
void reload_services();

// The settings of the running host.
const host_settings& settings();

}  // namespace halvoran
