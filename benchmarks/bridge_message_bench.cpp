// Reading a save_outline bridge message in the host, at 1,000, 10,000 and
// 20,000 items: straight from the JavaScript value (what KELO does) against
// JSON text parsed into a value (what it did), beside the floor of taking the
// outline's text out of the message at all. Run:
//   build/benchmarks/kelo_bridge_message_bench

#include <benchmark/benchmark.h>
#include <jsc/jsc.h>

#include <string>

#include <nlohmann/json.hpp>

#include "outline_fixture.h"
#include "shell/gtk/bridge_message.h"

namespace {

// {cmd: 'save_outline', args: {contents}} in a JavaScript context of its own.
struct Message {
  explicit Message(int items) : context(jsc_context_new()) {
    const std::string& text = kelo::bench::cached_outline(items);
    JSCValue* contents = jsc_value_new_string_from_bytes(context, g_bytes_new_static(text.data(), text.size()));
    jsc_context_set_value(context, "contents", contents);
    g_object_unref(contents);
    value = jsc_context_evaluate(context, "({cmd: 'save_outline', args: {contents}})", -1);
    bytes = text.size();
  }
  ~Message() {
    g_object_unref(value);
    g_object_unref(context);
  }
  JSCContext* context;
  JSCValue* value;
  std::size_t bytes;
};

void BM_ReadBridgeMessage(benchmark::State& state) {
  Message message(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto read = kelo::shell::read_bridge_message(message.value);
    if (!read) state.SkipWithError(read.message().c_str());
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.bytes));
}

void BM_ThroughJsonText(benchmark::State& state) {
  Message message(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    char* text = jsc_value_to_json(message.value, 0);
    nlohmann::json parsed = nlohmann::json::parse(text);
    g_free(text);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.bytes));
}

// The floor: the outline's text copied out of the message, nothing else.
void BM_TextOutOfTheMessage(benchmark::State& state) {
  Message message(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    JSCValue* args = jsc_value_object_get_property(message.value, "args");
    JSCValue* contents = jsc_value_object_get_property(args, "contents");
    GBytes* bytes = jsc_value_to_string_as_bytes(contents);
    gsize size = 0;
    std::string text(static_cast<const char*>(g_bytes_get_data(bytes, &size)), size);
    benchmark::DoNotOptimize(text);
    g_bytes_unref(bytes);
    g_object_unref(contents);
    g_object_unref(args);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.bytes));
}

BENCHMARK(BM_TextOutOfTheMessage)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBridgeMessage)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThroughJsonText)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
