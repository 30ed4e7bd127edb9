#pragma once

// The blue hero card of the home dashboard: the selected trading account's
// identity and connection state, its balance in the account currency and six
// account figures for the chosen review period. It reads nothing and keeps
// no state; the dashboard builds it again when its reads change.

#include "workspace/core/models/json.h"
#include "workspace/ui/components/support/component_support.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

class QLabel;

namespace velk::ui {

class Pill;

// The text of the account balance cards (this one and the account app's) is
// white on their own gradients whatever the theme.
inline const QColor balanceCardWhite = Qt::white;
inline const QColor balanceCardSoftWhite = QColor(255, 255, 255, 205);
inline const QColor balanceCardRule = QColor(255, 255, 255, 70);

// One figure of a balance card: a thin rule, the label in capitals and the value.
class AccountBalanceFigure final : public QWidget {
    Q_OBJECT
public:
    AccountBalanceFigure(const QString& label, const QString& value, QWidget* parent = nullptr);
    QString label() const { return _label; }
    QString value() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
    QLabel* _value;
};

// At most two lines of plain text, the last cut with an ellipsis.
class AccountServerText final : public QWidget {
    Q_OBJECT
public:
    explicit AccountServerText(const QString& text, QWidget* parent = nullptr);
    QString text() const { return _text; }
    // The lines drawn at the current width.
    QStringList shownLines() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList linesFor(int width) const;
    QString _text;
};

class AccountBalanceCard final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int columns = 3;

    // `account`: the live read's "info" map (currency, balance, equity,
    // freeMargin, login, server, leverage); a field that is not a finite
    // number counts as missing. `deposits` and `withdrawals`: the period's
    // sums, none when unknown.
    AccountBalanceCard(const Json& account, bool connected, bool sample, std::optional<double> deposits,
                       std::optional<double> withdrawals, QWidget* parent = nullptr);

    QString currency() const { return _currency; }
    QLabel* headingLabel() const { return _heading; }
    AccountServerText* serverText() const { return _server; }
    Pill* statePill() const { return _pill; }
    FittedText* balanceText() const { return _balance; }
    QLabel* termsLabel() const { return _terms; }
    const QList<AccountBalanceFigure*>& figures() const { return _figures; }
    // The value shown under a figure's label ("Equity", "Net deposits", ...);
    // empty when there is no such figure.
    QString figureValue(const QString& label) const;

    // A text field as shown: a non-empty text as it is, a finite number
    // printed, else "—".
    static QString shownText(const Json& account, std::string_view key);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _currency;
    QLabel* _heading;
    AccountServerText* _server;
    Pill* _pill;
    FittedText* _balance;
    QLabel* _terms;
    QList<AccountBalanceFigure*> _figures;
};

} // namespace velk::ui
