#include "workspace/ui/trader_profile/trader_profile.h"

#include "workspace/core/models/models.h"
#include "workspace/ui/components/cards.h"
#include "workspace/ui/theme/theme.h"

#include <QGridLayout>
#include <QLabel>
#include <QLocale>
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

QString profilePercent(const std::optional<double>& value)
{
    return value ? QString::number(*value, 'f', 1) + QLatin1Char('%') : models::noText;
}

QString profileRatio(const std::optional<double>& value)
{
    return value ? QString::number(*value, 'f', 2) : models::noText;
}

} // namespace

TraderCardView::TraderCardView(TraderCardViewInputs inputs, QWidget* parent) : QWidget(parent), _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("trader-card-view"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (_inputs.top) {
        _inputs.top->setParent(this);
        column->addWidget(_inputs.top);
    } else {
        const QString line = _inputs.card ? QStringLiteral("Closed trades in ")
                                                + QLocale(QLocale::English).toString(_inputs.card->month(), QStringLiteral("MMMM yyyy"))
                                                + QStringLiteral(". Counts and ratios only, no amounts. Only you see this.")
                                          : QStringLiteral("Only you see your trader card.");
        column->addWidget(profilePanelText(line, TextRole::bodySmall, this));
    }

    auto* panel = new QWidget;
    auto* panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    panelColumn->setSpacing(10);
    if (!_inputs.monthError.isEmpty()) {
        QLabel* error = profilePanelText(_inputs.monthError, TextRole::bodyMedium, panel);
        error->setObjectName(QStringLiteral("trader-card-error"));
        setTextColour(error, themeOf(this).scheme.error);
        panelColumn->addWidget(error);
        auto* retry = new QPushButton(QStringLiteral("Try again"), panel);
        retry->setObjectName(QStringLiteral("trader-card-retry"));
        retry->setAutoDefault(true);
        setButtonKind(retry, ButtonKind::text);
        connect(retry, &QPushButton::clicked, this, [load = _inputs.loadMonth] {
            if (load)
                load();
        });
        panelColumn->addWidget(retry, 0, Qt::AlignLeft);
    }
    if (!_inputs.card || _inputs.card->trades() == 0) {
        _state = profilePanelText(_inputs.card ? emptyMonth : reading, TextRole::bodyMedium, panel);
        _state->setObjectName(QStringLiteral("trader-card-state"));
        panelColumn->addWidget(_state);
    } else {
        const workspace::TraderCard& card = *_inputs.card;
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(24);
        grid->setVerticalSpacing(4);
        const QList<std::pair<QString, QString>> figures{
            {QStringLiteral("Trades"), QString::number(card.trades())},
            {QStringLiteral("Win rate"), profilePercent(card.winRate())},
            {QStringLiteral("Profit factor"), profileRatio(card.profitFactor())},
            {QStringLiteral("Trading days"), QString::number(card.tradingDays())},
            {QStringLiteral("Green days"), QString::number(card.greenDays())},
            {QStringLiteral("Best streak"), QString::number(card.bestStreak())},
        };
        for (int i = 0; i < figures.size(); ++i) {
            grid->addWidget(profilePanelText(figures[i].first, TextRole::bodySmall, panel), 0, i);
            grid->addWidget(profilePanelText(figures[i].second, TextRole::titleMedium, panel), 1, i);
        }
        panelColumn->addLayout(grid);
    }
    auto* calendar = new QPushButton(QStringLiteral("Open P&&L calendar"), panel);
    calendar->setObjectName(QStringLiteral("trader-card-calendar"));
    calendar->setAutoDefault(true);
    setButtonKind(calendar, ButtonKind::text);
    connect(calendar, &QPushButton::clicked, this, [open = _inputs.openRoute] {
        if (open)
            open(QStringLiteral("/app/calendar"));
    });
    panelColumn->addWidget(calendar, 0, Qt::AlignLeft);
    column->addWidget(new GlassCard(panel));

    auto* badges = new QWidget;
    badges->setObjectName(QStringLiteral("trader-card-badges"));
    auto* badgeColumn = new QVBoxLayout(badges);
    badgeColumn->setContentsMargins(0, 0, 0, 0);
    badgeColumn->setSpacing(6);
    int earned = 0;
    for (const workspace::TraderBadge& badge : _inputs.badges)
        earned += badge.earned ? 1 : 0;
    badgeColumn->addWidget(new Eyebrow(QStringLiteral("Badges")));
    QLabel* headline = profilePanelText(QString::number(earned) + QStringLiteral(" of ")
                                            + QString::number(_inputs.badges.size()) + QStringLiteral(" earned"),
                                        TextRole::titleSmall, badges);
    headline->setObjectName(QStringLiteral("trader-card-badges-headline"));
    badgeColumn->addWidget(headline);
    for (const workspace::TraderBadge& badge : _inputs.badges) {
        QLabel* line = profilePanelText(badge.title + QStringLiteral(" \u00b7 ") + badge.hint, TextRole::bodySmall, badges);
        line->setObjectName(QStringLiteral("trader-badge-") + badge.key);
        if (!badge.earned)
            setTextColour(line, themeOf(this).muted());
        badgeColumn->addWidget(line);
    }
    column->addWidget(new GlassCard(badges));
}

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
