// The applications of the configuration document that carry the phone's application-server
// account: the status application and the queues application of each network, and the phone's
// custom applications. The build holds the phone's lock; each network and application is locked
// while its values are written.
#include "halvoran/presence.h"
#include "users/phone_users/application.h"
#include "users/phone_users/document/document.h"
#include "users/phone_users/network.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

// The presence states in which the phone answers calls busy. Before any status application has
// been applied the phone knows only the two of its own defaults.
void write_send_dnd(document_build& build) {
  const phone_user& user = build.user;
  if (!user.status_app_seen) {
    build.out += "<send_dnd status=\"dnd\" /><send_dnd status=\"xa\" />";
    return;
  }
  for (int state = HLV_PRESENCE_NOT_SET; state <= HLV_PRESENCE_DND; ++state) {
    if (user.send486_mask & (1u << state)) {
      build.out += "<send_dnd status=\"";
      build.out += hlv_presence_state2str(static_cast<hlv_presence>(state));
      build.out += "\" />";
    }
  }
}

void write_custom_application(document_build& build, const phone_application_custom& custom,
                              const phone_network& network) {
  std::string& out = build.out;
  out += "<appconfig id=\"" + xml_value(custom.name) + "\" network_id=\"" +
         xml_value(network.name) + "\">\n";
  out += "<url url=\"" + xml_value(remote_url(network.file_url_prefix, custom.filename)) + "\" ";
  if (!custom.md5.empty()) out += "md5=\"" + xml_value(custom.md5) + "\" ";
  out += "/>\n";
  write_appconfig_account(build, network);
  if (custom.autostart) out += "<auto_start/>\n";
  if (!custom.options.empty()) {
    out += "<settings \n";
    for (const auto& [name, value] : custom.options) {
      out += xml_value(name) + "=\"" + xml_value(value) + "\" \n";
    }
    out += "/>\n";
  }
  out += "</appconfig>\n";
}

}  // namespace

void write_status_and_queues(document_build& build) {
  std::string& out = build.out;
  for (const ref<phone_network>& network : build.networks) {
    const object_lock lock(*network);
    const std::string network_id = xml_value(network->name);
    out += "<appconfig id=\"status\" network_id=\"" + network_id + "\">\n";
    write_send_dnd(build);
    write_appconfig_account(build, *network);
    out += "<auto_start />\n<full_application />\n</appconfig>\n";
    if (build.has_queue) {
      out += "<appconfig id=\"queues\" network_id=\"" + network_id + "\">\n";
      write_appconfig_account(build, *network);
      out += "<auto_start />\n</appconfig>\n";
    }
  }
}

// A custom application is fetched from a network's file server, so a network without one is not
// offered it.
void write_custom_applications(document_build& build) {
  for (const std::string& name : build.user.applications) {
    const ref<phone_application> application = phone_application_find(name);
    if (!application) {
      KVEX_LOG("Failed to find application '%s'\n", name.c_str());
      continue;
    }
    const object_lock application_lock(*application);
    if (application->type != application_custom) continue;
    const auto* const custom = application->settings_as<phone_application_custom>();
    if (!custom || custom->filename.empty()) continue;
    for (const ref<phone_network>& network : build.networks) {
      const object_lock network_lock(*network);
      if (network->file_url_prefix.empty()) continue;
      write_custom_application(build, *custom, *network);
    }
  }
}

}  // namespace zorbel
