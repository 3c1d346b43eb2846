// The parts of vandrel-bench: each registers its benchmarks under names
// "<area>/<case>/<who>", the module's side as "vandrel", a peer by its own
// name. The goals compare them by these names.
#pragma once

namespace vandrel::bench {

// The converters' forms as the per-form benchmarks name them,
// "japanese/<pair>/vandrel_<form>", in the order of ConverterForm.
inline constexpr const char* kConverterFormNames[] = {"bytes", "vectors", "wide_vectors", "widest_vectors"};
inline constexpr const char* kConverterPairs[] = {"sjis_to_euc", "euc_to_sjis", "sjis_to_jis", "jis_to_sjis"};

void registerJapaneseBenchmarks();
void registerDetectBenchmarks();
void registerEncodeBenchmarks();
void registerPollBenchmarks();
void registerNetworkBenchmarks();
void registerBuildBenchmarks();

}  // namespace vandrel::bench
