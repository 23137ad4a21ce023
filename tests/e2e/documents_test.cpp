// The whole configuration document that a provisioned phone receives, compared byte for byte with
// documents written by hand: a bare phone's, one that uses everything on two networks with
// internal and external lines, one without firmware options that is offered the packages, and one
// whose contacts have display rules (ruled.xml is its document written by hand, with the rules
// grafted in and serialised by libxml2). Each folder below tests/e2e/documents/ holds the files of
// one office, where "@FOLDER@" stands for the folder in which the host runs, and one expected
// document a phone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/phone/device.h"
#include "tests/rig/process.h"
#include "tests/rig/rig.h"

namespace {

namespace fs = std::filesystem;

const phone::authority& trusted() {
  static const phone::authority made;
  return made;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (!text.empty() && text.back() != '\n') lines.back() += "  (no line feed at the end)";
  return lines;
}

// Where two documents first part, as line and column, with the lines before it for context; empty
// when they are equal.
std::string first_difference(const std::string& expected, const std::string& received) {
  if (expected == received) return "";
  const auto [left, right] = std::ranges::mismatch(expected, received);
  const size_t at = left - expected.begin();
  const size_t line = std::count(expected.begin(), left, '\n');
  const size_t feed = at == 0 ? std::string::npos : expected.rfind('\n', at - 1);
  const size_t column = at - (feed == std::string::npos ? 0 : feed + 1) + 1;
  const std::vector<std::string> want = lines_of(expected), got = lines_of(received);
  std::ostringstream out;
  out << "first difference at line " << line + 1 << ", column " << column << "\n";
  for (size_t k = line >= 3 ? line - 3 : 0; k < line; ++k) out << "  " << want[k] << "\n";
  for (size_t k = line; k < std::min(line + 3, want.size()); ++k) out << "- " << want[k] << "\n";
  for (size_t k = line; k < std::min(line + 3, got.size()); ++k) out << "+ " << got[k] << "\n";
  if (line >= want.size()) out << "- (end of the expected document)\n";
  if (line >= got.size()) out << "+ (end of the received document)\n";
  return out.str();
}

struct document_case {
  const char* office;    // A folder below tests/e2e/documents/.
  const char* phone;     // The phone section that the simulated phone provisions as.
  const char* expected;  // The document it must receive, in that folder.
};

void PrintTo(const document_case& each, std::ostream* out) {
  *out << each.office << "/" << each.expected << " for " << each.phone;
}

class documents : public testing::TestWithParam<document_case> {
 protected:
  documents() : port_(rig::free_port()) {
    const char* const source = std::getenv("TEST_SOURCE_DIR");
    if (!source) throw std::runtime_error("TEST_SOURCE_DIR names the source tree");
    const fs::path office = fs::path(source) / "tests" / "e2e" / "documents" / GetParam().office;
    for (const auto& entry : fs::recursive_directory_iterator(office)) {
      const bool expected_document =
          entry.path().parent_path() == office && entry.path().extension() == ".xml";
      if (!entry.is_regular_file() || expected_document) continue;
      folder_.write(fs::relative(entry.path(), office).string(),
                    replaced_all(read_file(entry.path()), "@FOLDER@", folder_.path()));
    }
    expected_ = read_file(office / GetParam().expected);
    folder_.write("files/.kept", "");
    folder_.write("halvoran.conf", "[listen]\npjsip = 127.0.0.1:" + std::to_string(port_) + "\n");
    folder_.write("pjsip.conf",
                  "[phones]\ntype = endpoint\ncontext = kvex_pjsip_message_context\n");
    folder_.write("trust.pem", trusted().certificate());
    folder_.write("server.pem", trusted().issue("server").certificate);
  }

  void SetUp() override {
    host_ = std::make_unique<rig::child>(
        std::vector<std::string>{HALVORAN_BINARY, "-C", folder_.path()});
    ASSERT_TRUE(host_->wait_for_line("Halvoran ready")) << host_->err();
  }

  int port_;
  rig::scratch_folder folder_;
  std::string expected_;
  std::unique_ptr<rig::child> host_;
};

// The document is exact to the byte, blanks and line feeds included, as phones' firmware reads it.
TEST_P(documents, a_provisioned_phone_receives_the_document_written_by_hand) {
  phone::device device(trusted().issue(phone::random_mac()),
                       {.transport = phone::transport_kind::tcp,
                        .server = {"127.0.0.1", port_},
                        .user = "phones",
                        .model = "T41"});
  ASSERT_TRUE(device.handshake()) << host_->err();

  const std::optional<phone::answer> token =
      device.request("TokenRequest", "", {{phone::field::username, GetParam().phone}});
  ASSERT_TRUE(token) << host_->err();
  ASSERT_EQ(token->problem, "");
  ASSERT_EQ(token->error, 0) << token->body;
  const std::string config_token = token->secrets.contains(phone::field::config_token)
                                       ? token->secrets.at(phone::field::config_token)
                                       : "";
  ASSERT_NE(config_token, "");

  const std::optional<phone::answer> config =
      device.request("ConfigRequest", "", {{phone::field::config_token, config_token}});
  ASSERT_TRUE(config) << host_->err();
  ASSERT_EQ(config->problem, "");
  ASSERT_EQ(config->error, 0) << config->body;

  const std::string difference = first_difference(expected_, config->body);
  if (!difference.empty()) {
    const fs::path kept = fs::path(testing::TempDir()) /
                          (std::string(GetParam().office) + "-" + GetParam().phone + ".xml");
    std::ofstream(kept, std::ios::binary) << config->body;
    ADD_FAILURE() << GetParam().phone << "'s document differs from " << GetParam().office << "/"
                  << GetParam().expected << " (received document kept in " << kept.string() << ")\n"
                  << difference;
  }
}

INSTANTIATE_TEST_SUITE_P(offices, documents,
                         testing::Values(document_case{"bare", "bare", "expected.xml"},
                                         document_case{"full", "everything", "expected.xml"},
                                         document_case{"full", "packaged", "packaged.xml"},
                                         document_case{"full", "ruled", "ruled.xml"}),
                         [](const auto& instance) { return std::string(instance.param.phone); });

}  // namespace
