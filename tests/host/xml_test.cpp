// XML documents: nothing outside the text is read, malformed texts are refused, and what is
// written can be read back.
#include "halvoran/xml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/rig/rig.h"

namespace {

// Feeds XML text through the hlv_xml_ functions and checks what comes back. Most tests parse with
// read(), look around the tree with the find and get calls, and turn library-owned text into
// strings with taken(). Where the written form matters, dumped() gives it, and that can go through
// read() again. A document handle closes its tree when it goes out of scope, so node pointers
// taken from it must not outlive it.
struct close_doc {
  void operator()(hlv_xml_doc* doc) const { hlv_xml_close(doc); }
};
using document = std::unique_ptr<hlv_xml_doc, close_doc>;

// A refused text gives an empty handle. unique_ptr does not call its deleter on null, so close_doc
// then has nothing to close.
document read(const std::string& text) {
  return document(hlv_xml_read_memory(text.data(), text.size()));
}

// Copies the text before freeing it, so the caller owns nothing. Null becomes "<null>", which
// keeps an absent attribute apart from an empty one.
std::string taken(char* text) {
  if (!text) return "<null>";
  std::string result = text;
  hlv_xml_free_text(text);
  return result;
}

std::string dumped(hlv_xml_doc* doc) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* const file = open_memstream(&buffer, &size);
  EXPECT_GE(hlv_xml_doc_dump_file(file, doc), 0);
  // The memory stream sets buffer and size for good only on a flush or close, so the close must
  // come before they are read. The buffer then belongs to the caller and goes back through free().
  std::fclose(file);
  std::string result(buffer, size);
  std::free(buffer);
  return result;
}

// A document that leaks nothing of the secret files, if it is read at all.
void expect_no_secret(const document& doc) {
  // Refusing the document is as good as reading it without the entity, so null passes.
  if (!doc) return;
  // The dump also covers attribute values, which the text of the root leaves out. The search minds
  // case, so the file name secret.txt in a dumped DOCTYPE does not count as a leak.
  EXPECT_EQ(dumped(doc.get()).find("SECRET"), std::string::npos);
  EXPECT_EQ(taken(hlv_xml_get_text(hlv_xml_get_root(doc.get()))).find("SECRET"), std::string::npos);
}

TEST(Xml, NeverLoadsAnExternalEntityOrDtd) {
  const rig::scratch_folder folder;
  // The files really exist; otherwise a parser that did try to load them would find nothing and
  // pass.
  folder.write("secret.txt", "SECRET");
  folder.write("secret.dtd", "<!ENTITY leak \"SECRET\">");
  const std::string url = "file://" + folder.path();
  const std::string texts[] = {
      "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + url + "/secret.txt\">]><r>&x;</r>",
      "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + "/secret.dtd\"> %p;]><r>&leak;</r>",
      "<!DOCTYPE r SYSTEM \"" + url + "/secret.dtd\"><r>&leak;</r>",
      "<!DOCTYPE r [<!ENTITY x SYSTEM \"secret.txt\">]><r a=\"&x;\">&x;</r>",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    expect_no_secret(read(text));
    // A file's own folder is where a relative entity would be looked for.
    folder.write("doc.xml", text);
    expect_no_secret(document(hlv_xml_open((folder.path() + "/doc.xml").c_str())));
  }
}

TEST(Xml, RefusesWhatIsNotWellFormedOrCannotBeRead) {
  // The last text is well formed but grows: each of a to f names the next entity ten times, so &a;
  // would expand to 10^6 copies of g.
  const char* const refused[] = {
      "",
      "plain text",
      "<a>",
      "<a></b>",
      "<a x='1' x='2'/>",
      "<a/><b/>",
      "<a>&undefined;</a>",
      "<a>\x01</a>",
      "<a>\xff</a>",
      "<!DOCTYPE a [<!ENTITY a \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY b "
      "\"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
      "<!ENTITY c \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY d \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
      "<!ENTITY e \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY f \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">"
      "<!ENTITY g \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\">]><a>&a;</a>",
  };
  for (const char* text : refused) EXPECT_EQ(read(text), nullptr) << text;
  EXPECT_EQ(hlv_xml_open("/nonexistent/folder/doc.xml"), nullptr);
}

TEST(Xml, FindsElementsAndReadsTextOfAllDescendants) {
  const document doc = read(
      "<list><item id=\"1\">one</item><!-- note --><item id=\"2\">t<b>w</b>o</item>"
      "<other id=\"2\"/></list>");
  ASSERT_NE(doc, nullptr);
  hlv_xml_node* const root = hlv_xml_get_root(doc.get());
  EXPECT_STREQ(hlv_xml_node_get_name(root), "list");
  // The search starts at a given node and goes on through its siblings, so it is handed the first
  // child, not the parent. Null for attribute and value matches on the element name alone.
  hlv_xml_node* const first = hlv_xml_node_get_children(root);
  EXPECT_EQ(
      taken(hlv_xml_get_attribute(hlv_xml_find_element(first, "item", nullptr, nullptr), "id")),
      "1");
  // Passes over the first item, whose id is 1, and the comment node between the two.
  hlv_xml_node* const second = hlv_xml_find_element(first, "item", "id", "2");
  EXPECT_EQ(taken(hlv_xml_get_text(second)), "two");
  EXPECT_EQ(hlv_xml_find_element(first, "item", "id", "3"), nullptr);
  EXPECT_EQ(hlv_xml_find_element(first, "missing", nullptr, nullptr), nullptr);
  EXPECT_EQ(hlv_xml_find_element(nullptr, "item", nullptr, nullptr), nullptr);
  EXPECT_STREQ(hlv_xml_node_get_name(hlv_xml_node_get_next(second)), "other");
  EXPECT_EQ(taken(hlv_xml_get_attribute(second, "absent")), "<null>");
}

TEST(Xml, WritesAttributesThatReadBackAndRefusesWhatXmlCannotHold) {
  const document doc = read("<root/>");
  ASSERT_NE(doc, nullptr);
  hlv_xml_node* const child = hlv_xml_new_child(hlv_xml_get_root(doc.get()), "child");
  ASSERT_NE(child, nullptr);
  // Holds markup characters, both quotes, and two- and four-byte UTF-8. A parser turns a raw tab
  // or line break in an attribute into a space, so these survive only if written as character
  // references.
  const std::string awkward = "<a & \"b\" 'c'>\t\r\n\xc3\xa9\xf0\x9f\x98\x80";
  EXPECT_EQ(hlv_xml_set_attribute(child, "value", awkward.c_str()), 0);
  // Control characters, a stray byte, an overlong form, a surrogate, U+FFFE and U+FFFF. The first
  // uses octal because \x01b would be read as one hex escape.
  for (const char* forbidden :
       {"a\001b", "\x1f", "\xff", "\xc0\xaf", "\xed\xa0\x80", "\xef\xbf\xbe", "\xef\xbf\xbf"}) {
    EXPECT_EQ(hlv_xml_set_attribute(child, "bad", forbidden), -1) << forbidden;
  }
  EXPECT_EQ(hlv_xml_set_attribute(child, "no good name", "x"), -1);
  EXPECT_EQ(hlv_xml_new_child(child, "1abc"), nullptr);

  const document again = read(dumped(doc.get()));
  ASSERT_NE(again, nullptr);
  hlv_xml_node* const read_child = hlv_xml_find_element(
      hlv_xml_node_get_children(hlv_xml_get_root(again.get())), "child", nullptr, nullptr);
  EXPECT_EQ(taken(hlv_xml_get_attribute(read_child, "value")), awkward);
  // A refused value must not leave even an empty attribute behind.
  EXPECT_EQ(taken(hlv_xml_get_attribute(read_child, "bad")), "<null>");
}

}  // namespace
