// Contexts and their extensions, owned by the registrars that added them.
#include <algorithm>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "halvoran/pbx.h"
#include "host/common.h"
#include "host/pbx/dialplan.h"
#include "support/guarded.h"

using namespace halvoran;

namespace {

// Extension names compare exactly.
struct exact_hasher {
  using is_transparent = void;
  // Together with std::equal_to<>, the transparent hasher lets find take a string_view without
  // building a std::string.
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

// Keyed by priority number, so iteration is already in the order of execution. Both removal paths
// drop an extension that they leave without priorities.
struct extension_entry {
  std::map<int, dialplan_priority> priorities;
};

struct context_entry {
  std::string name;
  std::vector<std::string> registrars;
  std::unordered_map<std::string, extension_entry, exact_hasher, std::equal_to<>> extensions;

  const extension_entry* find(std::string_view extension) const {
    const auto found = extensions.find(extension);
    return found == extensions.end() ? nullptr : &found->second;
  }
};

// Writers are registrations and removals; every run of a message reads.
std::shared_mutex plan_lock;
// Guarded by plan_lock, as is everything reached through it.
name_map<context_entry> contexts;

// The caller must hold plan_lock, and may use the pointer only while it does.
context_entry* find_context(std::string_view name) {
  const auto found = contexts.find(name);
  return found == contexts.end() ? nullptr : &found->second;
}

// Null matches every registrar, whereas an empty string matches only priorities stored with an
// empty registrar. The comparison is exact, case included.
bool owned_by(const dialplan_priority& priority, const char* registrar) {
  return !registrar || priority.registrar == registrar;
}

// Removes what `registrar` (any, when null) added, and the context itself when nothing keeps it.
void strip(name_map<context_entry>::iterator context, const char* registrar) {
  auto& extensions = context->second.extensions;
  for (auto extension = extensions.begin(); extension != extensions.end();) {
    std::erase_if(extension->second.priorities,
                  [&](const auto& entry) { return owned_by(entry.second, registrar); });
    // Erasing invalidates the iterator, so the loop continues from the one that erase returns.
    extension = extension->second.priorities.empty() ? extensions.erase(extension) : ++extension;
  }
  auto& registrars = context->second.registrars;
  std::erase_if(registrars,
                [&](const std::string& name) { return !registrar || name == registrar; });
  // Either list keeps the context alive. If A and B both asked for it, stripping A leaves it in
  // place for B; if only A asked but B added a priority, it stays with no registrar listed. The
  // iterator must not be used after this line.
  if (extensions.empty() && registrars.empty()) contexts.erase(context);
}

}  // namespace

namespace halvoran {

std::optional<dialplan_priority> next_priority(std::string_view context, std::string_view extension,
                                               int after) {
  const std::shared_lock lock(plan_lock);
  const context_entry* const found = find_context(context);
  const extension_entry* const entry = found ? found->find(extension) : nullptr;
  if (!entry) return std::nullopt;
  // Clamping to 0 steps over the hint, whose number lies below 1. Numbers may have gaps: with 1, 2
  // and 5 stored, an `after` of 2 finds 5, and an `after` of 0 finds 1.
  const auto next = entry->priorities.upper_bound(std::max(after, 0));
  if (next == entry->priorities.end()) return std::nullopt;
  // Returned as a copy, because the entry may be replaced or removed once the lock is released.
  return next->second;
}

bool extension_exists(std::string_view context, std::string_view extension) {
  const std::shared_lock lock(plan_lock);
  const context_entry* const found = find_context(context);
  // An extension that has nothing but a hint counts as existing too.
  return found && found->find(extension);
}

std::optional<std::string> hint_of(std::string_view context, std::string_view extension) {
  const std::shared_lock lock(plan_lock);
  const context_entry* const found = find_context(context);
  const extension_entry* const entry = found ? found->find(extension) : nullptr;
  if (!entry) return std::nullopt;
  const auto hint = entry->priorities.find(HLV_PRIORITY_HINT);
  if (hint == entry->priorities.end()) return std::nullopt;
  return hint->second.application;
}

std::vector<dialplan_context> dialplan_snapshot() {
  std::vector<dialplan_context> result;
  {
    const std::shared_lock lock(plan_lock);
    for (const auto& [name, context] : contexts) {
      dialplan_context& shown = result.emplace_back(dialplan_context{name, context.registrars, {}});
      for (const auto& [extension, entry] : context.extensions) {
        dialplan_extension& listed =
            shown.extensions.emplace_back(dialplan_extension{extension, {}});
        // The map's order puts the hint first and the rest ascending, so only contexts and
        // extensions need sorting below.
        for (const auto& [number, priority] : entry.priorities)
          listed.priorities.push_back(priority);
      }
    }
  }
  // Sorting works on the copy after the lock is released, so a large plan does not hold up writers
  // longer than the copying takes. Names compare by character value, which puts "Zed" before
  // "abc".
  const auto by_name = [](const auto& a, const auto& b) { return a.name < b.name; };
  std::sort(result.begin(), result.end(), by_name);
  for (auto& context : result)
    std::sort(context.extensions.begin(), context.extensions.end(), by_name);
  return result;
}

void dialplan_clear() {
  const std::unique_lock lock(plan_lock);
  contexts.clear();
}

}  // namespace halvoran

int hlv_context_find_or_create(const char* context, const char* registrar) {
  if (!context || !*context) return -1;
  return guarded_or(-1, [&] {
    const std::unique_lock lock(plan_lock);
    // An existing context is kept with its extensions and its first spelling; the call then merely
    // adds another registrar to it.
    auto [found, created] = contexts.try_emplace(context);
    if (created) found->second.name = context;
    auto& registrars = found->second.registrars;
    const std::string asking = std::string(or_empty(registrar));
    // A registrar is listed once however often it asks, so one strip is enough to remove its
    // claim.
    if (std::find(registrars.begin(), registrars.end(), asking) == registrars.end()) {
      registrars.push_back(asking);
    }
    return 0;
  });
}

int hlv_context_find(const char* context) {
  if (!context) return 0;
  const std::shared_lock lock(plan_lock);
  return find_context(context) ? 1 : 0;
}

void hlv_context_destroy(const char* context, const char* registrar) {
  const std::unique_lock lock(plan_lock);
  if (context) {
    const auto found = contexts.find(std::string_view(context));
    if (found != contexts.end()) strip(found, registrar);
    return;
  }
  // The iterator moves on before strip runs, since strip may erase the context it is given.
  for (auto next = contexts.begin(); next != contexts.end();) strip(next++, registrar);
}

int hlv_add_extension(const char* context, int replace, const char* extension, int priority,
                      const char* label, const char* application, const char* data,
                      const char* registrar) {
  if (!context || !extension || !*extension || !application) return -1;
  // Besides the hint, numbers start at 1; 0 is kept free for "every priority" in
  // hlv_context_remove_extension and for "from the beginning" in next_priority.
  if (priority < 1 && priority != HLV_PRIORITY_HINT) return -1;
  return guarded_or(-1, [&] {
    const std::unique_lock lock(plan_lock);
    context_entry* const found = find_context(context);
    // Contexts are not created on demand: hlv_context_find_or_create has to come first.
    if (!found) return -1;
    auto& priorities = found->extensions[extension].priorities;
    dialplan_priority added{priority, std::string(or_empty(label)), application,
                            std::string(or_empty(data)), std::string(or_empty(registrar))};
    if (replace) {
      // Replacing takes over the registrar as well, so the priority then belongs to the one who
      // replaced it.
      priorities.insert_or_assign(priority, std::move(added));
      return 0;
    }
    // Without `replace`, a number that is taken fails and leaves the stored priority as it was.
    if (!priorities.try_emplace(priority, std::move(added)).second) return -1;
    return 0;
  });
}

// A `priority` of 0 removes every priority of the extension. A null `registrar` matches any.
int hlv_context_remove_extension(const char* context, const char* extension, int priority,
                                 const char* registrar) {
  if (!context || !extension) return -1;
  const std::unique_lock lock(plan_lock);
  context_entry* const found = find_context(context);
  if (!found) return -1;
  const auto entry = found->extensions.find(std::string_view(extension));
  if (entry == found->extensions.end()) return -1;
  auto& priorities = entry->second.priorities;
  // With priority 1 from A and 2 from B, a `priority` of 0 and registrar A erase only 1, and the
  // extension stays with 2. A `priority` of 0 takes the hint too.
  const size_t removed = std::erase_if(priorities, [&](const auto& each) {
    return (priority == 0 || each.first == priority) && owned_by(each.second, registrar);
  });
  // Only the extension goes when it is empty; unlike strip, this keeps the context even if nothing
  // is left in it.
  if (priorities.empty()) found->extensions.erase(entry);
  // Finding nothing that matches both number and registrar is a failure, not a success without
  // effect.
  return removed ? 0 : -1;
}
