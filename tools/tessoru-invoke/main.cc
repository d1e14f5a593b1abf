// tessoru-invoke: the command driver.
//
//   tessoru-invoke [--wait-ready] [--restore-session] [--events FILE] CMD [JSON|@FILE]
//                  [CMD [JSON|@FILE] ...]
//
// Builds the application state the way the application does (on $HOME/.tessoru; no window, tray,
// text capture or sync thread), routes each call through the router in order and prints one line
// per call: "OK <answer JSON>", "ERR <rejection text>" or "BYTES <length> <sha256 hex>". A call
// whose next word starts with '{' or '[' takes it as its argument JSON, one that starts with '@'
// takes the content of the file it names (for arguments beyond the system's limit on the length
// of a command line), otherwise "{}".
// --wait-ready waits for the loader thread to finish first; --restore-session restores the cloud
// session as the start-up does (with its log line), without the background sync or the timer,
// before the first call; --events FILE appends every back-end
// event to FILE as a line {"event":…,"payload":…}.
//
// The pseudo-call `@wait {"event":NAME,"phase":[…],"timeout_s":N}` waits (120 s when no time-out
// is given) for an event of that name whose payload's `phase` is one of those listed (any, when no
// list is given) and that no earlier @wait took, counting from the start of the run; it prints
// "OK <payload>" or "ERR timeout".
//
// Exit status 0 once every call was answered, 2 on usage errors.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/boot/setup.h"
#include "app/router/command_context.h"
#include "app/router/events.h"
#include "app/router/router.h"
#include "app/state/app_state.h"
#include "app/state/env.h"
#include "app/state/state_registry.h"
#include "app/state/version.h"
#include "app/sync/account.h"
#include "base/digest.h"
#include "base/ipc.h"
#include "base/json_writer.h"
#include "store/sqlite_store.h"

namespace {

namespace fs = std::filesystem;
using tessoru_base::ipc::Answer;

constexpr int kUsage = 2;

constexpr std::string_view kWait = "@wait";

struct WaitSpec {
  std::string event;
  std::optional<std::vector<std::string>> phases;  // none: any phase
  std::chrono::duration<double> timeout{120.0};
};

struct CallSpec {
  std::string name;
  std::string body;
  std::optional<WaitSpec> wait;  // for @wait
};

std::optional<WaitSpec> parse_wait(const std::string& body) {
  const auto j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  WaitSpec spec;
  const auto event = j.find("event");
  if (event == j.end() || !event->is_string()) return std::nullopt;
  spec.event = event->get<std::string>();
  if (const auto phase = j.find("phase"); phase != j.end()) {
    if (!phase->is_array()) return std::nullopt;
    auto& list = spec.phases.emplace();
    for (const auto& p : *phase) {
      if (!p.is_string()) return std::nullopt;
      list.push_back(p.get<std::string>());
    }
  }
  if (const auto t = j.find("timeout_s"); t != j.end()) {
    if (!t->is_number() || t->get<double>() < 0 || t->get<double>() > 86400) return std::nullopt;
    spec.timeout = std::chrono::duration<double>(t->get<double>());
  }
  return spec;
}

struct Options {
  bool wait_ready = false;
  bool restore_session = false;
  std::optional<std::string> events_file;
  std::vector<CallSpec> calls;
};

void usage(std::string_view problem) {
  std::cerr << "tessoru-invoke: " << problem << "\n"
            << "usage: tessoru-invoke [--wait-ready] [--restore-session] [--events FILE] CMD "
               "[JSON|@FILE] [CMD [JSON|@FILE] ...]\n"
               "       (CMD @wait with {\"event\":NAME,\"phase\":[...],\"timeout_s\":N} waits "
               "for an event)\n";
}

// The whole content of a file; nothing when it cannot be read.
std::optional<std::string> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return text;
}

std::optional<Options> parse_args(int argc, char** argv) {
  Options opt;
  int i = 1;
  for (; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--wait-ready") {
      opt.wait_ready = true;
    } else if (a == "--restore-session") {
      opt.restore_session = true;
    } else if (a == "--events") {
      if (i + 1 >= argc) {
        usage("--events needs a file");
        return std::nullopt;
      }
      opt.events_file = argv[++i];
    } else if (a == "--") {
      ++i;
      break;
    } else if (a.starts_with("--")) {
      usage("unknown option " + std::string(a));
      return std::nullopt;
    } else {
      break;
    }
  }
  while (i < argc) {
    CallSpec call{argv[i++], "{}", std::nullopt};
    if (!call.name.empty() && (call.name[0] == '{' || call.name[0] == '[')) {
      usage("a command name was expected before " + call.name);
      return std::nullopt;
    }
    // "@wait" is the next pseudo-call, not a file.
    if (i < argc && argv[i][0] == '@' && argv[i] != kWait) {
      const char* path = argv[i++] + 1;
      auto text = read_file(path);
      if (!text) {
        usage("cannot read the arguments of " + call.name + " from " + path);
        return std::nullopt;
      }
      if (!nlohmann::json::accept(*text)) {
        usage("the arguments of " + call.name + " in " + path + " are not valid JSON");
        return std::nullopt;
      }
      call.body = std::move(*text);
    } else if (i < argc && (argv[i][0] == '{' || argv[i][0] == '[')) {
      call.body = argv[i++];
      if (!nlohmann::json::accept(call.body)) {
        usage("the arguments of " + call.name + " are not valid JSON: " + call.body);
        return std::nullopt;
      }
    }
    if (call.name == kWait) {
      call.wait = parse_wait(call.body);
      if (!call.wait) {
        usage(R"(@wait takes {"event":NAME,"phase":[PHASE...],"timeout_s":N}, not )" + call.body);
        return std::nullopt;
      }
    }
    opt.calls.push_back(std::move(call));
  }
  if (opt.calls.empty()) {
    usage("no command given");
    return std::nullopt;
  }
  return opt;
}

// Appends every event to the file as one JSON line.
class EventFile {
 public:
  explicit EventFile(const std::string& path) : out_(path, std::ios::app | std::ios::binary) {}
  bool ok() const { return static_cast<bool>(out_); }

  void write(std::string_view name, std::string_view payload) {
    tessoru_base::json::Writer w;
    w.begin_object().key("event").string(name).key("payload").raw(payload).end_object();
    std::lock_guard lock(mutex_);
    out_ << w.str() << '\n';
    out_.flush();
  }

 private:
  std::mutex mutex_;
  std::ofstream out_;
};

// Every event of the run, kept so that @wait can take each one once.
class EventLog {
 public:
  void record(std::string_view name, std::string_view payload) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(name), std::string(payload), false});
    }
    cv_.notify_all();
  }

  // The payload of the first matching event not taken yet, now taken; none at the time-out.
  std::optional<std::string> take(const WaitSpec& spec) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    cv_.wait_for(lock, spec.timeout, [&] {
      found = take_locked(spec);
      return found.has_value();
    });
    return found;
  }

 private:
  struct Event {
    std::string name;
    std::string payload;
    bool taken = false;
  };

  static bool phase_listed(const WaitSpec& spec, const std::string& payload) {
    if (!spec.phases) return true;
    const auto j = nlohmann::json::parse(payload, nullptr, false);
    if (!j.is_object()) return false;
    const auto phase = j.find("phase");
    if (phase == j.end() || !phase->is_string()) return false;
    for (const auto& p : *spec.phases)
      if (p == phase->get_ref<const std::string&>()) return true;
    return false;
  }

  std::optional<std::string> take_locked(const WaitSpec& spec) {
    for (auto& e : events_) {
      if (e.taken || e.name != spec.event || !phase_listed(spec, e.payload)) continue;
      e.taken = true;
      return e.payload;
    }
    return std::nullopt;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Event> events_;
};

// The driver's main loop: answers settle on whatever thread finishes them and are handed to the
// main thread through this queue.
class MainQueue {
 public:
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
  }

  // Runs posted tasks until `done()` holds.
  void run_until(const std::function<bool()>& done) {
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
};

std::string line_for(const Answer& a) {
  switch (a.kind) {
    case Answer::Kind::kJson:
      return "OK " + a.data;
    case Answer::Kind::kBytes:
      return "BYTES " + std::to_string(a.data.size()) + " " + tessoru_base::digest_hex(a.data);
    default:
      return "ERR " + a.data;
  }
}

}  // namespace

int main(int argc, char** argv) {
  tessoru::copy_legacy_env();
  auto options = parse_args(argc, argv);
  if (!options) return kUsage;

  std::shared_ptr<EventFile> events;
  if (options->events_file) {
    events = std::make_shared<EventFile>(*options->events_file);
    if (!events->ok()) {
      usage("cannot open the events file " + *options->events_file);
      return kUsage;
    }
  }
  auto log = std::make_shared<EventLog>();
  tessoru::install_event_sink([events, log](std::string_view name, std::string_view payload) {
    if (events) events->write(name, payload);
    log->record(name, payload);
  });

  auto app = std::make_shared<tessoru::HeadlessApp>(std::string(tessoru::kVersion));
  tessoru::SetupOptions setup;
  setup.sync_thread = false;
  setup.capture = false;
  auto ready = tessoru::run_setup(app, std::move(setup));
  if (!ready) {
    std::cerr << ready.error() << std::endl;
    return 1;
  }
  if (options->wait_ready) ready->loader_done.wait();
  if (options->restore_session) {
    if (auto state = tessoru::app_state_registry().get()) tessoru::restore_account(*state);
  }
  tessoru::Router router({&tessoru::app_state_registry(), app, nullptr, {}});
  MainQueue queue;

  for (const auto& planned : options->calls) {
    if (planned.wait) {
      const auto payload = log->take(*planned.wait);
      std::cout << (payload ? "OK " + *payload : std::string("ERR timeout")) << std::endl;
      continue;
    }
    std::optional<Answer> answer;
    tessoru_base::ipc::Call call;
    call.name = planned.name;
    call.body = planned.body;
    call.reply = std::make_shared<tessoru_base::ipc::Reply>([&queue, &answer](Answer a) {
      queue.post([&answer, a = std::move(a)]() mutable { answer = std::move(a); });
    });
    router.route_or_reject(std::move(call));
    queue.run_until([&] { return answer.has_value(); });
    std::cout << line_for(*answer) << std::endl;
  }
  std::cout.flush();
  std::cerr.flush();
  // Without --wait-ready the loader thread may still be running: leave without tearing down the
  // statics it uses.
  std::_Exit(0);
}
