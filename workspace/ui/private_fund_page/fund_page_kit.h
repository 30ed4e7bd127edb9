#pragma once

// Components that only the private-fund page, its screens and its sheets
// use: the labelled text field of the fund forms, the small print under a
// sheet's main button, the list row, the flat figure and the round button.
// Internal to this folder.

#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/private_fund_widgets/fund_kit.h"
#include "workspace/ui/private_fund_widgets/fund_thumb.h"

#include <QColor>
#include <QString>
#include <QToolButton>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QValidator;

namespace velk::ui {

struct FundFieldOptions {
    QString hint;
    QString message;
    bool error = false;
    // "$" before and "USD" after the text; only 0-9, "." and "," and at most
    // 16 characters.
    bool money = false;
    // The caller's filters outside money mode: the characters accepted (a
    // regular expression for one character) and the most characters.
    QString accepted;
    int maxLength = 0;
    // Ask the input method for capitals (the bank QR name).
    bool capitals = false;
};

// A label over a text field, with a message under it: muted, or in the
// error red when `error` is set. Every edit goes to the change action; the
// form builds the field again with the new message.
class FundField final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int moneyLength = 16;

    FundField(const QString& key, const QString& label, const QString& text,
              std::function<void(const QString&)> change, const FundFieldOptions& options = {},
              QWidget* parent = nullptr);

    QLineEdit* edit() const { return _edit; }
    QLabel* message() const { return _message; }
    QLabel* prefix() const { return _prefix; }
    QLabel* suffix() const { return _suffix; }
    // Changes the message in place, so the field keeps its focus while the
    // form follows the typing; `onlyOnError` hides it while it is no error.
    // Needs a field made with a message.
    void setMessage(const QString& text, bool error, bool onlyOnError);

protected:
    void applyTheme() override;

private:
    FundFieldOptions _options;
    QLabel* _label;
    QLineEdit* _edit;
    QLabel* _prefix = nullptr;
    QLabel* _suffix = nullptr;
    QLabel* _message = nullptr;
};

// Puts `next` in the place of `current` in the column of `holder` (at `at`
// the first time), keeping the focus on it. A FundButton's action is fixed
// when it is made, so forms that follow typing make a new one; only a field's
// edit may call this, never the old button's own press.
void fundSwapButton(QWidget* holder, FundButton*& current, FundButton* next, int at = -1);

// The centred muted line under a sheet's main button.
class FundSmallPrint final : public ThemedWidget {
    Q_OBJECT
public:
    explicit FundSmallPrint(const QString& text, QWidget* parent = nullptr);
    QLabel* text() const { return _text; }

protected:
    void applyTheme() override;

private:
    QLabel* _text;
};

struct FundRowOptions {
    FundThumb* thumb = nullptr;
    FundPill* pill = nullptr;
    std::optional<QColor> titleColour;
    FundAction tap;
};

// A list row: an optional thumbnail, then the title (one line, scaled down)
// over the muted detail (three lines at most); with a pill, a FundEnds of
// share 0.42 and gap 10.
class FundRow final : public ThemedWidget {
    Q_OBJECT
public:
    FundRow(const QString& title, const QString& detail, const FundRowOptions& options = {},
            QWidget* parent = nullptr);
    FittedText* title() const { return _title; }
    FundClampedText* detail() const { return _detail; }

protected:
    void applyTheme() override;

private:
    FittedText* _title;
    FundClampedText* _detail;
    std::optional<QColor> _titleColour;
};

// A size-11 eyebrow over an 18-px bold value, both scaled down to fit.
class FlatFigure final : public ThemedWidget {
    Q_OBJECT
public:
    FlatFigure(const QString& label, const QString& value, QWidget* parent = nullptr);
    FittedText* value() const { return _value; }

protected:
    void applyTheme() override;

private:
    FittedText* _value;
};

// A 42-px round button in the surface colour with a 20-px icon and a tooltip.
class RoundButton final : public QToolButton {
    Q_OBJECT
public:
    RoundButton(const QString& tooltip, char32_t icon, FundAction tap, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t _icon;
};

} // namespace velk::ui
