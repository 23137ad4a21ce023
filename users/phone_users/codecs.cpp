// The codecs that a phone may offer, and the reading of a phone's codec list.
#include <span>

#include "users/phone_users/user.h"

namespace zorbel {
namespace {

// The attributes are written into the phone's codec element as they stand.
constexpr phone_codec codec_table[] = {
    {"PCMU", R"(packetization="20")"},
    {"PCMA", R"(packetization="20")"},
    {"G722", R"(packetization="20")"},
    {"G7221", R"(packetization="20" samplerate="uwb" bitrate="48000")"},
    {"G726-32", R"(packetization="20")"},
    {"opus", R"(packetization="20" complexity="10" samplerate="wb" use_vbr="0")"},
    {"G729", R"(packetization="20")"},
    {"iLBC", R"(packetization="30")"},
    {"L16", R"(packetization="20")"},
    {"L16-256", R"(packetization="20")"},
};

const phone_codec* find_codec(std::string_view name) {
  for (const phone_codec& codec : codec_table) {
    if (iequals(codec.name, name)) return &codec;
  }
  return nullptr;
}

// Blanks and control characters, and bytes above 127, come between tokens.
bool is_gap(char character) {
  const auto byte = static_cast<unsigned char>(character);
  return byte <= ' ' || byte > 127;
}

}  // namespace

// Each list starts at preference 255 and counts down; "!" denies the next codec. Blanks inside a
// token stay part of it, so "PCMU ,G722" names no known codec.
int phone_user_codecs_add(std::vector<phone_codec_entry>& codecs, std::string_view text) {
  bool allow = true;
  int preference = 255;
  size_t position = 0;
  while (true) {
    while (position < text.size() && (is_gap(text[position]) || text[position] == '!')) {
      if (text[position] == '!') allow = !allow;
      ++position;
    }
    if (position == text.size()) return 0;
    const size_t comma = text.find(',', position);
    const std::string token(text.substr(position, comma - position));
    const phone_codec* const codec = find_codec(token);
    if (!codec) {
      KVEX_LOG("Unknown codec specified: '%s'\n", token.c_str());
      return -1;
    }
    codecs.push_back({codec, preference, allow});
    if (comma == std::string_view::npos) return 0;
    allow = true;
    --preference;
    position = comma + 1;
  }
}

}  // namespace zorbel
