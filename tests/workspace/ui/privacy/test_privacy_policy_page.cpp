/*
 * Drives the page that reads a policy asset by path and checks what its labels say for the shipped
 * asset, for one with irregular sections and for a path that cannot be read. The read ends after
 * the constructor returns, so the tests wait for state() to leave loading for shown or failed
 * before they look at body().
 */
#include "tests/support/held_file.h"
#include "tests/support/test_main.h"
#include "workspace/ui/privacy/privacy_policy_page.h"

#include <QLabel>
#include <QTemporaryFile>
#include <QtTest>

using velk::ui::PrivacyPolicyPage;

namespace {

// Labels at any depth count, in tree order, so comparing the list checks the order on the page as
// well as the words.
QStringList texts(const QWidget* root)
{
    QStringList found;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        found << label->text();
    }
    return found;
}

} // namespace

class PrivacyPolicyPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theShippedPolicyIsShown()
    {
        // The shipped policy is handed over through a held file, so that the
        // read stays open until the test has seen the page loading.
        QFile shipped(QStringLiteral(":/assets/privacy-policy.json"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        velk::testing::HeldFile policy(shipped.readAll());
        QVERIFY(policy.ready());
        PrivacyPolicyPage page(nullptr, policy.path());
        QCOMPARE(page.titleLabel()->text(), QStringLiteral("Privacy policy"));
        QCOMPARE(page.state(), PrivacyPolicyPage::State::loading);
        policy.release();
        QTRY_COMPARE(page.state(), PrivacyPolicyPage::State::shown);
        QVERIFY(texts(page.body()).contains(QStringLiteral("Quenzar Velk privacy policy")));
    }

    void sectionsFollowTheAssetsForm()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write("{\"title\":\"T\",\"operator\":\"Op\",\"contact\":\"c@x.test\",\"version\":\"2\","
                   "\"effective\":\"2026-02-01\",\"sections\":[{\"title\":7,\"paragraphs\":[\"one\",\"two\"]},"
                   "\"skipped\",{\"paragraphs\":[\"three\"]}]}");
        // The page opens the file by name, so bytes still in this object's buffer would be missing
        // from what it reads.
        file.flush();
        PrivacyPolicyPage page(nullptr, file.fileName());
        QTRY_COMPARE(page.state(), PrivacyPolicyPage::State::shown);
        const QStringList shown = texts(page.body());
        // The number 7 becomes the heading "7", the plain string among the sections is dropped,
        // and the section without a title gets a dash above "three".
        QCOMPARE(shown, (QStringList{QStringLiteral("T"), QStringLiteral("Op\nc@x.test\nVersion 2 · 2026-02-01"),
                                     QStringLiteral("7"), QStringLiteral("one"), QStringLiteral("two"),
                                     QStringLiteral("\u2014"), QStringLiteral("three")}));
    }

    void anUnreadableAssetShowsTheContactSentence()
    {
        PrivacyPolicyPage page(nullptr, QStringLiteral(":/assets/no-such-policy.json"));
        QTRY_COMPARE(page.state(), PrivacyPolicyPage::State::failed);
        // Comparing the whole list shows that the sentence is the only label in the body.
        QCOMPARE(texts(page.body()), QStringList{PrivacyPolicyPage::failureSentence()});
        QVERIFY(PrivacyPolicyPage::failureSentence().startsWith(QStringLiteral("Privacy policy could not load. Contact ")));
        QVERIFY(PrivacyPolicyPage::failureSentence().endsWith(QLatin1Char('.')));
    }
};

VELK_TEST_MAIN(PrivacyPolicyPageTest)
#include "test_privacy_policy_page.moc"
