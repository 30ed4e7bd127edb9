#pragma once

// The fund's terms: FundTermsText lays the published body out as numbered
// and headed paragraphs, each paragraph about the loss limit as an alert;
// FundTermsSheet is the approved member's step where they tick and agree.

#include "workspace/core/private_fund/fund_records.h"
#include "workspace/ui/components/support/component_support.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QWidget>

class QLabel;

namespace velk::ui {

class FundButton;
class PrivateFundPage;

// Usable on its own (also in the dashboard's terms dialog).
class FundTermsText final : public ThemedWidget {
    Q_OBJECT
public:
    // A paragraph number of one or two ASCII digits, then "." or ")".
    static const QRegularExpression& numbered();
    // A heading of 1 to 40 characters without ".", ":" or a line break.
    static const QRegularExpression& headed();

    explicit FundTermsText(const workspace::FundTerms& terms, QWidget* parent = nullptr);

protected:
    // Made before it sits in the page, so it takes the page's theme here.
    void applyTheme() override;

private:
    QList<QLabel*> _texts;
    QList<QLabel*> _numbers;
};

class FundTermsSheet final : public QWidget {
    Q_OBJECT
public:
    inline static const QString missingSentence
        = QStringLiteral("You are approved. Quenzar has not published the terms yet. Ask in chat.");

    // `ticked` belongs to the page, so a rebuild or a refused agree keeps it.
    FundTermsSheet(PrivateFundPage& page, const workspace::FundTerms& terms, bool& ticked, QWidget* parent = nullptr);

    // "Agree and continue" and the small print, for the frame's bottom.
    QWidget* bottom() const { return _bottom; }

private:
    void follow();

    PrivateFundPage& _page;
    qint64 _version;
    bool& _ticked;
    QWidget* _bottom;
    FundButton* _agree = nullptr;
};

} // namespace velk::ui
