#pragma once

// The application form of the private fund: phone, Telegram and the amount
// the member wants to invest. The page rebuilds its whole content on every
// change, so the typed texts live in the page (FundApplyTexts) and the form
// only follows them; typing updates the messages and the send button in
// place, so the field being typed in keeps its focus.

#include "workspace/core/private_fund/fund_records.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace velk::ui {

class FundButton;
class FundField;
class PrivateFundPage;

struct FundApplyTexts {
    QString phone;
    QString telegram;
    QString amount;
};

class FundApply final : public QWidget {
    Q_OBJECT
public:
    inline static const QString phoneMessage = QStringLiteral("Enter the phone number Quenzar can reach you on.");
    inline static const QString telegramMessage
        = QStringLiteral("Enter your Telegram name, like @name, or the phone number you use in Telegram.");

    FundApply(PrivateFundPage& page, const workspace::FundRules& rules, FundApplyTexts& texts,
              QWidget* parent = nullptr);

    // The holder of "Send application", for the frame's bottom.
    QWidget* bottom() const { return _bottom; }
    // The amount in cents when the texts can be sent, else none.
    std::optional<qint64> sendable() const;

private:
    void follow();

    PrivateFundPage& _page;
    workspace::FundRules _rules;
    FundApplyTexts& _texts;
    FundField* _phone;
    FundField* _telegram;
    FundField* _amount;
    QWidget* _bottom;
    FundButton* _send = nullptr;
};

} // namespace velk::ui
