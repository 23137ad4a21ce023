// The per-phone XML configuration document: what a phone receives for a Config request. It is
// written piece by piece, in a fixed order, into one string; the pieces must stay exact to the
// byte, blanks and line feeds included, since phones' firmware reads it that way.
//
// Every section is written with the configuration pass lock and the phone's lock held (see
// build.cpp), and takes the lock of each other object briefly while it writes that object's values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "module/common.h"

namespace zorbel {

struct phone_user;
struct phone_line;
struct phone_network;

// What all the sections of one build share.
struct document_build {
  phone_user& user;  // Locked for the whole build.
  std::string& out;
  std::string file_directory;
  std::string model;        // The phone model that the request named.
  std::string server_uuid;  // Copied from the settings before any lock was taken.
  // The same: where public firmware lies for a network that names no server of its own.
  std::string public_firmware_base;
  bool has_queue = false;   // Some listed application is a queue application.
  ref<phone_line> primary;  // The line of slot 0; none when there is none.
  // The user's networks in list order, names without a network left out.
  std::vector<ref<phone_network>> networks;
};

// A value outside an account, written so that it cannot break the document: '<', '"' and an '&'
// that begins neither one of XML's five entities nor a character reference are escaped, and a
// value that was well formed before is written unchanged.
std::string xml_value(std::string_view value);

// A value of an account: all five special characters escaped, cut at 255 characters.
std::string xml_account_value(std::string_view value);

// "freeze" when the phone's preferences are locked, else "replace".
const char* conflict_text(const phone_user& user);

// The URL of file `name` under a network's prefix: the prefix is left out for a name that begins
// with '/' or holds "//".
std::string remote_url(std::string_view prefix, std::string_view name);

// The account element of an application-server appconfig: the phone's primary line, name and
// PIN, and the network's registration address. The caller holds the network's lock.
void write_appconfig_account(document_build& build, const phone_network& network);

// 1 when the file of that name in the directory can be opened for reading.
bool phone_user_file_exists(const std::string& directory, std::string_view name);

// The sections, in the order in which the document has them.
void write_keymap(document_build& build);            // The softkeys of each call state.
void write_networks(document_build& build);          // The list of networks.
void write_appscreen(document_build& build);         // The application screen; parking and log-out.
void write_phonemenu(document_build& build);         // The phone's menu.
void write_global_settings(document_build& build);   // TLS, environment, fonts, BLF, time.
void write_network_settings(document_build& build);  // Per network: contacts, then settings.
void write_phone_settings(document_build& build);    // Display, volumes, 802.1X, VPN.
void write_status_and_queues(document_build& build);      // Per network: status and queues.
void write_custom_applications(document_build& build);    // Per application and network.
void write_contacts(document_build& build);               // Contact lists.
void write_blf_and_parking_lot(document_build& build);    // BLF groups, parking lot settings.
void write_ringtones(document_build& build);              // Ringtones, alerts, the active one.
void write_multicast_pages(document_build& build);        // Multicast paging.
void write_codecs(document_build& build);                 // Codecs.
void write_firmware(document_build& build);               // Per network: firmware lists.
void write_images(document_build& build);                 // Logo, then wallpaper.
void write_parking_and_voicemail(document_build& build);  // Internal primary line only.
void write_accounts(document_build& build);               // Line accounts.
void write_smart_blf(document_build& build);              // Smart BLF lists.

// The whole document, or the phone's own file when it names one. -1 when that file cannot be
// read, which the caller answers as a file not found.
int phone_user_get_config(phone_user& user, std::string& out, const std::string& file_directory,
                          const std::string& model);

}  // namespace zorbel
