// The post card as the timeline and the post picture use it.
//
// buildCards: building and laying out 50 cards of mixed kinds (plain, long
// text with a mention and a link, idea levels with votes, a verified trade,
// a P&L card, a quote, a repost, the founder's cover), 560 wide, offscreen,
// in the timeline's shown column inside its scroll view, up to the view's
// first frame. Goal: under 100 ms.
//
// paintCard: painting one laid-out idea card into an image. Goal: under 2 ms.
//
// makePicture: one post picture (build, lay out, render at a ratio of 3,
// encode PNG) with no image to wait for. Goal: under 150 ms.

#include "bench/support/bench_frame.h"
#include "bench/support/offscreen_benchmarks.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/feed/quenzar_feed_picture.h"
#include "workspace/ui/feed/quenzar_feed_posts.h"
#include "workspace/ui/theme/theme.h"

#include <QApplication>
#include <QBoxLayout>
#include <QImage>
#include <QScrollArea>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

std::vector<velk::Json> cardBenchPosts()
{
    const std::vector<const char*> kinds{
        R"({"topic":"question","author":"Bo","body":"Anyone trading the open today?","repostCount":0,"likeCount":2})",
        R"({"topic":"journal","author":"Ana","body":"LONG","mentions":[{"id":"b","name":"Bo"}],"repostCount":1})",
        R"({"topic":"idea","author":"Cy","symbol":"XAUUSD","title":"Gold retest","body":"Into the weekly level.",
            "direction":"long","entry":2345.5,"stop":2330,"target":2380,"bullCount":4,"bearCount":1,"repostCount":0})",
        R"({"topic":"journal","author":"Dee","body":"Closed it.","trade":{"state":"closed","side":"sell",
            "symbol":"EURUSD","open":1.10,"close":1.09,"result":"win","net":120,"currency":"USD"},"repostCount":3})",
        R"({"topic":"journal","author":"Eli","body":"My month.","pnl":{"period":"month","trades":22,"wins":12,
            "losses":10,"net":845.2,"currency":"USD"},"repostCount":0})",
        R"({"topic":"idea","author":"Fay","body":"Quoting this.","quote":{"postId":"q1","author":"Bo","topic":"idea",
            "title":"Gold retest","text":"Into the weekly level.","direction":"long","entry":2345.5}})",
        R"({"topic":"question","author":"Gus","body":"Worth a look.","repostedBy":{"name":"Hal"},"repostCount":5})",
        R"({"topic":"idea","author":"Quenzar","authorBadge":"owner","pinned":true,"title":"Welcome",
            "body":"The feed is open.","repostCount":0})",
    };
    std::vector<velk::Json> posts;
    for (int i = 0; i < 50; ++i) {
        velk::Json post = velk::models::decodeJson(QByteArray(kinds[size_t(i) % kinds.size()]));
        post["id"] = "p" + std::to_string(i);
        if (i % 8 == 1) {
            QString body = QStringLiteral("@Bo read https://velk.quenzar.app/feed/p/3f2b8c1e-9d4a-4b6e-a1c2-7e5f9a0b3c4d ");
            post["body"] = QString(body + QStringLiteral("and more words ").repeated(40)).toStdString();
        }
        posts.push_back(std::move(post));
    }
    return posts;
}

velk::ui::FeedPostCardInputs cardBenchInputs(velk::Json post)
{
    velk::ui::FeedPostCardInputs inputs;
    inputs.post = std::move(post);
    inputs.votes = inputs.trades = inputs.badges = inputs.pnl = inputs.decorations = true;
    inputs.onLike = inputs.onReply = inputs.onRepost = inputs.onOptions = inputs.onAuthor = [] {};
    inputs.onShare = inputs.onSymbol = inputs.onVote = inputs.onOpenPost = inputs.onTrader = [](const QString&) {};
    return inputs;
}

void buildCards(benchmark::State& state)
{
    const std::vector<velk::Json> posts = cardBenchPosts();
    // The column is shown and laid out before the cards come, and each card
    // is made in it and shown, as the timeline makes its cards: only the
    // cards' first frame in the view is painted, not the whole column.
    QScrollArea view;
    velk::ui::applyVelkTheme(&view, velk::ui::velkTheme(true, true));
    view.setFrameShape(QFrame::NoFrame);
    view.setWidgetResizable(true);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    view.setWidget(column);
    view.resize(560, 900);
    view.show();
    QCoreApplication::processEvents();
    std::vector<QWidget*> cards;
    for (auto _ : state) {
        for (const velk::Json& post : posts) {
            auto* card = new velk::ui::FeedPostCard(cardBenchInputs(post), column);
            layout->addWidget(card);
            card->show();
            cards.push_back(card);
        }
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(column->height());
        // Taking the cards down is not part of building them.
        state.PauseTiming();
        for (QWidget* card : cards)
            delete card;
        cards.clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(buildCards)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void paintCard(benchmark::State& state)
{
    QWidget holder;
    velk::ui::applyVelkTheme(&holder, velk::ui::velkTheme(true, true));
    auto* layout = new QVBoxLayout(&holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* card = new velk::ui::FeedPostCard(cardBenchInputs(cardBenchPosts()[2]));
    layout->addWidget(card);
    holder.setAttribute(Qt::WA_DontShowOnScreen);
    holder.resize(560, layout->totalHeightForWidth(560));
    holder.show();
    QCoreApplication::processEvents();
    QImage image(holder.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        holder.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    velk::bench::saveBenchFrame(image, QStringLiteral("paintCard"));
}
BENCHMARK(paintCard)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void makePicture(benchmark::State& state)
{
    velk::Json post = cardBenchPosts()[2];
    post["mine"] = true;
    const velk::Json features = {{"votes", true}, {"badges", true}};
    for (auto _ : state)
        benchmark::DoNotOptimize(velk::ui::feedPictureBytes(nullptr, post, features));
}
BENCHMARK(makePicture)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return velk::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
