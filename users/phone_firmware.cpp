#include "users/phone_firmware.h"

#include "module/phone_config.h"
#include "support/config.h"
#include "support/container.h"
#include "support/options.h"
#include "users/phone_users/document/document.h"
#include "users/phone_users/store.h"

namespace zorbel {
namespace {

container<phone_firmware_package, &phone_firmware_package::model> packages;

// Any other key of a section is no concern of the packages.
constexpr option<phone_firmware_package> package_options[] = {
    text("version", &phone_firmware_package::version, 255),
    text("file", &phone_firmware_package::file, 4095),
};

// A section named again in another case names the same package, which takes that spelling. The
// model is the key that finds compare under the container's lock, so it is written under it too.
void rename(phone_firmware_package& package, const std::string& model) {
  const auto objects = packages.get();
  if (!objects || package.model == model) return;
  const object_lock container_lock(*objects);
  const object_lock lock(package);
  package.model = model;
}

// A later section of the same model refills its package: what only the earlier one set is lost.
void refill(phone_firmware_package& package, const section& section) {
  const object_lock lock(package);
  package.version.clear();
  package.file.clear();
  package.stale = false;
  for (const hlv_variable& variable : section.variables()) {
    apply_option<phone_firmware_package>(package_options, package, variable.name, variable.value);
  }
}

void browse_firmware_config(const config& file) {
  for (const section& each : file.sections()) {
    const std::string model = cut(each.name(), max_name);
    ref<phone_firmware_package> package = phone_firmware_find(model);
    const bool is_new = !package;
    if (is_new) {
      package = make_object<phone_firmware_package>();
      package->model = model;
    } else {
      rename(*package, model);
    }
    refill(*package, each);
    if (is_new) packages.link(*package);
  }
}

// Reads the package file of the settings into the packages, if the settings name one.
void read_package_file() {
  const std::string file = phone_config_get()->firmware_config_file;
  if (file.empty()) return;
  const config loaded = config::load(file, phone_module_name);
  if (!loaded) {
    KVEX_LOG("Could not load firmware package config file %s\n", file.c_str());
    return;
  }
  browse_firmware_config(loaded);
}

}  // namespace

int firmwares_load() {
  packages.create(13);
  read_package_file();
  return 0;
}

int firmwares_reload() {
  for (const auto& package : packages.all()) {
    const object_lock lock(*package);
    package->stale = true;
  }
  read_package_file();
  for (const auto& package : packages.all()) {
    const bool stale = [&] {
      const object_lock lock(*package);
      return package->stale;
    }();
    if (stale) packages.unlink(*package);
  }
  return 0;
}

int firmwares_unload() {
  packages.release();
  return 0;
}

ref<phone_firmware_package> phone_firmware_find(std::string_view model) {
  if (model.empty()) return nullptr;
  return packages.find(model.substr(0, max_name));
}

std::vector<ref<phone_firmware_package>> phone_firmware_packages() { return packages.all(); }

void firmwares_no_option_settings(std::string& out, std::string_view url_prefix,
                                  std::string_view network_id) {
  const auto objects = packages.get();
  if (!objects) return;
  const std::string network = xml_value(network_id);
  out += "<firmwares>\n";
  for (const auto& package : objects_of<phone_firmware_package>(objects.get())) {
    const object_lock lock(*package);
    if (package->version.empty() || package->file.empty()) continue;
    out += "<firmware model=\"" + xml_value(package->model) + "\" version=\"" +
           xml_value(package->version) + "\" url=\"" +
           xml_value(remote_url(url_prefix, package->file)) + "\" network_id=\"" + network +
           "\" />\n";
  }
  out += "</firmwares>\n";
}

void firmwares_cli_display(const cli_call& call) {
  const auto all = packages.all();
  if (all.empty()) return;
  const std::string directory = phone_config_get()->firmware_package_directory;
  call.print("--- Firmware Package Settings ---\n");
  for (const auto& package : all) {
    const object_lock lock(*package);
    call.print("Phone Model: %s\n", package->model.c_str());
    call.print("Firmware Version: %s\n", package->version.c_str());
    call.print("Path: %s\n", directory.c_str());
    call.print("Filename: %s\n\n", package->file.c_str());
  }
}

}  // namespace zorbel
