/*
 * Plays a keyboard script against the capture on one thread, with now_ as the only clock. listen
 * takes events from script_ and runs queued thread bodies between them; a body's sleep takes
 * further events from the same queue, so the listener callback can run in the middle of a body.
 * on_event_ is set only while listen runs, and events are delivered only then.
 */
#include "platform/fake_capture_platform.h"

#include <algorithm>
#include <utility>

namespace tessoru_platform::capture {
namespace {

std::chrono::milliseconds ms_of(std::int64_t ms) {
  return std::chrono::milliseconds(ms);
}

}  // namespace

// The clock starts well away from zero so that "long ago" is representable.
FakeCapturePlatform::FakeCapturePlatform()
    : start_(TimePoint{} + std::chrono::hours(1)), now_(start_) {}

void FakeCapturePlatform::at(std::int64_t ms, KeyEvent event) {
  Scripted s{start_ + ms_of(ms), event};
  // upper_bound places an event after those with the same time, so a press and a release both
  // scripted at 50 ms keep the order in which they were added.
  auto pos = std::upper_bound(script_.begin(), script_.end(), s.at,
                              [](TimePoint t, const Scripted& x) { return t < x.at; });
  script_.insert(pos, s);
}

void FakeCapturePlatform::control(std::int64_t ms, bool pressed, std::uint16_t key, bool own) {
  at(ms, KeyEvent::control(key, pressed, own));
}

void FakeCapturePlatform::tap(std::int64_t press_ms, std::int64_t release_ms, std::uint16_t key) {
  control(press_ms, true, key);
  control(release_ms, false, key);
}

void FakeCapturePlatform::key_down(std::int64_t ms) {
  at(ms, KeyEvent::key_down());
}

void FakeCapturePlatform::other_modifier(std::int64_t ms) {
  at(ms, KeyEvent::other_modifier());
}

std::int64_t FakeCapturePlatform::elapsed_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_).count();
}

Trust FakeCapturePlatform::trust() {
  trust_checks.push_back(elapsed_ms());
  // The change shows at the next check, not at its own time: with a switch at 5000 ms and the
  // capture's 2000 ms poll, the checks fall at 0, 0, 2000, 4000 and 6000, and the last one sees
  // it.
  if (trust_later && elapsed_ms() >= trust_later->first) return trust_later->second;
  return trust_now;
}

std::expected<void, std::string> FakeCapturePlatform::listen(
    const std::function<void(const KeyEvent&)>& on_event) {
  ++listens;
  if (listen_fails) return std::unexpected("no listener");
  on_event_ = on_event;
  while (!script_.empty()) {
    // Copied and removed before delivery, because run_threads below may take more events from the
    // queue.
    Scripted next = script_.front();
    script_.pop_front();
    // The clock never goes back: an event scripted at 100 ms is delivered at 6000 if the trust
    // wait lasted that long.
    now_ = std::max(now_, next.at);
    on_event_(next.event);
    run_threads();
  }
  on_event_ = nullptr;
  return {};
}

void FakeCapturePlatform::deliver_due(TimePoint until) {
  while (!script_.empty() && script_.front().at <= until && on_event_) {
    Scripted next = script_.front();
    script_.pop_front();
    now_ = std::max(now_, next.at);
    on_event_(next.event);
  }
}

void FakeCapturePlatform::run_threads() {
  if (running_thread_) return;  // a thread started inside a thread runs after it
  running_thread_ = true;
  while (!pending_threads_.empty()) {
    // Moved out and erased before it runs, since the body may queue another thread and so
    // reallocate the vector.
    auto body = std::move(pending_threads_.front());
    pending_threads_.erase(pending_threads_.begin());
    body();
  }
  running_thread_ = false;
}

std::optional<std::string> FakeCapturePlatform::read_selection(std::chrono::milliseconds) {
  return selection;
}

std::expected<std::optional<std::string>, std::string> FakeCapturePlatform::clipboard_text() {
  if (clipboard_fails) return std::unexpected("no clipboard");
  // The copy lands at the first read on or after its due time. With the 30 ms delay, the capture
  // reads 20 ms after the key release and finds the old text, then again at 45 ms and finds the
  // selection.
  if (fill_at_ && now_ >= *fill_at_) {
    fill_at_.reset();
    if (selection) clipboard = selection;
  }
  return clipboard;
}

void FakeCapturePlatform::set_clipboard_text(const std::string& text) {
  clipboard = text;
  clipboard_writes.push_back(text);
}

void FakeCapturePlatform::post_copy_key(bool pressed) {
  posted_keys.push_back(pressed);
  // The chord's own key events come back through the listener marked as ours.
  if (on_event_) on_event_(KeyEvent::key_down(true));
  if (!pressed) fill_at_ = now_ + ms_of(fill_delay_ms);
}

bool FakeCapturePlatform::start_thread(std::function<void()> body) {
  // A refused start is neither counted nor queued.
  if (threads_fail) return false;
  ++threads_started;
  pending_threads_.push_back(std::move(body));
  return true;
}

void FakeCapturePlatform::sleep(std::chrono::milliseconds duration) {
  const TimePoint until = now_ + duration;
  // Events are delivered before the clock jumps to the end, so each handler sees its event's own
  // time rather than the end of the sleep.
  deliver_due(until);
  now_ = std::max(now_, until);
}

}  // namespace tessoru_platform::capture
