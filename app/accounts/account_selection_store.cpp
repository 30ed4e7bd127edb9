/*
 * Saves a member's account choice as a small JSON text in the secure store and reads it back with
 * its version, owner and field lengths checked. Two counters order the work: each write takes a
 * number from _queued, waits until _settled reaches the number before it and raises _settled when
 * it ends. A read waits for the same counter, so it sees the result of the writes called before
 * it.
 */
#include "app/accounts/account_selection_store.h"

#include <QCoroSignal>
#include <QRegularExpression>

namespace velk::app {

namespace {

bool validField(const Json& value)
{
    if (!value.is_string()) {
        return false;
    }
    const qsizetype size = models::qText(value.get_ref<const std::string&>()).size();
    return size >= 1 && size <= 300;
}

bool validField(const QString& value)
{
    return !value.isEmpty() && value.size() <= 300;
}

} // namespace

QString SecureAccountSelectionStore::keyFor(const QString& owner)
{
    // The whole owner must match, so an empty one or one of 65 characters gets no key.
    static const QRegularExpression ownerPattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,64}")));
    if (!ownerPattern.match(owner).hasMatch()) {
        throw FormatError(QStringLiteral("Invalid account preference owner"));
    }
    return accountSelectionKeyPrefix + owner;
}

QCoro::Task<void> SecureAccountSelectionStore::waitForWrites(quint64 upTo)
{
    // Each finished write wakes every waiter, so the condition is tested again. A waiter for 3
    // sleeps on after writes 1 and 2. Writes settle in order, so the count is also the highest
    // number finished.
    while (_settled < upTo) {
        co_await qCoro(this, &SecureAccountSelectionStore::writeSettled);
    }
}

QCoro::Task<std::optional<SavedAccountSelection>> SecureAccountSelectionStore::read(QString owner)
{
    // The argument is fixed at the call, so writes queued later do not hold up this read.
    co_await waitForWrites(_queued);
    const QString key = keyFor(owner);
    const std::optional<QString> text = co_await _store->read(key);
    if (!text || text->size() > 1'600) {
        co_return std::nullopt;
    }
    Json value;
    try {
        value = models::decodeJson(text->toUtf8());
    } catch (const models::JsonDecodeError& failure) {
        throw FormatError(QString::fromStdString(failure.what()));
    }
    // The object test comes first because looking up a key with [] throws on a text or list. On an
    // object it adds null for a missing key, which validField refuses.
    if (!value.is_object() || account_api::member(value, "version") != Json(1)
        || account_api::member(value, "owner") != models::jsonText(owner) || !validField(value["id"])
        || !validField(value["login"]) || !validField(value["server"])) {
        co_return std::nullopt;
    }
    co_return SavedAccountSelection{models::qText(value["id"].get<std::string>()),
                                    models::qText(value["login"].get<std::string>()),
                                    models::qText(value["server"].get<std::string>())};
}

QCoro::Task<void> SecureAccountSelectionStore::write(QString owner, SavedAccountSelection selection)
{
    // The ticket is taken now, before the first wait, so writes keep call order.
    const quint64 ticket = ++_queued;
    co_await waitForWrites(ticket - 1);
    std::exception_ptr failure;
    try {
        // Checked inside the try block, so that an invalid choice also settles its number.
        if (!validField(selection.id) || !validField(selection.login) || !validField(selection.server)) {
            throw FormatError(QStringLiteral("Invalid account preference identity"));
        }
        const QString key = keyFor(owner);
        Json value = Json::object();
        value["version"] = 1;
        value["owner"] = models::jsonText(owner);
        value["id"] = models::jsonText(selection.id);
        value["login"] = models::jsonText(selection.login);
        value["server"] = models::jsonText(selection.server);
        const QString text = QString::fromUtf8(models::encodeJson(value));
        co_await _store->write(key, text);
        const std::optional<QString> kept = co_await _store->read(key);
        // An empty read-back counts as different too.
        if (kept != text) {
            throw StateError(QStringLiteral("Secure storage did not retain the account preference"));
        }
    } catch (...) {
        // Rethrown only after the number is settled; leaving here would make all later reads and
        // writes wait forever.
        failure = std::current_exception();
    }
    // Raised before the signal, because woken waiters compare this count at once.
    ++_settled;
    Q_EMIT writeSettled();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace velk::app

#include "moc_account_selection_store.cpp"
