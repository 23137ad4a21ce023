// The PJSIP object store: objects read from pjsip.conf, what a reload tells the observers, the
// contacts that registrations bind and that lapse on the host's clock, and the objects that
// modules make for themselves.
#include "halvoran/sorcery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "halvoran/config.h"
#include "halvoran/res_pjsip.h"
#include "host/clock.h"
#include "host/sip/store/observers.h"
#include "host/sip/store/store.h"
#include "support/config.h"
#include "tests/rig/rig.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* office_conf =
    "[alice]\ntype = endpoint\ncontext = office\ncallerid = Alice <100>\n"
    "auth = alice-auth, spare-auth\naors = alice, nowhere, shared\n"
    "[alice]\ntype = aor\n"
    "[shared]\ntype = aor\nmailboxes = 200@default\n"
    "[alice-auth]\ntype = auth\nusername = alice-user\npassword = alice-secret\n"
    "[spare-auth]\ntype = auth\nusername = spare\npassword = spare-secret\n"
    "[bob]\ntype = endpoint\n"
    "[bob-auth]\ntype = auth\nusername = bob\npassword = bob-secret\n"
    "[udp]\ntype = transport\nprotocol = udp\n";

// The fields of an object in string form, as a module reads them.
std::vector<std::pair<std::string, std::string>> fields_of(const void* object) {
  const support::variable_list fields(
      hlv_sorcery_objectset_create2(hlv_sip_get_sorcery(), object, HLV_SORCERY_AS_STRINGS));
  std::vector<std::pair<std::string, std::string>> result;
  for (const hlv_variable* each = fields.get(); each; each = each->next) {
    result.emplace_back(each->name, each->value);
  }
  return result;
}

std::optional<std::string> field_of(const char* type, const char* id, const char* name) {
  void* const object = hlv_sorcery_retrieve_by_id(hlv_sip_get_sorcery(), type, id);
  if (!object) return std::nullopt;
  std::optional<std::string> value;
  for (const auto& [field, text] : fields_of(object)) {
    if (field == name) value = text;
  }
  ho2_ref(object, -1);
  return value.value_or("");
}

// What one observer call saw, copied on the store's thread.
struct seen {
  std::string change;
  std::string type;
  std::string id;
  std::string context;  // An endpoint's "context" as the store then held it.
  std::thread::id thread;
};

// A wanted call without an id stands for any id.
auto matching(const seen& wanted) {
  return [&wanted](const seen& call) {
    return call.change == wanted.change && call.type == wanted.type &&
           (wanted.id.empty() || call.id == wanted.id);
  };
}

std::mutex seen_lock;
std::vector<seen> calls;  // Under seen_lock.

void record(const char* change, const char* type, const void* object) {
  seen call{change, type, object ? hlv_sorcery_object_get_id(object) : "", "",
            std::this_thread::get_id()};
  // The change has taken effect: the store already answers as the object observed says.
  if (object && call.type == "endpoint") {
    call.context = field_of("endpoint", call.id.c_str(), "context").value_or("");
  }
  const std::scoped_lock lock(seen_lock);
  calls.push_back(std::move(call));
}

template <const char* Type>
constexpr hlv_sorcery_observer recorder{
    [](const void* object) { record("created", Type, object); },
    [](const void* object) { record("updated", Type, object); },
    [](const void* object) { record("deleted", Type, object); },
    [](const char* type) { record("loaded", type, nullptr); },
};
constexpr char endpoint_type[] = "endpoint";
constexpr char auth_type[] = "auth";
constexpr char aor_type[] = "aor";
constexpr char contact_type[] = "contact";
constexpr const hlv_sorcery_observer* recorders[] = {&recorder<endpoint_type>, &recorder<auth_type>,
                                                     &recorder<aor_type>, &recorder<contact_type>};
constexpr const char* recorder_types[] = {endpoint_type, auth_type, aor_type, contact_type};

class sorcery : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    for (size_t i = 0; i < std::size(recorders); ++i) {
      ASSERT_EQ(hlv_sorcery_observer_add(hlv_sip_get_sorcery(), recorder_types[i], recorders[i]),
                0);
    }
    // What the boot queued may still be on its way; it is not what the tests look for.
    halvoran::store_settle();
    const std::scoped_lock lock(seen_lock);
    calls.clear();
  }

  void TearDown() override {
    for (size_t i = 0; i < std::size(recorders); ++i) {
      hlv_sorcery_observer_remove(hlv_sip_get_sorcery(), recorder_types[i], recorders[i]);
    }
  }

  void reload(const std::string& pjsip_conf) {
    host_.folder().write("pjsip.conf", pjsip_conf);
    halvoran::reload_services();
  }

  // The calls seen once `last` has been seen.
  static std::vector<seen> calls_until(const seen& last) {
    EXPECT_TRUE(rig::wait_until([&] {
      const std::scoped_lock lock(seen_lock);
      return std::ranges::any_of(calls, matching(last));
    })) << last.change
        << " " << last.type << " " << last.id;
    const std::scoped_lock lock(seen_lock);
    return std::exchange(calls, {});
  }

  static halvoran::sip_binding binding(const char* aor, const char* uri,
                                       std::chrono::seconds expires) {
    return {.aor = aor, .uri = uri, .user_agent = "Zorbel Z1 2.0", .expires = expires};
  }

  rig::host host_{{"pjsip.conf", office_conf}};
};

TEST_F(sorcery, objects_of_the_file_are_found_by_type_and_id_with_their_fields_as_text) {
  const struct {
    const char* type;
    const char* id;
    const char* field;
    std::optional<std::string> value;  // None: no such object.
  } cases[] = {
      {"endpoint", "alice", "context", "office"},
      {"endpoint", "alice", "callerid", "Alice <100>"},
      {"endpoint", "alice", "auth", "alice-auth, spare-auth"},
      {"endpoint", "alice", "type", ""},
      {"aor", "shared", "mailboxes", "200@default"},
      {"aor", "alice", "mailboxes", ""},
      {"auth", "alice-auth", "password", "alice-secret"},
      {"endpoint", "shared", "context", std::nullopt},
      {"auth", "alice", "username", std::nullopt},
      {"transport", "udp", "protocol", std::nullopt},
      {"endpoint", "carol", "context", std::nullopt},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(field_of(row.type, row.id, row.field), row.value)
        << row.type << " " << row.id << " " << row.field;
  }
  // Modules find a line's endpoint by the line's name, which need not match the case of the file.
  EXPECT_EQ(field_of("endpoint", "Alice", "context"), "office");
}

TEST_F(sorcery, registration_sees_an_endpoint_with_its_first_auth_and_the_aors_that_exist) {
  const auto alice = halvoran::sip_endpoint_lookup("alice");
  ASSERT_TRUE(alice);
  EXPECT_EQ(alice->context, "office");
  EXPECT_EQ(alice->auth, "alice-auth");
  EXPECT_EQ(alice->username, "alice-user");
  EXPECT_EQ(alice->password, "alice-secret");
  EXPECT_EQ(alice->aors, (std::vector<std::string>{"alice", "shared"}));

  const auto bob = halvoran::sip_endpoint_lookup("bob");
  ASSERT_TRUE(bob);
  EXPECT_EQ(bob->context, "default");
  EXPECT_EQ(bob->password, "") << "an endpoint that names no auth is not challenged";
  EXPECT_FALSE(halvoran::sip_endpoint_lookup("shared"));
}

TEST_F(sorcery, a_reload_tells_the_observers_what_changed_on_the_stores_thread_after_the_change) {
  reload(
      "[alice]\ntype = endpoint\ncontext = moved\ncallerid = Alice <100>\n"
      "auth = alice-auth, spare-auth\naors = alice, nowhere, shared\n"
      "[alice]\ntype = aor\n"
      "[shared]\ntype = aor\nmailboxes = 201@default\n"
      "[alice-auth]\ntype = auth\nusername = alice-user\npassword = alice-secret\n"
      "[spare-auth]\ntype = auth\nusername = spare\npassword = spare-secret\n"
      "[bob]\ntype = endpoint\n"
      "[carol]\ntype = endpoint\ncontext = office\n");
  std::vector<seen> observed = calls_until({"loaded", "endpoint", ""});
  for (const seen& each : observed) {
    EXPECT_NE(each.thread, std::this_thread::get_id()) << each.change << " " << each.id;
  }
  const auto position = [&](const seen& wanted) {
    return std::ranges::find_if(observed, matching(wanted)) - observed.begin();
  };
  const seen expected[] = {
      {"deleted", "auth", "bob-auth"},  {"loaded", "auth", ""},
      {"updated", "aor", "shared"},     {"loaded", "aor", ""},
      {"updated", "endpoint", "alice"}, {"created", "endpoint", "carol"},
      {"loaded", "endpoint", ""},
  };
  for (const seen& each : expected) {
    EXPECT_LT(position(each), std::ssize(observed)) << each.change << " " << each.id;
  }
  EXPECT_LT(position({"loaded", "auth", ""}), position({"updated", "endpoint", "alice"}));
  EXPECT_LT(position({"loaded", "aor", ""}), position({"updated", "endpoint", "alice"}));
  EXPECT_EQ(observed.size(), std::size(expected)) << "what did not change is not told";
  EXPECT_EQ(observed[position({"updated", "endpoint", "alice"})].context, "moved");
}

TEST_F(sorcery, a_malformed_file_changes_nothing_and_tells_nothing) {
  reload("[alice]\ntype = endpoint\ncontext = moved\nthis line is not a setting\n");
  // Something that is told for certain, so that what the reload might have told came before it.
  ASSERT_EQ(halvoran::sip_store_bind(binding("alice", "sip:alice@127.0.0.1:5070", 60s)),
            halvoran::sip_binding_result::created);
  const std::vector<seen> observed = calls_until({"created", "contact", ""});
  ASSERT_EQ(observed.size(), 1u);
  EXPECT_EQ(observed[0].type, "contact");
  EXPECT_EQ(field_of("endpoint", "alice", "context"), "office");
  EXPECT_EQ(field_of("auth", "bob-auth", "username"), "bob");
}

TEST_F(sorcery, a_registration_binds_refreshes_and_removes_a_contact_of_an_aor) {
  using halvoran::sip_binding_result;
  const rig::held_clock held;
  const char* const uri = "sip:alice@127.0.0.1:5070;transport=tcp";
  ASSERT_EQ(halvoran::sip_store_bind(binding("alice", uri, 60s)), sip_binding_result::created);
  std::vector<seen> observed = calls_until({"created", "contact", ""});
  ASSERT_EQ(observed.size(), 1u);
  const std::string id = observed[0].id;
  EXPECT_EQ(id.rfind("alice;@", 0), 0u) << id;
  EXPECT_GT(id.size(), std::string("alice;@").size());
  EXPECT_EQ(field_of("contact", id.c_str(), "uri"), uri);
  EXPECT_EQ(field_of("contact", id.c_str(), "user_agent"), "Zorbel Z1 2.0");
  EXPECT_EQ(halvoran::sip_endpoint_contact("alice"), uri);

  // The same URI again is the same contact; another is a second one, which messages then reach.
  auto refreshed = binding("alice", uri, 60s);
  refreshed.user_agent = "Zorbel Z1 2.1";
  ASSERT_EQ(halvoran::sip_store_bind(refreshed), sip_binding_result::updated);
  EXPECT_EQ(calls_until({"updated", "contact", id}).size(), 1u);
  EXPECT_EQ(field_of("contact", id.c_str(), "user_agent"), "Zorbel Z1 2.1");
  const char* const second = "sip:alice@127.0.0.1:5072";
  ASSERT_EQ(halvoran::sip_store_bind(binding("alice", second, 600s)), sip_binding_result::created);
  calls_until({"created", "contact", ""});
  EXPECT_EQ(halvoran::sip_endpoint_contact("alice"), second);

  std::vector<std::string> listed;
  void* const aor = hlv_sorcery_retrieve_by_id(hlv_sip_get_sorcery(), "aor", "alice");
  ASSERT_NE(aor, nullptr);
  hlv_sip_for_each_contact(
      aor,
      [](void* contact, void* into) {
        static_cast<std::vector<std::string>*>(into)->push_back(
            *field_of("contact", hlv_sorcery_object_get_id(contact), "uri"));
        return 0;
      },
      &listed);
  ho2_ref(aor, -1);
  EXPECT_EQ(listed, (std::vector<std::string>{uri, second}));

  // The first lapses on the clock; the second is removed by expiry zero.
  halvoran::clock_advance(61s);
  EXPECT_EQ(calls_until({"deleted", "contact", id}).size(), 1u);
  EXPECT_FALSE(field_of("contact", id.c_str(), "uri"));
  ASSERT_EQ(halvoran::sip_store_bind(binding("alice", second, 0s)), sip_binding_result::removed);
  calls_until({"deleted", "contact", ""});
  EXPECT_EQ(halvoran::sip_endpoint_contact("alice"), "");
  EXPECT_EQ(halvoran::sip_store_bind(binding("alice", second, 0s)), sip_binding_result::no_contact);
  EXPECT_EQ(halvoran::sip_store_bind(binding("nowhere", uri, 60s)), sip_binding_result::no_aor);
}

TEST_F(sorcery, a_modules_own_endpoint_takes_fields_while_the_stores_objects_refuse_them) {
  hlv_sorcery* const store = hlv_sip_get_sorcery();
  void* const own = hlv_sorcery_alloc(store, "endpoint", nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(static_cast<hlv_sip_endpoint*>(own)->context(), "default");
  const support::variable_list context = support::make_variable("context", "phones");
  EXPECT_EQ(hlv_sorcery_objectset_apply(store, own, context.get()), 0);
  EXPECT_EQ(static_cast<hlv_sip_endpoint*>(own)->context(), "phones");
  EXPECT_EQ(fields_of(own),
            (std::vector<std::pair<std::string, std::string>>{{"context", "phones"}}));
  ho2_ref(own, -1);

  void* const stored = hlv_sorcery_retrieve_by_id(store, "endpoint", "alice");
  ASSERT_NE(stored, nullptr);
  EXPECT_NE(hlv_sorcery_objectset_apply(store, stored, context.get()), 0);
  ho2_ref(stored, -1);
  EXPECT_EQ(field_of("endpoint", "alice", "context"), "office");
  EXPECT_EQ(hlv_sorcery_alloc(store, "transport", "udp"), nullptr);
}

// Held inside an observer until the test lets it go.
std::mutex gate_lock;
std::condition_variable gate_changed;
bool inside = false, released = false, finished = false;  // Under gate_lock.

void held_call(const char*) {
  std::unique_lock lock(gate_lock);
  inside = true;
  gate_changed.notify_all();
  gate_changed.wait(lock, [] { return released; });
  finished = true;
}
const hlv_sorcery_observer holding{nullptr, nullptr, nullptr, held_call};

TEST_F(sorcery, removing_an_observer_waits_for_its_call_under_way) {
  ASSERT_EQ(hlv_sorcery_observer_add(hlv_sip_get_sorcery(), "aor", &holding), 0);
  reload(office_conf);
  {
    std::unique_lock lock(gate_lock);
    ASSERT_TRUE(gate_changed.wait_for(lock, 10s, [] { return inside; }));
  }
  bool finished_at_return = false;
  std::thread remover([&] {
    hlv_sorcery_observer_remove(hlv_sip_get_sorcery(), "aor", &holding);
    const std::scoped_lock lock(gate_lock);
    finished_at_return = finished;
  });
  {
    const std::scoped_lock lock(gate_lock);
    released = true;
    gate_changed.notify_all();
  }
  remover.join();
  EXPECT_TRUE(finished_at_return);
}

}  // namespace
