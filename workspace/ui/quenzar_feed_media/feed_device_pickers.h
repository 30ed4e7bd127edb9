#pragma once

// The device's choosers of feed media on the desktop: a file dialog with one
// named group of file types, opened without a nested event loop. The system
// photo library of other platforms has no place in this build.

#include "workspace/core/feed_media/feed_media_picks.h"
#include "workspace/core/feed_media/feed_reply_attach.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace velk::ui {

// One question to the file chooser.
struct FeedFileAsk {
    QString title;
    // The group's label, "Pictures", "Videos" or "GIF".
    QString group;
    // Extensions without the dot, matched as written (Linux dialogs tell
    // cases apart); none: any file, without a filter.
    QStringList extensions;
    bool several = false;
};

// The name filter of a group: "Pictures (*.jpg *.jpeg …)".
QString feedFileFilter(const FeedFileAsk& ask);

class FeedFileChooser {
public:
    virtual ~FeedFileChooser() = default;
    // The chosen files in the chooser's order; empty when cancelled.
    virtual QCoro::Task<QStringList> choose(FeedFileAsk ask) = 0;
};

// A QFileDialog over the active window, opened with open() and awaited.
class DialogFeedFileChooser final : public FeedFileChooser {
public:
    QCoro::Task<QStringList> choose(FeedFileAsk ask) override;
};

class DeviceFeedMediaPicker final : public workspace::FeedMediaPicker {
public:
    explicit DeviceFeedMediaPicker(std::shared_ptr<FeedFileChooser> chooser = std::make_shared<DialogFeedFileChooser>());

    // One file for `most` of 1 or less, else several; only `most` of them go on.
    QCoro::Task<QStringList> photos(int most) override;
    QCoro::Task<std::optional<QString>> video() override;

private:
    std::shared_ptr<FeedFileChooser> _chooser;
};

// One GIF file for a reply, from the single group "GIF".
class DeviceFeedGifPicker final : public workspace::FeedGifFilePicker {
public:
    explicit DeviceFeedGifPicker(std::shared_ptr<FeedFileChooser> chooser = std::make_shared<DialogFeedFileChooser>());
    QCoro::Task<std::optional<QString>> gif() override;

private:
    std::shared_ptr<FeedFileChooser> _chooser;
};

// Makes the desktop's choosers the program's feed pickers; the program's
// start calls it once.
void installDeviceFeedPickers();

} // namespace velk::ui
