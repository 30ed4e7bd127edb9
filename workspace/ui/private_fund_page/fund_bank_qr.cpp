/*
 * Lays out the sheet where a member types a name and picks a QR picture, and keeps its save button
 * in step with both. The constructor builds everything from the FundBankChoice it is given by
 * reference. Typing writes back into that choice and calls follow(), which updates the message and
 * replaces the save button. The picture is never changed here: picking and saving are handed to
 * the page.
 */
#include "workspace/ui/private_fund_page/fund_bank_qr.h"

#include "workspace/ui/private_fund_page/fund_page_kit.h"
#include "workspace/ui/private_fund_page/private_fund_page.h"
#include "workspace/ui/private_fund_widgets/fund_format.h"
#include "workspace/ui/private_fund_widgets/fund_kit.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velk::ui {

bool FundBankQr::nameAcceptable(const QString& name)
{
    // Outer spaces do not count: " A " has length 1 and fails, while "Al" passes. The upper bound
    // equals the field's maxLength of 60.
    const qsizetype length = name.trimmed().size();
    return length >= 2 && length <= 60;
}

// _bottom gets no parent and is not in this sheet's layout, so whoever takes bottom() has to place
// and own it.
FundBankQr::FundBankQr(PrivateFundPage& page, FundBankChoice& choice, QWidget* parent)
    : QWidget(parent), _page(page), _choice(choice), _bottom(new QWidget)
{
    setObjectName(QStringLiteral("fund-bank-sheet"));
    const VelkTheme& theme = themeOf(&page);
    FundFieldOptions name;
    name.hint = QStringLiteral("As your bank shows it");
    name.maxLength = 60;
    name.capitals = true;
    name.message = nameMessage;
    _name = new FundField(QStringLiteral("fund-bank-name"), QStringLiteral("Name on your bank QR"), _choice.name,
                          [this](const QString& now) {
                              _choice.name = now;
                              follow();
                          },
                          name);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(_name);
    QLabel* pictureLabel = plainLabel(QStringLiteral("Your QR picture"));
    pictureLabel->setFont(fundFont(theme, 13, 700));
    setTextColour(pictureLabel, theme.scheme.onSurface);
    column->addWidget(pictureLabel);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    if (_choice.picture) {
        // A finished read of the chosen bytes: the thumb decodes them, or
        // shows the unavailable icon for bytes that do not decode.
        auto read = std::make_shared<FundPictureRead>();
        read->finish(FundPictureBytes{_choice.picture->bytes, QStringLiteral("image/jpeg")});
        FundThumbOptions preview;
        preview.key = QStringLiteral("fund-bank-picked");
        auto* thumb = new FundThumb(read, preview);
        thumb->setObjectName(preview.key);
        row->addWidget(thumb);
    }
    FundButtonOptions pickOptions;
    pickOptions.kind = FundButtonKind::ghost;
    pickOptions.small = true;
    pickOptions.icon = icons::qrCode;
    FundAction pick;
    // While the page is busy the action stays empty, so no second pick can start from here.
    if (!_page.state().busy())
        pick = [this] { (void)_page.pickBankPicture(); };
    auto* pickButton = new FundButton(_choice.picture ? QStringLiteral("Choose another picture")
                                                      : QStringLiteral("Choose QR picture"),
                                      pick, pickOptions);
    pickButton->setObjectName(QStringLiteral("fund-bank-pick"));
    row->addWidget(pickButton, 1);
    column->addLayout(row);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(14);
    outer->addWidget(new FundCard(content));
    outer->addWidget(new FundNote(icons::info, QStringLiteral("Every payout goes to this QR. Use the QR of your own "
                                                              "bank account, saved from your bank app.")));
    auto* bottomColumn = new QVBoxLayout(_bottom);
    bottomColumn->setContentsMargins(0, 0, 0, 0);
    // Comes last because follow() uses _name and fills _bottom through the layout just installed
    // on it.
    follow();
}

void FundBankQr::follow()
{
    const bool acceptable = nameAcceptable(_choice.name);
    // The flag is true only for a name that is begun but does not fit: blank gives false, "A"
    // true, "Al" false again.
    _name->setMessage(nameMessage, !_choice.name.trimmed().isEmpty() && !acceptable, true);
    FundAction action;
    // The action holds its own trimmed name and encoded picture, so it sends what was valid when
    // the button was made. Each edit must therefore go through follow() to get a new button.
    if (acceptable && _choice.picture && !_page.state().busy())
        action = [page = &_page, name = _choice.name.trimmed(), picture = _choice.picture->base64()] {
            (void)page->saveBank(name, picture);
        };
    FundButtonOptions options;
    options.busy = _page.state().busy();
    auto* button = new FundButton(QStringLiteral("Save bank QR"), action, options);
    button->setObjectName(QStringLiteral("fund-bank-save"));
    fundSwapButton(_bottom, _save, button);
}

} // namespace velk::ui

#include "moc_fund_bank_qr.cpp"
