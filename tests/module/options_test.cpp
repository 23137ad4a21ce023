// The options of a phone section: how each kind reads its value, and the special ones.
#include <gtest/gtest.h>

#include "tests/module/phone_users.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

using options = testing_users::phone_users_test;

// A new phone, reset as a pass resets it.
ref<phone_user> fresh_phone() {
  // The defaults are set on top of creation because the tests expect fields as a pass finds them,
  // such as a brightness of uint32_t(-1).
  ref<phone_user> phone = phone_user_create("100");
  set_user_defaults(*phone);
  return phone;
}

TEST_F(options, numbers_and_yes_no_values_are_read_as_phones_expect) {
  // A table of a few cases, its fields in the order in which a case reads.
  // NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
  const struct {
    const char* option;
    const char* value;
    int result;
    uint32_t phone_user::*field;
    uint32_t stored;
  } numbers[] = {
      {"brightness", "abc", -1, &phone_user::brightness, uint32_t(-1)},
      {"brightness", "", -1, &phone_user::brightness, uint32_t(-1)},
      {"Brightness", "-1", 0, &phone_user::brightness, uint32_t(-1)},
      {"brightness", "50%", 0, &phone_user::brightness, 50},
      {"contrast", " +7", 0, &phone_user::contrast, 7},
      {"handshake_timeout", "30", 0, &phone_user::handshake_timeout, 30},
      {"ringer_volume", "4 loud", 0, &phone_user::ringer_volume, 4},
  };
  // Each case gets its own phone, so a refused value is compared with the default and not with
  // what an earlier case stored.
  for (const auto& each : numbers) {
    const ref<phone_user> phone = fresh_phone();
    EXPECT_EQ(set_user_option(each.option, each.value, *phone), each.result) << each.option;
    EXPECT_EQ((*phone).*each.field, each.stored) << each.option << " " << each.value;
  }

  const struct {
    const char* option;
    const char* value;
    int phone_user::*field;
    bool set;
  } flags[] = {
      {"send_to_vm", "no", &phone_user::send_to_vm, false},
      {"send_to_vm", "maybe", &phone_user::send_to_vm, false},
      {"web_ui_enabled", "yes", &phone_user::web_ui_enabled, true},
      {"SHOW_CALL_PARKING", "off", &phone_user::show_call_parking, false},
      {"logout_enabled", "on", &phone_user::logout_enabled, true},
      {"transport_tls_allowed", "no", &phone_user::transport_tls_allowed, false},
      {"transport_tls_allowed", "true", &phone_user::transport_tls_allowed, true},
  };
  for (const auto& each : flags) {
    const ref<phone_user> phone = fresh_phone();
    EXPECT_EQ(set_user_option(each.option, each.value, *phone), 0) << each.option;
    // Compared as zero or not zero, so that one table serves all the flags. A word that is neither
    // yes nor no, such as "maybe", counts as no and still returns 0.
    EXPECT_EQ((*phone).*each.field != 0, each.set) << each.option << " " << each.value;
  }
  const ref<phone_user> phone = fresh_phone();
  // The default of -1 is not zero either, so the table above cannot tell it from a yes. The exact
  // values are checked here: -1 until the option is read, then 1.
  EXPECT_EQ(phone->transport_tls_allowed, -1);
  set_user_option("transport_tls_allowed", "yes", *phone);
  EXPECT_EQ(phone->transport_tls_allowed, 1);
  set_user_option("openvpn_enable", "yes", *phone);
  // This option is kept as text, "1" or "0". The value "2" is not among the words for yes and
  // gives "0".
  EXPECT_EQ(phone->openvpn_enable, "1");
  set_user_option("openvpn_enable", "2", *phone);
  EXPECT_EQ(phone->openvpn_enable, "0");
}

TEST_F(options, texts_lists_and_the_options_that_only_look_like_them) {
  const ref<phone_user> phone = fresh_phone();
  EXPECT_EQ(set_user_option("8021x_identity", "desk 7", *phone), 0);
  EXPECT_EQ(phone->dot1x_identity, "desk 7");
  EXPECT_EQ(set_user_option("mac", "00:11:22:33:44:55", *phone), 0);
  // Colons are taken out of the address, but the hyphens of "00-11-22" below stay.
  EXPECT_EQ(phone->mac, "001122334455");
  set_user_option("mac", "00-11-22", *phone);
  EXPECT_EQ(phone->mac, "00-11-22");

  // Lists keep duplicates and empty entries, and cut their names.
  set_user_option("network", "", *phone);
  // Names are cut to 127 characters for networks and to 1023 for contacts, so 130 and 1030 are
  // just long enough to show the cut.
  set_user_option("network", std::string(130, 'n').c_str(), *phone);
  set_user_option("contact", std::string(1030, 'c').c_str(), *phone);
  set_user_option("alert", "a", *phone);
  set_user_option("alert", "a", *phone);
  EXPECT_EQ(phone->networks, (std::vector<std::string>{"", std::string(127, 'n')}));
  EXPECT_EQ(phone->contacts, (std::vector<std::string>{std::string(1023, 'c')}));
  EXPECT_EQ(phone->alerts, (std::vector<std::string>{"a", "a"}));

  // The first built-in ringtone wins; a name of another case is a custom one.
  set_user_option("ringtone", "Chimes", *phone);
  set_user_option("ringtone", "Vibe", *phone);
  set_user_option("ringtone", "chimes", *phone);
  // "Vibe" neither replaces the active ringtone nor joins the custom list, which holds "chimes"
  // alone. The active_ringtone option, by contrast, replaces the choice already made.
  EXPECT_EQ(phone->active_ringtone, "Chimes");
  EXPECT_EQ(phone->ringtones, (std::vector<std::string>{"chimes"}));
  set_user_option("active_ringtone", "Techno", *phone);
  EXPECT_EQ(phone->active_ringtone, "Techno");

  // An unknown word is logged and changes nothing, but the option is not refused.
  EXPECT_EQ(set_user_option("parking_transfer_type", "Blind", *phone), 0);
  EXPECT_EQ(phone->parking_transfer_type, 2);
  testing::internal::CaptureStderr();
  EXPECT_EQ(set_user_option("parking_transfer_type", "later", *phone), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Unknown parking transfer type 'later'."),
            std::string::npos);
  EXPECT_EQ(phone->parking_transfer_type, 2);

  // The section's own type line is accepted and not reported as an unknown option, whereas
  // "colour" gets -1.
  EXPECT_EQ(set_user_option("type", "anything", *phone), 0);
  EXPECT_EQ(set_user_option("colour", "blue", *phone), -1);
}

TEST_F(options, a_pin_of_voicemail_waits_for_voicemail_conf) {
  const ref<phone_user> phone = fresh_phone();
  set_user_option("pin", "1234", *phone);
  // A literal pin is stored and applied at once.
  EXPECT_EQ(phone->pin, "1234");
  EXPECT_EQ(phone->applied_pin, "1234");

  // The reset leaves applied_pin alone. With "VoiceMail", in any case, the pin itself is empty and
  // only the flag is set, so the phone goes on with the applied "1234".
  set_user_defaults(*phone);
  set_user_option("pin", "VoiceMail", *phone);
  EXPECT_TRUE(phone->pin_from_voicemail);
  EXPECT_EQ(phone->pin, "");
  EXPECT_EQ(phone->applied_pin, "1234");

  // An empty pin is a setting of its own: it clears the flag and, unlike the voicemail word, the
  // applied pin too.
  set_user_option("pin", "", *phone);
  EXPECT_FALSE(phone->pin_from_voicemail);
  EXPECT_EQ(phone->pin, "");
  EXPECT_EQ(phone->applied_pin, "");
}

TEST_F(options, codec_lists_count_down_from_255_and_stop_at_an_unknown_codec) {
  const struct {
    const char* text;
    int result;
    // Each entry is the codec's name, its preference and whether it is allowed.
    std::vector<std::tuple<std::string, int, bool>> entries;
  } lists[] = {
      {"PCMU, !G729,opus", 0, {{"PCMU", 255, true}, {"G729", 254, false}, {"opus", 253, true}}},
      {"pcmu,ulaw", -1, {{"PCMU", 255, true}}},
      {"PCMU ,G722", -1, {}},
      {"PCMU,,G722", -1, {{"PCMU", 255, true}}},
      {"!!g7221,", 0, {{"G7221", 255, true}}},
      {"", 0, {}},
  };
  for (const auto& each : lists) {
    std::vector<phone_codec_entry> codecs;
    EXPECT_EQ(phone_user_codecs_add(codecs, each.text), each.result) << each.text;
    std::vector<std::tuple<std::string, int, bool>> entries;
    entries.reserve(codecs.size());
    for (const auto& entry : codecs) {
      entries.emplace_back(entry.codec->name, entry.preference, entry.allow);
    }
    EXPECT_EQ(entries, each.entries) << each.text;
  }
  std::vector<phone_codec_entry> codecs;
  phone_user_codecs_add(codecs, "G7221");
  EXPECT_STREQ(codecs[0].codec->attributes,
               R"(packetization="20" samplerate="uwb" bitrate="48000")");
}

TEST_F(options, a_line_option_makes_or_resets_its_line_and_takes_the_next_free_slot) {
  build("[100]\ntype=phone\nline=a\nexternal_line=x\n");
  const ref<phone_line> a = line("a");
  ASSERT_TRUE(a);
  // The option that first names a line decides whether it is external.
  EXPECT_FALSE(a->external);
  EXPECT_TRUE(line("x")->external);
  {
    // Values that no option gave, planted to show below that naming the line again resets it.
    const object_lock lock(*a);
    a->secret = "old";
    a->mailbox = "1@default";
  }

  // The same line named by external_line keeps how it was made; its assignment starts clean.
  const ref<phone_user> phone = user("100");
  // This also empties the line slots, so the next line named goes into slot 0 again, where "a"
  // was.
  set_user_defaults(*phone);
  EXPECT_EQ(set_user_option("external_line", "A", *phone), 0);
  // "A" finds the line "a" and resets that object in place; no second line is made.
  EXPECT_EQ(line("a"), a);
  EXPECT_FALSE(a->external);
  EXPECT_EQ(a->secret, "");
  EXPECT_EQ(a->mailbox, "");
  EXPECT_EQ(a->context, "default");
  // The slot keeps the spelling and the kind used in this assignment, even though the line itself
  // is still not external.
  EXPECT_EQ(phone->lines[0], (phone_line_slot{"A", true}));

  // An empty name fills no slot.
  EXPECT_EQ(set_user_option("line", "", *phone), 0);
  EXPECT_EQ(phone->lines[1].name, "");
}

}  // namespace
}  // namespace zorbel
