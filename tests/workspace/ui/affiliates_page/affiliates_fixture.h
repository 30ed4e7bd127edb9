#pragma once

// What the affiliate pages' tests share: replies as the service sends them, a
// file dialog that answers with a chosen path, and look-ups of what a page
// shows.

#include "tests/support/fake_service.h"
#include "workspace/core/models/models.h"
#include "workspace/ui/bots/settings/bot_settings_presets.h"

#include <QLabel>
#include <QList>
#include <QPushButton>

namespace velk::testing {

// Answers every open dialog with `path` (empty: cancelled) and counts them.
class AffiliatesTestFiles final : public ui::PresetFileDialogs {
public:
    QCoro::Task<QString> chooseSaveFile(QWidget*, QString) override { co_return QString(); }
    QCoro::Task<QString> chooseOpenFile(QWidget*, QString filter) override
    {
        filters.append(filter);
        // A copy: the task's result is moved out of what co_return names.
        co_return QString(path);
    }
    QString path;
    QStringList filters;
};

inline ScriptedReply affiliatesJson(const Json& reply, int status = 200)
{
    return ScriptedReply::json(status, models::encodeJson(reply));
}

// The bodies of the POSTs to `path`, in order.
inline QList<Json> affiliatesPosts(const FakeService& fake, const QString& path)
{
    QList<Json> bodies;
    for (const RecordedRequest& request : fake.requests())
        if (request.method == "POST" && request.path == path)
            bodies.append(models::decodeJson(request.body));
    return bodies;
}

inline bool affiliatesShows(const QWidget* page, const QString& text)
{
    for (QLabel* label : page->findChildren<QLabel*>())
        if (label->text() == text && label->isVisibleTo(page))
            return true;
    return false;
}

inline QPushButton* affiliatesButton(const QWidget* page, const char* key)
{
    QPushButton* button = page->findChild<QPushButton*>(QString::fromLatin1(key));
    return button && button->isVisibleTo(page) ? button : nullptr;
}

inline QString affiliatesLabel(const QWidget* page, const char* key)
{
    QLabel* label = page->findChild<QLabel*>(QString::fromLatin1(key));
    return label && label->isVisibleTo(page) ? label->text() : QString();
}

} // namespace velk::testing
