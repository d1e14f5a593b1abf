#pragma once
// A loopback stand-in for the asset server.
//
// Listens on 127.0.0.1 at a free port on its own thread and serves GET /v1/{file} from what the
// test put there: any status, with or without a Content-Length, optionally with one byte of the
// body flipped, and optionally stalling before the headers or after a number of body bytes until
// the test releases it (or the fake goes away). Unless the test sets one itself, manifest.json
// lists every offered archive. Every request is recorded.

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/digest.h"

namespace tessoru_fakes {

struct ServedFile {
  enum class Stall { none, before_headers, after_bytes };

  std::string body;
  int status = 200;
  bool content_length = true;
  bool corrupt = false;  // flip one byte in the middle of what is sent
  Stall stall = Stall::none;
  std::size_t stall_after = 0;  // body bytes sent before an after_bytes stall
};

struct RecordedRequest {
  std::string path;
  std::string user_agent;
};

class AssetServerFake {
 public:
  AssetServerFake() {
    server_.Get(R"(/v1/(.*))",
                [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake asset server: no loopback port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~AssetServerFake() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  AssetServerFake(const AssetServerFake&) = delete;
  AssetServerFake& operator=(const AssetServerFake&) = delete;

  // What TESSORU_ASSETS_BASE is set to.
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

  // Serves `file` at {base}/{name}.
  void serve(const std::string& name, ServedFile file) {
    std::lock_guard lock(mutex_);
    files_[name] = std::make_shared<const ServedFile>(std::move(file));
  }
  // Serves the archive and lists it in the generated manifest with its true digest and size.
  void offer(const std::string& code, const std::string& archive, ServedFile file, bool enc) {
    nlohmann::ordered_json entry = {{"code", code},
                                    {"archive", archive},
                                    {"sha256", tessoru_base::digest_hex(file.body)},
                                    {"size", file.body.size()},
                                    {"enc", enc}};
    serve(archive, std::move(file));
    std::lock_guard lock(mutex_);
    offered_.push_back(std::move(entry));
  }
  void offer(const std::string& code, const std::string& archive, std::string body, bool enc) {
    ServedFile file;
    file.body = std::move(body);
    offer(code, archive, std::move(file), enc);
  }
  // Replaces the generated manifest with this one.
  void set_manifest(std::string body, int status = 200) {
    ServedFile file;
    file.body = std::move(body);
    file.status = status;
    serve("manifest.json", std::move(file));
  }
  // The manifest as generated from the offers.
  std::string generated_manifest() const {
    std::lock_guard lock(mutex_);
    return generated_locked();
  }

  // Lets every stalled response go on (they then end without sending more).
  void release_stalls() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    cv_.notify_all();
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : requests()) out.push_back(r.path);
    return out;
  }

 private:
  std::string generated_locked() const {
    nlohmann::ordered_json doc = {{"version", "test"}, {"assets", offered_}};
    return doc.dump();
  }

  void wait_for_release() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return released_ || stopping_; });
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    std::shared_ptr<const ServedFile> file;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({req.path, req.get_header_value("User-Agent")});
      const std::string name = req.matches[1];
      if (auto it = files_.find(name); it != files_.end()) {
        file = it->second;
      } else if (name == "manifest.json") {
        auto generated = std::make_shared<ServedFile>();
        generated->body = generated_locked();
        file = std::move(generated);
      }
    }
    if (!file) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    if (file->stall == ServedFile::Stall::before_headers) {
      wait_for_release();
      res.status = 503;
      return;
    }
    res.status = file->status;
    std::shared_ptr<const std::string> body(file, &file->body);
    if (file->corrupt && !body->empty()) {
      auto changed = std::make_shared<std::string>(file->body);
      (*changed)[changed->size() / 2] ^= 0x5a;
      body = std::move(changed);
    }
    const std::size_t stop_at =
        file->stall == ServedFile::Stall::after_bytes ? file->stall_after : body->size();
    // One piece a call: up to 1 MiB, never past the stall point.
    auto send_piece = [this, body, stop_at](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= stop_at && offset < body->size()) {
        wait_for_release();
        return false;
      }
      const std::size_t end = std::min({body->size(), stop_at, offset + (std::size_t{1} << 20)});
      return sink.write(body->data() + offset, end - offset);
    };
    if (file->content_length) {
      res.set_content_provider(
          body->size(), "application/octet-stream",
          [send_piece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            return send_piece(offset, sink);
          });
    } else {
      res.set_chunked_content_provider(
          "application/octet-stream",
          [send_piece, body](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= body->size()) {
              sink.done();
              return true;
            }
            return send_piece(offset, sink);
          });
    }
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
  bool stopping_ = false;
  std::map<std::string, std::shared_ptr<const ServedFile>> files_;
  std::vector<nlohmann::ordered_json> offered_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace tessoru_fakes
