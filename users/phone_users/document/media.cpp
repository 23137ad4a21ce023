// The sounds and pictures of the configuration document: ringtones and alert rules, multicast
// paging listeners, codecs, and the logo and wallpaper images. The build holds the phone's lock;
// each ringtone, alert, page and network is locked while its values are written.
#include <string>

#include "users/phone_users/document/document.h"
#include "users/phone_users/network.h"
#include "users/phone_users/store.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

// One of the phone's built-in ringtones, for a phone that names none.
constexpr char default_ringtone[] = "Zorbel";

constexpr char jitter_text[] = R"(jitter_min="0" jitter_max="0" jitter_target="0")";

// The models that take a logo, each from an option of its own.
constexpr struct {
  const char* model;
  std::string phone_user::*logo;
} logo_options[] = {
    {"t21", &phone_user::t21_logo_file}, {"t23", &phone_user::t23_logo_file},
    {"t31", &phone_user::t31_logo_file}, {"t33", &phone_user::t33_logo_file},
    {"t41", &phone_user::t41_logo_file}, {"t42", &phone_user::t42_logo_file},
    {"t44", &phone_user::t44_logo_file}, {"t51", &phone_user::t51_logo_file},
    {"t61", &phone_user::t61_logo_file},
};

// The logo file for the model of the request; empty for a model without one.
std::string logo_of(const phone_user& user, std::string_view model) {
  for (const auto& option : logo_options) {
    if (iequals(option.model, model)) return user.*option.logo;
  }
  return "";
}

void write_tone(document_build& build, const phone_ringtone& tone) {
  const std::string display = non_empty_or(tone.alias, tone.name);
  for (const ref<phone_network>& network : build.networks) {
    const object_lock lock(*network);
    if (network->file_url_prefix.empty()) continue;
    build.out += "<tone id=\"" + xml_value(tone.name) + "\" display=\"" + xml_value(display) +
                 "\" url=\"" + xml_value(remote_url(network->file_url_prefix, tone.filename)) +
                 "\" type=\"user\" network_id=\"" + xml_value(network->name) + "\" />\n";
  }
}

void write_alert(std::string& out, std::string_view alert_info, std::string_view ringtone,
                 std::string_view ring_type) {
  out += "<alert alert_info=\"" + xml_value(alert_info) + "\" ringtone_id=\"" +
         xml_value(ringtone) + "\" ring_type=\"" + xml_value(ring_type) + "\" />\n";
}

// An image of the server's own file directory is given once, as the phone reads it from there;
// any other comes from each network's file server. `setting` and `path` name the image on the
// phone.
void write_image(document_build& build, const std::string& file, const char* setting,
                 const char* path) {
  std::string& out = build.out;
  const std::string head = std::string("<setting id=\"") + setting + "\" value=\"user\" url=\"";
  const std::string tail = std::string("\" path=\"") + path + "\" conflict=\"freeze\" ";
  if (phone_user_file_exists(build.file_directory, file)) {
    out += head + "file://" + xml_value(file) + tail + "/>\n";
    return;
  }
  for (const ref<phone_network>& network : build.networks) {
    const object_lock lock(*network);
    out += head;
    out += xml_value(remote_url(network->file_url_prefix, file));
    out += tail;
    out += "network_id=\"" + xml_value(network->name) + "\" />\n";
  }
}

}  // namespace

// Custom tones come from the networks' file servers; a network without one gets none of them.
void write_ringtones(document_build& build) {
  const phone_user& user = build.user;
  std::string& out = build.out;
  out += "<ringtones>\n<tones>\n";
  for (const std::string& name : user.ringtones) {
    const ref<phone_ringtone> tone = phone_ringtone_find(name);
    if (!tone) continue;
    const object_lock lock(*tone);
    if (!tone->filename.empty()) write_tone(build, *tone);
  }
  out += "</tones>\n<alerts>\n";
  const std::string ringtone = non_empty_or(user.active_ringtone, default_ringtone);
  write_alert(out, "normal", ringtone, "normal");
  write_alert(out, "ring-answer", ringtone, "ring-answer");
  out += "<alert alert_info=\"visual\" ringtone_id=\"\" ring_type=\"visual\" />\n";
  out += "<alert alert_info=\"intercom\" ringtone_id=\"\" ring_type=\"answer\" />\n";
  for (const std::string& name : user.alerts) {
    const ref<phone_alert> alert = phone_alert_find(name);
    if (!alert) continue;
    const object_lock lock(*alert);
    if (alert->alert_info.empty()) continue;
    write_alert(out, alert->alert_info, alert->ringtone, non_empty_or(alert->ring_type, "normal"));
  }
  out += "</alerts>\n</ringtones>\n";
  out += "<setting id=\"active_ringtone\" value=\"" + xml_value(ringtone) + "\" />\n";
}

// Listener ids count the pages found, from 1; without any page there is no element at all.
void write_multicast_pages(document_build& build) {
  std::string& out = build.out;
  int listeners = 0;
  for (const std::string& name : build.user.multicastpages) {
    if (name.empty()) continue;
    const ref<phone_page> page = phone_page_find(name);
    if (!page) continue;
    const object_lock lock(*page);
    if (listeners == 0) out += "<multicastpage>\n";
    ++listeners;
    out += "<listener id=\"" + std::to_string(listeners) + "\" name=\"" +
           xml_value(non_empty_or(page->alias, page->name)) + "\" addr=\"" +
           xml_value(page->address) + "\" port=\"" + xml_value(page->port) + "\" priority=\"" +
           xml_value(page->priority) + "\" interrupt_calls=\"" + xml_value(page->interrupt) +
           "\" />\n";
  }
  if (listeners > 0) out += "</multicastpage>\n";
}

// Codec names and attributes come from the module's own table, so they are written as they stand.
void write_codecs(document_build& build) {
  std::string& out = build.out;
  bool any = false;
  for (const phone_codec_entry& entry : build.user.codecs) {
    if (!entry.codec) continue;
    if (!any) out += "<codecs>\n";
    any = true;
    const std::string id = std::string("<codec id=\"") + entry.codec->name + "\" enabled=\"";
    if (entry.allow) {
      out += id + "1\" priority=\"" + std::to_string(entry.preference) + "\" " + jitter_text + " " +
             entry.codec->attributes + "/>\n";
    } else {
      out += id + "0\"/>\n";
    }
  }
  if (any) out += "</codecs>\n";
}

void write_images(document_build& build) {
  const std::string logo = logo_of(build.user, build.model);
  if (!logo.empty()) write_image(build, logo, "logo_file", "/user_image.png");
  const std::string& wallpaper = build.user.wallpaper_file;
  if (!wallpaper.empty()) write_image(build, wallpaper, "wallpaper_file", "/user_wallpaper.png");
}

}  // namespace zorbel
