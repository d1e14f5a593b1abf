#include "platform/x11_capture_platform.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "base/threads.h"
#include "platform/x11_keys.h"
#include "platform/x11_selection.h"

namespace tessoru_platform::capture {
namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

bool offers_record(Display* d) {
  int major = 0, minor = 0;
  return XRecordQueryVersion(d, &major, &minor) != 0;
}

// The server's millisecond clock of recorded events, carried over to the steady clock: the first
// event anchors the two, later ones keep their distance from it. The recording reaches us in
// bursts, so the time of arrival would squeeze the gaps the double tap measures.
class ServerClock {
 public:
  TimePoint at(std::uint32_t server_ms) {
    if (!anchor_) anchor_ = {server_ms, Clock::now()};
    const auto delta = static_cast<std::int32_t>(server_ms - anchor_->first);
    return anchor_->second + std::chrono::milliseconds(delta);
  }

 private:
  std::optional<std::pair<std::uint32_t, TimePoint>> anchor_;
};

struct Recording {
  Display* keys;  // the key symbols' connection, used by the recording thread alone
  const std::function<void(const KeyEvent&)>* on_event;
  ServerClock clock;
};

std::uint32_t server_time(const unsigned char* event, bool swapped) {
  std::uint32_t t;
  std::memcpy(&t, event + 4, sizeof t);  // the time field of a key event
  return swapped ? __builtin_bswap32(t) : t;
}

void on_recorded(XPointer closure, XRecordInterceptData* data) {
  auto* rec = reinterpret_cast<Recording*>(closure);
  if (data->category == XRecordFromServer && data->data_len * 4 >= 8) {
    const int type = data->data[0] & 0x7f;
    const KeyCode code = data->data[1];
    if (type == KeyPress || type == KeyRelease) {
      // The look-up reads Xlib's keyboard description of the connection without its lock, and
      // the events that announce a keymap change replace that description: so the connection is
      // one no other thread uses, and its waiting events are read first, bringing in a change
      // (keys from another keyboard, a new mapping) before the key is read with it.
      while (XPending(rec->keys) > 0) {
        XEvent ignored;
        XNextEvent(rec->keys, &ignored);
      }
      const KeySym sym = XkbKeycodeToKeysym(rec->keys, code, 0, 0);
      if (auto event = classify_x11_key(sym, type == KeyPress)) {
        event->at = rec->clock.at(server_time(data->data, data->client_swapped));
        (*rec->on_event)(*event);
      }
    }
  }
  XRecordFreeData(data);
}

// The server holds recorded data back until some other client's request makes it flush; a
// round trip of our own on the control connection is that request.
constexpr auto kFlushNudge = std::chrono::milliseconds(20);

}  // namespace

void prepare_x11_threads() {
  static const bool ready = XInitThreads() != 0;
  (void)ready;
}

Trust X11CapturePlatform::trust() {
  // Asked of the server alone: the extension's own query would enter this connection in the
  // process-wide extension records, and closing it can drop the last entry, which frees those
  // records without a lock while another thread's connection is being entered in them.
  DisplayPtr display(XOpenDisplay(nullptr));
  int opcode = 0, event = 0, error = 0;
  if (!display || !XQueryExtension(display.get(), "RECORD", &opcode, &event, &error))
    return Trust::kUnavailable;
  return Trust::kTrusted;
}

std::expected<void, std::string> X11CapturePlatform::listen(
    const std::function<void(const KeyEvent&)>& on_event) {
  DisplayPtr control(XOpenDisplay(nullptr));
  DisplayPtr data(XOpenDisplay(nullptr));
  DisplayPtr keys(XOpenDisplay(nullptr));
  if (!control || !data || !keys) return std::unexpected("cannot open the display");
  if (!offers_record(control.get())) return std::unexpected("the display offers no RECORD");

  XRecordRange* range = XRecordAllocRange();
  if (range == nullptr) return std::unexpected("out of memory");
  range->device_events.first = KeyPress;
  range->device_events.last = KeyRelease;
  XRecordClientSpec clients = XRecordAllClients;
  const XRecordContext context = XRecordCreateContext(control.get(), 0, &clients, 1, &range, 1);
  XFree(range);
  if (context == 0) return std::unexpected("cannot create the recording");
  XSync(control.get(), False);
  {
    std::lock_guard lock(mutex_);
    if (stop_requested_) {
      XRecordFreeContext(control.get(), context);
      return {};
    }
    control_ = control.get();
    context_ = context;
  }

  // The nudges also repeat a stop that came before the recording was enabled, which the server
  // would otherwise ignore, leaving the recording running.
  std::atomic<bool> recording_over{false};
  auto nudger = tessoru_base::spawn_thread("capture-nudge", [&] {
    while (!recording_over.load()) {
      std::this_thread::sleep_for(kFlushNudge);
      if (stop_requested_.load()) XRecordDisableContext(control.get(), context);
      XSync(control.get(), False);
    }
  });
  Status enabled = 0;
  if (nudger) {
    // The blocking form reads every reply of the recording itself until it is disabled; with
    // Xlib's asynchronous form the connection at times stops being read while recorded keys
    // wait on it, and the recording is deaf from then on.
    Recording rec{keys.get(), &on_event, {}};
    enabled =
        XRecordEnableContext(data.get(), context, on_recorded, reinterpret_cast<XPointer>(&rec));
    recording_over.store(true);
    nudger->join();
  }
  {
    std::lock_guard lock(mutex_);
    control_ = nullptr;
    context_ = 0;
  }
  XRecordFreeContext(control.get(), context);
  if (!nudger) return std::unexpected("cannot start the flush thread: " + nudger.error());
  if (enabled == 0) return std::unexpected("cannot start the recording");
  return {};
}

void X11CapturePlatform::stop() {
  std::lock_guard lock(mutex_);
  stop_requested_.store(true);
  if (control_ == nullptr) return;
  auto* control = static_cast<Display*>(control_);
  XRecordDisableContext(control, context_);
  XFlush(control);
}

std::optional<std::string> X11CapturePlatform::read_selection(std::chrono::milliseconds within) {
  return read_primary_selection(within);
}

std::expected<std::optional<std::string>, std::string> X11CapturePlatform::clipboard_text() {
  return std::unexpected("the X11 capture reads the selection, not the clipboard");
}

bool X11CapturePlatform::start_thread(std::function<void()> body) {
  auto thread = tessoru_base::spawn_thread("capture-copy", [b = std::move(body)] { b(); });
  if (!thread) return false;
  thread->detach();
  return true;
}

void X11CapturePlatform::sleep(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

void X11CapturePlatform::note(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

}  // namespace tessoru_platform::capture
