// The eight containers of the configuration objects, and the finds of the small kinds.
#include "users/phone_users/store.h"

#include "users/phone_users/application.h"
#include "users/phone_users/line.h"
#include "users/phone_users/network.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

// Enough for an office without rehashing; lookups stay hash lookups whatever the size.
constexpr unsigned buckets = 257;

object_store<phone_line> lines;
object_store<phone_ringtone> ringtones;
object_store<phone_firmware_opt> firmware_opts;
object_store<phone_alert> alerts;
object_store<phone_page> pages;

}  // namespace

// Those of users, applications and networks live with their kinds.
object_store<phone_line>& phone_lines_container() { return lines; }
object_store<phone_ringtone>& phone_ringtones_container() { return ringtones; }
object_store<phone_firmware_opt>& phone_firmware_opts_container() { return firmware_opts; }
object_store<phone_alert>& phone_alerts_container() { return alerts; }
object_store<phone_page>& phone_pages_container() { return pages; }

void phone_store_create() {
  phone_users_container().create(buckets);
  lines.create(buckets);
  phone_applications_container().create(buckets);
  phone_networks_container().create(buckets);
  ringtones.create(buckets);
  firmware_opts.create(buckets);
  alerts.create(buckets);
  pages.create(buckets);
}

// Objects that a reader still holds live on until it lets them go.
void phone_store_release() {
  phone_users_container().release();
  lines.release();
  phone_applications_container().release();
  phone_networks_container().release();
  firmware_opts.release();
  ringtones.release();
  alerts.release();
  pages.release();
}

ref<phone_ringtone> phone_ringtone_find(std::string_view name) {
  return find_named(ringtones, name);
}
ref<phone_firmware_opt> phone_firmware_opt_find(std::string_view name) {
  return find_named(firmware_opts, name);
}
ref<phone_alert> phone_alert_find(std::string_view name) { return find_named(alerts, name); }
ref<phone_page> phone_page_find(std::string_view name) { return find_named(pages, name); }

}  // namespace zorbel
