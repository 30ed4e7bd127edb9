/*
 * Checks both directions of feed post links: building one from a post id and a service origin, and
 * finding such links in free text. The search uses a pattern made for one origin, whose first
 * capture group is the post id. The table rows bend one valid link in different ways and list the
 * ids that should still be found.
 */
#include "tests/support/test_main.h"
#include "workspace/core/feed/feed_post_link.h"

#include <QtTest>

using velk::platform::ServiceOrigin;

using namespace Qt::StringLiterals;

namespace {

// The pattern wants this shape: lower case, a third group starting with 4 and a fourth starting
// with 8, 9, a or b. Rows below replace "-4b6e-" and "-a1c2-" by text, so changing the id means
// changing them as well.
const QString linkId = QStringLiteral("3f2b8c1e-9d4a-4b6e-a1c2-7e5f9a0b3c4d");

ServiceOrigin linkOrigin()
{
    return *ServiceOrigin::parse(QStringLiteral("https://velk.example.com"));
}

} // namespace

// Post links as texts hold them: what is found, and what stays plain.
class TestFeedPostLink : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void linksAreBuiltOnTheOrigin()
    {
        QCOMPARE(velk::workspace::feedPostLink(linkId, linkOrigin()),
                 QStringLiteral("https://velk.example.com/feed/p/") + linkId);
        // The scheme and the port of the origin are carried into the link.
        const ServiceOrigin local = *ServiceOrigin::parse(QStringLiteral("http://127.0.0.1:4567"));
        QCOMPARE(velk::workspace::feedPostLink(QStringLiteral("x"), local), QStringLiteral("http://127.0.0.1:4567/feed/p/x"));
    }

    void patternFindsOnlyWholeLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        const QString link = QStringLiteral("https://velk.example.com/feed/p/") + linkId;
        QTest::newRow("followed by a bracket") << u"(see "_s + link + u")"_s << QStringList{linkId};
        QTest::newRow("followed by a comma") << link + u", then"_s << QStringList{linkId};
        // A full stop does not belong to the id, and the same id found twice is reported twice.
        QTest::newRow("full stop and end") << link + u". "_s + link << QStringList{linkId, linkId};
        QTest::newRow("upper-case id") << link.toUpper() << QStringList{};
        // replace() changes the string it is called on, so the row works on a copy and leaves the
        // link intact for the rows after it.
        QTest::newRow("http scheme") << QString(link).replace(QStringLiteral("https"), QStringLiteral("http"))
                                     << QStringList{};
        QTest::newRow("another origin") << QString(link).replace(QStringLiteral("example"), QStringLiteral("other"))
                                        << QStringList{};
        // An unescaped dot in the pattern would match the "x" here.
        QTest::newRow("a dot of the host is no wildcard")
            << QString(link).replace(QStringLiteral("velk.example"), QStringLiteral("velkxexample")) << QStringList{};
        QTest::newRow("third group not 4")
            << QString(link).replace(QStringLiteral("-4b6e-"), QStringLiteral("-5b6e-")) << QStringList{};
        QTest::newRow("fourth group not 8-b")
            << QString(link).replace(QStringLiteral("-a1c2-"), QStringLiteral("-c1c2-")) << QStringList{};
        // A letter, digit or hyphen right after the id could be part of a longer word, so the link
        // is dropped entirely and not cut to the valid part.
        QTest::newRow("runs on into a letter") << link + u"z"_s << QStringList{};
        QTest::newRow("runs on into a digit") << link + u"0"_s << QStringList{};
        QTest::newRow("runs on into a hyphen") << link + u"-"_s << QStringList{};
    }

    void patternFindsOnlyWholeLinks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        QStringList ids;
        QRegularExpressionMatchIterator matches = velk::workspace::feedPostLinkPattern(linkOrigin()).globalMatch(text);
        // Collecting the matches in text order makes the comparison cover their number and order
        // too.
        while (matches.hasNext())
            ids << matches.next().captured(1);
        QCOMPARE(ids, found);
    }

    void eachOriginHasItsOwnPattern()
    {
        const ServiceOrigin other = *ServiceOrigin::parse(QStringLiteral("https://other.example.com"));
        const QString link = velk::workspace::feedPostLink(linkId, other);
        QVERIFY(velk::workspace::feedPostLinkPattern(other).match(link).hasMatch());
        QVERIFY(!velk::workspace::feedPostLinkPattern(linkOrigin()).match(link).hasMatch());
        QVERIFY(velk::workspace::feedPostLinkPattern(other).isValid());
    }
};

VELK_TEST_GUILESS_MAIN(TestFeedPostLink)

#include "test_feed_post_link.moc"
