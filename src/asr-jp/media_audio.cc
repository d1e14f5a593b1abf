#include "asr-jp/media_audio.h"

#include "asr-jp/sniff.h"
#include "assets/paths.h"
#include "base/lazy_library.h"
#include "base/named_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

namespace tessoru_asr_jp::decode {
namespace {

namespace fs = std::filesystem;

// FFmpeg's libraries are opened on the first decode rather than linked: together with what they
// pull in (codec, network and disc libraries) they are a quarter of the libraries the application
// would otherwise load at every start. Each is opened by the soname of the headers it was built
// against.
// clang-format off
#define TESSORU_AVUTIL(X)                                                                       \
  X(av_strerror) X(av_log_set_level) X(av_max_alloc) X(av_freep) X(av_free) X(av_malloc)        \
  X(av_strdup) X(av_channel_layout_default) X(av_channel_layout_uninit) X(av_frame_alloc)        \
  X(av_frame_free) X(av_frame_unref)
#define TESSORU_AVFORMAT(X)                                                                     \
  X(avio_alloc_context) X(avio_context_free) X(avformat_alloc_context) X(avformat_open_input)    \
  X(avformat_close_input) X(av_read_frame)
#define TESSORU_AVCODEC(X)                                                                      \
  X(avcodec_find_decoder) X(avcodec_alloc_context3) X(avcodec_parameters_to_context)            \
  X(avcodec_open2) X(avcodec_free_context) X(av_packet_alloc) X(av_packet_free)                 \
  X(av_packet_unref) X(avcodec_send_packet) X(avcodec_receive_frame)
#define TESSORU_SWRESAMPLE(X) X(swr_free) X(swr_alloc_set_opts2) X(swr_init) X(swr_convert)
#define TESSORU_DECLARE(name) decltype(&::name) name = nullptr;
#define TESSORU_BIND(name) resolver.bind(#name, table.name);
// clang-format on

struct Ffmpeg {
  TESSORU_AVUTIL(TESSORU_DECLARE)
  TESSORU_AVFORMAT(TESSORU_DECLARE)
  TESSORU_AVCODEC(TESSORU_DECLARE)
  TESSORU_SWRESAMPLE(TESSORU_DECLARE)
};

void bind_ffmpeg(tessoru_base::lazy::Resolver& resolver, Ffmpeg& table) {
  resolver.library("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
  TESSORU_AVUTIL(TESSORU_BIND)
  resolver.library("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR));
  TESSORU_AVCODEC(TESSORU_BIND)
  resolver.library("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR));
  TESSORU_AVFORMAT(TESSORU_BIND)
  resolver.library("libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR));
  TESSORU_SWRESAMPLE(TESSORU_BIND)
}

#undef TESSORU_BIND
#undef TESSORU_DECLARE
#undef TESSORU_SWRESAMPLE
#undef TESSORU_AVCODEC
#undef TESSORU_AVFORMAT
#undef TESSORU_AVUTIL

tessoru_base::lazy::Api<Ffmpeg, bind_ffmpeg>& ffmpeg() {
  static tessoru_base::lazy::Api<Ffmpeg, bind_ffmpeg> api;
  return api;
}

constexpr int kBufferSize = 64 * 1024;

// The demuxers offered: MP4 family, Matroska/WebM, Ogg, WAV, and bare MP3, FLAC and ADTS AAC.
constexpr const char* kDemuxers = "mov,matroska,ogg,wav,mp3,flac,aac";

constexpr std::array kCodecs = {
    AV_CODEC_ID_MP3,       AV_CODEC_ID_AAC,       AV_CODEC_ID_VORBIS,    AV_CODEC_ID_FLAC,
    AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S16BE, AV_CODEC_ID_PCM_U16LE, AV_CODEC_ID_PCM_U16BE,
    AV_CODEC_ID_PCM_S8,    AV_CODEC_ID_PCM_U8,    AV_CODEC_ID_PCM_S24LE, AV_CODEC_ID_PCM_S24BE,
    AV_CODEC_ID_PCM_S32LE, AV_CODEC_ID_PCM_S32BE, AV_CODEC_ID_PCM_F32LE, AV_CODEC_ID_PCM_F32BE,
    AV_CODEC_ID_PCM_F64LE, AV_CODEC_ID_PCM_F64BE, AV_CODEC_ID_PCM_MULAW, AV_CODEC_ID_PCM_ALAW,
};

constexpr std::string_view kUnsupportedCodec =
    "音轨编码不支持(常见是 Opus —— YouTube 的 WebM 默认就是它)。用 MP4 / AAC 的版本再试,"
    "或者自己配一份字幕文件。";

std::string av_text(const Ffmpeg& av, int code) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
  av.av_strerror(code, text.data(), text.size());
  return text.data();
}

// No single allocation of the demuxers and decoders may be larger than this; lengths read from a
// damaged header then fail as out of memory instead of taking it.
constexpr std::size_t kLargestAllocation = std::size_t{256} << 20;

void silence_ffmpeg(const Ffmpeg& av) {
  static std::once_flag once;
  std::call_once(once, [&av] {
    av.av_log_set_level(AV_LOG_QUIET);
    av.av_max_alloc(kLargestAllocation);
  });
}

std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

// The file as the demuxer sees it: read at our own position, with the length fields of RIFF
// chunks that claim more than the file holds cut down to what it holds. FFmpeg's WAV reader takes
// such lengths as allocation sizes (a 1 KB file claiming a 3.6 GB LIST chunk would ask for
// gigabytes); audio data chunks keep their length, which it only reads up to.
struct ByteSource {
  int fd = -1;
  std::int64_t position = 0;
  std::int64_t size = 0;
  std::vector<std::pair<std::int64_t, std::uint32_t>> patches;  // offset of a length, new value

  void find_riff_patches() {
    std::uint8_t head[12];
    if (size < 12 || ::pread(fd, head, sizeof head, 0) != 12) return;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return;
    if (le32(head + 4) > static_cast<std::uint64_t>(size - 8))
      patches.emplace_back(4, static_cast<std::uint32_t>(size - 8));
    // A bounded walk: each chunk takes at least 8 bytes of the file.
    std::int64_t at = 12;
    for (int n = 0; n < 4096 && at + 8 <= size; ++n) {
      std::uint8_t chunk[8];
      if (::pread(fd, chunk, sizeof chunk, at) != 8) return;
      const std::int64_t length = le32(chunk + 4);
      const std::int64_t room = size - at - 8;
      if (std::memcmp(chunk, "data", 4) != 0 && length > room) {
        patches.emplace_back(at + 4, static_cast<std::uint32_t>(room));
        return;  // the chunk runs to the end of the file
      }
      at += 8 + length + (length & 1);
    }
  }

  int read(std::uint8_t* buffer, int want) {
    ssize_t got;
    do {
      got = ::pread(fd, buffer, static_cast<std::size_t>(want), position);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return AVERROR(errno);
    if (got == 0) return AVERROR_EOF;
    for (const auto& [offset, value] : patches) {
      for (int i = 0; i < 4; ++i) {
        const std::int64_t byte = offset + i - position;
        if (byte >= 0 && byte < got) buffer[byte] = static_cast<std::uint8_t>(value >> (8 * i));
      }
    }
    position += got;
    return static_cast<int>(got);
  }

  std::int64_t seek(std::int64_t offset, int whence) {
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE || whence == SEEK_END) {
      struct stat st {};
      if (::fstat(fd, &st) != 0) return AVERROR(errno);
      if (whence == AVSEEK_SIZE) return static_cast<std::int64_t>(st.st_size);
      offset += static_cast<std::int64_t>(st.st_size);
    } else if (whence == SEEK_CUR) {
      offset += position;
    } else if (whence != SEEK_SET) {
      return AVERROR(EINVAL);
    }
    const std::int64_t to = offset;
    if (to < 0) return AVERROR(EINVAL);
    position = to;
    return to;
  }
};

namespace {

int read_file(void* opaque, std::uint8_t* buffer, int size) {
  return static_cast<ByteSource*>(opaque)->read(buffer, size);
}

std::int64_t seek_file(void* opaque, std::int64_t offset, int whence) {
  return static_cast<ByteSource*>(opaque)->seek(offset, whence);
}

// A container may ask to open further files or URLs (references, playlists); none are opened.
int refuse_nested(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

bool supported(AVCodecID id) {
  return std::find(kCodecs.begin(), kCodecs.end(), id) != kCodecs.end();
}

// The name the prober sees: only the extension as written, which is its hint.
std::string probe_name(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext.empty() || !tessoru_assets::valid_utf8(ext) ? "media" : "media" + ext;
}

}  // namespace

struct MediaAudio::Impl {
  explicit Impl(const Ffmpeg& ffmpeg) : av(ffmpeg) {}

  const Ffmpeg& av;
  int fd = -1;
  ByteSource source;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwrContext* convert = nullptr;
  int convert_format = -1;  // the input sample format `convert` was set up for
  int convert_channels = 0;
  int convert_rate = 0;
  int track = -1;
  int skipped = 0;  // the last error of a skipped packet or frame
  std::vector<float> interleaved;
  std::vector<float> mono;

  ~Impl() {
    av.swr_free(&convert);
    av.av_frame_free(&frame);
    av.av_packet_free(&packet);
    av.avcodec_free_context(&codec);
    av.avformat_close_input(&format);
    if (io) av.av_freep(&io->buffer);
    av.avio_context_free(&io);
    if (fd >= 0) ::close(fd);
  }

  std::expected<void, std::string> open_file(const fs::path& path);
  std::expected<void, std::string> probe(const fs::path& path);
  std::expected<void, std::string> open_decoder();
  std::expected<void, std::string> receive(const Sink& sink, std::uint64_t& buffers);
  std::expected<void, std::string> deliver(const Sink& sink);
  std::expected<const float*, std::string> to_interleaved(int channels);
};

std::expected<void, std::string> MediaAudio::Impl::open_file(const fs::path& path) {
  // A FIFO or a device would block the run's thread for ever: only a regular file is opened.
  auto file = tessoru_base::open_named_file(path);
  if (!file)
    return std::unexpected(fmt::format("打不开 {}: {}", path.string(),
                                       tessoru_base::named_file_error_text(path, file.error())));
  fd = file->release();
  struct stat st {};
  source.fd = fd;
  source.size = ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
  source.find_riff_patches();
  return {};
}

std::expected<void, std::string> MediaAudio::Impl::probe(const fs::path& path) {
  auto* buffer = static_cast<std::uint8_t*>(av.av_malloc(kBufferSize));
  if (buffer)
    io = av.avio_alloc_context(buffer, kBufferSize, 0, &source, read_file, nullptr, seek_file);
  if (!io) {
    av.av_free(buffer);
    return std::unexpected(sniff(path, av_text(av, AVERROR(ENOMEM))));
  }
  format = av.avformat_alloc_context();
  if (!format) return std::unexpected(sniff(path, av_text(av, AVERROR(ENOMEM))));
  format->pb = io;
  format->io_open = refuse_nested;
  format->format_whitelist = av.av_strdup(kDemuxers);
  // On failure avformat_open_input frees the context (not our byte source) and clears it.
  const int r = av.avformat_open_input(&format, probe_name(path).c_str(), nullptr, nullptr);
  if (r < 0) return std::unexpected(sniff(path, av_text(av, r)));
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* par = format->streams[i]->codecpar;
    if (track < 0 && par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE)
      track = static_cast<int>(i);
    else
      format->streams[i]->discard = AVDISCARD_ALL;  // the demuxer skips their packets
  }
  if (track < 0) return std::unexpected(std::string("这个文件里没有音轨"));
  return {};
}

std::expected<void, std::string> MediaAudio::Impl::open_decoder() {
  const AVStream* stream = format->streams[track];
  const AVCodec* decoder = supported(stream->codecpar->codec_id)
                               ? av.avcodec_find_decoder(stream->codecpar->codec_id)
                               : nullptr;
  if (decoder) codec = av.avcodec_alloc_context3(decoder);
  if (!codec || av.avcodec_parameters_to_context(codec, stream->codecpar) < 0)
    return std::unexpected(std::string(kUnsupportedCodec));
  codec->pkt_timebase = stream->time_base;
  codec->thread_count = 1;
  if (av.avcodec_open2(codec, decoder, nullptr) < 0)
    return std::unexpected(std::string(kUnsupportedCodec));
  packet = av.av_packet_alloc();
  frame = av.av_frame_alloc();
  if (!packet || !frame)
    return std::unexpected(fmt::format("解码失败:{}", av_text(av, AVERROR(ENOMEM))));
  return {};
}

// Packed 32-bit floats of the frame, converted by libswresample when the decoder gives another
// sample format (rate and channels stay as they are).
std::expected<const float*, std::string> MediaAudio::Impl::to_interleaved(int channels) {
  if (frame->format == AV_SAMPLE_FMT_FLT) return reinterpret_cast<const float*>(frame->data[0]);
  if (!convert || convert_format != frame->format || convert_channels != channels ||
      convert_rate != frame->sample_rate) {
    av.swr_free(&convert);
    AVChannelLayout layout;
    av.av_channel_layout_default(&layout, channels);
    const int made = av.swr_alloc_set_opts2(
        &convert, &layout, AV_SAMPLE_FMT_FLT, frame->sample_rate, &layout,
        static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    av.av_channel_layout_uninit(&layout);
    const int ready = made < 0 ? made : av.swr_init(convert);
    if (ready < 0) return std::unexpected(fmt::format("解码失败:{}", av_text(av, ready)));
    convert_format = frame->format;
    convert_channels = channels;
    convert_rate = frame->sample_rate;
  }
  interleaved.resize(static_cast<std::size_t>(frame->nb_samples) * channels);
  auto* out = reinterpret_cast<std::uint8_t*>(interleaved.data());
  const int got =
      av.swr_convert(convert, &out, frame->nb_samples,
                     const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
  if (got < 0) return std::unexpected(fmt::format("解码失败:{}", av_text(av, got)));
  return interleaved.data();
}

std::expected<void, std::string> MediaAudio::Impl::deliver(const Sink& sink) {
  const int channels = std::max(1, frame->ch_layout.nb_channels);
  const auto n = static_cast<std::size_t>(std::max(0, frame->nb_samples));
  const auto rate = static_cast<std::uint32_t>(frame->sample_rate);
  mono.resize(n);
  const float divisor = static_cast<float>(channels);
  if (frame->format == AV_SAMPLE_FMT_FLTP) {
    const auto** planes =
        const_cast<const float**>(reinterpret_cast<float**>(frame->extended_data));
    for (std::size_t s = 0; s < n; ++s) {
      float sum = 0.0f;
      for (int c = 0; c < channels; ++c) sum += planes[c][s];
      mono[s] = sum / divisor;
    }
  } else {
    auto packed = to_interleaved(channels);
    if (!packed) return std::unexpected(packed.error());
    const float* v = *packed;
    for (std::size_t s = 0; s < n; ++s, v += channels) {
      float sum = 0.0f;
      for (int c = 0; c < channels; ++c) sum += v[c];
      mono[s] = sum / divisor;
    }
  }
  sink(rate, mono);
  return {};
}

std::expected<void, std::string> MediaAudio::Impl::receive(const Sink& sink,
                                                           std::uint64_t& buffers) {
  for (;;) {
    const int r = av.avcodec_receive_frame(codec, frame);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
    if (r < 0) {
      // A damaged frame, whatever the decoder calls it, is skipped like a damaged packet.
      if (r == AVERROR(ENOMEM)) return std::unexpected(fmt::format("解码失败:{}", av_text(av, r)));
      skipped = r;
      return {};
    }
    if (frame->sample_rate >= kLowestRate && frame->sample_rate <= kHighestRate) {
      ++buffers;
      auto delivered = deliver(sink);
      if (!delivered) return delivered;
    }
    av.av_frame_unref(frame);
  }
}

MediaAudio::MediaAudio(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MediaAudio::MediaAudio(MediaAudio&&) noexcept = default;
MediaAudio& MediaAudio::operator=(MediaAudio&&) noexcept = default;
MediaAudio::~MediaAudio() = default;

std::expected<MediaAudio, std::string> MediaAudio::open(const fs::path& path) {
  auto av = ffmpeg().get();
  if (!av) return std::unexpected(fmt::format("解码失败:{}", av.error()));
  silence_ffmpeg(**av);
  auto impl = std::make_unique<Impl>(**av);
  if (auto r = impl->open_file(path); !r) return std::unexpected(r.error());
  if (auto r = impl->probe(path); !r) return std::unexpected(r.error());
  if (auto r = impl->open_decoder(); !r) return std::unexpected(r.error());
  return MediaAudio(std::move(impl));
}

void reload_ffmpeg_for_tests() {
  ffmpeg().reload_for_tests();
}

double MediaAudio::duration_seconds() const {
  const AVStream* stream = impl_->format->streams[impl_->track];
  if (stream->duration > 0 && stream->time_base.den > 0)
    return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  if (impl_->format->duration > 0)
    return static_cast<double>(impl_->format->duration) / AV_TIME_BASE;
  return 0.0;
}

std::uint64_t MediaAudio::file_bytes() const {
  struct stat st {};
  return ::fstat(impl_->fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::expected<std::uint64_t, std::string> MediaAudio::decode(const Sink& sink) {
  Impl& m = *impl_;
  std::uint64_t buffers = 0;
  while (m.av.av_read_frame(m.format, m.packet) >= 0) {
    if (m.packet->stream_index != m.track) {
      m.av.av_packet_unref(m.packet);
      continue;
    }
    int r = m.av.avcodec_send_packet(m.codec, m.packet);
    if (r == AVERROR(EAGAIN)) {  // frames still waiting: take them, then hand the packet in
      if (auto got = m.receive(sink, buffers); !got) return std::unexpected(got.error());
      r = m.av.avcodec_send_packet(m.codec, m.packet);
    }
    m.av.av_packet_unref(m.packet);
    if (r == AVERROR(ENOMEM)) return std::unexpected(fmt::format("解码失败:{}", av_text(m.av, r)));
    if (r < 0) m.skipped = r;  // a damaged packet: skipped
    if (auto got = m.receive(sink, buffers); !got) return std::unexpected(got.error());
  }
  // End of the stream: the decoder may still hold frames.
  if (m.av.avcodec_send_packet(m.codec, nullptr) >= 0)
    if (auto got = m.receive(sink, buffers); !got) return std::unexpected(got.error());
  // Skipping is for a few damaged pieces; a track of nothing else is a failure.
  if (buffers == 0 && m.skipped != 0 && m.skipped != AVERROR_INVALIDDATA)
    return std::unexpected(fmt::format("解码失败:{}", av_text(m.av, m.skipped)));
  return buffers;
}

}  // namespace tessoru_asr_jp::decode
