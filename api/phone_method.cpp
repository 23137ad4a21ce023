// The method registry: one set of records a kind, each keyed by the method's name ignoring case.
#include "api/phone_method.h"

#include "support/container.h"
#include "support/guarded.h"

namespace zorbel {
namespace {

constexpr unsigned method_buckets = 257;

using method_set = container<phone_method, &phone_method::name>;

// In the order of phone_method_kind, which is also the order of creation and release.
method_set sets[3];

method_set* set_of(phone_method_kind kind) {
  const auto index = static_cast<size_t>(kind);
  return index < std::size(sets) ? &sets[index] : nullptr;
}

int register_record(phone_method_kind kind, std::string_view name,
                    phone_method_xml_handler xml_handler, phone_method_json_handler json_handler) {
  method_set* const set = set_of(kind);
  if (!set || name.empty()) return -1;
  auto record = make_object<phone_method>();
  record->name = std::string(name);
  record->xml_handler = xml_handler;
  record->json_handler = json_handler;
  // A later registration replaces an earlier one; a finder of the old record keeps it valid.
  if (const auto earlier = set->find(name)) set->unlink(*earlier);
  return set->link(*record) ? 0 : -1;
}

}  // namespace

int phone_method_load() {
  for (const method_set& set : sets) {
    if (set.get()) {
      KVEX_LOG(
          "Attempted to allocate phone method containers, but one or more is already "
          "initialized.\n");
      return -1;
    }
  }
  for (method_set& set : sets) set.create(method_buckets);
  return 0;
}

void phone_method_unload() {
  for (method_set& set : sets) set.release();
}

ref<phone_method> phone_method_find(std::string_view name, phone_method_kind kind) {
  const method_set* const set = set_of(kind);
  return set ? set->find(name) : nullptr;
}

int __phone_method_register(phone_method_kind kind, phone_method_xml_handler handler,
                            std::string_view name) {
  if (kind != phone_method_kind::xml) return -1;
  return guarded_or(-1, [&] { return register_record(kind, name, handler, nullptr); });
}

int __phone_method_register(phone_method_kind kind, phone_method_json_handler handler,
                            std::string_view name) {
  if (kind != phone_method_kind::json) return -1;
  return guarded_or(-1, [&] { return register_record(kind, name, nullptr, handler); });
}

int __phone_method_register(phone_method_kind kind, std::string_view name) {
  if (kind != phone_method_kind::forwarded) return -1;
  return guarded_or(-1, [&] { return register_record(kind, name, nullptr, nullptr); });
}

int __phone_method_unregister(phone_method_kind kind, std::string_view name) {
  if (method_set* const set = set_of(kind)) {
    if (const auto found = set->find(name)) set->unlink(*found);
  }
  return 0;
}

}  // namespace zorbel
