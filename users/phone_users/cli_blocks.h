// The texts with which the console shows one configuration object. The caller holds the object's
// lock while a block is made; the phone's block also takes the locks of its applications, which
// come after the phone's. Any thread.
#pragma once

#include <string>

namespace zorbel {

struct phone_alert;
struct phone_application;
struct phone_line;
struct phone_network;
struct phone_page;
struct phone_user;

// "Queue", "Status", "Parking", "Voicemail" or "Custom"; empty for another number.
const char* phone_application_kind_word(int type);

// Each block ends with its blank line.
std::string phone_user_cli_block(const phone_user& user);
std::string phone_line_cli_block(const phone_line& line);
std::string phone_network_cli_block(const phone_network& network);
std::string phone_application_cli_block(const phone_application& application);
std::string phone_alert_cli_block(const phone_alert& alert);
std::string phone_page_cli_block(const phone_page& page);

}  // namespace zorbel
