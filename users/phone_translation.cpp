#include "users/phone_translation.h"

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "module/res_zorbel_phone.h"
#include "support/cli.h"
#include "support/config.h"
#include "support/container.h"
#include "users/phone_users/store.h"

namespace zorbel {
namespace {

using table_set = container<phone_translation_table, &phone_translation_table::name>;

// Guards which set is installed; a set never changes once installed, nor does a table.
std::shared_mutex reload_lock;
std::unique_ptr<table_set> tables;

ref<phone_translation_table> create_translation_table(const section& section) {
  auto table = make_object<phone_translation_table>();
  table->name = cut(section.name(), max_name);
  for (const hlv_variable& variable : section.variables()) {
    if (!iequals(variable.name, "type")) table->entries.emplace_back(variable.name, variable.value);
  }
  return table;
}

// A new set from the file; none when the file is missing or invalid.
std::unique_ptr<table_set> load_config(const char* file_name) {
  const config loaded = config::load(file_name, phone_module_name);
  if (!loaded) return nullptr;
  auto fresh = std::make_unique<table_set>();
  fresh->create(31);
  for (const section& category : loaded.sections()) {
    if (iequals(category.name(), "general")) continue;
    const char* const type = category.find("type");
    if (!type) {
      KVEX_LOG("No type set for translation table %s\n", category.name());
      continue;
    }
    if (!iequals(type, "translation")) continue;
    try {
      fresh->link(*create_translation_table(category));
    } catch (const std::bad_alloc&) {
      KVEX_LOG("Unable to create translation table for %s\n", category.name());
    }
  }
  return fresh;
}

std::vector<ref<phone_translation_table>> all_tables() {
  const std::shared_lock lock(reload_lock);
  return tables ? tables->all() : std::vector<ref<phone_translation_table>>();
}

std::vector<std::string> table_names() {
  std::vector<std::string> names;
  for (const auto& table : all_tables()) names.push_back(table->name);
  return names;
}

void handle_show_translations(cli_call& call) {
  call.print("--- Translation tables ---\n");
  for (const auto& table : all_tables()) call.print("    %s\n", table->name.c_str());
}

void handle_show_translation(cli_call& call) {
  const char* const typed = call.word(3);
  const ref<phone_translation_table> table = phone_get_translation_table(typed);
  if (!table) {
    call.print("Table %s not found.\n", typed);
    return;
  }
  call.print("--- %s ---\n", table->name.c_str());
  for (const auto& [from, to] : table->entries)
    call.print("    %s ==> %s\n", from.c_str(), to.c_str());
  call.print("\n");
}

constexpr cli_command commands[] = {
    {.command = "zorbel_phones show translations",
     .usage = "Usage: zorbel_phones show translations\n"
              "       Display the loaded translation tables\n",
     .run = handle_show_translations,
     .words = 3},
    {.command = "zorbel_phones show translation",
     .usage = "Usage: zorbel_phones show translation <table>\n"
              "       Display the specified translation table\n",
     .run = handle_show_translation,
     .words = 4,
     .names = table_names},
};

std::optional<cli_table> registered;

}  // namespace

int phone_translation_load(const char* file_name) {
  auto fresh = load_config(file_name);
  if (!fresh) return -1;
  {
    const std::unique_lock lock(reload_lock);
    tables = std::move(fresh);
  }
  registered.emplace(commands, phone_module_self());
  return 0;
}

int phone_translation_reload(const char* file_name) {
  // Built before the lock is taken: loading the file runs the host's hooks, and a pass that one of
  // them starts looks tables up.
  auto fresh = load_config(file_name);
  if (!fresh) return -1;
  const std::unique_lock lock(reload_lock);
  tables = std::move(fresh);
  return 0;
}

int phone_translation_unload() {
  {
    const std::unique_lock lock(reload_lock);
    tables.reset();
  }
  registered.reset();
  return 0;
}

ref<phone_translation_table> phone_get_translation_table(std::string_view name) {
  const std::string key = cut(name, max_name);
  const std::shared_lock lock(reload_lock);
  return tables ? tables->find(key) : nullptr;
}

}  // namespace zorbel
