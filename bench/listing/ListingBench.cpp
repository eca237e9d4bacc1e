// The market listing holding 10 posts next to 10,000 posts (a thousand pages
// of 10): what an arriving page costs (append, heights, reload), and the heap
// a held post takes. The page arrives through the screen's own response
// path (didLoad) with a decoded answer, on a shown 320 x 480 window on the
// offscreen platform; no network is involved in the timed part.
// And a cell filled with a post of 250 next to 5,000 mobile numbers: the
// number rows must cost the same per number.

#include "listing/ListingScreens.h"
#include "listing/MedicinalSupply.h"
#include "listing/MedicinalSupplyItem.h"
#include "platform/views/TableView.h"
#include "platform/windows/Nib.h"
#include "platform/windows/Window.h"
#include "service/KavoRequest.h"
#include "service/ServiceConfig.h"
#include "shell/Screens.h"
#include "ui_MedicinalSupply.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>
#include <memory>

// Sets the number of posts held back after a timed run.
struct ListingBench {
    static void trim(MedicinalSupply* screen, int held) { screen->m_dataArray.resize(held); }
};

namespace {

QVariantMap record(int id)
{
    return {
        {"id", id},
        {"name", QStringLiteral("当归%1").arg(id % 97)},
        {"standard", "统货"},
        {"origin", id % 3 ? QStringLiteral("甘肃岷县") : QStringLiteral("0")},
        {"quantity", QStringLiteral("%1.0").arg(id % 50)},
        {"unit", "公斤"},
        {"price", QStringLiteral("%1元/公斤").arg(40 + id % 60)},
        {"province", "甘肃"},
        {"contact", "王先生"},
        {"mobile", id % 4 ? QStringLiteral("13800000001") : QStringLiteral("13800000001 13900000002")},
        {"deadline", "30"},
        {"posttime", "2026-12-18 09:30"},
        {"address", "甘肃省定西市岷县中药材交易市场"},
        {"company", "岷县药材公司"},
        {"telephone", "0932-5551234"},
    };
}

// A decoded list answer of `count` posts, as the service client hands it on.
QVariant answer(int first, int count, int total)
{
    QJsonArray posts;
    for (int id = first; id < first + count; ++id)
        posts.append(QJsonObject::fromVariantMap(record(id)));
    const QByteArray body = QJsonDocument(QJsonObject{{"result", posts}, {"total", total}}).toJson();
    return KavoRequest::parseJsonData(body);
}

struct Listing {
    Window window;
    MedicinalSupply* screen = nullptr;

    Listing()
    {
        screen = qobject_cast<MedicinalSupply*>(Screens::create(QStringLiteral("MedicinalSupply")));
        window.setRootViewController(screen);
        window.makeKeyAndVisible();
        QCoreApplication::processEvents();
    }
    ~Listing() { delete screen; }

    // Starts over and holds `held` posts; the calls this makes fail at once
    // (nobody listens) and are let through here, outside the timing.
    void fill(int held)
    {
        screen->reloadData();
        QCoreApplication::processEvents();
        screen->didLoad(answer(1, held, held + 1000000), nullptr);
        QCoreApplication::processEvents();
    }
};

void appendPage(benchmark::State& state, bool allHeights)
{
    const int held = int(state.range(0));
    Listing listing;
    TableView* table = listing.screen->ui().table_med;
    const QVariant page = answer(held + 1, 10, held + 1000000);
    listing.fill(held);
    for (auto _ : state) {
        state.PauseTiming();
        ListingBench::trim(listing.screen, held);
        table->reloadData();
        if (allHeights)
            table->contentSize();
        state.ResumeTiming();
        listing.screen->didLoad(page, nullptr);
        if (allHeights)
            benchmark::DoNotOptimize(table->contentSize());
    }
    state.counters["held"] = double(listing.screen->dataArray().size());
}

// An arriving page: appended, footer decided, rows reloaded; heights asked
// as far as the screen reaches.
void BM_AppendPage(benchmark::State& state)
{
    appendPage(state, false);
}

// The same, then the exact content size (every height known), as at the end
// of a drag.
void BM_AppendPageAllHeights(benchmark::State& state)
{
    appendPage(state, true);
}

// Heap held per post: the listing's heap with 10,000 posts less its heap with
// none, the decoded answer freed.
void BM_HeapPerPost(benchmark::State& state)
{
    Listing listing;
    constexpr int kPosts = 10000;
    double perPost = 0;
    for (auto _ : state) {
        listing.fill(0);
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        listing.screen->reloadData();
        QCoreApplication::processEvents();
        for (int p = 0; p < kPosts / 10; ++p)
            listing.screen->didLoad(answer(p * 10 + 1, 10, kPosts + 10), nullptr);
        QCoreApplication::processEvents();
        malloc_trim(0);
        const size_t after = mallinfo2().uordblks;
        perPost = double(after - before) / kPosts;
    }
    state.counters["bytes_per_post"] = perPost;
}

// A post with `numbers` mobile numbers.
QVariantMap manyNumbers(int id, int numbers)
{
    QVariantMap r = record(id);
    QStringList mobile;
    for (int n = 0; n < numbers; ++n)
        mobile.append(QString::number(13800000000LL + n));
    r.insert("mobile", mobile.join(u' '));
    return r;
}

struct ShownCell {
    std::unique_ptr<MedicinalSupplyItem> cell{
        qobject_cast<MedicinalSupplyItem*>(Nib::loadNibNamed(QStringLiteral("MedicinalSupplyItem"), nullptr).value(0))};
    ShownCell()
    {
        cell->show();
        QCoreApplication::processEvents();
    }
};

// What the event loop does between two fills (the events a fill posts,
// painting), outside the timing: the fill alone is measured.
void drainEvents(benchmark::State& state)
{
    state.PauseTiming();
    QCoreApplication::processEvents();
    state.ResumeTiming();
}

// A shown cell reused for a post of N numbers, then for one of a single
// number, as scrolling past the post does.
void BM_FillNumberRows(benchmark::State& state)
{
    const int numbers = int(state.range(0));
    ShownCell shown;
    const QVariantMap many = manyNumbers(1, numbers);
    const QVariantMap one = manyNumbers(2, 1);
    shown.cell->setInfo(one);
    for (auto _ : state) {
        shown.cell->setInfo(many);
        drainEvents(state);
        shown.cell->setInfo(one);
        drainEvents(state);
    }
    state.counters["per_number"] = benchmark::Counter(
        double(numbers), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same post again, as every reload of the table does.
void BM_RefillNumberRows(benchmark::State& state)
{
    const int numbers = int(state.range(0));
    ShownCell shown;
    const QVariantMap many = manyNumbers(1, numbers);
    shown.cell->setInfo(many);
    for (auto _ : state) {
        shown.cell->setInfo(many);
        drainEvents(state);
    }
    state.counters["per_number"] = benchmark::Counter(
        double(numbers), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A new cell's first post of N numbers: every row is made.
void BM_FirstFillNumberRows(benchmark::State& state)
{
    const int numbers = int(state.range(0));
    const QVariantMap many = manyNumbers(1, numbers);
    for (auto _ : state) {
        state.PauseTiming();
        auto shown = std::make_unique<ShownCell>();
        state.ResumeTiming();
        shown->cell->setInfo(many);
        state.PauseTiming();
        shown.reset();
        state.ResumeTiming();
    }
    state.counters["per_number"] = benchmark::Counter(
        double(numbers), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same, shown: the fill and the event loop's turn after it (layout,
// painting), as the user waits for it.
void BM_ShowNumberRows(benchmark::State& state)
{
    const int numbers = int(state.range(0));
    const QVariantMap many = manyNumbers(1, numbers);
    for (auto _ : state) {
        state.PauseTiming();
        auto shown = std::make_unique<ShownCell>();
        state.ResumeTiming();
        shown->cell->setInfo(many);
        QCoreApplication::processEvents();
        state.PauseTiming();
        shown.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["per_number"] = benchmark::Counter(
        double(numbers), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A post whose every text field holds N characters (a hostile post: 100,000
// against a short 10), filled into a shown cell and painted: what
// the user waits for. Every text is cut to a bound before it is laid out and
// fitted by halving, so the long one costs about what the short one does.
void BM_ShowLongFields(benchmark::State& state)
{
    const int length = int(state.range(0));
    QVariantMap post = record(1);
    const QString text(length, QChar(u'统'));
    for (const char* key : {"name", "standard", "origin", "contact", "address", "company", "price"})
        post.insert(QString::fromLatin1(key), text);
    for (auto _ : state) {
        state.PauseTiming();
        auto shown = std::make_unique<ShownCell>();
        state.ResumeTiming();
        shown->cell->setInfo(post);
        benchmark::DoNotOptimize(shown->cell->grab());
        QCoreApplication::processEvents();
        state.PauseTiming();
        shown.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_ShowLongFields)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowNumberRows)->Arg(250)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillNumberRows)->Arg(250)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefillNumberRows)->Arg(250)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFillNumberRows)->Arg(250)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendPage)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendPageAllHeights)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeapPerPost)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A market server nobody listens on: the screen's own calls fail at once.
    ServiceConfig config = ServiceConfig::current();
    config.marketServer = QStringLiteral("http://127.0.0.1:9/AjaxServices/");
    ServiceConfig::setCurrent(config);
    registerListingScreens();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
