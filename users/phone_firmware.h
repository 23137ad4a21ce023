// Firmware packages: per phone model, the firmware that phones without firmware options of their
// own should run, read from the package file of the settings. Any thread.
#pragma once

#include <string>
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

// Prints the block of package settings of "zorbel_phones show firmwares"; nothing when there are no
// packages.
void firmwares_cli_display(const cli_call& call);

}  // namespace zorbel
