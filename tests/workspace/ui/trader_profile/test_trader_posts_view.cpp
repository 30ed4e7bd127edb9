/*
 * Builds the posts view from hand-made inputs and reads back its labels, tags and buttons, mostly
 * by object name. The inputs alone pick the state: an error, posts not set yet, an empty list, or
 * one card per post. The note on how posts are signed is tested apart, through the start of its
 * text and its button's callback.
 */
#include "tests/support/test_main.h"
#include "workspace/ui/trader_profile/trader_profile.h"
#include "workspace/ui/trader_profile_head/profile_head.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using velk::ui::TraderPostsView;
using velk::ui::TraderPostsViewInputs;

namespace {

// Copies each element out, so the posts do not depend on the decoded value they came from.
std::vector<velk::Json> postsOf(const char* json)
{
    std::vector<velk::Json> posts;
    for (const velk::Json& post : velk::models::decodeJson(json))
        posts.push_back(post);
    return posts;
}

} // namespace

class TraderPostsViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected date holds an English month name, so the locale is fixed here instead of being
    // taken from the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }

    void aCardShowsItsTagsDateAndCounts()
    {
        TraderPostsViewInputs inputs;
        // The second post has only a topic and a zero date, so the date, market tag and title are
        // each tried both present and absent.
        inputs.posts = postsOf(R"([{"topic":"poll","symbol":"XAUUSD","createdAt":1718000000000,"title":"Gold",)"
                               R"("body":"Long the retest","likeCount":12.99},{"topic":"idea","createdAt":0}])");
        inputs.more = true;
        TraderPostsView view(inputs);
        const QList<QWidget*> cards = view.findChildren<QWidget*>(u"trader-post"_s);
        QCOMPARE(cards.size(), 2);
        QStringList tags;
        for (const velk::ui::ProfileTag* tag : cards.first()->findChildren<velk::ui::ProfileTag*>())
            tags << tag->label();
        // A poll is tagged as a plain Post, and the topic's tag comes before the symbol's.
        QCOMPARE(tags, (QStringList{u"Post"_s, u"XAUUSD"_s}));
        // 1718000000000 ms is 06:13:20 UTC on 10 June 2024. 13:13 is the same moment at UTC+7, so
        // the result depends on the zone the date is shown in.
        QCOMPARE(cards.first()->findChild<QLabel*>(u"trader-post-date"_s)->text(), u"10 Jun \u00B7 13:13"_s);
        // Counts are cut to whole numbers, not rounded: 12.99 gives 12. A count the post lacks,
        // like commentCount here, reads 0.
        QCOMPARE(cards.first()->findChild<QWidget*>(u"trader-post-likeCount"_s)->findChild<QLabel*>()->text(), u"12"_s);
        QCOMPARE(cards.first()->findChild<QWidget*>(u"trader-post-commentCount"_s)->findChild<QLabel*>()->text(),
                 u"0"_s);
        // No date at 0, no market tag without a symbol, no title without one.
        QVERIFY(!cards.last()->findChild<QLabel*>(u"trader-post-date"_s));
        QCOMPARE(cards.last()->findChildren<velk::ui::ProfileTag*>().size(), 1);
        QCOMPARE(cards.last()->findChild<velk::ui::ProfileTag*>()->label(), u"Trade idea"_s);
        QVERIFY(!cards.last()->findChild<QLabel*>(u"trader-post-title"_s));
        QVERIFY(view.findChild<QLabel*>(u"trader-posts-older"_s));
    }

    void readingFailingAndEmpty()
    {
        int retried = 0;
        TraderPostsViewInputs failing;
        failing.error = u"offline"_s;
        failing.retry = [&] { ++retried; };
        TraderPostsView failed(failing);
        QCOMPARE(failed.stateLabel()->text(), u"Your posts could not be read. offline"_s);
        // Ends the test on a null button, before the next lines dereference it.
        QVERIFY(failed.retryButton());
        QCOMPARE(failed.retryButton()->text(), u"Try again"_s);
        failed.retryButton()->click();
        QCOMPARE(retried, 1);

        // Default inputs leave posts unset, which means still reading. The empty vector further
        // down means the read finished and found nothing.
        TraderPostsView reading(TraderPostsViewInputs{});
        QCOMPARE(reading.stateLabel()->text(), TraderPostsView::reading);
        QVERIFY(!reading.retryButton());

        TraderPostsViewInputs empty;
        empty.posts = std::vector<velk::Json>{};
        // Even with more set, an empty list must not show the line about older posts.
        empty.more = true;
        TraderPostsView none(empty);
        QCOMPARE(none.stateLabel()->text(), u"You have not posted yet"_s);
        QVERIFY(!none.findChild<QLabel*>(u"trader-posts-older"_s));
    }

    // The flag picks the wording: true for the profile name, false for the alias. Only the second
    // note's button is clicked, so the count of 1 comes from that note alone.
    void theNoteSaysHowPostsAreSigned()
    {
        int opened = 0;
        velk::ui::TraderPostsNote profile([&] { ++opened; }, true);
        QVERIFY(profile.text().startsWith(u"In the Feed your posts carry your profile name and picture."_s));
        velk::ui::TraderPostsNote alias([&] { ++opened; }, false);
        QVERIFY(alias.text().startsWith(u"In the Feed your posts carry your private alias"_s));
        alias.findChild<QPushButton*>(u"trader-posts-feed"_s)->click();
        QCOMPARE(opened, 1);
    }
};

// The class with Q_OBJECT lives in a source file, so its moc output has to be included after it,
// as is done below.
VELK_TEST_MAIN(TraderPostsViewTest)
#include "test_trader_posts_view.moc"
