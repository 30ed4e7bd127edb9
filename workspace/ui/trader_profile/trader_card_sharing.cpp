/*
 * Builds the row that tells a member who can see their trader card: an optional title, one
 * sentence and, for a published card, a preview button. The constructor reads the card JSON once
 * and has no setter beside it, so another read needs another widget. A `published` that is not a
 * boolean counts as no publishing offer: the title is left out and the sentence stands alone.
 * sentence() works from the stored card only, so it can be called at any time after construction.
 */
#include "workspace/ui/trader_profile/trader_card_sharing.h"

#include "workspace/core/models/models.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

// The optional parts in catalogue order, with the word the sentence uses.
const std::pair<const char*, const char*> sharedParts[] = {
    {"curve", "curve"}, {"days", "activity"}, {"markets", "markets"},
    {"pnl", "P&L"},     {"balance", "balance"}, {"broker", "broker"},
};

QString sharedList(const QStringList& words)
{
    // The " and " form needs two words or more, since last() must not run on an empty list.
    // "curve", "markets", "broker" become "curve, markets and broker".
    if (words.size() <= 1)
        return words.join(QString());
    return QStringList(words.mid(0, words.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ") + words.last();
}

} // namespace

TraderCardSharing::TraderCardSharing(workspace::VelkStore*, Json card, std::function<void()> onChanged,
                                     std::function<void()> onPreview, QWidget* parent)
    : ThemedWidget(parent), _card(std::move(card)), _onChanged(std::move(onChanged)), _onPreview(std::move(onPreview))
{
    setObjectName(QStringLiteral("trader-card-sharing"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const Json& published = models::field(_card, "published");
    if (published.is_boolean()) {
        auto* title = plainLabel(published.get<bool>() ? QStringLiteral("Published") : QStringLiteral("Private"), this);
        title->setObjectName(QStringLiteral("trader-card-visibility"));
        setTextRole(title, TextRole::titleSmall);
        texts->addWidget(title);
    }
    _sentence = plainLabel(sentence(), this);
    _sentence->setWordWrap(true);
    setTextRole(_sentence, TextRole::bodySmall);
    texts->addWidget(_sentence);
    row->addLayout(texts, 1);
    // The boolean test comes first because get<bool>() throws on another JSON type. Without a
    // preview callback there is no button.
    if (published.is_boolean() && published.get<bool>() && _onPreview) {
        auto* preview = new QPushButton(QStringLiteral("View as others"), this);
        preview->setObjectName(QStringLiteral("trader-card-preview"));
        preview->setAutoDefault(true);
        setButtonKind(preview, ButtonKind::outlined);
        connect(preview, &QPushButton::clicked, this, [this] {
            if (_onPreview)
                _onPreview();
        });
        row->addWidget(preview, 0, Qt::AlignVCenter);
    }
}

QString TraderCardSharing::sentence() const
{
    const Json& published = models::field(_card, "published");
    // Two cases end here: no offer, which must not invite publishing, and an offer that is still
    // private, which does.
    if (!published.is_boolean() || !published.get<bool>())
        return published.is_boolean()
                   ? QStringLiteral("Only you see your trader card. Publish it to show it on your profile.")
                   : QStringLiteral("Only you see your trader card.");
    const Json& shown = models::field(_card, "card");
    QStringList words;
    for (const auto& [key, word] : sharedParts) {
        // A part that is absent or null is left out; a `card` that is no object yields no parts,
        // and the sentence then ends after "profile".
        if (shown.is_object() && shown.contains(key) && !shown[key].is_null())
            words.append(QString::fromUtf8(word));
    }
    QString text = QStringLiteral("Velk members see your trader card on your profile");
    if (!words.isEmpty())
        text += QStringLiteral(", with your ") + sharedList(words);
    return text + QLatin1Char('.');
}

} // namespace velk::ui

#include "moc_trader_card_sharing.cpp"
