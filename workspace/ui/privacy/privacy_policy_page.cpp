/*
 * Loads a privacy policy from a JSON asset and displays it as selectable text. The constructor
 * puts up a skeleton and starts load(), which reads the file on a worker thread and then calls
 * showPolicy() or showFailure(). Both build a new widget, hand it to setBody(), which swaps out
 * the previous body, and then set _state and emit stateChanged(). The bar with the back button
 * stays in place throughout.
 */
#include "workspace/ui/privacy/privacy_policy_page.h"

#include "workspace/core/models/models.h"
#include "workspace/ui/components/resource_view.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"
#include "workspace/ui/view/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <QCoroFuture>

#ifndef VELK_PRIVACY_CONTACT
// Used only when the build does not define the macro. A value from the build has to be a quoted
// string literal, because QStringLiteral works on literals at compile time.
#define VELK_PRIVACY_CONTACT "privacy@quenzar.app"
#endif

// Stands outside the namespace because Q_INIT_RESOURCE declares a function that has to be found at
// global scope. The explicit call keeps the resource registered even when the code is linked from
// a static library, where the linker could drop it.
static void initPrivacyResources()
{
    Q_INIT_RESOURCE(privacy);
}

namespace velk::ui {

namespace {

QLabel* selectable(const QString& text, QWidget* parent, TextRole role)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps Qt from guessing at rich text, so markup characters in the policy appear as
    // written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTextRole(label, role);
    return label;
}

} // namespace

QString privacyContact()
{
    return QStringLiteral(VELK_PRIVACY_CONTACT);
}

QString PrivacyPolicyPage::failureSentence()
{
    return QStringLiteral("Privacy policy could not load. Contact ") + privacyContact() + QLatin1Char('.');
}

PrivacyPolicyPage::PrivacyPolicyPage(QWidget* parent, QString assetPath)
    : QWidget(parent), _assetPath(std::move(assetPath))
{
    // Has to run before load(), because the default asset path points into the Qt resources.
    initPrivacyResources();
    setObjectName(QStringLiteral("privacy-policy-page"));
    setAutoFillBackground(true);
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setFixedHeight(52);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 0, 16, 0);
    _back = new QToolButton(bar);
    _back->setObjectName(QStringLiteral("privacy-back"));
    _back->setToolTip(QStringLiteral("Back"));
    _back->setAccessibleName(QStringLiteral("Back"));
    _back->setIcon(glyphIcon(icons::chevronLeft, palette().color(QPalette::ButtonText)));
    _back->setAutoRaise(true);
    barLayout->addWidget(_back);
    _titleLabel = new QLabel(title, bar);
    _titleLabel->setTextFormat(Qt::PlainText);
    setTextRole(_titleLabel, TextRole::appBarTitle);
    barLayout->addWidget(_titleLabel, 1);
    _layout->addWidget(bar);
    connect(_back, &QToolButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this)) {
            navigator->pop();
        }
    });

    auto* skeleton = new QWidget(this);
    auto* skeletonLayout = new QVBoxLayout(skeleton);
    skeletonLayout->setContentsMargins(24, 24, 24, 24);
    skeletonLayout->addWidget(new ReadViewSkeleton(false, {}, skeleton));
    skeletonLayout->addStretch();
    // setBody() adds to _layout, so the layout and the bar are set up first; this keeps the body
    // below the bar.
    setBody(skeleton);
    load();
}

// Replaces whatever is below the bar. The old body is hidden at once because deleteLater() removes
// it only when control returns to the event loop, and until then both could be visible. On the
// first call _body is null and nothing is removed.
void PrivacyPolicyPage::setBody(QWidget* body)
{
    if (_body) {
        _layout->removeWidget(_body);
        _body->hide();
        _body->deleteLater();
    }
    _body = body;
    _layout->addWidget(_body, 1);
    _body->show();
}

QCoro::Task<void> PrivacyPolicyPage::load()
{
    QPointer<PrivacyPolicyPage> self(this);
    std::optional<Json> policy;
    try {
        // The path is copied into the worker's call, so the read does not depend on the page
        // staying alive. Widgets are touched only after the wait, back on the page's own thread.
        QFuture<std::optional<Json>> reading = QtConcurrent::run(models::readJsonObjectFile, _assetPath);
        policy = co_await reading;
    } catch (...) {
        // An exception is treated like an empty result, so both lead to the failure sentence.
        policy.reset();
    }
    // The page may have been closed during the read; neither body can be built on a destroyed
    // parent.
    if (!self) {
        co_return;
    }
    if (policy) {
        showPolicy(*policy);
    } else {
        showFailure();
    }
}

void PrivacyPolicyPage::showFailure()
{
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* line = new QLabel(failureSentence(), box);
    line->setObjectName(QStringLiteral("privacy-failure"));
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignCenter);
    layout->addWidget(line, 0, Qt::AlignCenter);
    setBody(box);
    // Set after the body is swapped and before the signal, so a listener sees the new state and
    // the new body together.
    _state = State::failed;
    Q_EMIT stateChanged();
}

void PrivacyPolicyPage::showPolicy(const Json& policy)
{
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("privacy-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("privacy-content"));
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);

    layout->addWidget(selectable(models::textValue(policy, "title"), list, TextRole::headlineSmall));
    layout->addSpacing(12);
    // Three lines in one label: with operator "A", contact "B", version "2" and effective "May" it
    // reads "A", then "B", then "Version 2 · May". A missing value falls back to empty text and
    // its separators remain.
    const QString header = models::textValue(policy, "operator", QString()) + QLatin1Char('\n')
        + models::textValue(policy, "contact", QString()) + QLatin1Char('\n') + QStringLiteral("Version ")
        + models::textValue(policy, "version", QString()) + QStringLiteral(" · ")
        + models::textValue(policy, "effective", QString());
    layout->addWidget(selectable(header, list, TextRole::bodyMedium));
    for (const Json& section : models::objects(policy, "sections")) {
        layout->addSpacing(26);
        layout->addWidget(selectable(models::textValue(section, "title"), list, TextRole::titleLarge));
        const Json& paragraphs = models::field(section, "paragraphs");
        // A section without a paragraph list keeps its title and is followed by the next section,
        // so one malformed section does not stop the rest.
        if (!paragraphs.is_array()) {
            continue;
        }
        for (const Json& paragraph : paragraphs) {
            layout->addSpacing(12);
            layout->addWidget(selectable(models::textValue(paragraph, QString()), list, TextRole::bodyMedium));
        }
    }
    // Takes up the spare height, so a short policy stays at the top of the scroll area.
    layout->addStretch();
    scroll->setWidget(list);
    setBody(scroll);
    _state = State::shown;
    Q_EMIT stateChanged();
}

} // namespace velk::ui

#include "moc_privacy_policy_page.cpp"
