/*
 * Moves objects to and from storage outside the backend by means of presigned URLs. A caller first
 * gets a URL from `presign`, which is the step that needs the session, and then passes it to
 * `fetch_object` or `put_object`, which send no account token. Both transfers report an HTTP
 * refusal as a status and not as an error, so the caller must check the status before using the
 * result.
 */
#include "sync/storage.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "sync/backend.h"
#include "sync/request.h"

namespace tessoru::sync {
namespace {
namespace http = tessoru_base::http;
}  // namespace

std::expected<std::string, std::string> presign(const Session& session, std::string_view op,
                                                std::string_view kind,
                                                std::optional<std::string_view> name) {
  nlohmann::ordered_json ask;
  ask["op"] = std::string(op);
  ask["kind"] = std::string(kind);
  // Without a name the member is left out entirely, not sent as null.
  if (name) ask["name"] = std::string(*name);
  Call call;
  call.method = "POST";
  call.path = "/functions/v1/r2-presign";
  call.bearer = session.access_token;
  call.json = ask.dump();
  auto res = send(call);
  if (!res) return std::unexpected("换签名 URL 失败:" + res.error());
  if (!res->ok())
    return std::unexpected(fmt::format("换签名 URL 失败({}) {}", res->status, res->body));
  auto doc = tessoru_base::json::parse_strict(res->body);
  if (!doc) return std::unexpected("解析失败:" + doc.error().text());
  if (!doc->is_object()) return std::unexpected(std::string("签名 URL 缺失"));
  auto url = doc->find("url");
  // The type is tested before `get`, which would throw on a value that is not a string.
  if (url == doc->end() || !url->is_string()) return std::unexpected(std::string("签名 URL 缺失"));
  return url->get<std::string>();
}

std::expected<StoredObject, std::string> fetch_object(const std::string& url, std::size_t limit) {
  // This download bypasses `send_plain` and so has to check the address itself.
  if (!secure_target(url)) return std::unexpected("拉取内容失败:" + std::string(kInsecureBase));
  auto c = client();
  if (!c) return std::unexpected("拉取内容失败:" + c.error());
  StoredObject out;
  bool over = false;
  auto sink = [&](std::string_view chunk) {
    // The test comes before the append, so `out.bytes` never exceeds `limit`: with a limit of 10
    // and 8 bytes held, a chunk of 2 is kept and a chunk of 3 stops the download.
    if (out.bytes.size() + chunk.size() > limit) {
      over = true;
      return false;
    }
    out.bytes.append(chunk);
    return true;
  };
  auto done = c->download(http::Request::get(url), sink);
  // Tested before `done`, so that a download stopped by the sink is reported as too large whatever
  // result the client gives for it.
  if (over) {
    return std::unexpected(fmt::format("读取内容失败:内容超过 {} MiB 上限", limit >> 20));
  }
  if (!done) {
    // A refusal by status becomes an object with that status and no bytes; other failures become
    // an error text.
    if (done.error().kind == http::Error::Kind::status)
      return StoredObject{done.error().status, {}};
    return std::unexpected("拉取内容失败:" + done.error().message);
  }
  out.status = done->status;
  return out;
}

std::expected<long, std::string> put_object(const std::string& url, std::string bytes,
                                            std::string content_type) {
  auto res = send_plain("PUT", url, std::move(bytes), std::move(content_type));
  if (!res) return std::unexpected(res.error());
  return res->status;
}

}  // namespace tessoru::sync
