/*
 * Tests the on-disk cache of chart layouts and the functions that take an advanced layout out of a
 * JSON entry. The read tests place files by hand under a temporary root and then ask the cache,
 * which pins down both the file's place, derived from owner and key, and the kinds of content that
 * give no layout. Size limits are tested to the unit: bytes for a stored file, UTF-16 code units
 * for a layout inside an entry.
 */
#include "tests/support/await_task.h"
#include "tests/support/test_main.h"
#include "tests/workspace/core/native_chart/quoted_json.h"
#include "workspace/core/models/json.h"
#include "workspace/core/native_chart/documents/advanced_chart.h"
#include "workspace/core/native_chart/documents/chart_layout_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

// Makes Json known to Qt's meta-type system, through which addColumn<Json>() and QFETCH carry it
// in test rows. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(velk::Json)

using velk::Json;
using velk::models::encodeJson;
using velk::testing::awaitTask;
using velk::testing::quotedJson;
using namespace velk::workspace;
using namespace Qt::Literals::StringLiterals;

namespace {

class TestLayoutCache : public QObject {
    Q_OBJECT

    static void putCached(const QString& path, const QByteArray& bytes)
    {
        // A check that fails in this helper returns from the helper alone; the test is marked
        // failed, but its calling function runs on.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // {"t":"<units>"} with `units` code units of `unit` inside the text.
    static Json layoutOfUnits(qsizetype units, QChar unit)
    {
        // The JSON around the text, {"t":""}, takes 8 units, so a text of 1,499,992 units makes a
        // layout of 1,500,000.
        return Json::object({ { "t", QString(units, unit).toStdString() } });
    }

private Q_SLOTS:
    void namesFilesWithStandardEscapes()
    {
        const QByteArray byHand = "[\"mem\\\"ber\\n\\u001f\",\"acc\\\\7\"]";
        QCOMPARE(ChartLayoutCache::fileName(u"mem\"ber\n\x1f"_s, u"acc\\7"_s),
            QString::fromLatin1(QCryptographicHash::hash(byHand, QCryptographicHash::Sha256).toHex()) + u".json"_s);
    }

    void readsTheStoredLayout()
    {
        QTemporaryDir root;
        const ChartLayoutCache cache(root.path());
        const QString path = cache.layoutFile(u"member-1"_s, u"acc-7"_s);
        QCOMPARE(QFileInfo(path).path(), QDir(root.path()).filePath(u"chart-layouts"_s));
        putCached(path, R"({"charts":[{"panes":[]}],"layout":"2h"})");
        const std::optional<Json> layout = awaitTask(cache.read(u"member-1"_s, u"acc-7"_s));
        QVERIFY(layout);
        QCOMPARE(*layout, quotedJson("{'charts':[{'panes':[]}],'layout':'2h'}"));
    }

    void readGivesNothingForWhatItCannotUse_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("link");
        // Spaces after the object keep it valid JSON, so the size is the one thing that can rule
        // this file out.
        const QByteArray padded = QByteArray(R"({"charts":[]})").leftJustified(1'500'001, ' ');
        // For the empty owner and empty key the test still writes a usable layout under the name
        // those texts give, so an empty result comes from the argument and not from an absent
        // file.
        QTest::newRow("empty owner") << QString() << u"acc-7"_s << QByteArray(R"({"charts":[]})") << false;
        QTest::newRow("empty key") << u"member-1"_s << QString() << QByteArray(R"({"charts":[]})") << false;
        QTest::newRow("missing file") << u"member-1"_s << u"acc-7"_s << QByteArray() << false;
        QTest::newRow("1,500,001 bytes") << u"member-1"_s << u"acc-7"_s << padded << false;
        QTest::newRow("not JSON") << u"member-1"_s << u"acc-7"_s << QByteArray("{charts") << false;
        QTest::newRow("not an object") << u"member-1"_s << u"acc-7"_s << QByteArray("[1]") << false;
        QTest::newRow("a link") << u"member-1"_s << u"acc-7"_s << QByteArray(R"({"charts":[]})") << true;
    }

    void readGivesNothingForWhatItCannotUse()
    {
        QFETCH(QString, owner);
        QFETCH(QString, key);
        QFETCH(QByteArray, content);
        QFETCH(bool, link);
        QTemporaryDir root;
        QTemporaryDir elsewhere;
        const ChartLayoutCache cache(root.path());
        // Empty content stands for no file at all, which is the "missing file" row.
        if (!content.isEmpty()) {
            const QString path
                = QDir(root.path()).filePath(u"chart-layouts/"_s + ChartLayoutCache::fileName(owner, key));
            if (link) {
                putCached(elsewhere.filePath(u"layout.json"_s), content);
                // putCached() made the folder of the link's target only. The folder that is to
                // hold the link needs its own mkpath(), as QFile::link() creates no parents.
                QVERIFY(QDir().mkpath(QFileInfo(path).path()));
                QVERIFY(QFile::link(elsewhere.filePath(u"layout.json"_s), path));
            } else {
                putCached(path, content);
            }
        }
        QVERIFY(!awaitTask(cache.read(owner, key)));
    }

    void takesTheAdvancedLayoutOfAnEntry_data()
    {
        QTest::addColumn<Json>("entry");
        QTest::addColumn<Json>("expected");
        // The nested layout wins although the entry has a charts list of its own.
        QTest::newRow("its advanced layout")
            << quotedJson("{'advancedLayout':{'charts':[1]},'charts':[2]}") << quotedJson("{'charts':[1]}");
        QTest::newRow("the entry with a charts list")
            << quotedJson("{'charts':[{'id':1}],'name':'x'}") << quotedJson("{'charts':[{'id':1}],'name':'x'}");
        QTest::newRow("charts that are no list") << quotedJson("{'charts':{}}") << Json();
        // An advancedLayout of the wrong kind ends the search: the entry's own charts list, valid
        // by itself, does not step in.
        QTest::newRow("an advanced layout that is no object")
            << quotedJson("{'advancedLayout':[1],'charts':[]}") << Json();
        QTest::newRow("no object") << quotedJson("[{'charts':[]}]") << Json();
        QTest::newRow("1,500,000 units") << Json::object({ { "advancedLayout", layoutOfUnits(1'499'992, u'x') } })
                                         << layoutOfUnits(1'499'992, u'x');
        // U+00E9 takes two bytes in UTF-8, so this layout has 1,500,000 units but 2,999,992 bytes.
        // It is accepted, which shows that the limit counts units and not bytes.
        QTest::newRow("1,500,000 units of two bytes")
            << Json::object({ { "advancedLayout", layoutOfUnits(1'499'992, QChar(0xe9)) } })
            << layoutOfUnits(1'499'992, QChar(0xe9));
        QTest::newRow("1,500,001 units") << Json::object({ { "advancedLayout", layoutOfUnits(1'499'993, u'x') } })
                                         << Json();
    }

    void takesTheAdvancedLayoutOfAnEntry()
    {
        QFETCH(Json, entry);
        QFETCH(Json, expected);
        const std::optional<Json> layout = advancedLayoutInChart(entry);
        // A null `expected` in a row stands for no layout, so it is compared with has_value() and
        // not with a value.
        QCOMPARE(layout.has_value(), !expected.is_null());
        if (layout) {
            QVERIFY(*layout == expected);
        }
        QVERIFY(!advancedLayout(Json("text")));
    }
};

} // namespace

VELK_TEST_GUILESS_MAIN(TestLayoutCache)
#include "test_layout_cache.moc"
