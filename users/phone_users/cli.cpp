// The console commands that show the configuration objects. Each command reads the containers as
// they are when it runs and holds one object's lock at a time while it prints that object, so a
// pass that runs meanwhile can make a count and its lines differ.
#include "users/phone_users/cli.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "halvoran/presence.h"
#include "module/common.h"
#include "module/res_zorbel_phone.h"
#include "support/cli.h"
#include "users/phone_firmware.h"
#include "users/phone_users/application.h"
#include "users/phone_users/cli_blocks.h"
#include "users/phone_users/line.h"
#include "users/phone_users/network.h"
#include "users/phone_users/presence.h"
#include "users/phone_users/push.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

// The object whose name is exactly the 4th word. Names are unique ignoring case, so the one that
// the key finds is the only candidate.
template <class T>
ref<T> named_exactly(const object_store<T>& store, const cli_call& call) {
  const std::string_view name = call.word(3);
  ref<T> found = store.find(name);
  return found && found->name == name ? found : nullptr;
}

// Completion offers the names in container order; a name never changes, so no lock is taken.
template <auto Store>
std::vector<std::string> names_of() {
  std::vector<std::string> names;
  for (const auto& object : Store().all()) names.push_back(object->name);
  return names;
}

// A heading, the names of the objects in `store` and their count, which is taken first.
template <class T>
void print_names(const cli_call& call, const object_store<T>& store, const char* kinds) {
  const int count = store.count();
  call.print("--- %s ---\n", kinds);
  for (const ref<T>& object : store.all()) {
    const object_lock lock(*object);
    call.print("    %s\n", object->name.c_str());
  }
  call.print("---- %d %s found ----\n", count, kinds);
}

void show_phones(cli_call& call) {
  const int count = phone_users_container().count();
  call.print("---- Zorbel Phones ----\n");
  for (const ref<phone_user>& user : phone_users_container().all()) {
    const object_lock lock(*user);
    call.print("%s\n", user->name.c_str());
  }
  call.print("----  %d Phones Found    ----\n", count);
}

void show_phone(cli_call& call) {
  const auto user = named_exactly(phone_users_container(), call);
  if (!user) return;
  const object_lock lock(*user);
  call.print("%s", phone_user_cli_block(*user).c_str());
}

// The names in any slot of any phone, so that each line is looked up once.
std::unordered_set<std::string, name_hasher, name_equal> lines_in_use() {
  std::unordered_set<std::string, name_hasher, name_equal> used;
  for (const ref<phone_user>& user : phone_users_container().all()) {
    const object_lock lock(*user);
    for (const phone_line_slot& slot : user->lines) {
      if (!slot.name.empty()) used.insert(slot.name);
    }
  }
  return used;
}

void show_lines(cli_call& call) {
  const int count = phone_lines_container().count();
  const auto lines = phone_lines_container().all();
  const auto used = lines_in_use();
  const auto print_lines = [&](bool in_use) {
    for (const ref<phone_line>& line : lines) {
      if (used.contains(line->name) != in_use) continue;
      const object_lock lock(*line);
      call.print("    %s  %s\n", line->name.c_str(), line->external ? "External" : "Internal");
    }
  };
  call.print("--- Lines Mapped to Phones ---\n");
  print_lines(true);
  call.print("--- Lines Un-Mapped to Phones ---\n");
  print_lines(false);
  call.print("---- %d SIP Lines Found ----\n", count);
}

void show_line(cli_call& call) {
  const auto line = named_exactly(phone_lines_container(), call);
  if (!line) return;
  const object_lock lock(*line);
  call.print("%s\n", phone_line_cli_block(*line).c_str());
}

void show_alerts(cli_call& call) { print_names(call, phone_alerts_container(), "Alerts"); }

void show_alert(cli_call& call) {
  const auto alert = named_exactly(phone_alerts_container(), call);
  if (!alert) return;
  const object_lock lock(*alert);
  call.print("%s\n", phone_alert_cli_block(*alert).c_str());
}

void show_networks(cli_call& call) { print_names(call, phone_networks_container(), "Networks"); }

void show_network(cli_call& call) {
  const auto network = named_exactly(phone_networks_container(), call);
  if (!network) return;
  const object_lock lock(*network);
  call.print("%s\n", phone_network_cli_block(*network).c_str());
}

void show_applications(cli_call& call) {
  const int count = phone_applications_container().count();
  call.print("--- Applications ---\n");
  for (const ref<phone_application>& application : phone_applications_container().all()) {
    const object_lock lock(*application);
    call.print("    %s : %s\n", phone_application_kind_word(application->type),
               application->name.c_str());
  }
  call.print("---- %d Applications found ----\n", count);
}

void show_application(cli_call& call) {
  const auto application = named_exactly(phone_applications_container(), call);
  if (!application) return;
  const object_lock lock(*application);
  call.print("%s\n", phone_application_cli_block(*application).c_str());
}

// Unlike the others, found whatever the case of the name.
void show_firmware_opt(cli_call& call) {
  const auto firmware = phone_firmware_opt_find(call.word(3));
  if (!firmware) {
    KVEX_LOG("Unknown Firmware - '%s'\n", call.word(3));
    return;
  }
  const object_lock lock(*firmware);
  call.print("Name: %s\n", firmware->name.c_str());
  call.print("Model: %s\n", firmware->model.c_str());
  call.print("Version: %s\n", firmware->version.c_str());
  call.print("File: %s\n", firmware->file.c_str());
  call.print("Use public firmware: %s\n", firmware->public_firmware ? "yes" : "no");
}

void show_firmware_opts(cli_call& call) {
  firmwares_cli_display(call);
  call.print("--- Configured Firmware Options ---\n");
  for (const ref<phone_firmware_opt>& firmware : phone_firmware_opts_container().all()) {
    const object_lock lock(*firmware);
    call.print("%s\n", firmware->name.c_str());
  }
  call.print("\n");
}

// The presence choices of the phone, after the sync that brings its status applications' own.
void show_status(cli_call& call) {
  const auto user = named_exactly(phone_users_container(), call);
  if (!user) return;
  const object_lock lock(*user);
  phone_presence_user_application_sync(*user);
  const current_presence current = phone_presence_get_current(*user);
  for (const phone_presence_option& option : phone_presence_options(*user)) {
    const bool chosen = current.option && current.option->id == option.id;
    call.print("%s%d: %s %s %s\n", chosen ? "(*) " : "    ", option.id,
               hlv_presence_state2str(static_cast<hlv_presence>(option.state)),
               option.sub_presence ? "-" : "", option.sub_presence.value_or("").c_str());
  }
}

void show_tokens(cli_call& call) {
  int shown = 0;
  call.print("---- Valid Tokens ----\n");
  for (const ref<phone_user>& user : phone_users_container().all()) {
    const object_lock lock(*user);
    if (user->last_mac.empty() && user->last_uri.empty() && user->last_session_id.empty()) {
      continue;
    }
    call.print("%s  MAC:%s  URI:%-30s SessionID:%s\n", user->name.c_str(), user->last_mac.c_str(),
               user->last_uri.c_str(), user->last_session_id.c_str());
    ++shown;
  }
  call.print("----  %d Tokens Found    ----\n", shown);
}

void show_multicastpages(cli_call& call) {
  print_names(call, phone_pages_container(), "Multicastpages");
}

void show_multicastpage(cli_call& call) {
  const auto page = named_exactly(phone_pages_container(), call);
  if (!page) return;
  const object_lock lock(*page);
  call.print("%s\n", phone_page_cli_block(*page).c_str());
}

void reconfigure_phone(cli_call& call) {
  const std::string_view name = call.word(3);
  const ref<phone_user> user = phone_users_container().find(cut(name, max_name));
  if (!user) {
    call.print("Could not find user with name '%s' to reconfigure.\n", call.word(3));
    return;
  }
  const bool sent = phone_user_reconfigure(*user) == 0;
  std::string shown;
  {
    const object_lock lock(*user);
    shown = non_empty_or(user->full_name, user->name);
  }
  if (sent) {
    call.print("Phone '%s' will reconfigure shortly.\n", shown.c_str());
  } else {
    call.print(
        "Phone '%s' has not contacted the server.  The server is unaware of the location of this "
        "device and can not reconfigure it at this time.\n",
        shown.c_str());
  }
}

void reconfigure_all(cli_call& call) {
  phone_users_reconfigure_all();
  call.print("Reconfigure message successfully sent to all known device locations.\n");
}

// Completion is of the 4th word, at position 3 of the line.
constexpr int fourth = 3;

constexpr cli_command commands[] = {
    {"zorbel_phones show phone", "Usage zorbel_phones show phone <phone name>\n", show_phone, 4,
     names_of<phone_users_container>, fourth},
    {"zorbel_phones show phones", "Usage zorbel_phones show phones\n", show_phones},
    {"zorbel_phones show lines", "Usage zorbel_phones show lines\n", show_lines},
    {"zorbel_phones show line", "Usage zorbel_phones show line <line name>\n", show_line, 4,
     names_of<phone_lines_container>, fourth},
    {"zorbel_phones show alerts", "Usage zorbel_phones show alerts\n", show_alerts},
    {"zorbel_phones show alert", "Usage zorbel_phones show alert <alert name>\n", show_alert, 4,
     names_of<phone_alerts_container>, fourth, "zorbl_phones show alert"},
    {"zorbel_phones show networks", "Usage zorbel_phones show networks\n", show_networks, 3},
    {"zorbel_phones show network", "Usage zorbel_phones show network <network name>\n",
     show_network, 4, names_of<phone_networks_container>, fourth},
    {"zorbel_phones show applications", "Usage zorbel_phones show applications\n",
     show_applications, 3},
    {"zorbel_phones show application", "Usage zorbel_phones show application <application name>\n",
     show_application, 4, names_of<phone_applications_container>, fourth},
    {"zorbel_phones show firmware", "Usage zorbel_phones show firmware <firmware_opt name>\n",
     show_firmware_opt, 4, names_of<phone_firmware_opts_container>, fourth},
    {"zorbel_phones show firmwares", "Usage zorbel_phones show firmwares\n", show_firmware_opts},
    {"zorbel_phones show status", "Usage zorbel_phones show status <phone name>\n", show_status, 4,
     names_of<phone_users_container>, fourth},
    {"zorbel_phones show tokens",
     "Usage: zorbel_phones show tokens\n"
     "       Shows a list of active configuration tokens by phone user\n",
     show_tokens},
    {"zorbel_phones show multicastpages", "Usage zorbel_phones show multicastpages\n",
     show_multicastpages, 3},
    {"zorbel_phones show multicastpage", "Usage zorbel_phones show multicastpage <page name>\n",
     show_multicastpage, 4, names_of<phone_pages_container>, fourth},
    {"zorbel_phones reconfigure phone", "Usage zorbel_phones reconfigure phone [<phone name>]\n",
     reconfigure_phone, 4, names_of<phone_users_container>, fourth},
    {"zorbel_phones reconfigure all", "Usage zorbel_phones reconfigure all\n", reconfigure_all},
};

std::optional<cli_table> registered;

}  // namespace

void phone_users_cli_register() {
  if (!registered) registered.emplace(commands, phone_module_self());
}

void phone_users_cli_unregister() { registered.reset(); }

}  // namespace zorbel
