// Opening Extras > History... over two years of hourly snapshots and 200,000
// transactions: the window built, its charts read and drawn once, on Qt's
// offscreen platform.
#include "BenchRun.h"
#include "HistoryData.h"
#include "ui/qt/frmHistory.h"

#include <QApplication>
#include <QComboBox>
#include <QPixmap>

#include <cstdlib>
#include <memory>

namespace {

BenchDatabase& Bench() {
    static std::unique_ptr<BenchDatabase> bench = [] {
        auto b = std::make_unique<BenchDatabase>();
        FillHistory(*b);
        return b;
    }();
    return *bench;
}

// range: the index of the range chooser (1: 30 days, the window's default; 4: all)
void BM_OpenHistoryWindow(benchmark::State& state) {
    db::Connection& con = Bench().Con();
    for (auto _ : state) {
        frmHistory window(nullptr, con, [] { return platform::Now(); });
        if (state.range(0) != 1) window.findChild<QComboBox*>("cboRange")->setCurrentIndex(4);
        window.show();
        benchmark::DoNotOptimize(window.grab());
    }
    state.SetLabel(state.range(0) == 1 ? "everyone, 30 days (default)" : "everyone, all (2 years)");
}
BENCHMARK(BM_OpenHistoryWindow)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Apply(OnceInTests);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
