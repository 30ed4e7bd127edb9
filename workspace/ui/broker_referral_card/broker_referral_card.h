#pragma once

// The sign-up card of the account tools' trading-account form: points a member
// without a broker account to the partner sign-up link of the broker chosen
// above it, opens that link and, where the broker uses one, shows the partner
// code with a copy button. Shows nothing, and takes no space, for a broker
// without a partner entry.

#include <QHash>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace velk::platform {
class UrlOpener;
}

namespace velk::ui {

class GlassCard;
class TextClipboard;

// A partner broker's sign-up link and, where it uses one, its partner code.
struct BrokerPartner {
    QString link;
    QString code;
};
// Keyed by the broker's exact name as the broker choice lists it.
using BrokerPartners = QHash<QString, BrokerPartner>;

// The deployment's partner table: "Exness" (link and partner code) and
// "Lirunex Limited" (link only), from the build settings
// VELK_EXNESS_SIGNUP_LINK, VELK_EXNESS_PARTNER_CODE and VELK_LIRUNEX_SIGNUP_LINK.
BrokerPartners defaultBrokerPartners();

// What the card reaches outside itself: the system clipboard and the
// program's opener above the card for each left none.
struct BrokerReferralServices {
    TextClipboard* clipboard = nullptr;
    platform::UrlOpener* opener = nullptr;
};

class BrokerReferralCard final : public QWidget {
    Q_OBJECT
public:
    static inline const QString openFailed = QStringLiteral("Could not open the broker. Try again shortly.");
    static inline const QString copied = QStringLiteral("Partner code copied.");
    static inline const QString copyFailed = QStringLiteral("Could not copy. Select the code to copy it.");

    // A partner whose link is not an https address gets no entry.
    BrokerReferralCard(const QString& broker, bool enabled, const BrokerPartners& partners = defaultBrokerPartners(),
                       BrokerReferralServices services = {}, QWidget* parent = nullptr);
    ~BrokerReferralCard() override;

    QString broker() const { return _broker; }
    bool controlsEnabled() const { return _enabled; }
    QString status() const { return _status; }
    // Another broker clears the status.
    void setBroker(const QString& broker);
    // Disabled (the form is busy), nothing opens or copies.
    void setControlsEnabled(bool enabled);

    void open();
    void copy();

private:
    void rebuild();
    void setStatus(const QString& status);

    QString _broker;
    bool _enabled;
    BrokerPartners _partners;
    BrokerReferralServices _services;
    std::unique_ptr<TextClipboard> _ownClipboard;
    QString _status;
    bool _hidden = false;

    GlassCard* _card = nullptr;
    QLabel* _sentence = nullptr;
    QWidget* _codeRow = nullptr;
    QLabel* _code = nullptr;
    QPushButton* _copy = nullptr;
    QPushButton* _register = nullptr;
    QLabel* _statusText = nullptr;
};

} // namespace velk::ui
