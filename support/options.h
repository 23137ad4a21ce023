// Tables that say what each option of a configuration section does to a record:
//
//   constexpr option<phone_user> user_options[] = {
//       text("full_name", &phone_user::full_name),
//       custom("codecs", add_codecs),
//   };
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "halvoran/config.h"
#include "support/text.h"

namespace support {

// What the makers below return. It becomes an option of the record that has or inherits `target`.
template <class Target>
struct option_row {
  std::string_view name;
  Target target;
  size_t limit = std::string::npos;
};

// The value as written, cut to `limit` characters.
template <class T>
constexpr auto text(std::string_view name, std::string T::*field,
                    size_t limit = std::string::npos) {
  return option_row<std::string T::*>{name, field, limit};
}

// One more entry of a list, cut to `limit` characters.
template <class T>
constexpr auto list(std::string_view name, std::vector<std::string> T::*field,
                    size_t limit = std::string::npos) {
  return option_row<std::vector<std::string> T::*>{name, field, limit};
}

// Whether the value is one of the host's words for true.
template <class T>
constexpr auto yes_no(std::string_view name, bool T::*field) {
  return option_row<bool T::*>{name, field};
}

// The value's leading number, wrapped to the 32 bits of an int or unsigned. None is refused.
template <class T, class Number>
constexpr auto number(std::string_view name, Number T::*field) {
  return option_row<Number T::*>{name, field};
}

// Whatever `set(record, value)` does; it returns false to refuse the value.
template <class Setter>
constexpr auto custom(std::string_view name, Setter set) {
  return option_row<decltype(+set)>{name, +set};
}

template <class T>
class option {
 public:
  // Implicit, so that a table of options is a list of rows: text(...), yes_no(...), custom(...).
  template <class Field, class Base>
  // NOLINTNEXTLINE(google-explicit-constructor)
  constexpr option(option_row<Field Base::*> row)
      : name_(row.name), target_(static_cast<Field T::*>(row.target)), limit_(row.limit) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  constexpr option(option_row<bool (*)(T&, const char*)> row)
      : name_(row.name), target_(row.target), limit_(row.limit) {}

  std::string_view name() const { return name_; }

  // False when the value is refused.
  bool apply(T& record, const char* value) const {
    return std::visit([&](auto target) { return set(record, target, value); }, target_);
  }

 private:
  using setter = bool (*)(T&, const char*);

  bool set(T& record, setter target, const char* value) const { return target(record, value); }

  template <class Field>
  bool set(T& record, Field T::*target, const char* value) const {
    Field& field = record.*target;
    if constexpr (std::is_same_v<Field, std::string>) {
      field = cut(value, limit_);
    } else if constexpr (std::is_same_v<Field, std::vector<std::string>>) {
      field.push_back(cut(value, limit_));
    } else if constexpr (std::is_same_v<Field, bool>) {
      field = hlv_true(value) != 0;
    } else {
      const std::optional<int64_t> parsed = leading_number(value);
      if (!parsed) return false;
      field = static_cast<Field>(*parsed);
    }
    return true;
  }

  std::string_view name_;
  std::variant<std::string T::*, std::vector<std::string> T::*, bool T::*, int T::*, unsigned T::*,
               setter>
      target_;
  size_t limit_;
};

// Applies the option of that name, ignoring case. False when the table has no such option, or the
// option refuses the value.
template <class T>
bool apply_option(std::type_identity_t<std::span<const option<T>>> table, T& record,
                  std::string_view name, const char* value) {
  for (const option<T>& row : table) {
    if (iequals(row.name(), name)) return row.apply(record, value);
  }
  return false;
}

}  // namespace support
