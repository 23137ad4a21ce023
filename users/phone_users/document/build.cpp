// The whole configuration document of a phone, or the file that the phone names instead, and the
// contact display rules grafted into it at the end.
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <mutex>

#include "module/common.h"
#include "module/phone_config.h"
#include "module/phone_utils.h"
#include "support/file.h"
#include "support/handle.h"
#include "users/phone_users/application.h"
#include "users/phone_users/document/document.h"
#include "users/phone_users/line.h"
#include "users/phone_users/network.h"
#include "users/phone_users/pass.h"
#include "users/phone_users/presence.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

constexpr size_t max_path = 4095;
// A file is read and appended in pieces of this size.
constexpr size_t read_piece = 2047;

using xml_document = handle<xmlDoc, xmlFreeDoc>;
void free_xml_text(xmlChar* text) { xmlFree(text); }
using xml_text = handle<xmlChar, free_xml_text>;

std::string path_in(const std::string& directory, std::string_view name) {
  return cut(directory + "/" + std::string(name), max_path);
}

// Appends the text of a file of the directory. A NUL byte ends the text of the piece that holds
// it. -1 when the name is empty or the file cannot be opened or read; `out` is then unchanged.
int phone_user_read_config(std::string& out, const std::string& directory, std::string_view name) {
  if (name.empty()) return -1;
  const std::string path = path_in(directory, name);
  const descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) {
    KVEX_LOG("Failed to open file %s\n", path.c_str());
    return -1;
  }
  std::string text;
  char piece[read_piece];
  for (;;) {
    const ssize_t got = read(file.get(), piece, sizeof piece);
    if (got == 0) break;
    // A phone must not take part of its file, or a directory's nothing, for the whole of it.
    if (got < 0) {
      KVEX_LOG("Failed to read file %s\n", path.c_str());
      return -1;
    }
    text.append(piece, strnlen(piece, static_cast<size_t>(got)));
  }
  out += text;
  return 0;
}

// Whether some name of the phone's list names an application of kind queue.
bool phone_user_has_queue(const phone_user& user) {
  for (const std::string& name : user.applications) {
    const ref<phone_application> application = phone_application_find(name);
    if (!application) continue;
    const object_lock lock(*application);
    if (application->type == application_queue) return true;
  }
  return false;
}

std::vector<ref<phone_network>> networks_of(const phone_user& user) {
  std::vector<ref<phone_network>> networks;
  for (const std::string& name : user.networks) {
    if (ref<phone_network> network = phone_network_find(name)) networks.push_back(network);
  }
  return networks;
}

// Adds the rules of how the phone shows contacts to its contacts application. Serialising the
// parsed document reformats the whole text, even when the rules cannot be read; a document that
// does not parse or has no contacts application is left as it is.
void insert_display_rules(const std::string& rules, std::string& out,
                          const std::string& file_directory) {
  if (rules.empty()) return;
  const xml_document document(
      xmlReadMemory(out.data(), static_cast<int>(out.size()), nullptr, nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!document) {
    KVEX_LOG("Error Parsing phone user config, phone configuration may be invalid.\n");
    return;
  }
  xmlNode* const contacts =
      phone_utils_xpath_first(document.get(), "//config/appconfig[@id='contacts']");
  if (!contacts) {
    KVEX_DEBUG(3, "Contacts not found in phone config, display rules not added.\n");
    return;
  }
  phone_utils_xml_add_file(contacts, path_in(file_directory, rules), nullptr);
  xmlChar* dumped = nullptr;
  int size = 0;
  xmlDocDumpFormatMemory(document.get(), &dumped, &size, 1);
  const xml_text text(allocated(dumped));
  out.assign(reinterpret_cast<const char*>(text.get()), static_cast<size_t>(size));
}

// The document in its order. The configuration pass lock is held, so no object changes meanwhile.
void phone_user_build_config(phone_user& user, std::string& out, const std::string& file_directory,
                             const std::string& model, const phone_settings& settings) {
  const object_lock lock(user);
  document_build build{user, out, file_directory, model, settings.server_uuid};
  build.public_firmware_base = settings.public_firmware_url_base;
  build.has_queue = phone_user_has_queue(user);
  build.primary = phone_user_get_primary_line(user);
  build.networks = networks_of(user);

  out = "<config>\n";
  constexpr void (*sections[])(document_build&) = {
      write_keymap,
      write_networks,
      write_appscreen,
      write_phonemenu,
      write_global_settings,
      write_network_settings,
      write_phone_settings,
      write_status_and_queues,
      write_custom_applications,
      write_contacts,
      write_blf_and_parking_lot,
      write_ringtones,
      write_multicast_pages,
      write_codecs,
      write_firmware,
      write_images,
      write_parking_and_voicemail,
      write_accounts,
      write_smart_blf,
  };
  for (const auto write_section : sections) write_section(build);
  out += "</config>\n";
  insert_display_rules(user.contacts_display_rules, out, file_directory);
}

}  // namespace

bool phone_user_file_exists(const std::string& directory, std::string_view name) {
  return bool(descriptor(open(path_in(directory, name).c_str(), O_RDONLY | O_CLOEXEC)));
}

int phone_user_get_config(phone_user& user, std::string& out, const std::string& file_directory,
                          const std::string& model) {
  // Copied before any lock of ours: the settings' lock comes after none of them.
  const std::shared_ptr<const phone_settings> settings = phone_config_get();
  {
    const object_lock lock(user);
    phone_presence_user_application_sync(user);
    // A phone that names its own file gets that file as it is.
    if (!user.config_file.empty()) {
      return phone_user_read_config(out, file_directory, user.config_file);
    }
  }
  const std::scoped_lock pass(users_cfg_lock());
  phone_user_build_config(user, out, file_directory, model, *settings);
  return 0;
}

}  // namespace zorbel
