// A writer process killed with SIGKILL at random moments never leaves a damaged file, and every
// write it acknowledged is there when the file is opened again.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "store/sqlite_store.h"
#include "store_fixture.h"

namespace {

using store_test::open_store;
using store_test::Raw;
using store_test::TempDir;
using tessoru_core::lang::Lang;
using tessoru_store::SqliteStore;

void say(int fd, const std::string& line) {
  const std::string text = line + "\n";
  (void)!write(fd, text.data(), text.size());
}

// The child: opens the store ("O"), then saves words, counts statistics and removes every fifth
// word, acknowledging each write once the store has answered it ("R" announces a removal before it
// starts).
[[noreturn]] void writer(const std::filesystem::path& path, int round, int fd) {
  auto store = SqliteStore::open(path);
  if (!store) _exit(3);
  say(fd, "O");
  std::string previous;
  for (int i = 0; i < 100000; ++i) {
    const std::string lemma = "w" + std::to_string(round) + "-" + std::to_string(i);
    if ((*store)->add({.lemma = lemma, .reading = "よみ", .gloss = "g"}, 100))
      say(fd, "W " + lemma);
    if (i % 3 == 0 && (*store)->bump_stat(1, "crash", 1)) say(fd, "S");
    if (i % 5 == 4) {
      const auto id = (*store)->vocab_id(Lang::ja, previous);
      say(fd, "R " + previous);
      if (id && (*store)->remove_vocab(*id)) say(fd, "D " + previous);
    }
    previous = lemma;
  }
  _exit(0);
}

// Waits until the child has acknowledged its first write (the line after "O"), reads
// acknowledgements for `after` more, then kills the child and drains the rest. The delay starts at
// the first write, not at the opening, so that a slow start on a loaded machine cannot use it up.
std::string collect_then_kill(pid_t child, int fd, std::chrono::milliseconds after) {
  std::string data;
  char buffer[4096];
  bool open = true;
  const auto first_write_seen = [&] {
    const auto opened = data.find('\n');
    return opened != std::string::npos && data.find('\n', opened + 1) != std::string::npos;
  };
  while (open && !first_write_seen()) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 120'000) <= 0) break;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0)
      open = false;
    else
      data.append(buffer, static_cast<std::size_t>(n));
  }
  const auto deadline = std::chrono::steady_clock::now() + after;
  while (open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0)
      open = false;
    else
      data.append(buffer, static_cast<std::size_t>(n));
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

TEST(CrashSafety, KilledWriterKeepsEveryAcknowledgedWrite) {
  TempDir dir;
  const auto path = dir.file("tessoru.db");
  const auto seed =
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_ms(5, 120);

  std::set<std::string> saved;
  std::set<std::string> removed;
  std::int64_t bumps = 0;
  int rounds_with_writes = 0;
  constexpr int kRounds = 24;
  for (int round = 0; round < kRounds; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      writer(path, round, fds[1]);
    }
    close(fds[1]);
    const std::string acks =
        collect_then_kill(child, fds[0], std::chrono::milliseconds(delay_ms(random)));
    close(fds[0]);

    std::size_t start = 0;
    int writes = 0;
    std::optional<std::string> removing;  // announced, not acknowledged
    while (start < acks.size()) {
      const auto end = acks.find('\n', start);
      ASSERT_NE(end, std::string::npos);
      const std::string line = acks.substr(start, end - start);
      start = end + 1;
      ++writes;
      if (line == "O") {
        --writes;
      } else if (line == "S") {
        ++bumps;
      } else if (line.rfind("W ", 0) == 0) {
        saved.insert(line.substr(2));
      } else if (line.rfind("R ", 0) == 0) {
        removing = line.substr(2);
      } else if (line.rfind("D ", 0) == 0) {
        saved.erase(line.substr(2));
        removed.insert(line.substr(2));
        removing.reset();
      }
    }
    if (writes > 0) ++rounds_with_writes;

    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(Raw(path).one("PRAGMA integrity_check"), "ok");
    auto store = open_store(path);
    ASSERT_TRUE(store);
    std::set<std::string> tombstoned;
    for (const auto& t : store->tombstones()) tombstoned.insert(t.lemma);
    // A removal cut short is either complete, tombstone included, or not there at all.
    if (removing && saved.count(*removing)) {
      if (!store->vocab_id(Lang::ja, *removing)) {
        EXPECT_TRUE(tombstoned.count(*removing)) << *removing;
        saved.erase(*removing);
        removed.insert(*removing);
      } else {
        EXPECT_FALSE(tombstoned.count(*removing)) << *removing;
      }
    }
    for (const auto& lemma : saved) EXPECT_TRUE(store->vocab_id(Lang::ja, lemma)) << lemma;
    for (const auto& lemma : removed) {
      EXPECT_FALSE(store->vocab_id(Lang::ja, lemma)) << lemma;
      EXPECT_TRUE(tombstoned.count(lemma)) << lemma;
    }
    // A count may have been stored just before the kill without being acknowledged.
    const auto total = store->stat_total("crash", 0);
    EXPECT_GE(total, bumps);
    EXPECT_LE(total, bumps + round + 1);
  }
  // The kill delay starts at the first acknowledged write, so every round has one.
  EXPECT_EQ(rounds_with_writes, kRounds);
}

}  // namespace
