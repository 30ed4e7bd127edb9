#include "workspace/ui/trader_profile/trader_profile.h"

#include "workspace/core/models/models.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/theme/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

QLabel* profilePanelText(const QString& text, TextRole role, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    setTextRole(label, role);
    return label;
}

} // namespace

TraderPostsView::TraderPostsView(TraderPostsViewInputs inputs, QWidget* parent)
    : QWidget(parent), _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("trader-posts-view"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (!_inputs.posts) {
        if (_inputs.error.isEmpty()) {
            _state = profilePanelText(reading, TextRole::bodyMedium, this);
        } else {
            _state = profilePanelText(failed + _inputs.error, TextRole::bodyMedium, this);
            _retry = new QPushButton(QStringLiteral("Try again"), this);
            _retry->setObjectName(QStringLiteral("trader-posts-retry"));
            _retry->setAutoDefault(true);
            setButtonKind(_retry, ButtonKind::outlined);
            connect(_retry, &QPushButton::clicked, this, [retry = _inputs.retry] {
                if (retry)
                    retry();
            });
        }
    } else if (_inputs.posts->empty()) {
        _state = profilePanelText(none, TextRole::bodyMedium, this);
    }
    if (_state) {
        _state->setObjectName(QStringLiteral("trader-posts-state"));
        column->addWidget(new GlassCard(_state));
        if (_retry)
            column->addWidget(_retry, 0, Qt::AlignLeft);
    }
    if (_inputs.posts) {
        for (const Json& post : *_inputs.posts) {
            auto* body = new QWidget;
            auto* bodyColumn = new QVBoxLayout(body);
            bodyColumn->setContentsMargins(0, 0, 0, 0);
            bodyColumn->setSpacing(6);
            bodyColumn->addWidget(profilePanelText(models::textValue(post, "text", QString()), TextRole::bodyMedium, body));
            const std::optional<double> likes = models::number(post, "likeCount");
            bodyColumn->addWidget(profilePanelText(
                QString::number(likes ? qint64(*likes) : 0) + QStringLiteral(" likes"), TextRole::bodySmall, body));
            GlassCardOptions options;
            options.key = QStringLiteral("trader-post");
            column->addWidget(new GlassCard(body, options));
        }
    }
    auto* feed = new QPushButton(QStringLiteral("Open Quenzar Feed"), this);
    feed->setObjectName(QStringLiteral("trader-posts-feed"));
    feed->setAutoDefault(true);
    setButtonKind(feed, ButtonKind::text);
    connect(feed, &QPushButton::clicked, this, [open = _inputs.openFeed] {
        if (open)
            open();
    });
    column->addWidget(feed, 0, Qt::AlignLeft);
}

} // namespace velk::ui

#include "moc_trader_profile.cpp"
