// Owners and views of the host's configurations and name-value lists. Any thread may read one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "halvoran/config.h"
#include "support/chain.h"
#include "support/handle.h"

namespace support {

using variable_list = handle<hlv_variable, hlv_variables_destroy>;

inline variable_list make_variable(const char* name, const char* value) {
  return variable_list(allocated(hlv_variable_new(name, value)));
}

// One section of a configuration, which must outlive it.
class section {
 public:
  explicit section(const hlv_category& category) : category_(&category) {}

  const char* name() const { return hlv_category_name(category_); }
  chain<hlv_variable> variables() const {
    return chain<hlv_variable>(hlv_category_variables(category_));
  }

  // The value of the last variable of that name, ignoring case; null when there is none.
  const char* find(std::string_view variable) const;
  // The same, with "" for none.
  const char* value(std::string_view variable) const;

 private:
  const hlv_category* category_;
};

// A loaded configuration, or none. One that is missing or invalid has no sections.
class config {
 public:
  config() = default;
  // Takes over what the host's loader returned or handed to a hook.
  explicit config(hlv_config* loaded) : loaded_(loaded) {}

  static config load(const std::string& file, const char* module, unsigned flags = 0) {
    return config(hlv_config_load2(file.c_str(), module, flags));
  }

  explicit operator bool() const { return loaded_ && !invalid(); }
  bool invalid() const { return loaded_.get() == HLV_CONFIG_INVALID; }

  // In file order.
  auto sections() const {
    return chain<hlv_category, hlv_category_next, section>(*this ? hlv_category_first(loaded_.get())
                                                                 : nullptr);
  }

  // The sections of one name, ignoring case, in file order. Found in constant time.
  auto sections_named(const char* name) const {
    return chain<hlv_category, hlv_category_next_named, section>(
        *this ? hlv_category_get(loaded_.get(), name) : nullptr);
  }

  // The first section of that name.
  std::optional<section> find(const char* name) const;
  // A variable of the first section of that name; "" when either is missing.
  const char* value(const char* section_name, std::string_view variable) const;

 private:
  handle<hlv_config, hlv_config_destroy> loaded_;
};

}  // namespace support
