// Custom presence states: written through the dialplan function, read back by the C call and the
// function, refused when the state has no name, and kept across a restart of the host.
#include "halvoran/presence.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "halvoran/pbx.h"
#include "tests/rig/rig.h"

namespace {

struct read_state {
  hlv_presence state;
  std::string subtype;
  std::string message;
};

read_state state_of(const char* provider) {
  char* subtype = nullptr;
  char* message = nullptr;
  const hlv_presence state = hlv_presence_state(provider, &subtype, &message);
  read_state result{state, subtype ? subtype : "-", message ? message : "-"};
  free(subtype);
  free(message);
  return result;
}

std::string function(const char* expression) {
  char buffer[256] = "";
  hlv_func_read(nullptr, expression, buffer, sizeof buffer);
  return buffer;
}

TEST(presence, states_are_written_read_and_kept_across_a_restart) {
  rig::host host;
  ASSERT_TRUE(host.booted());
  EXPECT_EQ(state_of("CustomPresence:100").state, HLV_PRESENCE_NOT_SET);
  EXPECT_EQ(state_of("CustomPresence:100").subtype, "-");
  EXPECT_EQ(state_of("Queue:sales").state, HLV_PRESENCE_INVALID);

  EXPECT_EQ(pbx_builtin_setvar_helper(nullptr, "PRESENCE_STATE(CustomPresence:100)",
                                      "DND,meeting,back at 3, maybe"),
            0);
  // Not a state: refused, and the stored one stays.
  EXPECT_NE(pbx_builtin_setvar_helper(nullptr, "PRESENCE_STATE(CustomPresence:100)", "asleep,,"),
            0);
  EXPECT_NE(pbx_builtin_setvar_helper(nullptr, "PRESENCE_STATE(Queue:sales)", "away,,"), 0);
  EXPECT_EQ(function("PRESENCE_STATE(CustomPresence:100,value)"), "dnd");
  EXPECT_EQ(function("PRESENCE_STATE(CustomPresence:100,subtype)"), "meeting");

  halvoran::shutdown();
  ASSERT_TRUE(halvoran::boot(halvoran::settings()));
  const read_state kept = state_of("CustomPresence:100");
  EXPECT_EQ(kept.state, HLV_PRESENCE_DND);
  EXPECT_EQ(kept.subtype, "meeting");
  EXPECT_EQ(kept.message, "back at 3, maybe");
}

TEST(presence, names_of_states_both_ways) {
  const std::pair<hlv_presence, const char*> names[] = {{HLV_PRESENCE_NOT_SET, "not_set"},
                                                        {HLV_PRESENCE_UNAVAILABLE, "unavailable"},
                                                        {HLV_PRESENCE_AVAILABLE, "available"},
                                                        {HLV_PRESENCE_AWAY, "away"},
                                                        {HLV_PRESENCE_XA, "xa"},
                                                        {HLV_PRESENCE_CHAT, "chat"},
                                                        {HLV_PRESENCE_DND, "dnd"},
                                                        {HLV_PRESENCE_INVALID, "invalid"}};
  for (const auto& [state, name] : names) {
    EXPECT_STREQ(hlv_presence_state2str(state), name);
    EXPECT_EQ(hlv_presence_state_val(name), state);
  }
  EXPECT_EQ(hlv_presence_state_val("Away"), HLV_PRESENCE_AWAY);
  EXPECT_EQ(hlv_presence_state_val("busy"), HLV_PRESENCE_INVALID);
}

}  // namespace
