// Records registered by name, whose calls are counted so that removing one waits for the calls of
// it that are under way. Names ignore case. Any thread.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/text.h"

namespace halvoran {

template <class Record>
class call_registry {
 public:
  // False when the name is taken.
  bool add(std::string_view name, Record record) {
    const std::scoped_lock lock(lock_);
    return slots_.try_emplace(std::string(name), std::make_shared<slot>(std::move(record))).second;
  }

  // Removes the record of `name` for which `chosen` holds, then waits until none of its calls is
  // under way. A caller must not remove a record from inside one of its own calls. False when
  // there is no such record.
  template <class Choice>
  bool remove(std::string_view name, Choice&& chosen) {
    std::unique_lock lock(lock_);
    const auto found = slots_.find(name);
    if (found == slots_.end() || !chosen(std::as_const(found->second->record))) return false;
    const std::shared_ptr<slot> removed = std::move(found->second);
    slots_.erase(found);
    idle_.wait(lock, [&] { return removed->calls == 0; });
    return true;
  }

  bool remove(std::string_view name) {
    return remove(name, [](const Record&) { return true; });
  }

  // Runs `body(record)` outside the registry's lock while the call is counted. Absent when there
  // is no such record.
  template <class Body>
  auto call(std::string_view name, Body&& body)
      -> std::optional<std::invoke_result_t<Body, const Record&>> {
    std::shared_ptr<slot> called;
    {
      const std::scoped_lock lock(lock_);
      const auto found = slots_.find(name);
      if (found == slots_.end()) return std::nullopt;
      called = found->second;
      ++called->calls;
    }
    const struct finish {
      call_registry& registry;
      slot& ended;
      ~finish() {
        const std::scoped_lock lock(registry.lock_);
        if (--ended.calls == 0) registry.idle_.notify_all();
      }
    } finished{*this, *called};
    return body(std::as_const(called->record));
  }

  std::vector<std::string> names() const {
    const std::scoped_lock lock(lock_);
    std::vector<std::string> result;
    for (const auto& [name, unused] : slots_) result.push_back(name);
    return result;
  }

 private:
  struct slot {
    explicit slot(Record added) : record(std::move(added)) {}
    const Record record;
    int calls = 0;
  };

  mutable std::mutex lock_;
  std::condition_variable idle_;
  support::name_map<std::shared_ptr<slot>> slots_;
};

}  // namespace halvoran
