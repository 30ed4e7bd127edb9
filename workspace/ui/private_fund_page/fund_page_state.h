#pragma once

// The private-fund page's state: the last fund view read, the step shown,
// the failures to show, and the flags that keep one action (or one picture
// preparation) at a time. Reads are numbered; only the newest may change the
// page. Nothing is read or sent while the store does not offer the fund
// (signed out, or the sample workspace). One changed() per rebuild.

#include "workspace/core/models/json.h"
#include "workspace/core/private_fund/fund_records.h"
// QPointer needs the whole type.
#include "workspace/core/store/velk_store.h"
#include "workspace/ui/fund_picture/fund_picture.h"
#include "workspace/ui/private_fund_widgets/fund_thumb.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace velk::ui {

class PresetFileDialogs;

// The sub-screens of the page, in order.
enum class FundStep { main, apply, addMoney, addPayment, takeOut, bank };

class FundPageState final : public QObject {
    Q_OBJECT
public:
    inline static const QString unreadSentence =
        QStringLiteral("Velk could not load the private fund. Please try again.");
    // A money action whose answer never came may or may not have arrived.
    inline static const QString noAnswerSentence = QStringLiteral(
        "Quenzar Velk got no answer, so this request may or may not have arrived. The private fund was read again: "
        "check it before you send anything again.");

    // Starts the first read when the store offers the fund. `files` chooses
    // pictures (the system's dialogs when none).
    explicit FundPageState(workspace::VelkStore& store, PresetFileDialogs* files = nullptr,
                           QObject* parent = nullptr);
    ~FundPageState() override;

    workspace::VelkStore* store() const { return _store; }
    PresetFileDialogs& files() const { return *_files; }
    // Signed in and not the sample workspace.
    bool offered() const;
    const std::optional<workspace::FundView>& view() const { return _view; }
    const std::optional<QString>& loadError() const { return _loadError; }
    const std::optional<QString>& problem() const { return _problem; }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    bool picking() const { return _picking; }
    FundStep step() const { return _step; }
    FundStep after() const { return _after; }
    qint64 addCents() const { return _addCents; }
    quint64 generation() const { return _generation; }
    // Which showing of a step is on: every step shown (the same one again
    // too, or where a read or an action moves) is a new sheet, and what a
    // sheet started (a picture chosen and prepared for it) ends with it.
    quint64 sheet() const { return _sheet; }

    // A new read of the view; completes when it was applied or dropped.
    QCoro::Task<void> load();
    // POST /api/fund with a body of fund_records; the reply, or none when
    // refused, unanswered or while another action runs. After a success the
    // view is read again (the step becomes `then` first, when given).
    QCoro::Task<std::optional<Json>> act(Json body, std::optional<FundStep> then = std::nullopt);
    // Shows a step and clears the problem.
    void go(FundStep step);
    // Opens the bank QR sheet, which returns to `after`.
    void openBank(FundStep after)
    {
        _after = after;
        go(FundStep::bank);
    }
    // Where the bank QR sheet returns, and the amount of the payment screen
    // after the add-money sheet.
    void setAfter(FundStep step) { _after = step; }
    void setAddCents(qint64 cents) { _addCents = cents; }

    // The bytes of a picture file the member chooses over `context`; none
    // when cancelled. Throws FundPictureError notOpened for a file that
    // cannot be read.
    QCoro::Task<std::optional<QByteArray>> pickFundPicture(QWidget* context);
    // Chooses and prepares a picture, one at a time and never during an
    // action; a failure shows its sentence as the problem and gives none.
    QCoro::Task<std::optional<FundPicture>> pickPrepared(QWidget* context);

    // The one read of a fund picture for its id, shared by all that show it.
    // A failed read is made anew only after the next completed view read.
    std::shared_ptr<FundPictureRead> picture(const QString& id);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> _fetch(quint64 generation);
    QCoro::Task<void> _readPicture(QString id, std::shared_ptr<FundPictureRead> read);
    void applyStepFallback();
    void showStep(FundStep step);

    QPointer<workspace::VelkStore> _store;
    std::unique_ptr<PresetFileDialogs> _ownFiles;
    PresetFileDialogs* _files;
    std::optional<workspace::FundView> _view;
    std::optional<QString> _loadError;
    std::optional<QString> _problem;
    bool _loading = false;
    bool _busy = false;
    bool _picking = false;
    FundStep _step = FundStep::main;
    FundStep _after = FundStep::main;
    qint64 _addCents = 0;
    quint64 _generation = 0;
    quint64 _sheet = 0;
    QHash<QString, std::shared_ptr<FundPictureRead>> _pictures;
    QSet<QString> _failedPictures;
};

} // namespace velk::ui
