#pragma once

// The sheet that saves, or replaces, the bank QR every payout goes to. The
// page rebuilds its whole content on every change, so the typed name and the
// chosen picture live in the page (FundBankChoice); typing updates the
// message and the save button in place.

#include "workspace/core/private_fund/fund_records.h"
#include "workspace/ui/fund_picture/fund_picture.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace velk::ui {

class FundButton;
class FundField;
class PrivateFundPage;

struct FundBankChoice {
    bool started = false;
    QString name;
    // Chosen on this sheet; a saved QR's picture is never taken over.
    std::optional<FundPicture> picture;
};

class FundBankQr final : public QWidget {
    Q_OBJECT
public:
    inline static const QString nameMessage = QStringLiteral("Enter the name shown on your bank QR.");

    FundBankQr(PrivateFundPage& page, FundBankChoice& choice, QWidget* parent = nullptr);

    QWidget* bottom() const { return _bottom; }
    static bool nameAcceptable(const QString& name);

private:
    void follow();

    PrivateFundPage& _page;
    FundBankChoice& _choice;
    FundField* _name;
    QWidget* _bottom;
    FundButton* _save = nullptr;
};

} // namespace velk::ui
