/*
 * Checks the module's text and XML helpers by calling them directly, with no host started.
 * Escaping, URI splitting and number parsing work on literal input, much of it at a limit or of a
 * kind that must be refused. The XML test instead grafts several times onto one target tree and
 * reads its children at the end, so there the order of the calls matters.
 */
#include "module/phone_utils.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <memory>

#include "module/res_zorbel_phone.h"
#include "tests/rig/rig.h"

namespace zorbel {
namespace {

TEST(xml_escape, writes_entities_and_never_cuts_one) {
  EXPECT_EQ(phone_utils_xml_escape("a<b", 15), "a&lt;b");
  EXPECT_EQ(phone_utils_xml_escape(R"(R&D "x" 'y' >)"), "R&amp;D &quot;x&quot; &apos;y&apos; &gt;");
  // Room for three characters: the entity does not fit, and the output ends before it.
  EXPECT_EQ(phone_utils_xml_escape("a<b", 3), "a");
  // An entity needs one character of room behind it.
  EXPECT_EQ(phone_utils_xml_escape("&", 5), "");
  EXPECT_EQ(phone_utils_xml_escape("&", 6), "&amp;");
  // Plain characters may fill the room to the last one, unlike an entity.
  EXPECT_EQ(phone_utils_xml_escape(std::string(300, 'x'), 255), std::string(255, 'x'));
  EXPECT_EQ(phone_utils_xml_escape("", 10), "");
}

TEST(parse_uri, splits_host_and_transport_in_place) {
  // An array and not a literal, since the text is cut up in place and the results point into it.
  char uri[] = "pjsip:100@10.0.0.5:5060;transport=tcp;x=y";
  const char* host = nullptr;
  const char* transport = nullptr;
  phone_utils_parse_uri(uri, &host, &transport);
  EXPECT_STREQ(host, "10.0.0.5:5060");
  EXPECT_STREQ(transport, "tcp");

  char later_wins[] = "sip:h;transport=udp;transport=tls";
  phone_utils_parse_uri(later_wins, &host, &transport);
  EXPECT_STREQ(host, "h");
  EXPECT_STREQ(transport, "tls");

  char no_colon[] = "nothing";
  phone_utils_parse_uri(no_colon, &host, &transport);
  // Both results are set to empty texts, so nothing from the call before remains.
  EXPECT_STREQ(host, "");
  EXPECT_STREQ(transport, "");

  char host_only[] = "sip:a@b;transport=tcp";
  // A caller that doesn't want the transport may pass null.
  phone_utils_parse_uri(host_only, &host, nullptr);
  EXPECT_STREQ(host, "b");
}

TEST(str_to_uint, is_strict) {
  EXPECT_EQ(phone_utils_str_to_uint("25"), 25u);
  EXPECT_EQ(phone_utils_str_to_uint("0x19"), 25u);
  // A leading zero means octal: 3 * 8 + 1 = 25.
  EXPECT_EQ(phone_utils_str_to_uint("031"), 25u);
  EXPECT_EQ(phone_utils_str_to_uint(" +7"), 7u);
  for (const char* refused : {"-1", "", "12ms", "abc"}) {
    EXPECT_FALSE(phone_utils_str_to_uint(refused)) << refused;
  }
}

using document = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

document parse(const std::string& text) {
  return document(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0),
                  xmlFreeDoc);
}

TEST(xml_graft, copies_the_selected_node_or_the_root) {
  const document target = parse("<phone/>");
  xmlNode* const root = xmlDocGetRootElement(target.get());
  const document source = parse("<rules><rule id='1'/><rule id='2'/></rules>");

  xmlNode* const second = phone_utils_xml_add_doc(root, source.get(), "//rule[@id='2']");
  ASSERT_NE(second, nullptr);
  // The copy must belong to the target, as the source document is freed separately.
  EXPECT_EQ(second->doc, target.get());
  EXPECT_EQ(phone_utils_xml_add_doc(root, source.get(), "//missing"), nullptr);
  ASSERT_NE(phone_utils_xml_add_doc(root, source.get(), nullptr), nullptr);

  const rig::scratch_folder folder;
  folder.write("extra.xml", "<extra/>");
  folder.write("broken.xml", "<extra>");
  phone_utils_xml_add_file(root, folder.path() + "/extra.xml", nullptr);
  // A file that isn't well formed adds nothing, and neither does a path without a match.
  phone_utils_xml_add_file(root, folder.path() + "/broken.xml", nullptr);
  phone_utils_xml_add_file(root, folder.path() + "/extra.xml", "//nothing");

  std::string names;
  for (xmlNode* child = root->children; child; child = child->next) {
    names += reinterpret_cast<const char*>(child->name);
    names += ' ';
  }
  // One name for each graft that worked, in call order.
  EXPECT_EQ(names, "rule rules extra ");
}

}  // namespace
}  // namespace zorbel
