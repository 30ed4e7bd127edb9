#pragma once

// The panel "Edit your public profile": the name, handle, bio and links
// fields, the avatar colour, a new photo and cover (prepared on a worker),
// the consent to show new pictures publicly, and the save that sends the
// texts in one request and each new picture in one of its own.

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace velk::ui {

class NativeCreatorProfile;
class VelkPanel;

class CreatorProfileEditor final : public QWidget {
    Q_OBJECT
public:
    static inline const QString unreadable = QStringLiteral("This picture could not be read. Choose another one.");
    // The largest picture file read at all.
    static constexpr qint64 largestFile = 64LL * 1024 * 1024;

    // Opens the panel over the page; ends when the panel has closed.
    static QCoro::Task<void> open(NativeCreatorProfile* page);

    CreatorProfileEditor(NativeCreatorProfile* page, VelkPanel* panel);

    // Chooses, reads and prepares a picture of the kind ("photo" or "cover").
    QCoro::Task<void> pick(QString kind);
    // Sends the texts, then each new picture, then reads the profile again.
    QCoro::Task<void> save();

    // State.
    QString avatar() const { return _avatar; }
    void setAvatar(const QString& word);
    bool saving() const { return _saving; }
    QString error() const { return _error; }
    QString busy() const { return _busy; }
    // The prepared pictures not yet saved, in the order their kind was first prepared.
    const QList<QPair<QString, QString>>& pending() const { return _pending; }
    bool publicConsent() const { return _consent; }

    QLineEdit* nameField() const { return _name; }
    QLineEdit* handleField() const { return _handle; }
    QPlainTextEdit* bioField() const { return _bio; }
    QPlainTextEdit* linksField() const { return _links; }
    QPushButton* pictureButton(const QString& kind) const;
    QCheckBox* consentBox() const { return _consentBox; }
    QPushButton* saveButton() const { return _saveButton; }
    QToolButton* closeButton() const { return _close; }
    QList<QPushButton*> swatches() const { return _swatches; }
    QLabel* errorLabel() const { return _errorLabel; }
    QString previewLetter() const;

private:
    void syncControls();
    QWidget* field(const QString& label, QWidget* input, const QString& hint, QLabel* counter = nullptr);

    QPointer<NativeCreatorProfile> _page;
    QPointer<VelkPanel> _panel;
    QString _avatar;
    bool _saving = false;
    QString _error;
    QString _busy;
    QList<QPair<QString, QString>> _pending;
    bool _consent = false;

    QToolButton* _close;
    QWidget* _preview;
    QList<QPushButton*> _swatches;
    QPushButton* _photoButton;
    QPushButton* _coverButton;
    QCheckBox* _consentBox;
    QLineEdit* _name;
    QLineEdit* _handle;
    QPlainTextEdit* _bio;
    QPlainTextEdit* _links;
    QLabel* _nameCount;
    QLabel* _bioCount;
    QLabel* _errorLabel;
    QPushButton* _saveButton;
};

} // namespace velk::ui
