/*
 * Checks copying a report's trades to the clipboard as CSV, and the snack bar that confirms it.
 * The helper caches a report and opens a page state, which restores it; the copy then runs as a
 * task on a page widget and that state. The tests cover the finished copy, a state closed while
 * the copy is running and a state without a result. The clipboard is shared by the whole process,
 * so it is cleared before each test.
 */
#include "tests/support/store_fixture.h"
#include "tests/support/test_main.h"
#include "workspace/core/research/page/research_page_state.h"
#include "workspace/core/research/research_record.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/research/research_copy.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

using velk::Json;
using velk::testing::awaitTask;
using velk::testing::StoreFixture;
using velk::ui::VelkSnackBar;
using velk::workspace::ResearchPageState;

namespace {

// The signal holds a line break and a comma, which force quoting in the CSV. The 7 is no trade at
// all, and the last entry lacks most fields.
const QByteArray trades = R"([{"time":1735664400,"bull":false,"signal":"Line\nfeed, comma","units":12,"entry":3.0,
                               "stopSource":null},7,{"bull":true}])";

} // namespace

class TestResearchCopy : public QObject {
    Q_OBJECT

    StoreFixture f;

    // A page state showing a report with `list`, restored from the cache.
    std::unique_ptr<ResearchPageState> stateWithReport(const QByteArray& list = trades)
    {
        f.signIn();
        // Answers the workspace request with an empty value, so the state has no saved view to
        // start from.
        f.fake.on("GET", "/api/workspace",
                  velk::testing::ScriptedReply::json(200, R"({"revision":1,"value":{}})"));
        auto state = std::make_unique<ResearchPageState>(*f.store, QStringLiteral("tessary"));
        Json result = Json::object();
        // Stays at 3 whichever list is passed in.
        result["count"] = 3;
        result["report"] = Json{{"trades", velk::models::decodeJson(list)}};
        // Written and awaited before open(), which can restore only what is already in the cache.
        awaitTask(f.research->write(StoreFixture::memberId, QStringLiteral("XAU_USD"), QStringLiteral("M5"),
                                    Json::object(), result));
        awaitTask(state->open());
        return state;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void init()
    {
        f.reset();
        QGuiApplication::clipboard()->clear();
    }

    void copiesTheCompleteCsvAndConfirmsIt()
    {
        auto state = stateWithReport();
        QVERIFY(state->result());
        QWidget page;
        page.resize(800, 600);
        page.show();
        awaitTask(velk::ui::copyResearchCsv(&page, state.get()));
        const QString expected = velk::workspace::researchCsv(velk::models::decodeJson(trades));
        // The expected text comes from the same CSV function, so the quoting is checked on its
        // own: the field is wrapped in quotes and keeps its real line break.
        QVERIFY(expected.contains(QStringLiteral("\"Line\nfeed, comma\"")));
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);

        VelkSnackBar* bar = VelkSnackBar::showing(&page);
        QVERIFY(bar);
        QCOMPARE(bar->objectName(), velk::ui::researchCsvCopiedKey);
        QCOMPARE(bar->text(), QStringLiteral("Complete trade CSV copied."));
        QCOMPARE(bar->textFormat(), Qt::PlainText);
        // The fixture's clock is moved by hand, so the exact end is tested without waiting: still
        // there 1 ms before showMs, gone at showMs.
        f.clock->advance(VelkSnackBar::showMs - 1);
        QVERIFY(VelkSnackBar::showing(&page));
        f.clock->advance(1);
        QVERIFY(!VelkSnackBar::showing(&page));
    }

    void noConfirmationOnceThePageClosed()
    {
        // Enough trades that the CSV is still being built when the page closes.
        QByteArray many = "[";
        for (int i = 0; i < 20'000; ++i) {
            many += QByteArray(i ? "," : "") + R"({"time":)" + QByteArray::number(1'700'000'000 + i)
                    + R"(,"signal":"Sweep","pnl":-12.5,"entry":2345.25,"bull":true})";
        }
        many += "]";
        auto state = stateWithReport(many);
        QVERIFY(state->result());
        QWidget page;
        page.show();
        // Held as a running task instead of awaited, so that close() comes while the copy is still
        // under way.
        velk::testing::RunningTask copying(velk::ui::copyResearchCsv(&page, state.get()));
        state->close();
        QVERIFY(copying.wait());
        // Closing the state does not stop the copy: the text still arrives, and just the
        // confirmation is left out, although the page widget is still shown.
        QVERIFY(!QGuiApplication::clipboard()->text().isEmpty());
        QVERIFY(!VelkSnackBar::showing(&page));
    }

    void nothingWithoutAResult()
    {
        f.signIn();
        // This state is not opened, so it has no result to copy.
        ResearchPageState state(*f.store, QStringLiteral("tessary"));
        QWidget page;
        page.show();
        awaitTask(velk::ui::copyResearchCsv(&page, &state));
        QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
        QVERIFY(!VelkSnackBar::showing(&page));
    }
};

VELK_TEST_MAIN(TestResearchCopy)
#include "test_research_copy.moc"
