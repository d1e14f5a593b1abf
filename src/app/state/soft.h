#pragma once
// Runs a loading or decoding step with abrupt failures caught: an exception thrown inside becomes
// an error text (the first line of its message without a carriage return at its end, or "载入时
// panic" when it has none).

#include <exception>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tessoru {

inline std::string soft_failure_text(std::string_view what) {
  const auto end = what.find('\n');
  std::string line(what.substr(0, end));
  if (line.ends_with('\r')) line.pop_back();
  return line.empty() ? std::string("载入时 panic") : line;
}

// `step` answers std::expected<T, std::string>; so does soft.
template <class F>
auto soft(F&& step) -> std::invoke_result_t<F> {
  try {
    return std::forward<F>(step)();
  } catch (const std::exception& e) {
    return std::unexpected(soft_failure_text(e.what()));
  } catch (...) {
    return std::unexpected(soft_failure_text(""));
  }
}

}  // namespace tessoru
