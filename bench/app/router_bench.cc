// Round trip of small sync commands through the router: argument decoding, the handler and the
// answer's serialisation, with the settle-once reply.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/router/command_context.h"
#include "app/router/records.h"
#include "app/router/router.h"
#include "app/state/app_state.h"
#include "app/state/state_registry.h"

namespace {

using namespace tessoru;
using tessoru_base::ipc::Answer;
using tessoru_base::ipc::Call;
using tessoru_base::ipc::Reply;

// Builds its one entry from the arguments alone, so no dictionary work enters the timing. An
// absent reading or pos becomes an empty string, while lemma is read as a required argument.
Outcome lookup_like(Invocation& inv) {
  LookupDto dto{"ready", {}};
  LexEntryDto entry;
  entry.readings = {inv.opt<std::string>("reading").value_or("")};
  entry.pos = inv.opt<std::string>("pos").value_or("");
  entry.brief = inv.get<std::string>("lemma");
  entry.common = true;
  dto.entries.push_back(std::move(entry));
  return answer(dto);
}

// Members are initialised in declaration order: table and states must stay above the routers,
// whose initialisers use them.
struct Fixture {
  std::vector<Command> table{
      {"lookup_like",
       {{"lemma", ParamKind::kString},
        {"reading", ParamKind::kString, true},
        {"pos", ParamKind::kString, true},
        {"lang", ParamKind::kString},
        {"state", ParamKind::kState}},
       Mode::kSync,
       "",
       Failure::kNever,
       {},
       &lookup_like},
  };
  StateRegistry states;
  Router own{{&states, std::make_shared<HeadlessApp>("0"), nullptr, table}};
  Router real{{&states, std::make_shared<HeadlessApp>("0"), nullptr, {}}};
  // The published state is given no store, so remove_vocab is timed without database work.
  Fixture() { states.publish(std::make_shared<AppState>()); }
};

// The call is moved into the router, so each iteration builds a new one, and that cost is part of
// the time. The answer's kind is not checked: an error counts like a result.
void run(benchmark::State& bench, Router& router, const char* name, const char* body) {
  std::size_t bytes = 0;
  for (auto _ : bench) {
    Call call;
    call.name = name;
    call.body = body;
    // The callback holds a reference to a local, so it must have run before this function returns.
    call.reply = std::make_shared<Reply>([&bytes](Answer a) { bytes += a.data.size(); });
    router.route(std::move(call));
  }
  benchmark::DoNotOptimize(bytes);
}

void BM_OwnLookupLikeRecord(benchmark::State& bench) {
  // Static because the library may call the function several times while it settles the iteration
  // count.
  static Fixture f;
  run(bench, f.own, "lookup_like", R"({"lemma":"猫","reading":"ねこ","pos":"noun","lang":"ja"})");
}
BENCHMARK(BM_OwnLookupLikeRecord);

void BM_RealRemoveVocabWithoutStore(benchmark::State& bench) {
  static Fixture f;
  run(bench, f.real, "remove_vocab", R"({"id":5})");
}
BENCHMARK(BM_RealRemoveVocabWithoutStore);

void BM_RealAsrStateNoArguments(benchmark::State& bench) {
  static Fixture f;
  run(bench, f.real, "asr_state", "{}");
}
BENCHMARK(BM_RealAsrStateNoArguments);

void BM_UnknownName(benchmark::State& bench) {
  static Fixture f;
  run(bench, f.real, "Lookup", "{}");
}
BENCHMARK(BM_UnknownName);

}  // namespace
