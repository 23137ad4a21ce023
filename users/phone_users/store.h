// The configuration object store: the eight containers of the objects that a configuration pass
// builds from res_zorbel_phone.conf and the host's files, keyed by name ignoring case, and the
// four small kinds of section. Any thread; an object's fields are read and written under its lock.
//
// Objects are ho2 objects. A find returns a new reference, none before load, after unload, or for
// an empty name. A create returns an object that is not linked: its creator links it once its
// options are applied, so that nobody finds a half-made object.
#pragma once

#include <string>
#include <string_view>

#include "module/common.h"
#include "support/container.h"

namespace zorbel {

struct phone_user;
struct phone_line;
struct phone_application;
struct phone_network;

// Names longer than this are cut; two names that agree this far name one object.
inline constexpr size_t max_name = 127;
inline constexpr size_t max_application_name = 79;

struct phone_ringtone {
  std::string name;
  std::string alias;
  std::string filename;
  bool delme = false;
};

struct phone_firmware_opt {
  std::string name;
  std::string model;  // Upper case.
  std::string version;
  std::string file;
  bool public_firmware = false;
  bool delme = false;
};

struct phone_alert {
  std::string name;
  std::string alert_info;
  std::string ring_type;
  std::string ringtone;
  bool delme = false;
};

struct phone_page {
  std::string name;
  std::string alias;
  std::string address;
  std::string port;
  std::string priority;
  std::string interrupt = "0";
  bool delme = false;
};

template <class T>
using object_store = container<T, &T::name>;

// The object named `name` in `store`. A name that names nothing finds nothing; a long one finds
// what its section made, cut alike.
template <class T>
ref<T> find_named(const object_store<T>& store, std::string_view name) {
  if (name.empty()) return nullptr;
  return store.find(name.substr(0, max_name));
}

// Gives each field named the value that it has in a new record. The name is never among them: it
// is the key that finds compare without the record's lock, so it is not written once linked.
template <class T, auto... Fields>
void reset_fields(T& record) {
  static const T fresh;
  ((record.*Fields = fresh.*Fields), ...);
}

// The containers of the small kinds. Those of users, lines, applications and networks are declared
// with their kinds. All eight are created in that order at load and released at unload.
object_store<phone_ringtone>& phone_ringtones_container();
object_store<phone_firmware_opt>& phone_firmware_opts_container();
object_store<phone_alert>& phone_alerts_container();
object_store<phone_page>& phone_pages_container();

void phone_store_create();
void phone_store_release();

ref<phone_ringtone> phone_ringtone_find(std::string_view name);
ref<phone_firmware_opt> phone_firmware_opt_find(std::string_view name);
ref<phone_alert> phone_alert_find(std::string_view name);
ref<phone_page> phone_page_find(std::string_view name);

}  // namespace zorbel
