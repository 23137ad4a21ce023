// Adds an entry to a phonebook in one of the phone's contact files. Additions are made one at a
// time, and a file is replaced whole by a new one, so that a reader, or a crash, finds the old
// file or the new one and never a part; two additions at once both stay.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "api/phone_method_internal_api/method_steps.h"
#include "api/phone_method_internal_api/methods.h"
#include "api/phone_request_halvoran/responses.h"
#include "halvoran/xml.h"
#include "module/phone_config.h"
#include "support/file.h"
#include "support/handle.h"
#include "users/phone_users/push.h"

namespace zorbel {
namespace {

constexpr size_t max_path = 4095;

// Held from reading a contact file to replacing it.
std::mutex additions_lock;

using document = handle<hlv_xml_doc, hlv_xml_close>;

struct entry {
  std::string phonebook_id;
  std::string extension;
  std::string name;
};

// The phonebook "contacts" with that id: the root itself, or a child of a root "phonebooks".
hlv_xml_node* find_phonebook(hlv_xml_doc& doc, const std::string& id) {
  hlv_xml_node* const root = hlv_xml_get_root(&doc);
  if (!root) return nullptr;
  if (or_empty(hlv_xml_node_get_name(root)) == "phonebooks") {
    return hlv_xml_find_element(hlv_xml_node_get_children(root), "contacts", "id", id.c_str());
  }
  return hlv_xml_find_element(root, "contacts", "id", id.c_str());
}

// Each element `name` among the children of `parent`.
template <class Visit>
bool any_child(hlv_xml_node* parent, const char* name, Visit&& visit) {
  for (hlv_xml_node* child =
           hlv_xml_find_element(hlv_xml_node_get_children(parent), name, nullptr, nullptr);
       child; child = hlv_xml_find_element(hlv_xml_node_get_next(child), name, nullptr, nullptr)) {
    if (visit(child)) return true;
  }
  return false;
}

bool has_number(hlv_xml_node* phonebook, const std::string& extension) {
  return any_child(phonebook, "contact", [&](hlv_xml_node* contact) {
    return any_child(contact, "numbers", [&](hlv_xml_node* numbers) {
      return hlv_xml_find_element(hlv_xml_node_get_children(numbers), "number", "dial",
                                  extension.c_str()) != nullptr;
    });
  });
}

struct attribute {
  const char* name;
  const std::string& value;
};

hlv_xml_node* add_element(hlv_xml_node* parent, const char* name,
                          std::initializer_list<attribute> attributes) {
  hlv_xml_node* const made = hlv_xml_new_child(parent, name);
  if (!made) return nullptr;
  for (const attribute& each : attributes) {
    if (hlv_xml_set_attribute(made, each.name, each.value.c_str()) != 0) return nullptr;
  }
  return made;
}

bool add_contact(hlv_xml_node* phonebook, const entry& added) {
  static const std::string none, contact_type = "sip|external", label = "Extension", primary = "1";
  hlv_xml_node* const contact = add_element(phonebook, "contact",
                                            {{"first_name", added.name},
                                             {"last_name", none},
                                             {"contact_type", contact_type},
                                             {"subscribe_to", added.extension}});
  hlv_xml_node* const numbers = contact ? add_element(contact, "numbers", {}) : nullptr;
  return numbers &&
         add_element(numbers, "number",
                     {{"dial", added.extension}, {"label", label}, {"primary", primary}});
}

std::optional<std::string> text_of(hlv_xml_doc& doc) {
  char* text = nullptr;
  size_t size = 0;
  FILE* const stream = open_memstream(&text, &size);
  if (!stream) return std::nullopt;
  const bool dumped = hlv_xml_doc_dump_file(stream, &doc) >= 0;
  const bool closed = std::fclose(stream) == 0;
  const c_text owned(text);
  if (!dumped || !closed || !text) return std::nullopt;
  return std::string(text, size);
}

// Puts the document in the place of the file at `path`, with the file's permissions. A link is
// followed, so that the file that it names is the one replaced.
bool replace(const std::string& path, hlv_xml_doc& doc) {
  std::error_code failed;
  const std::filesystem::path real = std::filesystem::canonical(path, failed);
  struct stat status {};
  if (failed || stat(real.c_str(), &status) != 0) return false;
  const std::optional<std::string> text = text_of(doc);
  return text && replace_file(real.string(), *text, status.st_mode & 07777);
}

enum class outcome { not_here, exists, failed, added };

outcome add_to_file(const std::string& path, const entry& added) {
  const document doc(hlv_xml_open(path.c_str()));
  if (!doc) return outcome::not_here;
  hlv_xml_node* const phonebook = find_phonebook(*doc, added.phonebook_id);
  if (!phonebook) return outcome::not_here;
  if (has_number(phonebook, added.extension)) return outcome::exists;
  if (!add_contact(phonebook, added) || !replace(path, *doc)) return outcome::failed;
  return outcome::added;
}

}  // namespace

int handle_request_json_phonebook_entries_add(phone_user& user, const json& parameters,
                                              std::string& response, const std::string& method) {
  const auto given = required_texts(parameters, {"account_id", "phonebook_id", "extension", "name"},
                                    response, method);
  if (!given) return -1;
  const entry added{(*given)[1], (*given)[2], (*given)[3]};
  const std::string directory = phone_config_get()->file_directory;
  std::vector<std::string> files;
  {
    const object_lock lock(user);
    files = user.contacts;
  }

  std::unique_lock serialised(additions_lock);
  for (const std::string& file : files) {
    const std::string path = std::string(directory).append("/").append(file);
    if (path.size() > max_path) continue;
    const outcome result = add_to_file(path, added);
    if (result == outcome::not_here) continue;
    serialised.unlock();
    if (result == outcome::added) {
      create_success_response_json(response, method);
      phone_user_reconfigure(user);
      return 0;
    }
    if (result == outcome::failed) {
      KVEX_LOG("Unable to add an entry to the contact file '%s'\n", path.c_str());
    }
    return answer_error(
        response, method, request_phonebook_entry_exists,
        result == outcome::exists ? "contact_list_entry_exists" : "contact_list_entry_add");
  }
  return answer_error(response, method, request_invalid_phonebook, "contact not found");
}

}  // namespace zorbel
