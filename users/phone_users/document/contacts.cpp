// The contact lists of the configuration document, the BLF contact groups and the parking lot
// settings. The build holds the phone's lock; each network is locked while its values are written.
#include <string>

#include "users/phone_users/document/document.h"
#include "users/phone_users/network.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

// The group of every internal extension in the default contacts that the user list serves.
constexpr char default_blf_contact_group[] = "Internal Extensions";

// A file of the server's own file directory is announced once, as the phone reads it from there;
// any other comes from each network's file server.
void write_contact_list(document_build& build, const std::string& file, int id) {
  std::string& out = build.out;
  const std::string id_text = std::to_string(id);
  if (phone_user_file_exists(build.file_directory, file)) {
    out += "<contacts url=\"file://" + xml_value(file) + "\" id=\"" + id_text + "\" />\n";
    return;
  }
  for (const ref<phone_network>& network : build.networks) {
    const object_lock lock(*network);
    out += "<contacts id=\"" + id_text + "\" url=\"" +
           xml_value(remote_url(network->file_url_prefix, file)) + "\" network_id=\"" +
           xml_value(network->name) + "\" />\n";
  }
}

}  // namespace

// Each list's id is its place in the phone's list. A phone without lists still gets one element,
// for the file "null".
void write_contacts(document_build& build) {
  const std::vector<std::string>& contacts = build.user.contacts;
  if (contacts.empty()) {
    build.out += "<contacts url=\"file://null\" id=\"0\" />\n";
    return;
  }
  for (size_t id = 0; id < contacts.size(); ++id) {
    write_contact_list(build, contacts[id], static_cast<int>(id));
  }
}

void write_blf_and_parking_lot(document_build& build) {
  const phone_user& user = build.user;
  std::string& out = build.out;
  out += "<setting id=\"default_blf_contact_group\" value=\"";
  out += default_blf_contact_group;
  out += "\" />\n";
  if (!user.blf_contact_group.empty()) {
    out += "<setting id=\"blf_contact_group\" value=\"" + xml_value(user.blf_contact_group) +
           "\" />\n";
  }
  if (user.parking_exten.empty()) return;
  out +=
      "<setting id=\"parking_lot_extension\" value=\"" + xml_value(user.parking_exten) + "\" />\n";
  if (user.parking_transfer_type == 2) {
    out += "<setting id=\"parking_lot_enable_blind_transfer\" value=\"1\" />\n";
  } else if (user.parking_transfer_type == 1) {
    out += "<setting id=\"parking_lot_enable_blind_transfer\" value=\"0\" />\n";
  }
}

}  // namespace zorbel
