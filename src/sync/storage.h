#pragma once
// Object storage through presigned addresses: the presign function of the backend, and the
// requests to the addresses it answers (which carry neither the client key nor the bearer token).

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "sync/session.h"

namespace tessoru::sync {

// POST /functions/v1/r2-presign {op, kind[, name]}; the answer's string member `url`.
std::expected<std::string, std::string> presign(const Session& session, std::string_view op,
                                                std::string_view kind,
                                                std::optional<std::string_view> name = {});

struct StoredObject {
  long status = 0;
  std::string bytes;  // the body of a 2xx answer
};

// GET of a presigned address, the body held only up to `limit` bytes. The error names the step:
// a transport failure "拉取内容失败:{}", a body past the limit "读取内容失败:{}".
std::expected<StoredObject, std::string> fetch_object(const std::string& url, std::size_t limit);

// PUT of bytes to a presigned address; the answer whatever its status, or the transport error.
std::expected<long, std::string> put_object(const std::string& url, std::string bytes,
                                            std::string content_type);

}  // namespace tessoru::sync
