// Firmware packages: per phone model, the firmware that phones without firmware options of their
// own should run, read from the package file of the settings. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "module/common.h"
#include "support/cli.h"

namespace zorbel {

struct phone_firmware_package {
  std::string model;    // At most 127 characters.
  std::string version;  // At most 255.
  std::string file;     // At most 4095.
  bool stale = false;
};

int firmwares_load();
int firmwares_reload();
int firmwares_unload();

// By model, ignoring case.
ref<phone_firmware_package> phone_firmware_find(std::string_view model);

// Every package now, in the order read.
std::vector<ref<phone_firmware_package>> phone_firmware_packages();

// Appends the firmware list of one network for a phone without firmware options of its own: one
// entry for each package that has a version and a file, whose file lies under `url_prefix` (the
// network's file prefix, which may be empty). Nothing at all before load or after unload.
void firmwares_no_option_settings(std::string& out, std::string_view url_prefix,
                                  std::string_view network_id);

// Prints the block of package settings of "zorbel_phones show firmwares"; nothing when there are no
// packages.
void firmwares_cli_display(const cli_call& call);

}  // namespace zorbel
