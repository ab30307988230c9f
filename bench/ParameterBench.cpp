#include "processor/ParameterTable.h"

#include <benchmark/benchmark.h>

// A host sweeping automation converts positions to values once per parameter and block.
static void BM_NormalisedToValueAllRows (benchmark::State& state)
{
    float p = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < numParameters; ++i)
            benchmark::DoNotOptimize (normalisedToValue (i, p));
        p = p >= 1.0f ? 0.0f : p + 0.001f;
    }
    state.SetItemsProcessed (state.iterations() * numParameters);
}
BENCHMARK (BM_NormalisedToValueAllRows);
