#pragma once

// The page on which the member writes a trade reflection or changes one: the
// trade (symbol, linked account, broker ticket), the reflection text, tags, a
// mindset score, the R multiple, up to three chart screenshots and the setup
// checklist. Save sends the whole reflection through the store and closes the
// page; leaving without Save drops the changes (there is no draft). The form
// is checked only when Save is pressed.

#include "workspace/core/models/json.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace velk::workspace {
class ImagePicker;
class VelkStore;
} // namespace velk::workspace

namespace velk::ui {

class JournalEditor final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxImages = 3;
    static constexpr int maxTags = 12;
    static constexpr int maxNoteLength = 10'000;
    static constexpr int maxShortField = 40;
    static constexpr double maxR = 1000;

    static const QStringList& defaultTags();
    static const QStringList& defaultChecklist();
    static QString ticketSentence() { return QStringLiteral("Select an account to link a ticket."); }
    static QString noteSentence() { return QStringLiteral("Write a reflection before saving."); }
    static QString rrSentence() { return QStringLiteral("Enter a finite R multiple from \u22121000 to 1000."); }
    static QString previewNotice() { return QStringLiteral("Preview \u00b7 Saved only for this session"); }
    static QString attachmentsNote()
    {
        return QStringLiteral(
            "Existing chart attachments are preserved. Manage images in the full Velk workspace.");
    }

    // The R multiple's check: none when it passes (an empty text passes).
    static std::optional<QString> rrError(const QString& text);

    // `reflection` is the stored reflection to change, none for a new one.
    // Without a picker the desktop's file picker is used.
    JournalEditor(workspace::VelkStore* store, std::optional<Json> reflection,
                  std::shared_ptr<workspace::ImagePicker> picker = nullptr, QWidget* parent = nullptr);
    ~JournalEditor() override;

    bool isNew() const { return !_opened; }
    QString title() const;
    QString id() const { return _id; }
    QString account() const { return _account; }
    QStringList tags() const { return _tags; }
    // The value Save posts for the mood: a whole number, null, or a stored
    // value that is no whole number, unchanged.
    const Json& mood() const { return _mood; }
    const std::vector<Json>& checklist() const { return _checklist; }
    const std::vector<Json>& images() const { return _images; }
    bool saving() const { return _saving; }
    QString error() const { return _error; }

    void setAccount(const QString& id);
    // Selects or deselects a tag; a selection beyond 12 tags changes nothing.
    void toggleTag(const QString& tag);
    // Selects mood k, or clears it when k is the selected one.
    void chooseMood(int k);
    void setChecked(int index, bool checked);
    void removeImage(int index);
    // Runs every check and shows its sentence under its field; true when all pass.
    bool validate();
    // The reflection record that Save posts, keys in their order.
    Json record() const;

    QCoro::Task<void> attach();
    QCoro::Task<void> save();

Q_SIGNALS:
    // A save succeeded; the page is leaving.
    void saved();

private:
    void build();
    QWidget* tradeCard();
    QWidget* reflectionCard();
    QWidget* screenshotsCard();
    QWidget* checklistCard();
    void fillAccounts();
    void refreshTags();
    void refreshMood();
    void refreshImages();
    void refreshState();
    void leave();

    QPointer<workspace::VelkStore> _store;
    std::shared_ptr<workspace::ImagePicker> _picker;
    std::optional<Json> _opened;
    QString _id;
    QString _account;
    QStringList _tags;
    Json _mood;
    std::vector<Json> _checklist;
    std::vector<Json> _images;
    bool _hadStoredImages = false;
    bool _saving = false;
    bool _picking = false;
    QString _error;

    QLineEdit* _symbol = nullptr;
    QComboBox* _accounts = nullptr;
    QLineEdit* _ticket = nullptr;
    QLabel* _ticketError = nullptr;
    QPlainTextEdit* _note = nullptr;
    QLabel* _noteError = nullptr;
    QWidget* _tagBox = nullptr;
    QList<QPushButton*> _moodChips;
    QLineEdit* _rr = nullptr;
    QLabel* _rrError = nullptr;
    QVBoxLayout* _tiles = nullptr;
    QPushButton* _attach = nullptr;
    QList<QCheckBox*> _checks;
    QLabel* _errorLine = nullptr;
    QPushButton* _save = nullptr;
};

// Pushes the editor as a workspace page over `context` and completes when it
// has closed; nothing happens without a navigator above `context`.
QCoro::Task<void> openJournalEditor(QWidget* context, workspace::VelkStore* store, std::optional<Json> reflection);

} // namespace velk::ui
