#pragma once

#include "workspace/core/models/json.h"

#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace velk::ui {

// The operator's privacy contact address (the VELK_PRIVACY_CONTACT build setting).
QString privacyContact();

// The privacy policy read from the shipped asset: a skeleton while it is read,
// the policy's title, header block and sections once read, and a sentence with
// the contact address when it cannot be read. Its back button pops it off the
// page stack it was pushed on.
class PrivacyPolicyPage final : public QWidget {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("Privacy policy");

    explicit PrivacyPolicyPage(QWidget* parent = nullptr,
                               QString assetPath = QStringLiteral(":/assets/privacy-policy.json"));

    enum class State { loading, failed, shown };
    State state() const { return _state; }
    QToolButton* backButton() const { return _back; }
    QLabel* titleLabel() const { return _titleLabel; }
    // The body: the skeleton, the failure line or the policy.
    QWidget* body() const { return _body; }

    // The sentence shown when the asset cannot be read.
    static QString failureSentence();

Q_SIGNALS:
    void stateChanged();

private:
    QCoro::Task<void> load();
    void showPolicy(const Json& policy);
    void showFailure();
    void setBody(QWidget* body);

    QString _assetPath;
    State _state = State::loading;
    QToolButton* _back;
    QLabel* _titleLabel;
    QVBoxLayout* _layout;
    QWidget* _body = nullptr;
};

} // namespace velk::ui
