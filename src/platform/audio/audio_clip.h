// Sound clips: 16-bit PCM in memory, loaded from WAV (PCM, 8 or 16 bits, mono or stereo) or
// Ogg Vorbis files. A behaviour field of type AssetRef<AudioClip> loads through the loader
// below, so include this header wherever such a field is declared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/reflect.h"

namespace tf {

// A decoded sound. Clips loaded by name are shared and never change once loaded.
struct AudioClip : std::enable_shared_from_this<AudioClip> {
    std::string name;
    int channels = 1;                   // 1 (mono) or 2 (stereo)
    int sampleRate = 44100;             // frames per second
    std::vector<std::int16_t> samples;  // interleaved, channels per frame

    std::size_t Frames() const { return channels > 0 ? samples.size() / channels : 0; }
    // Seconds at pitch 1.
    float Length() const {
        return sampleRate > 0 ? static_cast<float>(Frames()) / static_cast<float>(sampleRate) : 0;
    }
};

// Decodes a WAV file's bytes. Anything but PCM with 8 or 16 bits and 1 or 2 channels, or a
// file that is cut short, gives nothing and says why in `error`.
std::optional<AudioClip> ParseWav(std::string_view bytes, std::string name, std::string& error);
// Decodes an Ogg Vorbis file's bytes (mono or stereo); nothing, with the reason, otherwise.
std::optional<AudioClip> DecodeOggVorbis(std::string_view bytes, std::string name,
                                         std::string& error);
// A 16-bit PCM WAV file holding the clip (for tools and tests that write sounds).
std::string EncodeWav(const AudioClip& clip);

// Reads a .wav or .ogg file (told apart by their contents). Loads of the same unchanged file
// share one clip while anyone holds it. Null, with one error line naming the file, when it
// cannot be read or decoded.
std::shared_ptr<const AudioClip> LoadAudioClip(const std::filesystem::path& file);
// The same, reporting the problem in `error` instead of the log.
std::shared_ptr<const AudioClip> LoadAudioClip(const std::filesystem::path& file,
                                               std::string& error);

// The shared sounds every level may use: LevelsFolder()/sounds.
std::filesystem::path SharedSoundsFolder();

// Clips by bare file name ("click.wav"): first beside the level file being loaded, then in
// SharedSoundsFolder(). Problems are reported through the load context.
template <>
struct AssetLoader<AudioClip> {
    static std::shared_ptr<const AudioClip> Load(std::string_view name, LoadContext& context);
};

}  // namespace tf
