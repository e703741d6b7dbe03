// The merge of a ProductsF_C document into the feature-component mapping.
//
// Merge/N: ParseProductsF_C of a document of N products (two features of
// three components each) into a mapping of N products, half of whose IDs
// the document names in another case, so half the products replace and half
// append. Each iteration starts from a fresh copy of the mapping (not
// timed). "vs_raw_parse" = merge time / the time of a bare pugixml parse of
// the same document's UTF-8 bytes, measured in the same iteration: the
// floor under any reader.
//
// Growth: both sizes in every iteration, so the ratio is of one run and one
// machine state. "growth" = time(10,000) / time(1,000); a merge linear in
// the sizes stays near 10 (goal: at most 12), one that searches the mapping
// per product read would approach 100. "raw_growth" is the same ratio of
// the bare parse, which grows faster than linearly too once the document no
// longer fits the caches; "growth_vs_raw" = growth / raw_growth.
#include "feature/FeatureMapping.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

#include <pugixml.hpp>

#include "OrvaResult.h"
#include "util_TextConvert.h"

namespace {

using Clock = std::chrono::steady_clock;

ProductF_C Product(const std::u16string& wstrID, int32_t iSeed) {
    ProductF_C product;
    product.wstrProductID = wstrID;
    product.vecFeatures.resize(2);
    for (int32_t f = 0; f < 2; ++f) {
        product.vecFeatures[f].iFeatureID = 1000 + f;
        product.vecFeatures[f].vecComponents.resize(3);
        for (int32_t c = 0; c < 3; ++c) {
            ComponentF_C& component = product.vecFeatures[f].vecComponents[c];
            component.iClass = iSeed % 17;
            component.iType = f;
            component.iLanguage = c;
            component.iPlatform = 2;
            component.bOptional = c == 2;
        }
    }
    return product;
}

std::u16string ID(size_t i, bool bUpper) {
    const std::string str = (bUpper ? "C" : "c") + std::to_string(i) + (bUpper ? "T1L9P2R0O0" : "t1l9p2r0o0");
    return std::u16string(str.begin(), str.end());
}

struct Workload {
    ProductF_CList vecMapping;    // products 0 .. N-1
    std::u16string wstrDocument;  // products N/2 .. 3N/2-1, upper case
    std::string strDocumentUtf8;  // the same bytes for the bare parse
};

const Workload& WorkloadOf(size_t uiProducts) {
    static std::map<size_t, Workload> s_workloads;
    Workload& w = s_workloads[uiProducts];
    if (w.vecMapping.empty()) {
        for (size_t i = 0; i < uiProducts; ++i) w.vecMapping.push_back(Product(ID(i, false), static_cast<int32_t>(i)));
        ProductF_CList vecDocument;
        for (size_t i = uiProducts / 2; i < uiProducts / 2 + uiProducts; ++i)
            vecDocument.push_back(Product(ID(i, true), static_cast<int32_t>(i) + 1));
        BuildMappingText(vecDocument, w.wstrDocument);
        (void)WideToUtf8(w.wstrDocument, w.strDocumentUtf8); // ASCII: cannot fail
    }
    return w;
}

// One merge from a fresh copy of the mapping; its time in seconds.
double TimedMerge(const Workload& w, benchmark::State& state) {
    ProductF_CList vecMapping = w.vecMapping;
    std::u16string wstrText;
    const Clock::time_point t0 = Clock::now();
    const int32_t iResult = ParseProductsF_C(w.wstrDocument, vecMapping, wstrText);
    const Clock::time_point t1 = Clock::now();
    if (iResult != ORVA_S_OK || vecMapping.size() != w.vecMapping.size() * 3 / 2) state.SkipWithError("merge failed");
    benchmark::DoNotOptimize(wstrText.data());
    return std::chrono::duration<double>(t1 - t0).count();
}

double TimedRawParse(const Workload& w, benchmark::State& state) {
    const Clock::time_point t0 = Clock::now();
    pugi::xml_document doc;
    if (!doc.load_buffer(w.strDocumentUtf8.data(), w.strDocumentUtf8.size())) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc.first_child());
    const Clock::time_point t1 = Clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

void BM_Merge(benchmark::State& state) {
    const Workload& w = WorkloadOf(static_cast<size_t>(state.range(0)));
    double dMerge = 0, dRaw = 0;
    for (auto _ : state) {
        const double dOne = TimedMerge(w, state);
        dMerge += dOne;
        dRaw += TimedRawParse(w, state);
        state.SetIterationTime(dOne);
    }
    const double dIterations = static_cast<double>(state.iterations());
    state.counters["merge_ms"] = 1000 * dMerge / dIterations;
    state.counters["raw_parse_ms"] = 1000 * dRaw / dIterations;
    state.counters["vs_raw_parse"] = dRaw > 0 ? dMerge / dRaw : 0;
    state.counters["doc_MiB"] = static_cast<double>(w.strDocumentUtf8.size()) / (1 << 20);
}
BENCHMARK(BM_Merge)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Growth(benchmark::State& state) {
    const Workload& small = WorkloadOf(1000);
    const Workload& large = WorkloadOf(10000);
    double dSmall = 0, dLarge = 0, dRawSmall = 0, dRawLarge = 0;
    for (auto _ : state) {
        const double dOneSmall = TimedMerge(small, state);
        const double dOneLarge = TimedMerge(large, state);
        dSmall += dOneSmall;
        dLarge += dOneLarge;
        dRawSmall += TimedRawParse(small, state);
        dRawLarge += TimedRawParse(large, state);
        state.SetIterationTime(dOneSmall + dOneLarge);
    }
    const double dIterations = static_cast<double>(state.iterations());
    state.counters["ms_1000"] = 1000 * dSmall / dIterations;
    state.counters["ms_10000"] = 1000 * dLarge / dIterations;
    state.counters["growth"] = dSmall > 0 ? dLarge / dSmall : 0;
    state.counters["raw_growth"] = dRawSmall > 0 ? dRawLarge / dRawSmall : 0;
    // Above 1 only by what the merge adds to the parser's own growth (the
    // caches hold the small document, not the large one).
    state.counters["growth_vs_raw"] =
        dSmall > 0 && dRawLarge > 0 ? (dLarge / dSmall) / (dRawLarge / dRawSmall) : 0;
}
BENCHMARK(BM_Growth)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
