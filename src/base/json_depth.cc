/*
 * Parses JSON text into an nlohmann value while refusing containers nested deeper than
 * `kMaxDepth`. The library's event parser drives a builder that counts open containers and passes
 * each accepted event on to nlohmann's own tree builder. Malformed text and text nested too deeply
 * both end the parse early and give the same discarded value.
 */
#include "base/json_depth.h"

namespace tessoru_base::json {

namespace {

// nlohmann's own DOM builder, stopped at the first container past the limit.
template <class J>
class BoundedBuilder {
 public:
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  // Keeps working on `root` by reference, so `root` must outlive the builder. With exceptions off,
  // a syntax error comes back as false instead of being thrown.
  explicit BoundedBuilder(J& root) : dom_(root, /*allow_exceptions=*/false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return dom_.number_float(v, s); }
  bool string(string_t& v) { return dom_.string(v); }
  bool binary(binary_t& v) { return dom_.binary(v); }
  bool key(string_t& v) { return dom_.key(v); }
  // The depth is tested first, so the tree builder never sees a refused container; the false
  // answer stops the parser.
  bool start_object(std::size_t n) { return deeper() && dom_.start_object(n); }
  bool start_array(std::size_t n) { return deeper() && dom_.start_array(n); }
  // Lowers the count again, so siblings do not add up: "[[],[]]" goes 1, 2, 1, 2, 1, 0 and peaks
  // at 2.
  bool end_object() { return --depth_, dom_.end_object(); }
  bool end_array() { return --depth_, dom_.end_array(); }
  bool parse_error(std::size_t at, const std::string& token,
                   const nlohmann::detail::exception& ex) {
    return dom_.parse_error(at, token, ex);
  }

 private:
  // Counts before comparing: a container at exactly `kMaxDepth` is accepted and the next one
  // inside it is refused.
  bool deeper() { return ++depth_ <= kMaxDepth; }

  nlohmann::detail::json_sax_dom_parser<J> dom_;
  std::size_t depth_ = 0;
};

}  // namespace

template <class J>
J parse_bounded(std::string_view text) {
  J root;
  BoundedBuilder<J> builder(root);
  if (!J::sax_parse(text.data(), text.data() + text.size(), &builder)) {
    // Throws away the partly built tree. Callers test `is_discarded()`, which tells a failure from
    // the valid text "null".
    return J(nlohmann::detail::value_t::discarded);
  }
  return root;
}

// The template's body is visible only in this file, so another value type needs its own line here
// to link.
template nlohmann::json parse_bounded<nlohmann::json>(std::string_view);
template nlohmann::ordered_json parse_bounded<nlohmann::ordered_json>(std::string_view);

}  // namespace tessoru_base::json
