/*
 * Builds the box of a sign-in form's verification view, moves views in and out of it, and looks up
 * the engine that opens them. A form makes the box once, places an opened view and retires it
 * before placing another, since placing does not remove the previous one.
 */
#include "workspace/ui/web_challenge/challenge_web_view.h"

#include "workspace/ui/view/scope.h"

#include <QBoxLayout>
#include <QProgressBar>

namespace velk::ui {

ChallengeBox makeChallengeBox(QWidget* parent, int height)
{
    ChallengeBox parts;
    parts.box = new QWidget(parent);
    parts.box->setObjectName(QStringLiteral("challenge-box"));
    parts.box->setFixedHeight(height);
    parts.layout = new QVBoxLayout(parts.box);
    parts.layout->setContentsMargins(0, 0, 0, 0);
    auto* progress = new QProgressBar(parts.box);
    progress->setObjectName(QStringLiteral("challenge-progress"));
    // An equal minimum and maximum make Qt show a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(120, 4);
    parts.progress = progress;
    parts.layout->addWidget(progress, 0, Qt::AlignCenter);
    return parts;
}

void placeChallengeView(QPointer<ChallengeWebView>& shown, std::unique_ptr<ChallengeWebView> view, QWidget* box,
                        QBoxLayout* layout)
{
    // Ownership passes from the smart pointer to the box, which becomes the Qt parent below.
    shown = view.release();
    shown->setParent(box);
    layout->addWidget(shown);
    shown->show();
}

void retireChallengeView(QPointer<ChallengeWebView>& shown, QBoxLayout* layout)
{
    if (!shown)
        return;
    ChallengeWebView* view = shown;
    // Cleared before the view is hidden, so code that runs from the hide already finds no view.
    shown = nullptr;
    layout->removeWidget(view);
    view->hide();
    view->deleteLater();
}

ChallengeEngineScope::ChallengeEngineScope(QWidget* host, ChallengeEngine engine)
    : QObject(host), _engine(std::move(engine))
{
}

ChallengeEngineScope* ChallengeEngineScope::of(const QWidget* widget)
{
    return scopeOf<ChallengeEngineScope>(widget);
}

} // namespace velk::ui

#include "moc_challenge_web_view.cpp"
