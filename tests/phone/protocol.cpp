#include "tests/phone/protocol.h"

#include <algorithm>
#include <charconv>

namespace phone {
namespace {

constexpr std::string_view secret_fields[] = {field::password, field::config_password,
                                              field::config_token};
constexpr std::string_view command_prefix = "Command: ";

std::optional<long> sequence_number(const std::string& text) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

std::vector<std::string_view> pieces(std::string_view text, size_t size) {
  std::vector<std::string_view> out;
  for (size_t at = 0; at < text.size(); at += size) out.push_back(text.substr(at, size));
  if (out.empty()) out.emplace_back();
  return out;
}

// Takes the prefix off each piece of `size` characters; false when a piece lacks it.
bool strip_commands(std::string& text, size_t size) {
  std::string stripped;
  for (const std::string_view piece : pieces(text, size)) {
    if (!piece.starts_with(command_prefix)) return false;
    stripped += piece.substr(command_prefix.size());
  }
  text = std::move(stripped);
  return true;
}

}  // namespace

bool is_secret_field(std::string_view name) {
  return std::ranges::any_of(secret_fields,
                             [&](std::string_view each) { return same_header(each, name); });
}

std::vector<chunk> request_chunks(headers fields, std::string_view body, size_t size,
                                  std::string_view pass, const std::optional<bytes>& salt) {
  std::string text(body);
  if (salt) {
    for (header& each : fields) {
      if (is_secret_field(each.name)) each.value = base64(encrypt(each.value, pass, *salt));
    }
    fields.push_back({field::salt, hex(*salt)});
    if (!body.empty()) text = base64(encrypt(body, pass, *salt));
  }
  const std::vector<std::string_view> parts = pieces(text, std::max<size_t>(size, 1));
  std::vector<chunk> chunks;
  for (size_t number = 0; number < parts.size(); ++number) {
    chunk piece{fields, std::string(parts[number])};
    piece.fields.push_back({field::sequence, std::to_string(number)});
    if (number + 1 == parts.size()) piece.fields.push_back({field::finished, "1"});
    chunks.push_back(std::move(piece));
  }
  return chunks;
}

std::string answer::field(std::string_view name) const {
  return chunks.empty() ? std::string() : chunks.front().value(name);
}

std::optional<answer> assembler::add(const sip_message& chunk) {
  const std::string* const sequence = chunk.find(field::sequence);
  const std::optional<long> number = sequence ? sequence_number(*sequence) : 0L;
  const std::string key = chunk.value(field::id) + "\n" + chunk.value(field::event_name);
  if (!number) {
    answer broken{.chunks = {chunk},
                  .id = chunk.value(field::id),
                  .problem = "bad sequence number '" + *sequence + "'"};
    return broken;
  }
  partial& collected = partial_[key];
  collected.chunks.try_emplace(*number, chunk);
  if (!sequence || !chunk.value(field::finished).empty()) collected.last = *number;
  if (!collected.last || collected.chunks.size() != static_cast<size_t>(*collected.last + 1) ||
      collected.chunks.rbegin()->first != *collected.last) {
    return std::nullopt;
  }
  answer whole;
  for (auto& [ignored, each] : collected.chunks) whole.chunks.push_back(std::move(each));
  partial_.erase(key);
  whole.type = whole.field(field::response_type);
  if (whole.type.empty()) whole.type = whole.field(field::request_type);
  if (whole.type.empty()) whole.type = whole.field(field::event_name);
  whole.id = whole.field(field::id);
  whole.session = whole.field(field::session);
  whole.salted = !whole.field(field::salt).empty();
  const std::string error = whole.field(field::error_id);
  if (!error.empty()) {
    int value = 0;
    const auto [end, failed] = std::from_chars(error.data(), error.data() + error.size(), value);
    if (failed != std::errc() || end != error.data() + error.size()) {
      whole.problem = "bad error id '" + error + "'";
    }
    whole.error = value;
  }
  return whole;
}

void open(answer& message, std::string_view pass, size_t chunk_size) {
  std::string text;
  if (message.salted) {
    const std::optional<bytes> salt = unhex(message.field(field::salt));
    if (!salt || salt->size() != 8) {
      message.problem = "bad salt";
      return;
    }
    bytes cipher;
    for (const sip_message& each : message.chunks) {
      const std::optional<bytes> piece = unbase64(each.body);
      if (!piece) {
        message.problem = "a chunk's body is not base64";
        return;
      }
      cipher += *piece;
    }
    const std::optional<bytes> plain = decrypt(cipher, pass, *salt);
    if (!plain) {
      message.problem = "the body does not decrypt";
      return;
    }
    text = *plain;
    for (const std::string_view name : secret_fields) {
      const std::string value = message.field(name);
      if (value.empty()) continue;
      const std::optional<bytes> coded = unbase64(value);
      const std::optional<bytes> secret = coded ? decrypt(*coded, pass, *salt) : std::nullopt;
      if (!secret) {
        message.problem = "the field " + std::string(name) + " does not decrypt";
        return;
      }
      message.secrets[std::string(name)] = *secret;
    }
  } else {
    for (const sip_message& each : message.chunks) text += each.body;
  }
  const bool commands = !message.field(field::event_name).empty() || message.error != 0;
  if (commands && !text.empty() && !strip_commands(text, chunk_size)) {
    message.problem = "a chunk does not begin with \"Command: \"";
    return;
  }
  message.body = std::move(text);
}

size_t server_chunk_size(bool salted, bool tcp_answers) {
  if (tcp_answers) return 900;
  return salted ? 420 : 615;
}

}  // namespace phone
