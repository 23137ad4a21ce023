// The snapshot of credentials, replaced whole at the end of each pass.
#include "users/phone_users/credentials.h"

#include <mutex>

#include "users/phone_users/line.h"

namespace zorbel {
namespace {

// Writers take `writing` before any object lock, so that a pass and a line re-read outside it
// publish in the order in which they read; readers only ever take `reading`, briefly.
std::mutex writing;
std::mutex reading;
std::shared_ptr<const phone_credentials> published = std::make_shared<phone_credentials>();

void publish(std::shared_ptr<const phone_credentials> next) {
  const std::scoped_lock lock(reading);
  published.swap(next);
}

template <class Value>
const Value* find_in(const name_map<Value>& map, std::string_view name) {
  const auto found = map.find(name);
  return found == map.end() ? nullptr : &found->second;
}

}  // namespace

const std::string* phone_credentials::line_secret(std::string_view line_name) const {
  return find_in(line_secrets, line_name);
}

const phone_user_credentials* phone_credentials::user(std::string_view user_name) const {
  return find_in(users, user_name);
}

std::shared_ptr<const phone_credentials> phone_credentials_now() {
  const std::scoped_lock lock(reading);
  return published;
}

void phone_credentials_publish() {
  const std::scoped_lock lock(writing);
  auto next = std::make_shared<phone_credentials>();
  for (const ref<phone_line>& line : phone_lines_container().all()) {
    const object_lock line_lock(*line);
    next->line_secrets.insert_or_assign(line->name, line->secret);
  }
  phone_users_add_credentials(*next);
  publish(std::move(next));
}

void phone_credentials_update_line(phone_line& line) {
  const std::scoped_lock lock(writing);
  // A line that a pass has swept meanwhile stays out.
  if (phone_lines_container().find(line.name).get() != &line) return;
  auto next = std::make_shared<phone_credentials>(*phone_credentials_now());
  {
    const object_lock line_lock(line);
    next->line_secrets.insert_or_assign(line.name, line.secret);
  }
  publish(std::move(next));
}

void phone_credentials_clear() {
  const std::scoped_lock lock(writing);
  publish(std::make_shared<phone_credentials>());
}

}  // namespace zorbel
