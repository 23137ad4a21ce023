// The presence choices that a phone offers: six of the system by default, or those of the status
// applications that the phone names. The phone picks one by id, which becomes the custom presence
// of its primary line. Every call takes the user's lock, which is recursive.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "module/common.h"

namespace zorbel {

struct phone_user;
struct phone_application_status;

enum presence_owner : int { owner_user = 0, owner_system = 1 };

struct phone_presence_option {
  int state;  // A host presence state.
  int owner;
  std::optional<std::string> sub_presence;
  int id;  // At least 1, unique within the user.
};

// A new, empty container of options for a user's `presence_options`.
ref<ho2_container> phone_presence_options_create();

// The owner's text: "user" or "system".
const char* phone_presence_owner_text(int owner);

// Adds an option with the lowest free id, which it returns.
int phone_presence_option_add(phone_user& user, int state, int owner,
                              std::optional<std::string> sub_presence);
// -1 when there is no option of that id, or it has another owner.
int phone_presence_option_update(phone_user& user, int id, int state, int owner,
                                 std::optional<std::string> sub_presence);
int phone_presence_option_remove(phone_user& user, int id);
void phone_presence_option_remove_all(phone_user& user);

// The options in ascending id order, as copies.
std::vector<phone_presence_option> phone_presence_options(phone_user& user);

void phone_presence_options_add_status_app(phone_user& user,
                                           const phone_application_status& status);
// Replaces the system options by those of the user's status applications, once after each pass.
void phone_presence_user_application_sync(phone_user& user);

// Writes the option of that id into the custom presence of the primary line. -1 for no such id.
int phone_presence_update(phone_user& user, int id, const char* message);
// The option that matches the primary line's custom presence now, and the presence's message.
struct current_presence {
  std::optional<phone_presence_option> option;
  std::string message;
};
current_presence phone_presence_get_current(phone_user& user);

}  // namespace zorbel
