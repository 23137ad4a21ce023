// Read-only views over phones and lines: the JSON user list of a Userlist request, the default
// contacts document "Internal Extensions", and lookups of a line's phone and mailbox. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorbel {

struct phone_user;

// Appends the list; with `filter`, only phones whose group pin is `group_pin`. The number listed,
// or -1.
int phone_user_list_build_json(std::string& out, bool filter, std::string_view group_pin);

// Appends the default contacts document, built once and kept until the configuration is loaded
// or reloaded.
void phone_user_get_default_contacts_xml(std::string& out);
// Forgets it, so that the next use builds it afresh.
void phone_user_default_contacts_reset();

// The mailbox ("box@context") of a line; absent for no line or an empty mailbox.
std::optional<std::string> phone_mailbox_by_line(std::string_view line_name);

}  // namespace zorbel
