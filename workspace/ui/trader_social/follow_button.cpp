/*
 * Sends follow and unfollow requests for a trader and draws the pill button that starts them. The
 * follow state lives in the store's shared TraderFollows, so the button keeps only a starting
 * value and asks again whenever it refreshes or paints. A press leads through change() to
 * setTraderFollowing(), which reports a failure itself and hands back an answer only on success.
 * The button's look follows the changed signal, not that answer, which goes to the owner's
 * callback.
 */
#include "workspace/ui/trader_social/follow_button.h"

#include "workspace/core/service/failure_sentence.h"
#include "workspace/core/store/velk_store.h"
#include "workspace/core/trader_social/trader_follows.h"
#include "workspace/ui/components/overlays/action_dialog.h"
#include "workspace/ui/components/overlays/snack_bar.h"
#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/theme/theme.h"

#include <QPainter>
#include <QPointer>

#include <exception>

namespace velk::ui {

QCoro::Task<std::optional<Json>> setTraderFollowing(QWidget* context, workspace::VelkStore& store, QString traderId,
                                                    bool following)
{
    // The window is taken now: the view that asked may be gone when the
    // answer comes, and the message still belongs where the member acted.
    QPointer<QWidget> area = context ? context->window() : nullptr;
    // Success returns from inside the try, so the code below it runs only after a failure and this
    // pointer is then set.
    std::exception_ptr failure;
    try {
        QCoro::Task<Json> setting = workspace::TraderFollows::of(store).set(std::move(traderId), following);
        co_return co_await std::move(setting);
    } catch (...) {
        failure = std::current_exception();
    }
    // With no context, or once its window is destroyed, the failure goes untold, but the caller
    // still gets an empty result.
    if (area) {
        const std::optional<workspace::VelkApiError> error = apiErrorOf(failure);
        QString sentence = error ? error->message() : QString();
        if (sentence.isEmpty())
            sentence = following ? QStringLiteral("Velk could not be reached. You do not follow this trader yet.")
                                 : QStringLiteral("Velk could not be reached. You still follow this trader.");
        if (VelkSnackBar* showing = VelkSnackBar::showing(area))
            showing->dismiss();
        VelkSnackBar::show(area, sentence);
    }
    co_return std::nullopt;
}

FollowButton::FollowButton(workspace::VelkStore& store, QString traderId, QString name, bool following, bool compact,
                           std::function<void(const Json&)> onChanged, QWidget* parent)
    : QAbstractButton(parent), _store(&store), _traderId(std::move(traderId)), _name(std::move(name)),
      _fallback(following), _compact(compact), _onChanged(std::move(onChanged))
{
    // It paints itself: the program's button style must not size it.
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // 12.5 and 13.5 land on whole pixels, as every text here does.
    setFont(velkFont(themeOf(this), compact ? 13 : 14, 700));
    connect(&workspace::TraderFollows::of(store), &workspace::TraderFollows::changed, this, &FollowButton::refresh);
    connect(this, &QAbstractButton::clicked, this, &FollowButton::press);
    refresh();
}

bool FollowButton::following() const
{
    return workspace::TraderFollows::of(*_store).following(_traderId, _fallback);
}

// Brings text, object name, enabled state and size in line with the shared state. The object name
// changes with the state, "follow-" or "following-" plus the trader id, so a lookup by name must
// allow for both.
void FollowButton::refresh()
{
    const bool on = following();
    setText(on ? QStringLiteral("Following") : QStringLiteral("Follow"));
    setObjectName((on ? QStringLiteral("following-") : QStringLiteral("follow-")) + _traderId);
    setAccessibleName(text());
    setEnabled(!workspace::TraderFollows::of(*_store).busy(_traderId));
    const QFontMetrics metrics(font());
    const int inner = _compact ? 14 : 18;
    // A 60 pixel wide text gives 60 + 36 = 96 in the large form, so the floor of 104 holds; in the
    // compact form 60 + 28 = 88 exceeds 84 and wins.
    setMinimumSize(std::max(_compact ? 84 : 104, metrics.horizontalAdvance(text()) + 2 * inner), _compact ? 32 : 38);
    setMaximumHeight(minimumHeight());
    updateGeometry();
    update();
}

// Following starts at once; unfollowing is asked about first, and only answer 1 goes ahead.
void FollowButton::press()
{
    if (!following()) {
        change(true);
        return;
    }
    auto* dialog = new ActionDialog(this, QStringLiteral("Unfollow %1?").arg(_name));
    dialog->setObjectName(QStringLiteral("unfollow-dialog"));
    dialog->addText(QStringLiteral("Their posts leave your Following tab. You can follow them again at any time."));
    dialog->addAction(QStringLiteral("Cancel"), QStringLiteral("unfollow-cancel"), 0);
    dialog->addAction(QStringLiteral("Unfollow"), QStringLiteral("unfollow-confirm"), 1, true)->setDefault(false);
    // The lambda captures nothing: its closure is gone when this statement ends, while parameters
    // live on in the coroutine frame. The button may be destroyed or hidden while the dialog is
    // open, hence the check after the wait.
    [](QPointer<FollowButton> self, ActionDialog* asked) -> QCoro::Task<void> {
        QCoro::Task<int> answering = awaitActionDialog(asked);
        const int answer = co_await std::move(answering);
        if (self && answer == 1 && self->isVisible())
            co_await self->change(false);
    }(this, dialog);
}

QCoro::Task<void> FollowButton::change(bool following)
{
    QPointer<FollowButton> self(this);
    QCoro::Task<std::optional<Json>> setting = setTraderFollowing(this, *_store, _traderId, following);
    const std::optional<Json> answer = co_await std::move(setting);
    // Members may be touched here only after `self` is checked, since the button can be destroyed
    // during the request.
    if (self && answer && _onChanged)
        _onChanged(*answer);
}

void FollowButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VelkTheme& theme = themeOf(this);
    const bool on = following();
    // The half pixel inset centres the 1 pixel outline on whole pixels: a 104 × 38 button gives a
    // 103 × 37 box with radius 18.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    QColor ink;
    if (on) {
        painter.setPen(QPen(QColor::fromRgba(theme.dark ? 0xFF2A2E39 : 0xFFE0E3EB), 1));
        painter.setBrush(Qt::NoBrush);
        ink = theme.scheme.onSurface;
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(0xFF2864ED));
        ink = Qt::white;
    }
    // Set before any drawing, so box and text fade together while a request keeps the button
    // disabled.
    if (!isEnabled())
        painter.setOpacity(0.6);
    painter.drawRoundedRect(box, radius, radius);
    painter.setFont(font());
    painter.setPen(ink);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace velk::ui

#include "moc_follow_button.cpp"
