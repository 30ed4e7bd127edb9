#pragma once

// Where the affiliate's commission payouts go: bank name, account holder,
// account number, currency and a picture of the bank's payment QR code. The
// saved profile is read on opening; everything is saved in one request.

#include "workspace/ui/components/support/component_support.h"

#include <QCoroTask>
#include <QPointer>

#include <array>
#include <exception>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velk::workspace {
class VelkApi;
}

namespace velk::ui {
class PresetFileDialogs;
}

namespace velk::ui::affiliates {


// A chosen QR file: its data URL, or the sentence that refused it.
struct QrChoice {
    QString dataUrl;
    QString error;
};

// Reads the QR file at `path`: a PNG (at least 9 bytes, starting 0x89 0x50)
// or a JPEG (at least 4 bytes, starting 0xFF 0xD8) of at most 512,000 bytes.
// The size is checked before anything is read.
QrChoice readQrFile(const QString& path);

class BankDetailsPage final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int maxContentWidth = 540;
    static constexpr qint64 maxQrBytes = 512'000;
    static constexpr int previewHeight = 148;

    // Reads the saved profile at once; `files` is the program's file dialog
    // when none.
    BankDetailsPage(workspace::VelkApi& api, PresetFileDialogs* files = nullptr, QWidget* parent = nullptr);
    ~BankDetailsPage() override;

    bool busy() const { return _busy; }
    bool loaded() const { return _loaded; }
    bool choosing() const { return _choosing; }
    const std::optional<QString>& qrDataUrl() const { return _qr; }
    const std::optional<QString>& profileId() const { return _profileId; }
    const std::optional<QString>& error() const { return _error; }

    QCoro::Task<void> load();
    QCoro::Task<void> save();
    QCoro::Task<void> chooseQr();

protected:
    void applyTheme() override;

private:
    struct Field {
        const char* key;
        QString label;
        int maxLength;
        QLineEdit* edit = nullptr;
        QLabel* message = nullptr;
    };

    void refresh();
    bool validate();
    // Ends a load or save: shows its failure, if any, and clears busy.
    void finish(std::exception_ptr failure);

    QPointer<workspace::VelkApi> _api;
    PresetFileDialogs* _files;
    std::unique_ptr<PresetFileDialogs> _ownFiles;
    bool _busy = true;
    bool _loaded = false;
    bool _choosing = false;
    std::optional<QString> _profileId;
    std::optional<QString> _qr;
    std::optional<QString> _error;
    std::optional<QString> _notice;
    bool _built = false;

    std::array<Field, 4> _fields;
    QWidget* _busyBar = nullptr;
    QLabel* _errorText = nullptr;
    QLabel* _noticeText = nullptr;
    QPushButton* _reload = nullptr;
    QWidget* _form = nullptr;
    QLabel* _preview = nullptr;
    QPushButton* _choose = nullptr;
    QPushButton* _save = nullptr;
    QString _previewFor;
};

} // namespace velk::ui::affiliates
