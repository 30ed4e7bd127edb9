#include "workspace/ui/private_fund_page/private_fund_page.h"

#include "workspace/core/store/velk_store.h"
#include "workspace/ui/member/confirm_action.h"
#include "workspace/ui/private_fund_page/fund_device_saver.h"
#include "workspace/ui/private_fund_widgets/fund_format.h"
#include "workspace/ui/shell/workspace_navigation.h"
#include "workspace/ui/view/navigator.h"
#include "workspace/ui/private_fund_widgets/fund_kit.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace velk::ui {

namespace {

const QString fundTitle = QStringLiteral("Private fund");

QToolButton* fundIconButton(const QString& key, const QString& tooltip, char32_t icon, const QColor& colour)
{
    auto* button = new QToolButton;
    button->setObjectName(key);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setIcon(glyphIcon(icon, colour));
    button->setIconSize(QSize(18, 18));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

PrivateFundPage::PrivateFundPage(workspace::VelkStore& store, PresetFileDialogs* files, FundPictureSaver* saver,
                                 QWidget* parent)
    : ThemedWidget(parent), _state(store, files),
      _ownSaver(saver ? nullptr : std::make_unique<DeviceSaver>(_state.files())), _saver(saver ? saver : _ownSaver.get()),
      _scroll(new QScrollArea(this))
{
    setObjectName(QStringLiteral("private-fund-page"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_scroll);
    connect(&_state, &FundPageState::changed, this, &PrivateFundPage::rebuild);
    rebuild();
}

PrivateFundPage::~PrivateFundPage() = default;

void PrivateFundPage::applyTheme()
{
    rebuild();
}

void PrivateFundPage::rebuild()
{
    // The screens are built from the state alone; the old one goes.
    QWidget* content = build();
    if (QWidget* old = _scroll->takeWidget())
        old->deleteLater();
    _scroll->setWidget(content);
}

QWidget* PrivateFundPage::build()
{
    if (!_state.offered())
        return frame({{_calm(QStringLiteral("The private fund is not open yet."))}, fundTitle});
    if (!_state.view()) {
        if (!_state.loadError()) {
            auto* spinner = new QProgressBar;
            spinner->setObjectName(QStringLiteral("fund-loading"));
            spinner->setRange(0, 0);
            spinner->setTextVisible(false);
            spinner->setFixedSize(120, 4);
            auto* holder = new QWidget;
            auto* row = new QHBoxLayout(holder);
            row->setContentsMargins(0, 60, 0, 60);
            row->addWidget(spinner, 0, Qt::AlignCenter);
            return frame({{holder}, fundTitle});
        }
        FundButtonOptions options;
        options.kind = FundButtonKind::ghost;
        options.icon = icons::refreshCw;
        auto* retry = new FundButton(QStringLiteral("Try again"), [this] { _state.load(); }, options);
        retry->setObjectName(QStringLiteral("fund-retry"));
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(retry, 0, Qt::AlignCenter);
        return frame({{_calm(*_state.loadError()), holder}, fundTitle});
    }
    QList<QWidget*> leading;
    if (_state.loadError()) {
        auto* unread = new FundAlert(QString(), *_state.loadError());
        unread->setObjectName(QStringLiteral("fund-unread"));
        leading.push_back(unread);
    }
    return screen(leading);
}

QWidget* PrivateFundPage::screen(const QList<QWidget*>& leading)
{
    // The screens of the states and steps come with their own pieces of
    // work; until then each shows its frame and title.
    const auto toMain = [this] { _state.go(FundStep::main); };
    const workspace::FundView& view = *_state.view();
    switch (_state.step()) {
    case FundStep::apply:
        return frame({leading, QStringLiteral("Apply"), toMain, {}, 1});
    case FundStep::addMoney:
        return frame({leading, QStringLiteral("Add money"), toMain});
    case FundStep::addPayment:
        return frame({leading, QStringLiteral("Payment"), [this] { _state.go(FundStep::addMoney); }});
    case FundStep::takeOut:
        return frame({leading, QStringLiteral("Take money out"), toMain});
    case FundStep::bank: {
        const bool saved = view.contract && view.contract->bank;
        return frame({leading, saved ? QStringLiteral("Your bank QR") : QStringLiteral("Add your bank QR"),
                      [this] { _state.go(_state.after()); }});
    }
    case FundStep::main:
        break;
    }
    if (view.state == u"off")
        return frame({{_calm(QStringLiteral("The private fund is not open yet."))}, fundTitle});
    if (view.state == u"applied")
        return frame({leading, fundTitle, {}, {}, 2});
    if (view.state == u"terms")
        return frame({leading, QStringLiteral("Terms"), {}, {}, 3});
    if (view.state == u"deposit")
        return frame({leading, QStringLiteral("Payment"), {}, {}, 4});
    // "locked", "active" and "ended".
    return frame({leading, fundTitle});
}

QWidget* PrivateFundPage::flatActions()
{
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const VelkTheme& theme = themeOf(this);
    QToolButton* refresh = fundIconButton(QStringLiteral("fund-refresh"), QStringLiteral("Read the private fund again"),
                                          icons::refreshCw, theme.scheme.onSurface);
    refresh->setEnabled(!_state.loading() && !_state.busy());
    connect(refresh, &QToolButton::clicked, this, [this] { _state.load(); });
    row->addWidget(refresh);
    return holder;
}

QWidget* PrivateFundPage::frame(const FundFrame& frame)
{
    const VelkTheme& theme = themeOf(this);
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, theme.scheme.surface);
    page->setPalette(palette);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(18, 18, 18, 28);
    outer->setSpacing(0);

    // The 2 px slot of the progress line while a read runs over a view.
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("fund-progress"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(2);
    progress->setVisible(_state.loading() && _state.view());
    auto* slot = new QWidget;
    slot->setFixedHeight(2);
    auto* slotColumn = new QVBoxLayout(slot);
    slotColumn->setContentsMargins(0, 0, 0, 0);
    slotColumn->addWidget(progress);

    auto* column = new QWidget;
    column->setMaximumWidth(columnWidth);
    auto* items = new QVBoxLayout(column);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(0);
    items->addWidget(slot);

    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    if (frame.back) {
        QToolButton* back = fundIconButton(QStringLiteral("fund-back"), QStringLiteral("Back"), icons::chevronLeft,
                                           theme.scheme.onSurface);
        connect(back, &QToolButton::clicked, this, frame.back);
        headerRow->addWidget(back);
    }
    // The workspace's own header already names the page.
    if (frame.back || frame.title != fundTitle) {
        auto* title = new ElidedText(frame.title);
        title->setObjectName(QStringLiteral("fund-title"));
        title->setFont(fundFont(theme, 18, 700));
        title->setColour(theme.scheme.onSurface);
        headerRow->addWidget(title, 1);
    } else {
        headerRow->addStretch(1);
    }
    headerRow->addWidget(flatActions());
    items->addWidget(header);
    items->addSpacing(12);
    if (frame.path) {
        items->addWidget(new FundStepLine(*frame.path));
        items->addSpacing(14);
    }
    if (_state.problem()) {
        auto* problem = new FundAlert(QString(), *_state.problem());
        problem->setObjectName(QStringLiteral("fund-problem"));
        items->addWidget(problem);
        items->addSpacing(14);
    }
    for (QWidget* child : frame.children + frame.bottom) {
        items->addWidget(child);
        items->addSpacing(14);
    }
    // Centred at the top, as wide as the page allows up to the column width.
    auto* band = new QHBoxLayout;
    band->addStretch(1);
    band->addWidget(column, 1000);
    band->addStretch(1);
    outer->addLayout(band);
    outer->addStretch(1);
    return page;
}

void PrivateFundPage::leave()
{
    if (WorkspacePageBack* back = WorkspacePageBack::maybeOf(this)) {
        back->back();
        return;
    }
    popRouteOf(this, QVariant());
}

QCoro::Task<bool> PrivateFundPage::_confirm(QString title, QString body, QString action)
{
    return confirmAction(this, std::move(title), std::move(body), std::move(action), QStringLiteral("Keep it"));
}

QWidget* PrivateFundPage::_calm(const QString& text)
{
    const VelkTheme& theme = themeOf(this);
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 56, 0, 0);
    QLabel* line = plainLabel(text);
    line->setObjectName(QStringLiteral("fund-line"));
    line->setAlignment(Qt::AlignHCenter);
    line->setWordWrap(true);
    line->setFont(fundFont(theme, 14.5, 400));
    setTextColour(line, fundMuted(theme));
    column->addWidget(line);
    return holder;
}

} // namespace velk::ui

#include "moc_private_fund_page.cpp"
