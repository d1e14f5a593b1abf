// The strict JSON reader on any bytes: both entry points agree on what is valid and on the value,
// every located value has a position and reaches its own members, and whatever was read is
// written back into JSON that reads again. The reader that hands the root's elements over one by
// one agrees with both, and the elements it hands over make up the same value.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json_each.h"
#include "base/json_reader.h"
#include "base/json_writer.h"

namespace json = tessoru_base::json;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void walk(const json::Node& node) {
  check(node.line() >= 1 && node.column() >= 1);
  (void)node.as<std::string>();
  (void)node.as<bool>();
  (void)node.as<std::int64_t>();
  (void)node.as<std::uint64_t>();
  (void)node.as<std::uint32_t>();
  (void)node.as<float>();
  (void)node.as<double>();
  const auto& value = node.value();
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      const auto found = node.member(key);
      check(found.has_value() && &found->value() == &member);
      walk(*found);
    }
    check(!node.elements().has_value());
  } else if (value.is_array()) {
    const auto elements = node.elements();
    check(elements.has_value() && elements->size() == value.size());
    for (const auto& element : *elements) walk(element);
    check(!node.find("a").has_value());
  }
}

// parse_strict_each for a root of `kind`, its elements put back together.
void each_agrees(std::string_view text, json::Dom::value_t kind,
                 const std::expected<json::Dom, json::ParseError>& dom) {
  json::Dom whole(kind);
  const auto got = json::parse_strict_each(text, kind, [&](std::string_view name, json::Dom&& v) {
    if (kind == json::Dom::value_t::object) {
      check(!whole.contains(name));
      whole[std::string(name)] = std::move(v);
    } else {
      check(name.empty());
      whole.push_back(std::move(v));
    }
  });
  check(got.has_value() == dom.has_value());
  if (!dom) {
    check(got.error().text() == dom.error().text());
    return;
  }
  if (dom->type() == kind) {
    check(*got == json::Dom(kind) && whole == *dom);
  } else {
    check(*got == *dom && whole == json::Dom(kind));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto dom = json::parse_strict(text);
  const auto doc = json::parse_document(text);
  check(dom.has_value() == doc.has_value());
  each_agrees(text, json::Dom::value_t::array, dom);
  each_agrees(text, json::Dom::value_t::object, dom);
  if (!dom) {
    check(!dom.error().message.empty() && !doc.error().message.empty());
    return 0;
  }
  check(*dom == doc->dom());
  walk(doc->root());
  check(json::parse_strict(json::to_json(*dom)).has_value());
  return 0;
}
