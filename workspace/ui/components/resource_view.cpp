/*
 * Shows a stored read as page content, a loading skeleton or an error card, and paints the
 * skeleton's placeholder bones. Each change of resource or retry ends in refresh, which picks one
 * of the three from the resource's data, error and loading flag. The method for that state builds
 * or reuses its own widgets and retires those of the other two, so a single state is on screen at
 * a time. Content is rebuilt when its JSON differs from the copy it was built from. The view
 * retains the resource it holds and releases it on a switch or on destruction.
 */
#include "workspace/ui/components/resource_view.h"

#include "workspace/core/models/broker_time.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/theme/icons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <mutex>

namespace velk::ui {

namespace {

constexpr qreal boneRadius = 6;

// The painted bones of the skeleton.
class SkeletonBones final : public QWidget {
public:
    SkeletonBones(bool compact, QWidget* parent) : QWidget(parent), _compact(compact)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Both heights follow from the rectangles in ReadViewSkeleton::bones: the compact square
        // is 24 high, and the last full-size row starts at 182 and is 32 high, which gives 214. A
        // change to the bones needs the same change here, or they are cut off.
        setFixedHeight(compact ? 24 : 214);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ink = themeOf(this).ink();
        ink.setAlphaF(0.07);
        // The rectangles are worked out from the current width at every paint, so the bones
        // stretch with the card without a resize handler.
        for (const QRectF& bone : ReadViewSkeleton::bones(_compact, width())) {
            QPainterPath path;
            path.addRoundedRect(bone, boneRadius, boneRadius);
            painter.fillPath(path, ink);
        }
    }

private:
    bool _compact;
};

// What assistive technology sees of the skeleton: one polite status element
// named by the announcement, with nothing inside it.
class SkeletonAccessible final : public QAccessibleWidget {
public:
    explicit SkeletonAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StatusBar) {}

    QString text(QAccessible::Text kind) const override
    {
        // The name comes from the fixed announcement, whatever accessible name the widget carries;
        // other kinds of text fall through to the widget.
        if (kind == QAccessible::Name)
            return ReadViewSkeleton::announcement();
        return QAccessibleWidget::text(kind);
    }
    // Together with the three lookups below, this reports the element as a leaf, so a screen
    // reader finds no way into the card's inner widgets.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

} // namespace

// The skeleton's card, a type of its own so that assistive technology gets
// the live region instead of the bones.
class SkeletonCard final : public GlassCard {
    Q_OBJECT
public:
    using GlassCard::GlassCard;
};

namespace {

QAccessibleInterface* skeletonAccessibleFactory(const QString& className, QObject* object)
{
    // The comparison uses the meta-object's own name, which includes the namespace, so renaming or
    // moving the class cannot break the match. Returning null for other classes leaves them to
    // Qt's remaining factories.
    if (className == QLatin1String(SkeletonCard::staticMetaObject.className())) {
        if (auto* card = qobject_cast<SkeletonCard*>(object))
            return new SkeletonAccessible(card);
    }
    return nullptr;
}

void installSkeletonAccessibility()
{
    // Every skeleton's constructor comes through here; the flag makes the registration happen once
    // per process.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(skeletonAccessibleFactory); });
}

// Takes a widget out of the view now and deletes it once control is back in
// the event loop: it may be the sender of the signal being handled.
void retire(QWidget*& widget)
{
    // Passing a null pointer is harmless, and the caller's pointer is nulled at the end, so
    // retiring the same member twice does nothing the second time.
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
    widget = nullptr;
}

} // namespace

// ---- ReadViewSkeleton --------------------------------------------------------

ReadViewSkeleton::ReadViewSkeleton(bool compact, const QString& key, QWidget* parent)
    : QWidget(parent), _compact(compact)
{
    // Registered before the card exists, so that the first accessible interface Qt creates for the
    // card already comes from the factory.
    installSkeletonAccessibility();
    if (!key.isEmpty())
        setObjectName(key);
    GlassCardOptions options;
    options.key = QStringLiteral("read-view-skeleton");
    _card = new SkeletonCard(new SkeletonBones(compact, nullptr), options, this);
    _card->setAccessibleName(announcement());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    // The stretch takes up spare height, which keeps the card at the top instead of letting it
    // grow with the page.
    layout->addStretch(1);
}

// Gives the rectangles in the card's own coordinates. Horizontal sizes are partly shares of the
// width: at 400 the compact line is 220 wide. Vertical positions are fixed, which is what lets
// SkeletonBones use a fixed height.
QList<QRectF> ReadViewSkeleton::bones(bool compact, qreal w)
{
    if (compact)
        return {QRectF(0, 0, 24, 24), QRectF(36, 6, 0.55 * w, 12)};
    QList<QRectF> list{QRectF(0, 0, 0.38 * w, 12), QRectF(0, 30, 0.56 * w, 28)};
    // Three rows follow, each a 32-pixel square with two lines beside it and a short bar at the
    // right. The step is 32 plus a gap of 18, so they start at 82, 132 and 182.
    qreal top = 82;
    for (int row = 0; row < 3; ++row) {
        list.append(QRectF(0, top, 32, 32));
        list.append(QRectF(44, top + 3, 0.42 * w, 10));
        list.append(QRectF(44, top + 21, 0.26 * w, 8));
        // Anchored to the right edge: at width 400 it starts at 336 and is 64 wide.
        list.append(QRectF(w - 0.16 * w, top + 10, 0.16 * w, 12));
        top += 32 + 18;
    }
    return list;
}

// ---- ResourceView ------------------------------------------------------------

ResourceView::ResourceView(std::shared_ptr<workspace::Resource> resource, Retry retry, Builder builder,
                           QWidget* parent)
    : ThemedWidget(parent), _retry(std::move(retry)), _builder(std::move(builder))
{
    // The layout has to exist before setResource, which refreshes at once and adds widgets to it.
    // Going through setResource also retains the first resource like any later one.
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    setResource(std::move(resource));
}

ResourceView::~ResourceView()
{
    // Balances the retainView made when this resource was set; without it the resource would keep
    // counting a view that is gone.
    if (_resource)
        _resource->releaseView();
}

void ResourceView::setResource(std::shared_ptr<workspace::Resource> resource)
{
    // Only a different object touches the retain counts, so setting the same one repeatedly does
    // not add up. Either side may be null.
    if (resource != _resource) {
        if (_resource)
            _resource->releaseView();
        _resource = std::move(resource);
        if (_resource)
            _resource->retainView();
        // Forces a build for the new object even if its JSON equals the old one's.
        _builtFrom.reset();
    }
    refresh();
}

void ResourceView::rebuildContent()
{
    // Only forgets the source data. The present content stays visible until a refresh finds
    // nothing to compare with and calls the builder.
    _builtFrom.reset();
}

void ResourceView::setRetry(Retry retry)
{
    _retry = std::move(retry);
    // The buttons' enabled state depends on whether a retry is set, and refresh brings it up to
    // date.
    refresh();
}

bool ResourceView::showsData(const workspace::Resource& resource)
{
    // An error alone does not hide older data: with data present, a 500 keeps it visible while a
    // 403 hides it.
    return resource.data && (!resource.error || !hidesData(resource.error->status()));
}

QString ResourceView::statusText(const workspace::Resource& resource)
{
    // Data that is neither stale nor failed needs no note, so a plain reload of fresh data
    // (loading, no error, not stale) gives an empty text.
    if (!showsData(resource) || (!resource.error && !resource.stale))
        return {};
    // A running read counts as updating even after an error. Staleness counts only without an
    // error, so stale data with a failed read and nothing loading says "retrying".
    const bool refreshing = resource.loading || (resource.stale && !resource.error);
    QString label;
    // A clock time is given only when it means something: a "stale" flag inside the data itself,
    // or a missing or invalid fetch time, gives "Saved view" instead.
    if (models::isTrue(*resource.data, "stale") || !resource.fetchedAt || !resource.fetchedAt->isValid())
        label = QStringLiteral("Saved view");
    else
        label = QStringLiteral("Updated ") + models::cambodiaClock(*resource.fetchedAt);
    return label + (refreshing ? QStringLiteral(" \u00B7 updating\u2026") : QStringLiteral(" \u00B7 retrying"));
}

QPushButton* ResourceView::statusButton() const { return _status; }

void ResourceView::refresh()
{
    if (!_resource) {
        // A default resource has no data and no error, which selects the neutral "Your account
        // view is next" card.
        showErrorCard(workspace::Resource{});
        return;
    }
    const workspace::Resource& resource = *_resource;
    // The order matters. Data is tested before loading, so a reload leaves the content in place
    // instead of flashing a skeleton; an error is shown only when there is neither usable data nor
    // a read under way.
    if (showsData(resource)) {
        showContent(resource);
    } else if (resource.loading) {
        showSkeleton();
    } else {
        showErrorCard(resource);
    }
}

void ResourceView::showContent(const workspace::Resource& resource)
{
    const Json& data = *resource.data;
    // Comparing the JSON keeps the existing widget, with whatever state it holds, when a read
    // brings back the same data.
    if (!_content || !_builtFrom || !models::sameJson(*_builtFrom, data)) {
        QWidget* built = nullptr;
        try {
            // The new widget is built before the old one is retired. If the builder throws, the
            // error card replaces the content and clears _builtFrom, so the next refresh that
            // still has data tries the builder again.
            built = _builder ? _builder(data) : nullptr;
        } catch (const std::exception&) {
            showErrorCard(resource, QStringLiteral("This data could not be shown. Try again."));
            return;
        } catch (...) {
            showErrorCard(resource, QStringLiteral("This data could not be shown. Try again."));
            return;
        }
        // An empty widget stands in when the builder gives none, so _content is set and the
        // builder is not called again for the same data.
        if (!built)
            built = new QWidget;
        retire(_content);
        _content = built;
        _builtFrom = data;
        // Index 0 keeps the content above the status button, which may already be in the layout.
        _layout->insertWidget(0, _content);
        _content->show();
    }
    _state = State::content;
    // retire takes a reference to a QWidget pointer, which members of derived types cannot bind
    // to. Hence the local copies, and the members nulled by hand afterwards.
    QWidget* skeleton = _skeleton;
    QWidget* card = _errorCard;
    retire(skeleton);
    retire(card);
    _skeleton = nullptr;
    _errorCard = nullptr;
    // These widgets live inside the error card and go with it, so their pointers must be cleared
    // together with the card's.
    _errorIcon = nullptr;
    _errorTitle = nullptr;
    _errorMessage = nullptr;
    _retryButton = nullptr;

    const QString text = statusText(resource);
    if (text.isEmpty()) {
        QWidget* status = _status;
        retire(status);
        _status = nullptr;
        return;
    }
    if (!_status) {
        _status = new QPushButton(this);
        _status->setObjectName(QStringLiteral("cached-read-status"));
        _status->setToolTip(statusTooltip());
        setButtonKind(_status, ButtonKind::text);
        _status->setIconSize(QSize(12, 12));
        connect(_status, &QPushButton::clicked, this, &ResourceView::callRetry);
        _layout->addWidget(_status, 0, Qt::AlignRight);
        _status->show();
    }
    // Same condition as in statusText, so icon and wording agree. It must be set before
    // styleStatusButton, which picks the icon from it.
    _refreshing = resource.loading || (resource.stale && !resource.error);
    _status->setText(text);
    // Disabled while a read is running, so a press cannot ask for a second one, and when there is
    // no retry to call.
    _status->setEnabled(!resource.loading && bool(_retry));
    styleStatusButton();
}

void ResourceView::showSkeleton()
{
    _state = State::skeleton;
    // The content is about to go, so its source data is forgotten with it and the next data is
    // built afresh.
    _builtFrom.reset();
    retire(_content);
    QWidget* status = _status;
    retire(status);
    _status = nullptr;
    QWidget* card = _errorCard;
    retire(card);
    _errorCard = nullptr;
    _errorIcon = nullptr;
    _errorTitle = nullptr;
    _errorMessage = nullptr;
    _retryButton = nullptr;
    // A skeleton already showing is left alone, so repeated refreshes during one read do not
    // replace it.
    if (!_skeleton) {
        _skeleton = new ReadViewSkeleton(false, {}, this);
        _layout->addWidget(_skeleton);
        _skeleton->show();
    }
}

// With `failure` set, that sentence is shown and the resource's own error is ignored; this serves
// a builder that failed on data that was read successfully.
void ResourceView::showErrorCard(const workspace::Resource& resource, std::optional<QString> failure)
{
    _state = State::errorCard;
    _builtFrom.reset();
    retire(_content);
    QWidget* status = _status;
    retire(status);
    _status = nullptr;
    QWidget* skeleton = _skeleton;
    retire(skeleton);
    _skeleton = nullptr;
    // The card is built once and kept while errors follow one another; only the icon, texts and
    // button state below change.
    if (!_errorCard) {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        _errorIcon = new IconGlyph(icons::triangleExclamationPoint, 22, {}, body);
        column->addWidget(_errorIcon, 0, Qt::AlignLeft);
        column->addSpacing(16);
        _errorTitle = plainLabel({}, body);
        _errorTitle->setWordWrap(true);
        column->addWidget(_errorTitle);
        column->addSpacing(8);
        _errorMessage = plainLabel({}, body);
        _errorMessage->setWordWrap(true);
        column->addWidget(_errorMessage);
        column->addSpacing(16);
        _retryButton = new QPushButton(QStringLiteral("Try again"), body);
        setButtonKind(_retryButton, ButtonKind::outlined);
        _retryButton->setIconSize(QSize(18, 18));
        connect(_retryButton, &QPushButton::clicked, this, &ResourceView::callRetry);
        column->addWidget(_retryButton, 0, Qt::AlignLeft);
        _errorCard = new GlassCard(body, {}, this);
        _layout->addWidget(_errorCard);
        _errorCard->show();
    }
    const std::optional<workspace::VelkApiError>& error = resource.error;
    QString title;
    QString message;
    char32_t icon = icons::triangleExclamationPoint;
    if (failure) {
        title = QStringLiteral("This view could not be loaded");
        message = *failure;
    } else if (!error) {
        title = QStringLiteral("Your account view is next");
        message = QStringLiteral("Your connected account will appear here.");
        icon = icons::layoutDashboard;
    } else {
        // A 403 gets its own title and a lock; other statuses share the general title. The message
        // comes from the error in both cases.
        title = error->status() == 403 ? QStringLiteral("Account approval required")
                                       : QStringLiteral("This view could not be loaded");
        message = error->message();
        if (error->status() == 403)
            icon = icons::lock;
    }
    _errorIcon->setCodePoint(icon);
    _errorTitle->setText(title);
    _errorMessage->setText(message);
    _retryButton->setEnabled(bool(_retry));
    // A newly built card has no theme fonts, colours or button icon yet; this sets them.
    applyTheme();
}

void ResourceView::callRetry()
{
    // Run after the click has been handled: a retry may change the view.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Tested when the queued call runs, since setRetry may have cleared it after the
            // click. With the view as context, Qt drops the call if the view is destroyed first.
            if (_retry)
                _retry();
        },
        Qt::QueuedConnection);
}

void ResourceView::styleStatusButton()
{
    if (!_status)
        return;
    const VelkTheme& theme = themeOf(this);
    QColor muted = theme.muted();
    QColor disabled = muted;
    disabled.setAlphaF(0.38);
    const TextStyle& small = theme.text.bodySmall;
    const auto css = [](const QColor& c) {
        // Alpha is written on the 0 to 255 scale, so the disabled colour's 0.38 becomes about 97.
        return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
    };
    _status->setStyleSheet(QStringLiteral("QPushButton { color: %1; padding: 0px 4px; min-width: 24px; "
                                          "min-height: 32px; font-size: %2px; font-weight: %3; }\n"
                                          "QPushButton:disabled { color: %4; }")
                               .arg(css(muted))
                               .arg(small.size)
                               .arg(small.weight)
                               .arg(css(disabled)));
    _status->setIcon(glyphIcon(_refreshing ? icons::refreshCw : icons::triangleExclamationPoint, muted));
}

void ResourceView::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    styleStatusButton();
    // The icon, labels and retry button exist only while the card does, so this one test covers
    // them all.
    if (_errorCard) {
        _errorIcon->setColour(velkTone(theme, accent::blue));
        const TextStyle& title = theme.text.titleMedium;
        _errorTitle->setFont(velkFont(theme, int(title.size), title.weight));
        setTextColour(_errorTitle, title.color);
        const TextStyle& body = theme.text.bodyMedium;
        _errorMessage->setFont(velkFont(theme, int(body.size), body.weight));
        setTextColour(_errorMessage, body.color);
        _retryButton->setIcon(glyphIcon(icons::refreshCw, theme.scheme.primary));
    }
}

} // namespace velk::ui

#include "resource_view.moc"

#include "moc_resource_view.cpp"
