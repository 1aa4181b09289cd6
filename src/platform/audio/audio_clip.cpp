/*
 * Turns sound files into clips of interleaved 16-bit samples and shares them between users. A
 * sound name enters at AssetLoader::Load, which picks the first folder holding the file;
 * LoadAudioClip then asks a cache keyed by path, and otherwise reads the bytes and chooses
 * ParseWav or DecodeOggVorbis by the first four. The decoders work on memory alone and return
 * nothing plus a reason on failure, which LoadAudioClip prefixes with the path. EncodeWav goes the
 * other way, writing what ParseWav can read back.
 */
#include "platform/audio/audio_clip.h"

#include <stb/stb_vorbis.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#include "platform/scene/log.h"
#include "platform/storage/storage.h"

namespace tf {

namespace {

// Little-endian, whatever the host: bytes 44 AC 00 00 give 0xAC44, or 44100. The step through
// unsigned char matters, as a signed char holding AC would widen to 0xFFFFFFAC. Nothing is
// range-checked here, so callers make sure the four bytes exist.
std::uint32_t ReadU32(std::string_view b, std::size_t at) {
    auto u = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i]));
    };
    return u(0) | (u(1) << 8) | (u(2) << 16) | (u(3) << 24);
}

std::uint16_t ReadU16(std::string_view b, std::size_t at) {
    auto u = [&](std::size_t i) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at + i]));
    };
    return static_cast<std::uint16_t>(u(0) | (u(1) << 8));
}

void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}

void PutU16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xfffe;
constexpr int kMaxSampleRate = 384000;

}  // namespace

std::optional<AudioClip> ParseWav(std::string_view bytes, std::string name, std::string& error) {
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") {
        error = "not a RIFF WAVE file";
        return std::nullopt;
    }
    // Chunks may come in any order; unknown ones (LIST, fact, cue) are skipped. Each chunk is
    // padded to an even size.
    std::optional<std::string_view> format;
    // Optional rather than empty, so a missing chunk and one of zero length get different errors:
    // the latter ends at "no samples".
    std::optional<std::string_view> data;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::string_view id = bytes.substr(at, 4);
        std::uint32_t size = ReadU32(bytes, at + 4);
        std::size_t body = at + 8;
        // Subtracting keeps this from wrapping: the loop condition guarantees body <=
        // bytes.size(), whereas body + size could overflow a 32-bit size_t.
        if (size > bytes.size() - body) {
            error = "chunk \"" + std::string(id) + "\" is cut short (" +
                    std::to_string(bytes.size() - body) + " of " + std::to_string(size) + " bytes)";
            return std::nullopt;
        }
        // The first chunk of a kind wins; later duplicates are skipped like unknown ones.
        if (id == "fmt " && !format) format = bytes.substr(body, size);
        if (id == "data" && !data) data = bytes.substr(body, size);
        // A 5-byte chunk with its body at 20 puts the next header at 26. If the last chunk lacks
        // its pad byte, `at` lands one past the end and the loop simply stops.
        at = body + size + (size & 1);
    }
    if (!format) {
        error = "no \"fmt \" chunk";
        return std::nullopt;
    }
    if (!data) {
        error = "no \"data\" chunk";
        return std::nullopt;
    }
    if (format->size() < 16) {
        error = "\"fmt \" chunk too short (" + std::to_string(format->size()) + " bytes)";
        return std::nullopt;
    }
    std::uint16_t tag = ReadU16(*format, 0);
    int channels = ReadU16(*format, 2);
    std::uint32_t rate = ReadU32(*format, 4);
    int blockAlign = ReadU16(*format, 12);
    int bits = ReadU16(*format, 14);
    // 26 bytes are needed to read the two at offset 24. A shorter extensible header keeps its
    // 0xfffe tag and is refused just below.
    if (tag == kFormatExtensible && format->size() >= 26) {
        tag = ReadU16(*format, 24);  // the first two bytes of the sub-format GUID
    }
    if (tag != kFormatPcm) {
        error = "unsupported encoding " + std::to_string(tag) + " (only PCM)";
        return std::nullopt;
    }
    if (bits != 8 && bits != 16) {
        error = "unsupported " + std::to_string(bits) + "-bit samples (only 8 or 16)";
        return std::nullopt;
    }
    if (channels != 1 && channels != 2) {
        error = "unsupported channel count " + std::to_string(channels) + " (only 1 or 2)";
        return std::nullopt;
    }
    if (rate == 0 || rate > kMaxSampleRate) {
        error = "bad sample rate " + std::to_string(rate);
        return std::nullopt;
    }
    // 16-bit stereo must give 2 * 16 / 8 = 4. Past this check blockAlign is 1, 2 or 4, so the
    // division below cannot be by zero.
    if (blockAlign != channels * bits / 8) {
        error = "block size " + std::to_string(blockAlign) + " does not fit " +
                std::to_string(channels) + " channels of " + std::to_string(bits) + " bits";
        return std::nullopt;
    }
    std::size_t frames = data->size() / blockAlign;  // a trailing partial frame is dropped
    if (frames == 0) {
        error = "no samples";
        return std::nullopt;
    }
    AudioClip clip;
    clip.name = std::move(name);
    clip.channels = channels;
    clip.sampleRate = static_cast<int>(rate);
    clip.samples.resize(frames * channels);
    for (std::size_t i = 0; i < clip.samples.size(); ++i) {
        if (bits == 8) {
            // 8-bit WAV samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255
            // becomes 32512.
            int u = static_cast<unsigned char>((*data)[i]);
            clip.samples[i] = static_cast<std::int16_t>((u - 128) * 256);
        } else {
            clip.samples[i] = static_cast<std::int16_t>(ReadU16(*data, 2 * i));
        }
    }
    return clip;
}

std::optional<AudioClip> DecodeOggVorbis(std::string_view bytes, std::string name,
                                         std::string& error) {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
        error = "file too large";
        return std::nullopt;
    }
    int channels = 0;
    int rate = 0;
    short* output = nullptr;
    int frames =
        stb_vorbis_decode_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<int>(bytes.size()), &channels, &rate, &output);
    // The decoder allocates with malloc; the buffer is ours to free.
    std::unique_ptr<short, decltype(&std::free)> owned(output, &std::free);
    // stb_vorbis returns a negative count on failure. Every return from here on frees the buffer
    // through `owned`.
    if (frames < 0 || !output) {
        error = "not a valid Ogg Vorbis stream";
        return std::nullopt;
    }
    if (channels != 1 && channels != 2) {
        error = "unsupported channel count " + std::to_string(channels) + " (only 1 or 2)";
        return std::nullopt;
    }
    if (rate <= 0 || rate > kMaxSampleRate) {
        error = "bad sample rate " + std::to_string(rate);
        return std::nullopt;
    }
    if (frames == 0) {
        error = "no samples";
        return std::nullopt;
    }
    AudioClip clip;
    clip.name = std::move(name);
    clip.channels = channels;
    clip.sampleRate = rate;
    // The count is per channel, so 1000 stereo frames are 2000 shorts. They are copied, since the
    // decoder's buffer is freed on return.
    clip.samples.assign(output, output + static_cast<std::size_t>(frames) * channels);
    return clip;
}

// Writes a fixed 44-byte header and then the samples. 100 stereo frames are 200 samples and 400
// data bytes, so the RIFF size is 436 and the whole file 444 bytes. The data size is even by
// construction, so no pad byte is needed.
std::string EncodeWav(const AudioClip& clip) {
    const auto dataBytes = static_cast<std::uint32_t>(clip.samples.size() * 2);
    const auto channels = static_cast<std::uint16_t>(clip.channels);
    std::string out;
    out.reserve(44 + dataBytes);
    out += "RIFF";
    PutU32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    PutU32(out, 16);
    PutU16(out, kFormatPcm);
    PutU16(out, channels);
    PutU32(out, static_cast<std::uint32_t>(clip.sampleRate));
    PutU32(out, static_cast<std::uint32_t>(clip.sampleRate) * channels * 2);
    PutU16(out, static_cast<std::uint16_t>(channels * 2));
    PutU16(out, 16);
    out += "data";
    PutU32(out, dataBytes);
    for (std::int16_t s : clip.samples)
        PutU16(out, static_cast<std::uint16_t>(s));
    return out;
}

namespace {

// Clips by file, held weakly: a clip goes when the last level using it goes. A file that
// changed on disk since is read again.
struct CachedClip {
    std::filesystem::file_time_type modified;
    std::uintmax_t size = 0;
    std::weak_ptr<const AudioClip> clip;
};

std::map<std::string, CachedClip>& ClipCache() {
    static std::map<std::string, CachedClip> cache;
    return cache;
}

}  // namespace

std::shared_ptr<const AudioClip> LoadAudioClip(const std::filesystem::path& file,
                                               std::string& error) {
    std::error_code ec;
    // Resolves links and dots, so different spellings of one path share an entry; if that fails,
    // the path as given is the key.
    std::string key = std::filesystem::weakly_canonical(file, ec).string();
    if (ec) key = file.string();
    // Also serves as the test that the file exists, before the cache is asked: a deleted file
    // fails even while its clip is still held.
    std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) {
        error = file.string() + ": cannot read sound (" + ec.message() + ")";
        return nullptr;
    }
    auto modified = std::filesystem::last_write_time(file, ec);
    auto& cache = ClipCache();
    if (auto it = cache.find(key); it != cache.end()) {
        // lock() comes first, as it keeps the clip alive through the comparison and the return. A
        // difference in either size or time means reading again.
        if (auto clip = it->second.clip.lock();
            clip && it->second.size == size && it->second.modified == modified) {
            return clip;
        }
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators read the stream buffer directly and don't set the stream's flags, so what
    // shows here is a file that failed to open.
    if (!in.good() && !in.eof()) {
        error = file.string() + ": cannot read sound";
        return nullptr;
    }
    std::string name = file.filename().string();
    std::string problem;
    std::optional<AudioClip> clip;
    if (bytes.compare(0, 4, "RIFF") == 0) {
        clip = ParseWav(bytes, name, problem);
    } else if (bytes.compare(0, 4, "OggS") == 0) {
        clip = DecodeOggVorbis(bytes, name, problem);
    } else {
        problem = "not a WAV or Ogg Vorbis file";
    }
    if (!clip) {
        error = file.string() + ": " + problem;
        return nullptr;
    }
    auto shared = std::make_shared<const AudioClip>(std::move(*clip));
    // Dead entries are swept only when a clip has really been loaded, which keeps those of dropped
    // clips from piling up.
    for (auto it = cache.begin(); it != cache.end();) {
        it = it->second.clip.expired() ? cache.erase(it) : std::next(it);
    }
    // Replaces the entry of a changed file; whoever holds the old clip keeps it unchanged.
    cache[key] = CachedClip{modified, size, shared};
    return shared;
}

std::shared_ptr<const AudioClip> LoadAudioClip(const std::filesystem::path& file) {
    std::string error;
    auto clip = LoadAudioClip(file, error);
    if (!clip) Log::Error(error);
    return clip;
}

std::filesystem::path SharedSoundsFolder() {
    return LevelsFolder() / "sounds";
}

// Tries the folders in order, so a sound beside the level hides a shared one of the same name.
std::shared_ptr<const AudioClip> AssetLoader<AudioClip>::Load(std::string_view name,
                                                              LoadContext& context) {
    if (!IsBareFileName(name)) {
        context.Error("sound \"" + std::string(name) + "\" is not a bare file name");
        return nullptr;
    }
    std::vector<std::filesystem::path> folders;
    // A level read from text has a label instead of a file, and so no folder of its own.
    std::filesystem::path levelFolder = std::filesystem::path(context.File()).parent_path();
    if (!levelFolder.empty()) folders.push_back(levelFolder);
    folders.push_back(SharedSoundsFolder());
    // The game's own sounds, for the shared pieces of a level kept elsewhere.
    if (!SharedLevelsFolder().empty() && SharedLevelsFolder() / "sounds" != folders.back())
        folders.push_back(SharedLevelsFolder() / "sounds");
    for (const auto& folder : folders) {
        std::optional<std::filesystem::path> file = FileInFolder(folder, name);
        std::error_code ec;
        if (!file || !std::filesystem::is_regular_file(*file, ec)) continue;
        std::string error;
        auto clip = LoadAudioClip(*file, error);
        if (!clip) context.Error(error);
        // The first file found decides: if it cannot be decoded the result is null, and later
        // folders aren't tried.
        return clip;
    }
    std::string where;
    for (const auto& folder : folders) {
        where +=
            (where.empty() ? "" : " or ") + (folder.empty() ? std::string(".") : folder.string());
    }
    context.Error("sound \"" + std::string(name) + "\" not found in " + where);
    return nullptr;
}

}  // namespace tf
