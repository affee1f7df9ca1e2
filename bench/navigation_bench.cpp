// Cost of the navigation decision that runs on the main thread before every top-level navigation of
// the window "main": parse and normalise the URL, then the in-app and local-page tests.
#include <benchmark/benchmark.h>

#include "app/guards.hpp"
#include "app/navigation.hpp"
#include "common/url.hpp"

namespace {

const char* const kUrls[] = {
    "https://crm.zavo.example/orders/12345?tab=items#line-3",
    "zavo://localhost/index.html",
    "https:\\\\crm.zavo.example@evil.example\\x?\ta=b",
    "https://%63rm.zavo.example:443/auth/app-login?id=AbCdEfGhIjKlMnOpQr-_09",
    "mailto:team@zavo.example?subject=Hello%20there",
};

void BM_ParseUrl(benchmark::State& state) {
  const char* url = kUrls[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(zavo_crm_lib::parse_url(url));
  state.SetLabel(url);
}
BENCHMARK(BM_ParseUrl)->DenseRange(0, 4);

void BM_MainWindowKeepsUrl(benchmark::State& state) {
  const char* url = kUrls[state.range(0)];
  for (auto _ : state) {
    auto u = zavo_crm_lib::parse_url(url);
    benchmark::DoNotOptimize(u && (zavo_crm_lib::is_in_app_url(*u) || zavo_crm_lib::is_local_navigation_url(*u)));
  }
  state.SetLabel(url);
}
BENCHMARK(BM_MainWindowKeepsUrl)->DenseRange(0, 4);

}  // namespace
