/*
 * Asks the owner of PRIMARY for its text over a fresh X connection and returns it as UTF-8.
 * read_primary_selection sets one deadline and tries UTF8_STRING, then STRING; for each,
 * SelectionReader requests a conversion into a property of its own unmapped window, waits for the
 * notification and takes the bytes, in chunks if the owner sends them incrementally. Both kinds of
 * wait go through next_event, which gives up at the deadline. The reply's type then picks the
 * decoding.
 */
#include "platform/x11_selection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <memory>

#include "base/unicode.h"

namespace tessoru_platform::capture {
namespace {

using Clock = std::chrono::steady_clock;

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

class SelectionReader {
 public:
  SelectionReader(Display* d, Clock::time_point deadline) : d_(d), deadline_(deadline) {
    window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    // Incremental chunks are announced by PropertyNotify, which the server sends only to clients
    // that selected it, so this precedes any conversion.
    XSelectInput(d_, window_, PropertyChangeMask);
    property_ = XInternAtom(d_, "TESSORU_SELECTION", False);
    incr_ = XInternAtom(d_, "INCR", False);
  }
  ~SelectionReader() { XDestroyWindow(d_, window_); }

  // The selection converted to `target`, as its bytes and their type; nothing when refused.
  std::optional<std::pair<std::string, Atom>> convert(Atom target) {
    XConvertSelection(d_, XA_PRIMARY, target, property_, window_, CurrentTime);
    XFlush(d_);
    XEvent ev;
    // An owner stores the property before it notifies, so the PropertyNotify for that first store
    // is discarded here; read_incremental then waits only for later chunks.
    if (!next_event(ev, [&](const XEvent& e) {
          return e.type == SelectionNotify && e.xselection.requestor == window_;
        }))
      return std::nullopt;
    if (ev.xselection.property == None) return std::nullopt;
    auto value = take_property();
    if (!value) return std::nullopt;
    if (value->second == incr_) return read_incremental();
    return value;
  }

 private:
  template <class Match>
  bool next_event(XEvent& ev, Match match) {
    for (;;) {
      // Events already in Xlib's queue no longer make the socket readable, so the queue is emptied
      // before poll; events that don't match are dropped.
      while (XPending(d_) > 0) {
        XNextEvent(d_, &ev);
        if (match(ev)) return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) < 0) return false;
    }
  }

  // Reads and deletes the property (deleting it is what asks an incremental sender for more).
  std::optional<std::pair<std::string, Atom>> take_property() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_, window_, property_, 0, kMaxLongs, True, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success)
      return std::nullopt;
    std::string bytes;
    // An INCR announcement has format 32: its bytes stay empty here, but its type still gets back
    // to convert.
    if (data != nullptr && format == 8) bytes.assign(reinterpret_cast<char*>(data), count);
    if (data != nullptr) XFree(data);
    return std::pair{std::move(bytes), type};
  }

  std::optional<std::pair<std::string, Atom>> read_incremental() {
    std::string all;
    Atom type = None;
    for (;;) {
      XEvent ev;
      if (!next_event(ev, [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.atom == property_ &&
                   e.xproperty.state == PropertyNewValue;
          }))
        return std::nullopt;
      auto chunk = take_property();
      if (!chunk) return std::nullopt;
      // An empty property ends the transfer; the type returned is that of the last chunk that had
      // bytes.
      if (chunk->first.empty()) return std::pair{std::move(all), type};
      type = chunk->second;
      all += chunk->first;
      if (all.size() > kMaxBytes) return std::nullopt;
    }
  }

  static constexpr long kMaxLongs = 1 << 22;  // 16 MiB a read
  static constexpr std::size_t kMaxBytes =
      64 << 20;  // a selection larger than this is not text to look up

  Display* d_;
  Clock::time_point deadline_;
  Window window_ = 0;
  Atom property_ = None;
  Atom incr_ = None;
};

}  // namespace

std::string selection_to_utf8(std::string_view bytes, SelectionEncoding encoding) {
  namespace u = tessoru_base::unicode;
  if (encoding == SelectionEncoding::kUtf8) {
    if (u::is_valid_utf8(bytes)) return std::string(bytes);
    return u::to_utf8(u::code_points(bytes));
  }
  std::string out;
  out.reserve(bytes.size());
  // Latin-1 bytes equal their code points: 0xE9 becomes U+00E9, stored as C3 A9. The unsigned loop
  // variable keeps bytes from 0x80 up from turning negative.
  for (unsigned char c : bytes) u::append_utf8(out, c);
  return out;
}

std::optional<std::string> read_primary_selection(std::chrono::milliseconds within) {
  const auto deadline = Clock::now() + within;
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return std::nullopt;
  // Declared after display, so its destructor destroys the window while the connection is still
  // open.
  SelectionReader reader(display.get(), deadline);
  const Atom utf8 = XInternAtom(display.get(), "UTF8_STRING", False);
  for (Atom target : {utf8, static_cast<Atom>(XA_STRING)}) {
    auto value = reader.convert(target);
    if (!value) continue;
    if (value->second == utf8) return selection_to_utf8(value->first, SelectionEncoding::kUtf8);
    if (value->second == XA_STRING)
      return selection_to_utf8(value->first, SelectionEncoding::kLatin1);
  }
  return std::nullopt;
}

}  // namespace tessoru_platform::capture
