// The firmware lists of the configuration document, one for each network of the phone: the
// phone's own firmware options, or the firmware packages when it has none. The build holds the
// phone's lock; each network and firmware option is locked while its values are written.
#include <string>
#include <vector>

#include "users/phone_firmware.h"
#include "users/phone_users/document/document.h"
#include "users/phone_users/network.h"
#include "users/phone_users/store.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

// The phone's firmware options, in its order; a name without an option is logged each time it is
// met, and left out.
std::vector<ref<phone_firmware_opt>> firmware_options(const phone_user& user) {
  std::vector<ref<phone_firmware_opt>> options;
  for (const std::string& name : user.firmware) {
    ref<phone_firmware_opt> option = phone_firmware_opt_find(name);
    if (!option) {
      KVEX_LOG("Could not find firmware profile '%s' for phone '%s'\n", name.c_str(),
               user.name.c_str());
    }
    options.push_back(std::move(option));
  }
  return options;
}

// Private firmware lies on the network's file server, so a network without one has none.
void write_private_firmware(std::string& out, const phone_network& network,
                            const phone_firmware_opt& option) {
  if (network.file_url_prefix.empty() || option.version.empty() || option.file.empty()) return;
  out += "<firmware model=\"" + xml_value(option.model) + "\" version=\"" +
         xml_value(option.version) + "\" url=\"" +
         xml_value(remote_url(network.file_url_prefix, option.file)) + "\" network_id=\"" +
         xml_value(network.name) + "\" />\n";
}

// Public firmware lies on a download server under a path of its version, so it needs no file
// server of the network's own.
void write_public_firmware(std::string& out, const phone_network& network,
                           const phone_firmware_opt& option, const std::string& default_base) {
  if (!option.public_firmware || option.version.empty() || option.file.empty()) return;
  const std::string& base = network.public_firmware_url_prefix.empty()
                                ? default_base
                                : network.public_firmware_url_prefix;
  out += "<public_firmware model=\"" + xml_value(option.model) + "\" version=\"" +
         xml_value(option.version) + "\" url=\"" +
         xml_value(base + option.version + "/" + option.version + "_" + option.model +
                   "_firmware.eff") +
         "\" network_id=\"" + xml_value(network.name) + "\" />\n";
}

void write_firmware_options(document_build& build, const phone_network& network,
                            const std::string& default_base) {
  std::string& out = build.out;
  out += "<firmwares>\n";
  for (const ref<phone_firmware_opt>& option : firmware_options(build.user)) {
    if (!option) continue;
    const object_lock lock(*option);
    write_private_firmware(out, network, *option);
  }
  out += "</firmwares>\n<public_firmwares>\n";
  for (const ref<phone_firmware_opt>& option : firmware_options(build.user)) {
    if (!option) continue;
    const object_lock lock(*option);
    write_public_firmware(out, network, *option, default_base);
  }
  out += "</public_firmwares>\n";
}

}  // namespace

// Walks the phone's own list of networks, so that a name without a network is logged here.
void write_firmware(document_build& build) {
  for (const std::string& name : build.user.networks) {
    const ref<phone_network> network = phone_network_find(name);
    if (!network) {
      KVEX_LOG("Failed to find network '%s'\n", name.c_str());
      continue;
    }
    const object_lock lock(*network);
    if (build.user.firmware.empty()) {
      firmwares_no_option_settings(build.out, network->file_url_prefix, network->name);
    } else {
      write_firmware_options(build, *network, build.public_firmware_base);
    }
  }
}

}  // namespace zorbel
