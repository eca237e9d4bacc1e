// The table view with 10 rows next to 10,000 rows: reloading, and scrolling
// one screen height in 4-point steps (a drag's frames). The work should
// follow the screen, not the list. Peak memory is reported per run as the
// process's VmHWM; run one size alone to read its own peak.
//
// Then the two costs that follow the list: the first jump to the middle of
// a freshly loaded list (half its rows measured, which should grow linearly
// with the list), and a load-more (ten rows appended and the exact content
// size taken, as at the end of a drag), which should cost the same whatever
// the rows already held.

#include "platform/views/TableView.h"

#include <QApplication>
#include <QFile>
#include <QLabel>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int kRowHeight = 100;
constexpr int kScreen = 480;

class Cell : public TableViewCell {
public:
    explicit Cell(const QString& id)
        : TableViewCell(id)
    {
        title = new QLabel(contentView());
        title->setGeometry(10, 8, 300, 24);
        detail = new QLabel(contentView());
        detail->setGeometry(10, 40, 300, 50);
        detail->setWordWrap(true);
    }
    QLabel* title;
    QLabel* detail;
};

class Source : public TableViewDataSource, public TableViewDelegate {
public:
    int rows = 0;
    int tableViewNumberOfRowsInSection(TableView*, int) override { return rows; }
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* table, const IndexPath& ip) override
    {
        auto* cell = static_cast<Cell*>(table->dequeueReusableCellWithIdentifier(QStringLiteral("cell")));
        if (!cell)
            cell = new Cell(QStringLiteral("cell"));
        cell->title->setText(QStringLiteral("第 %1 条 当归").arg(ip.row));
        cell->detail->setText(QStringLiteral("甘肃岷县 统货 %1 公斤").arg(ip.row * 3));
        return cell;
    }
    qreal tableViewHeightForRowAtIndexPath(TableView*, const IndexPath&) override { return kRowHeight; }
};

long peakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

struct Screen {
    explicit Screen(int rows)
    {
        source.rows = rows;
        window.resize(320, kScreen);
        table = new TableView(&window);
        table->setGeometry(0, 0, 320, kScreen);
        table->setDataSource(&source);
        table->setDelegate(&source);
        window.show();
        table->reloadData();
        QCoreApplication::processEvents();
    }
    QWidget window;
    TableView* table;
    Source source;
};

void BM_Reload(benchmark::State& state)
{
    Screen screen(int(state.range(0)));
    for (auto _ : state)
        screen.table->reloadData();
    state.counters["VmHWM_kB"] = double(peakRssKb());
}

void BM_ScrollOneScreen(benchmark::State& state)
{
    Screen screen(int(state.range(0)));
    // Start in the middle of the list (row 0 for the short one), scroll one
    // screen down, the next iteration back up.
    const qreal start = state.range(0) > 10 ? qreal(state.range(0)) / 2 * kRowHeight : 0;
    screen.table->setContentOffset(QPointF(0, start));
    bool down = true;
    for (auto _ : state) {
        for (int step = 4; step <= kScreen; step += 4)
            screen.table->setContentOffset(QPointF(0, down ? start + step : start + kScreen - step));
        down = !down;
    }
    state.counters["VmHWM_kB"] = double(peakRssKb());
}

// A new table each time: a table that measured its rows once keeps the
// room for them.
void BM_FirstJumpToMiddle(benchmark::State& state)
{
    const int rows = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto screen = std::make_unique<Screen>(rows);
        state.ResumeTiming();
        screen->table->setContentOffset(QPointF(0, qreal(rows) / 2 * kRowHeight));
        state.PauseTiming();
        benchmark::DoNotOptimize(screen->table->visibleCells().size());
        screen.reset();
        state.ResumeTiming();
    }
}

// Every row measured and the list at its end, as when the load-more footer
// is tapped; each iteration appends ten rows, reloads and takes the exact
// content size. `keep` 1 is reloadDataAfterAppendingRows(), 0 reloadData().
void BM_ReloadAfterAppending(benchmark::State& state)
{
    Screen screen(int(state.range(0)));
    const bool keep = state.range(1) != 0;
    benchmark::DoNotOptimize(screen.table->contentSize());
    screen.table->setContentOffset(screen.table->maximumContentOffset());
    for (auto _ : state) {
        screen.source.rows += 10;
        if (keep)
            screen.table->reloadDataAfterAppendingRows();
        else
            screen.table->reloadData();
        benchmark::DoNotOptimize(screen.table->contentSize());
    }
    state.counters["rows_at_end"] = double(screen.source.rows);
}

BENCHMARK(BM_Reload)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollOneScreen)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstJumpToMiddle)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
// A fixed number of iterations, so that the list grows by 2,000 rows at most.
BENCHMARK(BM_ReloadAfterAppending)
    ->Args({10000, 1})
    ->Args({1000000, 1})
    ->Args({10000, 0})
    ->Args({1000000, 0})
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
