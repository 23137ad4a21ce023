// Phone users: what a pass resets and keeps, the reconfigure on changed lines, the phone's own
// network, the lookups by line and mailbox, and what goes into the credentials snapshot.
#include "users/phone_users/user.h"

#include <gtest/gtest.h>

#include "module/res_zorbel_phone.h"
#include "tests/module/phone_users.h"
#include "users/phone_users/credentials.h"
#include "users/phone_users/network.h"
#include "users/phone_users/pass.h"
#include "users/phone_users/presence.h"

namespace zorbel {
namespace {

using testing_users::phone_users_test;

// Keeps the order of the result, so a comparison checks the order of the phones along with their
// names. The tests feed section text to build() as one pass over the configuration and then look
// at the phones, lines and networks it left; a second build() in a test works on the phones of the
// first.
std::vector<std::string> names_of(const std::vector<ref<phone_user>>& users) {
  std::vector<std::string> names;
  names.reserve(users.size());
  for (const auto& each : users) names.push_back(each->name);
  return names;
}

using users = phone_users_test;

TEST_F(users, a_pass_resets_what_the_section_no_longer_sets_and_keeps_the_rest) {
  build(
      "[100]\ntype=phone\nbrightness=40\nfull_name=Ann\napplication=queues\n"
      "idle_company_text=Acme\nenable_check_sync=yes\npin=voicemail\nsend_to_vm=no\n");
  const ref<phone_user> first = user("100");
  ASSERT_TRUE(first);
  {
    const object_lock lock(*first);
    // Set by hand under the phone's lock, as values that come from outside its section.
    first->applied_pin = "1234";
    first->last_mac = "0011223344aa";
  }

  build("[100]\ntype=phone\n");
  const ref<phone_user> again = user("100");
  // The pass fills the same object again and does not make a new one, so references held elsewhere
  // still lead to the current phone.
  ASSERT_EQ(again, first);
  EXPECT_FALSE(again->delme);
  // The 40 gives way to 4294967295, the value of a phone whose section sets no brightness.
  EXPECT_EQ(again->brightness, uint32_t(-1));
  EXPECT_EQ(again->full_name, "");
  EXPECT_TRUE(again->applications.empty());
  // The first section turned this off, so a 1 shows the default and not something left over.
  EXPECT_EQ(again->send_to_vm, 1);
  EXPECT_EQ(again->openvpn_enable, "0");
  EXPECT_EQ(again->send486_mask, 80u);
  EXPECT_EQ(again->handshake_timeout, 946080000u);
  // Kept from the earlier section, or from outside any section.
  EXPECT_EQ(again->idle_company_text, "Acme");
  EXPECT_NE(again->enable_check_sync, 0);
  EXPECT_TRUE(again->pin_from_voicemail);
  EXPECT_EQ(again->applied_pin, "1234");
  EXPECT_EQ(again->last_mac, "0011223344aa");

  // The six options of the system, available first.
  const std::vector<phone_presence_option> options = phone_presence_options(*again);
  // The ids run from 1 to 6 in list order but the states do not: the first option has id 1 and
  // state 2, the second id 2 and state 1.
  const int states[] = {2, 1, 3, 4, 5, 6};
  // Ends the test on a different size, since the loop uses one index for both lists.
  ASSERT_EQ(options.size(), std::size(states));
  for (size_t index = 0; index < options.size(); ++index) {
    EXPECT_EQ(options[index].id, static_cast<int>(index) + 1);
    EXPECT_EQ(options[index].state, states[index]);
    EXPECT_EQ(options[index].owner, owner_system);
    EXPECT_FALSE(options[index].sub_presence);
  }
}

TEST_F(users, a_phone_that_had_lines_is_reconfigured_when_they_change) {
  // A phone that gets its first line is not reconfigured. For one that had lines, a new order,
  // another kind of line, another case of the name and the loss of the last line all count as a
  // change.
  const struct {
    const char* before;
    const char* after;
    bool reconfigured;
  } cases[] = {
      {"", "line=a\n", false},
      {"line=a\n", "line=a\n", false},
      {"line=a\n", "line=a\nline=b\n", true},
      {"line=a\nline=b\n", "line=b\nline=a\n", true},
      {"line=a\n", "external_line=a\n", true},
      {"line=a\n", "line=A\n", true},
      {"line=a\n", "", true},
  };
  int phone = 0;
  for (const auto& each : cases) {
    // Each case has a phone of its own, so the lines of an earlier case cannot pass for its former
    // ones.
    const std::string name = std::to_string(++phone);
    build("[" + name + "]\ntype=phone\n" + each.before);
    // Only the log of the second pass is kept, as the message belongs to the change and not to the
    // first build.
    const std::string log = build("[" + name + "]\ntype=phone\n" + each.after);
    EXPECT_EQ(user(name)->reconfigure_pending, each.reconfigured) << each.before << each.after;
    EXPECT_EQ(log.find("Phone user '" + name + "' setting reconfigure due to change in lines") !=
                  std::string::npos,
              each.reconfigured);
  }
}

TEST_F(users, a_thirteenth_line_gets_no_slot_but_its_line_exists) {
  std::string section = "[100]\ntype=phone\n";
  for (int each = 1; each <= 13; ++each) section += "line=l" + std::to_string(each) + "\n";
  build(section);
  const ref<phone_user> phone = user("100");
  // Slots count from 0 and the names from 1: slot 0 holds l1 and slot 11 holds l12.
  for (size_t slot = 0; slot < line_slot_count; ++slot) {
    EXPECT_EQ(phone->lines[slot].name, "l" + std::to_string(slot + 1));
  }
  EXPECT_TRUE(line("l13"));
  EXPECT_FALSE(phone_user_has_line(*phone, "l13"));
  // The last slot is searched too, and without regard to case.
  EXPECT_TRUE(phone_user_has_line(*phone, "L12"));
}

TEST_F(users, names_that_agree_in_their_first_127_characters_are_one_phone) {
  const std::string stem(127, 'x');
  // Both names have 128 characters and differ only in the last, which is cut off. They then name
  // one phone, and the section read later gives it its full name.
  build("[" + stem + "a]\ntype=phone\nfull_name=A\n[" + stem + "b]\ntype=phone\nfull_name=B\n");
  EXPECT_EQ(phone_users_container().count(), 1);
  // The name asked for has 130 characters and is cut in the same way. The lookup hands over a
  // reference, which adopt takes on so that it is released.
  const auto found = ref<phone_user>::adopt(phone_user_find((stem + "zzz").c_str()));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, stem);
  EXPECT_EQ(found->full_name, "B");
  EXPECT_FALSE(phone_user_find(""));
}

// Each section is read in its turn, so the later of two that name one phone is what it has.
TEST_F(users, sections_of_one_name_are_one_phone_with_the_options_of_the_later) {
  build(
      "[Office]\ntype=phone\nfull_name=First\nbrightness=10\n"
      "[office]\ntype=phone\nfull_name=Second\n");
  EXPECT_EQ(phone_users_container().count(), 1);
  const ref<phone_user> found = user("OFFICE");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->full_name, "Second");
  // The 10 of the first section does not carry over: brightness goes back to its default before
  // the second is read.
  EXPECT_EQ(found->brightness, uint32_t(-1));
}

TEST_F(users, lookups_by_line_and_by_mailbox_find_every_phone_in_container_order) {
  build(
      "[p1]\ntype=phone\nline=a\n"
      "[p2]\ntype=phone\nline=b\nline=a\nshow_call_parking=no\n"
      "[p3]\ntype=phone\nline=c\n");
  set_line_mailbox("a", "1001@default");
  set_line_mailbox("b", "1001@sales");
  set_line_mailbox("c", "1001@default");
  // Giving a line a mailbox changes no phone, so the indexes are rebuilt by hand before the
  // lookups.
  phone_users_index_rebuild();

  // Each phone whose primary line has the mailbox, not just the first; p2 has it on its second.
  EXPECT_EQ(names_of(phone_users_for_mailbox("1001@default")),
            (std::vector<std::string>{"p1", "p3"}));
  // Mailboxes are compared with their case, while the line lookups below ignore it.
  EXPECT_TRUE(phone_users_for_mailbox("1001@DEFAULT").empty());

  // Both p1 and p2 have this line, and the first in the container is returned.
  EXPECT_EQ(phone_user_of_line("A")->name, "p1");
  EXPECT_EQ(phone_user_of_line("b")->name, "p2");
  EXPECT_FALSE(phone_user_of_line("nowhere"));
  // The line in capitals leads to p2, which said no. Line a leads to p1, which leaves the default
  // of 1, and a line without a phone gives the same.
  EXPECT_EQ(phone_user_get_show_call_parking("B"), 0);
  EXPECT_EQ(phone_user_get_show_call_parking("a"), 1);
  EXPECT_EQ(phone_user_get_show_call_parking("nowhere"), 1);
  const auto exported = ref<phone_user>::adopt(phone_line_get_user("b"));
  EXPECT_EQ(exported, user("p2"));

  // A rebuilt phone is looked up anew; a mailbox that moved without any phone's change is found
  // once the pass has rebuilt the indexes, and never where it no longer is.
  build("[p1]\ntype=phone\nline=z\n[p2]\ntype=phone\nline=b\nline=a\n[p3]\ntype=phone\nline=c\n");
  // p1 has given up this line for z, which makes p2 the first phone that has it.
  EXPECT_EQ(phone_user_of_line("a")->name, "p2");
  set_line_mailbox("c", "2002@default");
  // Asked before the rebuild, when only the line knows of the change: p3 must not turn up under
  // the mailbox it has left.
  EXPECT_TRUE(phone_users_for_mailbox("1001@default").empty());
  phone_users_index_rebuild();
  EXPECT_EQ(names_of(phone_users_for_mailbox("2002@default")), (std::vector<std::string>{"p3"}));
}

TEST_F(users, the_credentials_of_each_phone_go_into_the_snapshot_and_never_into_the_log) {
  const std::string log = build(
      "[100]\ntype=phone\npin=4711\ngroup_pin=g-8812\ncolour=blue\nmac=00:11:22:AA:bb:cc\n"
      "[200]\ntype=phone\npin=voicemail\n");
  EXPECT_NE(log.find("Invalid option 'colour' at line 5 is not supported by phone module."),
            std::string::npos);
  EXPECT_EQ(log.find("4711"), std::string::npos);
  // Looks for the digits alone, so the group pin is noticed even if the log leaves out its prefix.
  EXPECT_EQ(log.find("8812"), std::string::npos);

  phone_credentials snapshot;
  phone_users_add_credentials(snapshot);
  ASSERT_EQ(snapshot.users.count("100"), 1u);
  const phone_user_credentials& first = snapshot.users.at("100");
  EXPECT_EQ(first.pin, "4711");
  EXPECT_EQ(first.group_pin, "g-8812");
  // The colons are dropped and the letters keep their case.
  EXPECT_EQ(first.mac, "001122AAbbcc");
  ASSERT_EQ(snapshot.users.count("200"), 1u);
  // The word voicemail says where the PIN comes from and must not be taken for the PIN itself.
  // Until the mailbox supplies one, the phone has none.
  EXPECT_EQ(snapshot.users.at("200").pin, "");
}

// The whole pass: the mailboxes come from the line sections, the PINs from voicemail.conf.
TEST_F(users, every_phone_of_a_mailbox_takes_its_voicemail_pin) {
  // Lines a and b write their mailbox as 1001 and 1001@default, and both have to lead to the same
  // entry. p3 shares that mailbox but sets its own PIN.
  host_.folder().write("phones.conf",
                       "[p1]\ntype=phone\npin=voicemail\nline=a\n"
                       "[p2]\ntype=phone\npin=voicemail\nline=b\n"
                       "[p3]\ntype=phone\npin=1111\nline=c\n"
                       "[a]\ntype=line\nmailbox=1001\n[b]\ntype=line\nmailbox=1001@default\n"
                       "[c]\ntype=line\nmailbox=1001\n");
  // The minus sign is not part of the PIN, which is expected as 4321.
  host_.folder().write("voicemail.conf", "[default]\n1001 => -4321,Ann\n");
  store_configuration(&stored_configurations::phones,
                      config::load("phones.conf", phone_module_name), "Phone");
  store_configuration(&stored_configurations::voicemail,
                      config::load("voicemail.conf", phone_module_name), "Voicemail");
  // The call gets no configuration, so both files have to be stored before it.
  ASSERT_EQ(phone_users_process_phone_config("test"), 0);

  // The snapshot holds its own copy of the PINs. Checking both sides shows that it was taken after
  // the voicemail PINs had reached the phones.
  const auto credentials = phone_credentials_now();
  for (const char* name : {"p1", "p2"}) {
    EXPECT_EQ(user(name)->pin, "4321") << name;
    ASSERT_TRUE(credentials->user(name)) << name;
    EXPECT_EQ(credentials->user(name)->pin, "4321") << name;
  }
  // Its own PIN stays.
  EXPECT_EQ(user("p3")->pin, "1111");
  // Clears what this test has stored, so that a later one starts without it.
  stored_configurations_clear();
  phone_credentials_clear();
}

class own_networks : public phone_users_test {
 protected:
  // These two module settings are all that sets this fixture apart, so the network found below
  // comes from them and not from the phone's section.
  own_networks()
      : phone_users_test("registration_address = 10.0.0.1\nfirmware_url_prefix = f/\n") {}
};

TEST_F(own_networks, the_module_settings_give_every_phone_a_network_of_its_name_listed_last) {
  build("[100]\ntype=phone\nnetwork=office\nnetwork=100\n");
  const ref<phone_user> phone = user("100");
  // Its own name twice: once from the option, once for the network of its name.
  EXPECT_EQ(phone->networks, (std::vector<std::string>{"office", "100", "100"}));
  const ref<phone_network> own = phone_network_find("100");
  ASSERT_TRUE(own);
  EXPECT_FALSE(own->delme);
  // The settings give only an address and a prefix. The alias, the range, which takes in every
  // IPv4 address, and the port are defaults.
  EXPECT_EQ(own->alias, "Default Network");
  EXPECT_EQ(own->cidr, "0.0.0.0/0");
  EXPECT_EQ(own->registration_address, "10.0.0.1");
  EXPECT_EQ(own->registration_port, "5060");
  EXPECT_EQ(own->file_url_prefix, "f/");
}

TEST_F(users, without_module_settings_only_network_options_make_a_phone_its_network) {
  build("[100]\ntype=phone\n[200]\ntype=phone\nntp_server=pool.example\n");
  EXPECT_FALSE(phone_network_find("100"));
  // This phone sets no network option and there are no module settings, so nothing calls for a
  // network.
  EXPECT_TRUE(user("100")->networks.empty());
  const ref<phone_network> own = phone_network_find("200");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->ntp_server, "pool.example");
  EXPECT_EQ(own->alias, "Default Network");
  EXPECT_EQ(own->cidr, "0.0.0.0/0");
  // The defaults fill in the alias and the range but give no address, so it stays empty here.
  EXPECT_EQ(own->registration_address, "");
  // The name is in the list although the section has no network option: the ntp_server option
  // alone brought the network and its entry.
  EXPECT_EQ(user("200")->networks, (std::vector<std::string>{"200"}));
}

}  // namespace
}  // namespace zorbel
