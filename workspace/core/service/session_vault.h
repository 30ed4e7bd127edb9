#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

namespace velk::workspace {

// Storage of one text (the encoded session, the pending trades). Every
// operation may fail with the storage's own exception.
class SessionVault {
public:
    virtual ~SessionVault() = default;
    // The stored text, or nothing.
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    // Replaces the stored text.
    virtual QCoro::Task<void> write(QString text) = 0;
    // Removes the stored text.
    virtual QCoro::Task<void> clear() = 0;
};

// A vault that holds its text in memory only, for clients whose session must
// never reach the keychain.
class MemorySessionVault final : public SessionVault {
public:
    explicit MemorySessionVault(std::optional<QString> text = std::nullopt) : _text(std::move(text)) {}

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<void> write(QString text) override;
    QCoro::Task<void> clear() override;

    std::optional<QString> text() const { return _text; }

private:
    std::optional<QString> _text;
};

} // namespace velk::workspace
