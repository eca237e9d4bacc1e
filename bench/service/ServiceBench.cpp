// Decoding a list answer (a 10-post page, as the server sends, and 1,000
// posts) into the values the listing reads, next to a bare QJsonDocument
// parse of the same bytes; building the
// multipart body of a 20-field bag, next to a plain copy of as many bytes.
#include "service/DictionaryAdditions.h"
#include "service/KavoRequest.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>

namespace {

// The record keys as the screens name them (QStringLiteral, no conversion
// at run time).
const QString kStringKeys[]
    = {QStringLiteral("name"),    QStringLiteral("standard"), QStringLiteral("origin"),   QStringLiteral("quantity"),
       QStringLiteral("unit"),    QStringLiteral("price"),    QStringLiteral("province"), QStringLiteral("contact"),
       QStringLiteral("mobile"),  QStringLiteral("deadline"), QStringLiteral("posttime"), QStringLiteral("address"),
       QStringLiteral("company"), QStringLiteral("telephone")};
// Kept apart from kStringKeys because these are read differently: the id and the total as
// integers, the result as a list.
const QString kId = QStringLiteral("id");
const QString kResult = QStringLiteral("result");
const QString kTotal = QStringLiteral("total");

// Builds the answer from the index alone, so each run decodes the same bytes. The moduli mix
// placeholder values with real ones: post 0 gets origin "0", quantity "0.0" and the price without
// a figure, while post 1 gets a place, "11.0" and a price of 36.
QByteArray listAnswer(int posts)
{
    QJsonArray result;
    for (int i = 0; i < posts; ++i) {
        QJsonObject r;
        r["id"] = 100000 + i;
        r["name"] = QStringLiteral("当归%1").arg(i % 37);
        r["standard"] = QStringLiteral("统货，无硫熏，个大均匀");
        r["origin"] = i % 5 ? QStringLiteral("甘肃岷县") : QStringLiteral("0");
        r["quantity"] = i % 7 ? QString::number(10 + i % 90) + ".0" : QStringLiteral("0.0");
        r["unit"] = QStringLiteral("公斤");
        r["price"] = i % 3 ? QStringLiteral("%1元/公斤").arg(35 + i % 40) : QStringLiteral("协商");
        r["province"] = QStringLiteral("甘肃省");
        r["contact"] = QStringLiteral("王先生");
        // Padding to three digits keeps the first number at eleven digits: post 7 gives
        // 13800138007.
        r["mobile"] = QStringLiteral("13800138%1 13912345678").arg(i % 1000, 3, 10, QLatin1Char('0'));
        r["deadline"] = QStringLiteral("30");
        r["posttime"] = QStringLiteral("2026-12-18 09:46:33");
        r["address"] = QStringLiteral("甘肃省定西市岷县中药材交易市场东区一排%1号").arg(i % 200);
        r["company"] = QStringLiteral("岷县康源中药材购销有限责任公司");
        r["telephone"] = QStringLiteral("0932-5521234 0932-5527788");
        result.append(r);
    }
    QJsonObject answer;
    answer["result"] = result;
    answer["total"] = 12345;
    // Compact output has no indentation, so the byte counts below hold no filler.
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// Both answers are built on the first call, whichever is asked for, and live until the process
// ends, so the reference stays valid. Any count other than 10 gets the 1,000-post answer.
const QByteArray& answerBytes(int posts)
{
    static const QByteArray page = listAnswer(10);
    static const QByteArray large = listAnswer(1000);
    return posts == 10 ? page : large;
}

// Reads a decoded list answer as the listing does: the total, then each
// post's id and every other field as the screens show it, as text.
qsizetype readListAnswer(const QVariantMap& answer)
{
    const QVariantList posts = answer.value(kResult).toList();
    // The sum mixes lengths with the total and the ids. It means nothing in itself, but it depends
    // on every value read, so the reads can't be optimised away.
    qsizetype chars = Additions::getIntValueForKey(answer, kTotal, 0);
    for (const QVariant& p : posts) {
        const QVariantMap record = p.toMap();
        chars += Additions::getIntValueForKey(record, kId, 0);
        for (const QString& key : kStringKeys)
            chars += Additions::stringValueForKey(record, key).size();
    }
    return chars;
}

// The map is destroyed inside the loop, so the time covers decoding, reading and freeing. The
// bytes are fetched before the loop, which keeps building them out of the figure.
void BM_DecodeList_Ours(benchmark::State& state)
{
    const QByteArray& bytes = answerBytes(int(state.range(0)));
    for (auto _ : state) {
        const QVariantMap answer = KavoRequest::parseJsonData(bytes).toMap();
        benchmark::DoNotOptimize(readListAnswer(answer));
    }
    // Iterations times size is what the library turns into bytes per second.
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["bytes"] = double(bytes.size());
}

// Decoding alone, the tree freed, nothing read.
void BM_DecodeList_OursDecodeOnly(benchmark::State& state)
{
    const QByteArray& bytes = answerBytes(int(state.range(0)));
    for (auto _ : state) {
        QVariant answer = KavoRequest::parseJsonData(bytes);
        benchmark::DoNotOptimize(answer);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The document is parsed and freed but never turned into QVariant values, so compare this with the
// decode-only figure, not with the one that also reads.
void BM_DecodeList_BareFromJson(benchmark::State& state)
{
    const QByteArray& bytes = answerBytes(int(state.range(0)));
    for (auto _ : state) {
        QJsonDocument doc = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The same values through Qt's own route (parse, then convert the whole
// document to QVariant), for comparison.
void BM_DecodeList_QtToVariant(benchmark::State& state)
{
    const QByteArray& bytes = answerBytes(int(state.range(0)));
    for (auto _ : state) {
        // Reading goes through the same readListAnswer as in BM_DecodeList_Ours, so the two differ
        // only in how the map is made.
        const QVariantMap answer = QJsonDocument::fromJson(bytes).toVariant().toMap();
        benchmark::DoNotOptimize(readListAnswer(answer));
    }
}

// The two-digit padding makes the map's sorted order the numeric one: field02 comes before
// field10, where field2 would come after it. Odd fields hold Chinese text, which takes more bytes
// than characters in UTF-8.
QVariantMap twentyFields()
{
    QVariantMap bag;
    for (int i = 0; i < 20; ++i)
        bag.insert(QStringLiteral("field%1").arg(i, 2, 10, QLatin1Char('0')),
                   i % 2 ? QStringLiteral("当归 岷县 统货 %1").arg(i) : QStringLiteral("value-%1").arg(i));
    return bag;
}

void BM_MultipartBody20Fields(benchmark::State& state)
{
    // The request is filled once, so only generatePostBody is timed.
    KavoRequest request;
    request.setParams(twentyFields());
    request.setPostDataType(KavoRequest::MultipartBody);
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray body = request.generatePostBody();
        // Saved here because body is gone once the loop ends.
        size = body.size();
        benchmark::DoNotOptimize(body.constData());
    }
    state.counters["bytes"] = double(size);
}

void BM_PlainCopySameBytes(benchmark::State& state)
{
    KavoRequest request;
    request.setParams(twentyFields());
    request.setPostDataType(KavoRequest::MultipartBody);
    const QByteArray source = request.generatePostBody();
    for (auto _ : state) {
        // The pointer and size constructor copies the bytes; copying the QByteArray itself would
        // only share them and time a reference count.
        QByteArray copy(source.constData(), source.size());
        benchmark::DoNotOptimize(copy.constData());
    }
    state.counters["bytes"] = double(source.size());
}

}  // namespace

// Each Arg arrives as state.range(0) and must be 10 or 1000, the sizes answerBytes tells apart.
BENCHMARK(BM_DecodeList_Ours)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeList_OursDecodeOnly)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeList_BareFromJson)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeList_QtToVariant)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MultipartBody20Fields)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainCopySameBytes)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Made first, so that it outlives every KavoRequest the benchmarks create.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
