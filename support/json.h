// An owner for the host's JSON values. One thread at a time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "halvoran/json.h"

namespace support {

// A reference to a value, or to none. Copies refer to the same value. Reading is forgiving: what
// is asked of none, or of a value of another type, is absent.
class json {
 public:
  using member = std::pair<const char*, json>;

  json() = default;
  // Texts convert, so that a document can be written as nested lists.
  json(const char* text);                                // NOLINT(google-explicit-constructor)
  json(const std::string& text) : json(text.c_str()) {}  // NOLINT(google-explicit-constructor)
  json(const json& other) : value_(hlv_json_ref(other.value_)) {}
  json& operator=(json other) noexcept {
    std::swap(value_, other.value_);
    return *this;
  }
  ~json() { hlv_json_unref(value_); }

  static json object(std::initializer_list<member> members = {});
  static json array();
  static json integer(int64_t number);
  // None for a text that is malformed, not UTF-8 or nested too deeply.
  static json parse(const std::string& text);

  // For an object and an array; `value` must not be none.
  json& set(const char* name, const json& value);
  json& append(const json& value);

  explicit operator bool() const { return value_ != nullptr; }
  bool is(hlv_json_type type) const { return value_ && hlv_json_typeof(value_) == type; }

  json operator[](const char* name) const;
  std::vector<json> elements() const;
  std::optional<std::string> as_string() const;
  std::optional<int64_t> as_integer() const;

  // The compact text of a value that is not none.
  std::string dump() const;

 private:
  static json adopt(hlv_json* value);

  hlv_json* value_ = nullptr;
};

}  // namespace support
