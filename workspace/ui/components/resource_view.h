#pragma once

// Showing a store resource through every state of its read: the page's
// content (with a small status button while a newer read runs or after one
// failed), a loading skeleton before the first data, or an error card with a
// retry. A view that shows a resource keeps it from being evicted from the
// store's cache (retainView / releaseView).

#include "workspace/core/models/json.h"
#include "workspace/core/store/resource.h"
#include "workspace/ui/components/cards.h"

#include <functional>
#include <memory>
#include <optional>

class QPushButton;

namespace velk::ui {

// The grey placeholder of a page whose data is being read: bones in a card
// with the key "read-view-skeleton", announced to assistive technology as a
// live region "Loading account information". Compact: one square bone and one
// line 55 % wide.
class ReadViewSkeleton final : public QWidget {
    Q_OBJECT
public:
    explicit ReadViewSkeleton(bool compact = false, const QString& key = {}, QWidget* parent = nullptr);

    bool compact() const { return _compact; }
    GlassCard* card() const { return _card; }
    // The bones' rectangles for a width available inside the card.
    static QList<QRectF> bones(bool compact, qreal width);
    static QString announcement() { return QStringLiteral("Loading account information"); }

private:
    bool _compact;
    GlassCard* _card;
};

class ResourceView final : public ThemedWidget {
    Q_OBJECT
public:
    // Turns the resource's data into the page's content; the view owns what it returns.
    using Builder = std::function<QWidget*(const Json& data)>;
    using Retry = std::function<void()>;

    enum class State { content, skeleton, errorCard };

    // `retry` may be empty (the buttons are then disabled).
    ResourceView(std::shared_ptr<workspace::Resource> resource, Retry retry, Builder builder,
                 QWidget* parent = nullptr);
    ~ResourceView() override;

    // Shows another resource object: the old one is released, the new one
    // retained. Shows the state of the same object again when it is the same.
    void setResource(std::shared_ptr<workspace::Resource> resource);
    const std::shared_ptr<workspace::Resource>& resource() const { return _resource; }
    // Shows the resource's state now (call it whenever the store announces a change).
    void refresh();
    // Builds the content again at the next refresh even when the data is unchanged.
    void rebuildContent();
    void setRetry(Retry retry);

    State state() const { return _state; }
    QWidget* content() const { return _content; }
    // The "cached-read-status" button under older data; none when not shown.
    QPushButton* statusButton() const;
    ReadViewSkeleton* skeleton() const { return _skeleton; }
    GlassCard* errorCard() const { return _errorCard; }
    QLabel* errorTitle() const { return _errorTitle; }
    QLabel* errorMessage() const { return _errorMessage; }
    QPushButton* retryButton() const { return _retryButton; }

    // Statuses whose failure hides any data the resource still holds.
    static bool hidesData(int status) { return status == 401 || status == 403 || status == 409; }
    // Whether the resource's data is shown.
    static bool showsData(const workspace::Resource& resource);
    // "Updated 09:30 · updating…", "Saved view · retrying" and the like; empty
    // when the content shows alone.
    static QString statusText(const workspace::Resource& resource);
    static QString statusTooltip()
    {
        return QStringLiteral("Saved data remains visible while Velk retries in the background. Tap to refresh.");
    }

protected:
    void applyTheme() override;

private:
    void showContent(const workspace::Resource& resource);
    void showSkeleton();
    void showErrorCard(const workspace::Resource& resource, std::optional<QString> failure = std::nullopt);
    void clearExcept(QWidget* keep, QWidget* keepToo = nullptr);
    void styleStatusButton();
    void callRetry();

    std::shared_ptr<workspace::Resource> _resource;
    Retry _retry;
    Builder _builder;
    State _state = State::skeleton;
    QVBoxLayout* _layout;
    QWidget* _content = nullptr;
    std::optional<Json> _builtFrom; // the data the content was built from
    bool _refreshing = false;
    QPushButton* _status = nullptr;
    ReadViewSkeleton* _skeleton = nullptr;
    GlassCard* _errorCard = nullptr;
    IconGlyph* _errorIcon = nullptr;
    QLabel* _errorTitle = nullptr;
    QLabel* _errorMessage = nullptr;
    QPushButton* _retryButton = nullptr;
};

} // namespace velk::ui
