#pragma once
// A loopback stand-in for the update server.
//
// Listens on 127.0.0.1 at a free port on its own thread. GET /releases/latest-linux.json answers
// the manifest set by the test (status and body); GET /pkg/app answers the package, written in the
// pieces the test chose with a pause after each, with or without a Content-Length. Every request
// path is recorded.

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tessoru_fakes {

class UpdateServerFake {
 public:
  UpdateServerFake() {
    server_.Get("/releases/latest-linux.json",
                [this](const httplib::Request& req, httplib::Response& res) {
                  std::lock_guard lock(mutex_);
                  paths_.push_back(req.path);
                  res.status = manifest_status_;
                  res.set_content(manifest_, "application/json");
                });
    server_.Get("/pkg/app", [this](const httplib::Request& req, httplib::Response& res) {
      std::vector<std::string> pieces;
      bool with_length = true;
      {
        std::lock_guard lock(mutex_);
        paths_.push_back(req.path);
        pieces = pieces_;
        with_length = with_length_;
      }
      std::size_t total = 0;
      for (const auto& p : pieces) total += p.size();
      auto write_all = [pieces, pause = pause_](httplib::DataSink& sink) {
        for (const auto& p : pieces) {
          sink.write(p.data(), p.size());
          std::this_thread::sleep_for(pause);
        }
      };
      if (with_length) {
        res.set_content_provider(
            total, "application/octet-stream",
            [write_all, total](std::size_t offset, std::size_t, httplib::DataSink& sink) {
              if (offset == 0) write_all(sink);
              return offset < total || total == 0;
            });
      } else {
        res.set_chunked_content_provider("application/octet-stream",
                                         [write_all](std::size_t, httplib::DataSink& sink) {
                                           write_all(sink);
                                           sink.done();
                                           return true;
                                         });
      }
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake update server: no loopback port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~UpdateServerFake() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  UpdateServerFake(const UpdateServerFake&) = delete;
  UpdateServerFake& operator=(const UpdateServerFake&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string manifest_url() const { return base_url() + "/releases/latest-linux.json"; }
  std::string package_url() const { return base_url() + "/pkg/app"; }

  void set_manifest(std::string body, int status = 200) {
    std::lock_guard lock(mutex_);
    manifest_ = std::move(body);
    manifest_status_ = status;
  }
  // The package as a list of pieces; each is written on its own, followed by `pause`.
  void set_package(std::vector<std::string> pieces, bool with_length = true,
                   std::chrono::milliseconds pause = std::chrono::milliseconds(120)) {
    std::lock_guard lock(mutex_);
    pieces_ = std::move(pieces);
    with_length_ = with_length;
    pause_ = pause;
  }
  std::vector<std::string> paths() const {
    std::lock_guard lock(mutex_);
    return paths_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::string manifest_ = "{}";
  int manifest_status_ = 200;
  std::vector<std::string> pieces_;
  bool with_length_ = true;
  std::chrono::milliseconds pause_{120};
  std::vector<std::string> paths_;
};

}  // namespace tessoru_fakes
