#pragma once
// The first audio track of a local media file, decoded by FFmpeg and mixed down to mono buffer by
// buffer.
//
// The file is opened here and handed to FFmpeg through our own byte source, so a path is never
// read as a protocol and nothing else is opened on the file's behalf. Only the containers and
// codecs the application supports are accepted: MP4/M4A, Matroska/WebM, Ogg, WAV and plain MP3,
// FLAC and ADTS AAC; MP3, AAC, Vorbis, FLAC and PCM.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace tessoru_asr_jp::decode {

inline constexpr int kLowestRate = 1000;
inline constexpr int kHighestRate = 384000;

class MediaAudio {
 public:
  // One decoded buffer: its sample rate and its samples mixed to mono (the mean of the channels).
  using Sink = std::function<void(std::uint32_t rate, std::span<const float> mono)>;

  // Opens and probes the file and makes the track's decoder; a failure answers the sentence for
  // the learner.
  static std::expected<MediaAudio, std::string> open(const std::filesystem::path& path);

  MediaAudio(MediaAudio&&) noexcept;
  MediaAudio& operator=(MediaAudio&&) noexcept;
  ~MediaAudio();

  // The container's idea of the track's length in seconds; 0 when it has none.
  double duration_seconds() const;

  // The file's size in bytes.
  std::uint64_t file_bytes() const;

  // Decodes the track to its end, or to the first packet the container cannot read, which ends
  // it as if it were the end. Damaged packets and frames are skipped, whatever error the decoder
  // gives for them, and so are buffers whose rate lies outside kLowestRate … kHighestRate (a few
  // bytes claiming 1 Hz or a billion would otherwise ask for unbounded memory once resampled).
  // Answers the number of buffers handed to `sink`, or "解码失败:{}" when the decoder runs out of
  // memory or nothing at all decodes.
  std::expected<std::uint64_t, std::string> decode(const Sink& sink);

 private:
  struct Impl;
  explicit MediaAudio(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// For tests: the next `MediaAudio::open` opens FFmpeg's libraries again (see
// tessoru_base::lazy::replace_soname_for_tests).
void reload_ffmpeg_for_tests();

}  // namespace tessoru_asr_jp::decode
