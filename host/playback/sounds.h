// The sounds that playback plays. Any thread.
#pragma once

#include <optional>
#include <string_view>

namespace halvoran {

// The length of the sound `sound` names, a path that may lack its extension; a relative one starts
// at the variable-data directory. The first file that exists is read: SOUND.wav, SOUND.msg, SOUND
// itself. A WAV file's header gives the length; any other file is a voicemail message's record,
// whose "duration=" line gives it in seconds. None when there is no such file or it gives none.
std::optional<long> sound_duration_ms(std::string_view sound);

}  // namespace halvoran
