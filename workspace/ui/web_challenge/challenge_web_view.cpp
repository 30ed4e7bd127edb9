#include "workspace/ui/web_challenge/challenge_web_view.h"

#include "workspace/ui/view/scope.h"

#include <QBoxLayout>

namespace velk::ui {

void placeChallengeView(QPointer<ChallengeWebView>& shown, std::unique_ptr<ChallengeWebView> view, QWidget* box,
                        QBoxLayout* layout)
{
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
