#pragma once

// The views of a reply's attachment: the two buttons beside the reply box
// (GIF and voice note) and the row above it (the recording, the preparation,
// the attached item and the notice).

#include "workspace/ui/components/support/component_support.h"
#include "workspace/ui/quenzar_feed_reply_media/feed_gif_picker.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;
class QHBoxLayout;
class QVBoxLayout;

namespace velk::workspace {
class FeedReplyAttach;
}

namespace velk::ui {

// The GIF button's action: the disk picker straight away without a KLIPY
// library, else the picker window, whose "From this device" leads to the disk
// picker and whose tile attaches the picture.
QCoro::Task<void> attachFeedGif(QWidget* context, workspace::FeedReplyAttach& attach, FeedGifWindowOptions options = {});

class FeedReplyAttachButtons final : public ThemedWidget {
    Q_OBJECT
public:
    FeedReplyAttachButtons(workspace::FeedReplyAttach& attach, bool enabled, std::function<void()> gifAction,
                           QWidget* parent = nullptr);

    void setFlag(bool enabled);
    QToolButton* gifButton() const { return _gif; }
    QToolButton* voiceButton() const { return _voice; }

protected:
    void applyTheme() override;

private:
    void _refresh();

    QPointer<workspace::FeedReplyAttach> _attach;
    bool _flag;
    QToolButton* _gif;
    QToolButton* _voice;
};

class FeedReplyAttachRow final : public ThemedWidget {
    Q_OBJECT
public:
    FeedReplyAttachRow(workspace::FeedReplyAttach& attach, bool enabled, QWidget* parent = nullptr);

    void setFlag(bool enabled);

protected:
    void applyTheme() override;

private:
    void _rebuild();
    QWidget* _recordingLine();
    QWidget* _preparingLine();
    QWidget* _attachedLine();

    QPointer<workspace::FeedReplyAttach> _attach;
    bool _flag;
    QVBoxLayout* _column;
    QWidget* _line = nullptr;
    QLabel* _notice = nullptr;
    QString _shownNotice;
};

} // namespace velk::ui
