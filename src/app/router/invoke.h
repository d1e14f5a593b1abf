#pragma once
// The invocation of one command: its decoded arguments and context inputs as the handler sees
// them, and the handler's result.
//
// A handler answers an Outcome: `answer(value)` for a plain value (any record, list, string,
// number, optional; an empty optional or `answer_null()` reaches the page as null), a rejection
// `fail(message)` with a user-facing message, or `answer_bytes(data)` for a raw body. A
// std::expected<T, std::string> can be handed to `answer` as it is.

#include <cstdint>
#include <exception>
#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/router/args.h"
#include "base/json_writer.h"
#include "base/task_runtime.h"

namespace tessoru {

struct AppState;
class AppHandle;
class WindowHandle;
struct Command;

// What settles a call: JSON text or raw bytes.
struct Body {
  enum class Kind : std::uint8_t { kJson, kBytes };
  Kind kind = Kind::kJson;
  std::string data;
};

using Outcome = std::expected<Body, std::string>;

inline Outcome answer_null() {
  return Body{Body::Kind::kJson, "null"};
}
inline Outcome answer_bytes(std::string bytes) {
  return Body{Body::Kind::kBytes, std::move(bytes)};
}
inline Outcome fail(std::string message) {
  return std::unexpected(std::move(message));
}

template <class T>
Outcome answer(const T& value) {
  return Body{Body::Kind::kJson, tessoru_base::json::to_json(value)};
}
template <class T>
Outcome answer(const std::expected<T, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  if constexpr (std::is_void_v<T>) {
    return answer_null();
  } else {
    return answer(*result);
  }
}
inline Outcome answer(const char* text) {
  return answer(std::string_view(text));
}

// Thrown by the accessors below when a handler asks for a key its command does not declare, or
// with the wrong type: a programming error, which the invocation turns into a rejection.
class ArgAccessError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class Invocation {
 public:
  Invocation(const Command& command, std::vector<std::pair<std::string_view, ArgValue>> args,
             std::shared_ptr<AppState> state, AppHandle* app, std::shared_ptr<WindowHandle> window,
             tessoru_base::TaskRuntime* runtime)
      : command_(command),
        args_(std::move(args)),
        state_(std::move(state)),
        app_(app),
        window_(std::move(window)),
        runtime_(runtime) {}

  const Command& command() const { return command_; }
  std::string_view name() const;

  // A required argument: std::string, bool, std::int64_t (integer), std::uint32_t (unsigned),
  // std::uint64_t (count), float (number), std::vector<std::string>, std::vector<TurnDto>,
  // std::vector<AsrCacheCue> or nlohmann::json (any JSON value).
  template <class T>
  const T& get(std::string_view key) const {
    const ArgValue& v = find(key);
    if (const T* p = std::get_if<T>(&v)) return *p;
    throw ArgAccessError("argument " + std::string(key) + " read with the wrong type");
  }
  // An optional argument: nullopt when it was absent or null.
  template <class T>
  std::optional<T> opt(std::string_view key) const {
    const ArgValue& v = find(key);
    if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
    if (const T* p = std::get_if<T>(&v)) return *p;
    throw ArgAccessError("argument " + std::string(key) + " read with the wrong type");
  }

  // Context inputs; only those the command declares are available.
  AppState& state() const;
  const std::shared_ptr<AppState>& state_ptr() const { return state_; }
  AppHandle& app() const;
  WindowHandle& window() const;
  tessoru_base::TaskRuntime& runtime() const;

  // Runs the blocking work `f` on the runtime's blocking pool: in place for an async command
  // (whose task already runs there), else handed to the pool and waited for. When the work ends
  // abnormally (it throws, or the pool drops it) the error holds the failure's text, already put
  // into the command's own abnormal-end message where it has one ("发音任务异常结束: {}"...).
  template <class F>
  auto blocking(F&& f) -> std::expected<std::invoke_result_t<std::decay_t<F>>, std::string> {
    using R = std::invoke_result_t<std::decay_t<F>>;
    std::string what;
    try {
      if (on_blocking_pool()) {
        if constexpr (std::is_void_v<R>) {
          std::forward<F>(f)();
          return {};
        } else {
          return std::forward<F>(f)();
        }
      }
      auto future = runtime().run_blocking(std::forward<F>(f));
      if constexpr (std::is_void_v<R>) {
        future.get();
        return {};
      } else {
        return future.get();
      }
    } catch (const std::future_error&) {
      what = "cancelled";
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "unknown failure";
    }
    return std::unexpected(abnormal_text(what));
  }

  // `what` put into the command's abnormal-end message, or `what` itself when it has none.
  std::string abnormal_text(std::string_view what) const;

 private:
  const ArgValue& find(std::string_view key) const;
  bool on_blocking_pool() const;

  const Command& command_;
  std::vector<std::pair<std::string_view, ArgValue>> args_;
  std::shared_ptr<AppState> state_;
  AppHandle* app_;
  std::shared_ptr<WindowHandle> window_;
  tessoru_base::TaskRuntime* runtime_;
};

}  // namespace tessoru
