// The core must stay far below the microsecond a real parallel-port write costs on the bus.
#include <benchmark/benchmark.h>

#include "main/core/relay_bank.hpp"
#include "main/text/number.hpp"
#include "platform/sim/sim_port.hpp"
#include "platform/sim/virtual_clock.hpp"

namespace {

void BM_ChannelChange(benchmark::State& state) {
    kw::sim::NullPort port;
    kw::sim::VirtualClock clock;
    kw::RelayBank bank{port, clock};
    int i = 0;
    for (auto _ : state) {
        bank.ToggleChannel(i);
        i = (i + 1) & 7;
    }
    benchmark::DoNotOptimize(bank.txtOutput.get());
}
BENCHMARK(BM_ChannelChange);

void BM_NumberFromText(benchmark::State& state) {
    const char* texts[] = {"255", "&H378", "2.5", "12abc", "1e3"};
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kw::NumberFromText(texts[i]));
        i = (i + 1) % 5;
    }
}
BENCHMARK(BM_NumberFromText);

}  // namespace
