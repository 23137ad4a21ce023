#include "support/manager.h"

namespace support {

manager_block& manager_block::add(std::string_view name, std::string_view value) {
  lines_.append(name).append(": ");
  for (const char c : value) lines_ += c == '\r' || c == '\n' ? ' ' : c;
  lines_ += "\r\n";
  return *this;
}

manager_block& manager_block::add(std::string_view name, int64_t value) {
  return add(name, std::to_string(value));
}

manager_block& manager_block::add_unless_empty(std::string_view name, std::string_view value) {
  return value.empty() ? *this : add(name, value);
}

void manager_call::complete_list(std::string_view event, size_t items) const {
  send(manager_block()
           .add("Event", event)
           .add_unless_empty("ActionID", header("ActionID"))
           .add("EventList", "Complete")
           .add("ListItems", static_cast<int64_t>(items)));
}

}  // namespace support
