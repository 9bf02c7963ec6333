// Parsing a cache file near the 4 MiB limit, and the searches over it.
#include <zevuva/huelle/linsen_auswahl.h>
#include <zevuva/huelle/linsen_cache.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace zevuva::huelle;

// 4 MiB is 4 * 1024 * 1024 = 4,194,304 bytes, and every generated text below is built to stay at
// or just under it.
constexpr std::size_t grenze = 4u * 1024 * 1024;

// Sets in the shape the companion application writes, until the text is just
// under the size limit.
const std::string& grosserCache() {
    // The static local is built once, on the first call, so its cost falls outside the timed
    // loops; later calls return the same string.
    static const std::string text = [] {
        std::string t = R"({"schema": 1, "abbildung_version": 12, "projekt_saetze": ["satz-7", "satz-42"], "saetze": [)";
        const char* serien[] = {"Kestrel Anamorph", "Vaskor Classic", "Orwin Weich", "Morava Zoom"};
        std::string satz;
        // The loop has no condition and ends only at the size check further down.
        for (int i = 0;; ++i) {
            // Only the first set goes without a leading comma, which keeps the array valid.
            satz = (i ? ",\n" : "\n");
            satz += R"({"id": "satz-)" + std::to_string(i) + R"(", "name": ")" + serien[i % 4] + " Nr. " +
                    std::to_string(i) + R"(", "parameter": {"squeeze": 1.33, "verzeichnung_k1": -0.051, )" +
                    R"("ca_versatz": 0.0011, "vignette_blenden": 1.25, "schleier": 0.012, "diffusion": 0.2}, )" +
                    R"("parameter_je_brennweite": {)";
            // The focal lengths are deliberately out of order, and 100 must stay first because the
            // next line uses f == 100 to skip the separator before the first entry.
            for (int f : {100, 24, 75, 35, 50, 135}) {
                satz += (f == 100 ? "" : ", ");
                const std::string mm = std::to_string(f);
                satz.append("\"").append(mm).append(R"(": {"brennweite_mm": )").append(mm);
                // f % 9 becomes the last digit, so 24 gives "-0.06" and 135 gives "-0.00"; the
                // next line does the same with f % 7, so 24 gives "1.3".
                satz.append(R"(, "verzeichnung_k1": -0.0)").append(std::to_string(f % 9));
                satz.append(R"(, "vignette_blenden": 1.)").append(std::to_string(f % 7)).append("}");
            }
            satz += "}}";
            // The 3 reserves room for the closing "\n]}", so the finished text never exceeds
            // grenze; the set that would overflow is dropped.
            if (t.size() + satz.size() + 3 > grenze) break;
            t += satz;
        }
        t += "\n]}";
        return t;
    }();
    return text;
}

void BM_CacheAusText(benchmark::State& state) {
    const std::string& text = grosserCache();
    std::size_t saetze = 0;
    for (auto _ : state) {
        // The whole text is parsed anew in every iteration.
        const LensCache c = cacheAusText(text, "/tmp/rudazi-ofx.json");
        saetze = c.saetze.size();
        benchmark::DoNotOptimize(saetze);
    }
    // Reports the number of sets parsed in the last iteration.
    state.counters["saetze"] = static_cast<double>(saetze);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CacheAusText)->Unit(benchmark::kMillisecond);

// Worst cases for the reader near the limit: one huge number, many tiny values.
void BM_LangeZahl(benchmark::State& state) {
    // This is a single number of exactly grenze bytes, "3.333…", so the reader must scan all of
    // it.
    std::string text(grenze, '3');
    text[1] = '.';
    // Only the status is kept, which stops the compiler from dropping the parse.
    for (auto _ : state) benchmark::DoNotOptimize(cacheAusText(text, "p").status);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LangeZahl)->Unit(benchmark::kMillisecond);

void BM_VieleWerte(benchmark::State& state) {
    std::string text = "[0";
    while (text.size() + 3 < grenze) text += ",0";
    // The loop stops at grenze - 2 bytes, so the closing bracket brings the text to grenze - 1,
    // which holds 2,097,151 zeros.
    text += "]";
    for (auto _ : state) benchmark::DoNotOptimize(cacheAusText(text, "p").status);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_VieleWerte)->Unit(benchmark::kMillisecond);

void BM_AuswahlListe(benchmark::State& state) {
    // The cache is parsed once, outside the loop, so only the search is timed.
    const LensCache c = cacheAusText(grosserCache(), "p");
    // The query is in mixed case, while the names it should meet look like "Morava Zoom Nr. 7",
    // which is set 7, since 7 % 4 picks the fourth series.
    for (auto _ : state) benchmark::DoNotOptimize(auswahlListe(c, "morava ZOOM 7").size());
    state.counters["saetze"] = static_cast<double>(c.saetze.size());
}
BENCHMARK(BM_AuswahlListe)->Unit(benchmark::kMicrosecond);

}  // namespace
