#pragma once
// The platform-free capture: the double tap on the listener's thread, the short copy thread, and
// the start-up with its trust wait.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/guarded.h"
#include "base/once_slot.h"
#include "platform/capture_platform.h"
#include "platform/double_tap.h"

namespace tessoru_platform::capture {

using TextCallback = std::function<void(std::string)>;

inline constexpr std::string_view kWaitingLine =
    "[tessoru] 划词等待「辅助功能」授权(设置 → 划词 → 去授权)";
inline constexpr std::string_view kGrantedLine = "[tessoru] 已获辅助功能授权,划词开启";
inline constexpr std::string_view kListenFailedLine =
    "[tessoru] 全局划词监听建立失败(辅助功能授权被撤销?)";
inline constexpr std::string_view kUnavailableLine =
    "[tessoru] 划词不可用:没有 X11 显示或缺少 RECORD 扩展";

// How long the copy waits for Control to be let go, polls for the copied text, and rests after.
inline constexpr std::chrono::milliseconds kReleaseWait{500};
inline constexpr std::chrono::milliseconds kCopyWait{500};
inline constexpr std::chrono::milliseconds kFinalPause{250};

// One capture: the process has one (`process_capture`), tests make fresh ones.
struct Capture {
  // The receiver of captured text; the first registration stays.
  tessoru_base::OnceSlot<TextCallback> ON_TEXT;
  // True from an accepted double tap until the copy thread has finished its final pause.
  std::atomic<bool> BUSY{false};
  // The double-tap record, created by the first event that needs it.
  tessoru_base::Guarded<std::optional<State>> STATE;
};

Capture& process_capture();

// True when TESSORU_CAPTURE switches capture off for this run (exactly "off").
bool capture_switched_off();

// Runs the capture on the calling thread: registers `on_text`, waits for trust, then listens until
// the listener ends. Returns at once when capture is switched off or the platform cannot listen.
void run_capture(CapturePlatform& platform, Capture& capture, TextCallback on_text);

// One event from the listener; starts the copy thread on an accepted double tap.
void on_event(CapturePlatform& platform, Capture& capture, const KeyEvent& event);

// Whether the tracked Control key is held; nothing when there is no record (or its lock broke).
std::optional<bool> control_state(Capture& capture);

// The copy thread's body: copies the selection and hands it, trimmed, to ON_TEXT.
void dispatch(CapturePlatform& platform, Capture& capture);

// `text` trimmed of white space, or nothing when only white space remains.
std::optional<std::string> captured_text(std::string_view text);

}  // namespace tessoru_platform::capture
