/*
 * Drives an account settings card with clicks and key presses and checks which callbacks run,
 * which rows show and how the name field keeps in step with a line edit outside the card. Before
 * each test a fresh line edit and a fresh call log are made, and inputs() builds a set of card
 * inputs whose callbacks write to that log. A test builds a card from them, acts on its widgets
 * and reads the log back. Calling setInputs() on the same card then shows what changes when the
 * host hands in new values.
 */
#include "tests/support/test_main.h"
#include "workspace/ui/account/account_settings_card.h"
#include "workspace/ui/components/controls/toggle_switch.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace velk;
using namespace velk::ui;

namespace {

// What the card's actions were asked to do.
struct SettingsCalls {
    int saves = 0;
    int darkToggles = 0;
    // Lists rather than counters, so one comparison checks both the value passed and how often the
    // action ran.
    QList<bool> sounds;
    QStringList voices;
    int privacy = 0;
    int signOuts = 0;
    int deletions = 0;
};

class TestAccountSettingsCard : public QObject {
    Q_OBJECT

    std::unique_ptr<QLineEdit> controller;
    // The callbacks from inputs() hold their own reference, so the log lives on as long as a
    // callback can still write to it.
    std::shared_ptr<SettingsCalls> calls;

    // Turning sounds on also brings in the voice row, and deletion=false leaves onDelete unset,
    // which removes the delete row. The inputs carry a raw pointer to the line edit, so a card
    // must not outlive the fixture's current controller.
    AccountSettingsInputs inputs(bool sounds = false, bool deletion = true)
    {
        AccountSettingsInputs in;
        in.nameController = controller.get();
        // Capturing this local copy instead of the fixture ties each callback to the log of its
        // own test, even after init() has replaced the member.
        auto c = calls;
        in.onSaveName = [c] { ++c->saves; };
        in.email = QStringLiteral("trader@example.com");
        in.onToggleDark = [c] { ++c->darkToggles; };
        in.sounds = sounds;
        in.onSounds = [c](bool on) { c->sounds << on; };
        in.voice = QStringLiteral("km");
        in.onVoice = [c](const QString& code) { c->voices << code; };
        in.onPrivacy = [c] { ++c->privacy; };
        in.onSignOut = [c] { ++c->signOuts; };
        if (deletion)
            in.onDelete = [c] { ++c->deletions; };
        in.signOutLabel = QStringLiteral("Sign out");
        return in;
    }

    // The card's rows from the top, by key, hairlines as "|".
    static QStringList rowOrder(AccountSettingsCard& card)
    {
        QStringList order;
        auto* column = qobject_cast<QVBoxLayout*>(card.child()->layout());
        for (int i = 0; i < column->count(); ++i) {
            QWidget* widget = column->itemAt(i)->widget();
            // Spacers and nested layouts give no widget here, and a hidden row still holds its
            // place in the layout, so both are passed over.
            if (!widget || widget->isHidden())
                continue;
            // The dark and sounds rows are told apart by pointer, not by name. A visible widget
            // with an empty object name is left out without failing, so a new row needs a name
            // before the order checks can notice it.
            const QString key = widget->objectName();
            if (key == QLatin1String("account-hairline"))
                order << QStringLiteral("|");
            else if (widget == card.darkRow())
                order << QStringLiteral("dark");
            else if (widget == card.soundsRow())
                order << QStringLiteral("sounds");
            else if (!key.isEmpty())
                order << key;
        }
        return order;
    }

    static QStringList keys(std::initializer_list<const char*> list)
    {
        QStringList out;
        for (const char* key : list)
            out << QString::fromLatin1(key);
        return out;
    }

private Q_SLOTS:
    // Qt Test runs this before every test function, so counts start at zero and the name starts
    // empty.
    void init()
    {
        controller = std::make_unique<QLineEdit>();
        calls = std::make_shared<SettingsCalls>();
    }

    void rowsStandInOrderWithTheirHairlines()
    {
        AccountSettingsCard card(inputs(true));
        card.show();
        QCOMPARE(rowOrder(card), keys({"|", "dark", "|", "sounds", "|", "account-voice-row", "|",
                                              "account-privacy", "|", "account-delete", "|", "account-sign-out"}));
        // Each row brings its own hairline: six rows and six hairlines before, four and four after
        // the voice and delete rows go.
        card.setInputs(inputs(false, false));
        QCOMPARE(rowOrder(card), keys({"|", "dark", "|", "sounds", "|", "account-privacy", "|",
                                              "account-sign-out"}));
        QVERIFY(!card.deletionLink());
        QVERIFY(!card.voiceRow());
    }

    void theNameFieldKeepsToEightyCharactersAndFollowsTheController()
    {
        AccountSettingsCard card(inputs());
        card.show();
        card.nameField()->setFocus();
        // One key event is sent per character, so the limit is met by typing: the 81st "a" is
        // refused and both texts stop at 80.
        QTest::keyClicks(card.nameField(), QString(81, QLatin1Char('a')));
        QCOMPARE(card.nameField()->text().size(), 80);
        QCOMPARE(controller->text().size(), 80);
        controller->setText(QStringLiteral("Dara"));
        QCOMPARE(card.nameField()->text(), QStringLiteral("Dara"));
        // New inputs keep the field and its focus.
        QLineEdit* field = card.nameField();
        card.setInputs(inputs(true));
        // Compares pointers: a field rebuilt on new inputs would lose the caret while the user is
        // typing.
        QCOMPARE(card.nameField(), field);
    }

    void saveNameIsEnabledOnlyWithAnAction()
    {
        AccountSettingsCard card(inputs());
        QVERIFY(card.saveButton()->isEnabled());
        QTest::mouseClick(card.saveButton(), Qt::LeftButton);
        QCOMPARE(calls->saves, 1);
        AccountSettingsInputs without = inputs();
        without.onSaveName = nullptr;
        card.setInputs(without);
        QVERIFY(!card.saveButton()->isEnabled());
    }

    void theEmailRowFallsBack()
    {
        AccountSettingsInputs in = inputs();
        in.email.clear();
        AccountSettingsCard card(in);
        QCOMPARE(card.emailLabel()->text(), QStringLiteral("Not available"));
        // Plain text keeps characters such as "<" in an address from being read as markup.
        QCOMPARE(card.emailLabel()->textFormat(), Qt::PlainText);
    }

    void theSwitchesCallTheirActions()
    {
        AccountSettingsCard card(inputs());
        card.show();
        QTest::mouseClick(card.darkRow()->toggle(), Qt::LeftButton);
        QCOMPARE(calls->darkToggles, 1);
        QTest::mouseClick(card.soundsRow()->toggle(), Qt::LeftButton);
        // The card was built with sounds off, so one click asks for true, and asks once.
        QCOMPARE(calls->sounds, QList<bool>{true});
        QCOMPARE(card.soundsRow()->toggle()->objectName(), QStringLiteral("account-sounds"));
        // Until the host hands the new value in, no voice row.
        QVERIFY(!card.voiceRow());
        card.setInputs(inputs(true));
        QVERIFY(card.voiceRow());
        SegmentedChoice* choice = card.voiceRow()->choice();
        QCOMPARE(choice->objectName(), QStringLiteral("sound-voice"));
        QCOMPARE(choice->selected().toString(), QStringLiteral("km"));
        QCOMPARE(choice->button(QStringLiteral("km"))->text(), QStringLiteral("\u1781\u17d2\u1798\u17c2\u179a"));
        QTest::mouseClick(choice->button(QStringLiteral("en")), Qt::LeftButton);
        QCOMPARE(calls->voices, QStringList{QStringLiteral("en")});
    }

    void theLinksActOnClickAndKeys()
    {
        AccountSettingsCard card(inputs());
        card.show();
        QTest::mouseClick(card.privacyLink(), Qt::LeftButton);
        QCOMPARE(calls->privacy, 1);
        card.deletionLink()->setFocus();
        QTest::keyClick(card.deletionLink(), Qt::Key_Return);
        QCOMPARE(calls->deletions, 1);
        card.signOutLink()->setFocus();
        QTest::keyClick(card.signOutLink(), Qt::Key_Space);
        QCOMPARE(calls->signOuts, 1);
        QCOMPARE(card.signOutLink()->labelColour(), velkTone(&card, accent::red));
        // The policy is a set of flags, so the mask accepts Qt::StrongFocus as well as
        // Qt::TabFocus.
        QVERIFY(card.signOutLink()->focusPolicy() & Qt::TabFocus);
    }
};

} // namespace

VELK_TEST_MAIN(TestAccountSettingsCard)

#include "test_account_settings_card.moc"
