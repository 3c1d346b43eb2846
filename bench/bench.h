// The parts of vandrel-bench: each registers its benchmarks under names
// "<area>/<case>/<who>", the module's side as "vandrel", a peer by its own
// name. The goals compare them by these names.
#pragma once

namespace vandrel::bench {

void registerJapaneseBenchmarks();
void registerDetectBenchmarks();
void registerEncodeBenchmarks();
void registerPollBenchmarks();
void registerNetworkBenchmarks();
void registerBuildBenchmarks();

}  // namespace vandrel::bench
