/*
 * Puts feedGifAddress and feedGifHostList through tables of accepted and refused input. The
 * address rows hand over their own host list, so they give the same result in every build; one
 * test leaves that argument out and compares the outcome with feedGifMediaHosts, the list the
 * build was configured with. No state is shared between the tests, so they can run alone or in any
 * order.
 */
#include "tests/support/test_main.h"
#include "workspace/core/feed_media/feed_reply_media.h"

#include <QtTest>

using velk::Json;

class FeedReplyMediaTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The still flag decides which extensions pass: .jpg and .jpeg only as a still, .gif as an
    // animation, and .webp as both, which the two plain-name rows show with one address. The case
    // of the extension does not matter (a.JPG, a.GIF), while scheme and host have to be
    // lower-case. Rows with a query, a fragment, an escape or user information differ from an
    // accepted address in that one part, so a wrong result points at its cause.
    void gifAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("still");
        QTest::addColumn<bool>("accepted");
        const QString base = QStringLiteral("https://media.example.net");
        QTest::newRow("animation") << base + QStringLiteral("/g/abc_1-2.gif") << false << true;
        QTest::newRow("webp animation") << base + QStringLiteral("/g/a.webp") << false << true;
        QTest::newRow("jpg as animation") << base + QStringLiteral("/g/a.jpg") << false << false;
        QTest::newRow("upper-case JPG as still") << base + QStringLiteral("/g/a.JPG") << true << true;
        QTest::newRow("jpeg still") << base + QStringLiteral("/g/a.jpeg") << true << true;
        QTest::newRow("upper-case scheme") << "HTTPS://media.example.net/g/a.gif" << false << false;
        QTest::newRow("upper-case host") << "https://MEDIA.example.net/g/a.gif" << false << false;
        QTest::newRow("plain http") << "http://media.example.net/g/a.gif" << false << false;
        QTest::newRow("another host") << "https://media.example.org/g/a.gif" << false << false;
        QTest::newRow("port") << "https://media.example.net:443/g/a.gif" << false << false;
        QTest::newRow("user information") << "https://u@media.example.net/g/a.gif" << false << false;
        QTest::newRow("query") << base + QStringLiteral("/g/a.gif?x=1") << false << false;
        QTest::newRow("fragment") << base + QStringLiteral("/g/a.gif#x") << false << false;
        QTest::newRow("escape") << base + QStringLiteral("/g/a%20b.gif") << false << false;
        QTest::newRow("dot segments") << base + QStringLiteral("/g/../a.gif") << false << false;
        QTest::newRow("double dot in a name") << base + QStringLiteral("/g/a..gif") << false << false;
        // Guards the end of the match: in many regular expression dialects `$` also matches before
        // a final line feed, and a check built on it would let this address through.
        QTest::newRow("trailing line feed") << base + QStringLiteral("/g/a.gif\n") << false << false;
        QTest::newRow("no extension") << base + QStringLiteral("/g/a") << false << false;
        QTest::newRow("plain name, animation") << base + QStringLiteral("/a/b_c-d.webp") << false << true;
        QTest::newRow("plain name, still") << base + QStringLiteral("/a/b_c-d.webp") << true << true;
        QTest::newRow("upper-case GIF as animation") << base + QStringLiteral("/g/a.GIF") << false << true;
        QTest::newRow("trailing slash") << base + QStringLiteral("/g/a.gif/") << false << false;
        QTest::newRow("tilde") << base + QStringLiteral("/g/a~b.gif") << false << false;
        QTest::newRow("host with a final dot") << "https://media.example.net./g/a.gif" << false << false;
        QTest::newRow("jpeg as animation") << base + QStringLiteral("/g/a.jpeg") << false << false;
        // The length is counted without the leading slash: 296 letters and the four characters of
        // ".gif" make 300, which passes; one letter more makes 301 and is refused.
        QTest::newRow("path of 300 characters") << base + QStringLiteral("/") + QString(296, u'a') + QStringLiteral(".gif") << false << true;
        QTest::newRow("path of 301 characters") << base + QStringLiteral("/") + QString(297, u'a') + QStringLiteral(".gif") << false << false;
    }
    void gifAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, still);
        QFETCH(bool, accepted);
        const QStringList hosts{QStringLiteral("media.example.net")};
        const std::optional<QString> checked = velk::workspace::feedGifAddress(Json(address.toStdString()), still, hosts);
        QCOMPARE(checked.has_value(), accepted);
        if (accepted) {
            // An accepted address comes back exactly as it was given, so the function checks and
            // does not normalise. The dereference is sound because the comparison above has
            // already ended the test if no value came back.
            QCOMPARE(*checked, address);
        }
    }

    void hostSettings_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QStringList>("hosts");
        QTest::newRow("none") << QString() << QStringList();
        // The blanks around an entry are dropped and the order of the setting is kept.
        QTest::newRow("two, spaced") << " a.example.net, b.example.net " << QStringList{QStringLiteral("a.example.net"), QStringLiteral("b.example.net")};
        QTest::newRow("repeated") << "a.example.net,a.example.net" << QStringList{QStringLiteral("a.example.net")};
        // Five entries are refused, for a capital letter, a scheme, a port, a name without a dot
        // and a wildcard. The sixth still comes through, so one bad entry does not cost the
        // others.
        QTest::newRow("refused entries")
            << "A.example.net,https://b.example.net,c.example.net:443,localhost,*.example.net,d.example.net"
            << QStringList{QStringLiteral("d.example.net")};
    }
    void hostSettings()
    {
        QFETCH(QString, setting);
        QFETCH(QStringList, hosts);
        QCOMPARE(velk::workspace::feedGifHostList(setting), hosts);
    }

    void theDefaultAllowsOnlyTheConfiguredHosts()
    {
        // This build names no host unless it was configured with some: then
        // every address outside them is refused, whatever it looks like.
        const QStringList configured = velk::workspace::feedGifMediaHosts();
        // The list has to survive being joined and read again: it must already be trimmed, without
        // repeats and made of valid names only.
        QCOMPARE(configured, velk::workspace::feedGifHostList(configured.join(u',')));
        // The expected result is taken from the configured list, so these two hosts may be
        // configured or not and the test holds either way.
        for (const QString host : {QStringLiteral("media.example.net"), QStringLiteral("static.example.com")}) {
            const QString address = QStringLiteral("https://") + host + QStringLiteral("/g/a.gif");
            QCOMPARE(velk::workspace::feedGifAddress(Json(address.toStdString())).has_value(), configured.contains(host));
        }
        // With no host configured this loop does not run, and the refusals above are the whole
        // check.
        for (const QString& host : configured) {
            const QString address = QStringLiteral("https://") + host + QStringLiteral("/g/a.gif");
            QVERIFY(velk::workspace::feedGifAddress(Json(address.toStdString())));
        }
    }

    void onlyTextIsAnAddress()
    {
        // A number and a null value give no address instead of raising, for the animation and for
        // the still alike.
        QVERIFY(!velk::workspace::feedGifAddress(Json(12), false, {QStringLiteral("media.example.net")}));
        QVERIFY(!velk::workspace::feedGifAddress(Json(), true, {QStringLiteral("media.example.net")}));
    }
};

VELK_TEST_GUILESS_MAIN(FeedReplyMediaTest)
#include "test_feed_reply_media.moc"
