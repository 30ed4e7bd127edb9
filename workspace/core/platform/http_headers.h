#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <utility>

namespace velk::platform {

// The header fields of a request or reply, in order. Names compare without
// regard to letter case and repeated fields are kept apart.
class HttpHeaders {
public:
    using Field = std::pair<QByteArray, QByteArray>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields);

    void append(const QByteArray& name, const QByteArray& value);
    // Drops every field of that name and appends one.
    void set(const QByteArray& name, const QByteArray& value);
    void remove(QByteArrayView name);

    bool contains(QByteArrayView name) const;
    QList<QByteArray> values(QByteArrayView name) const;
    // Every value of the name as one text, or nothing when absent. Set-Cookie
    // values are joined with a line feed (their Expires dates hold commas, and
    // Qt reports repeated Set-Cookie lines that way); other fields with ", ".
    std::optional<QByteArray> value(QByteArrayView name) const;

    const QList<Field>& fields() const { return _fields; }
    bool isEmpty() const { return _fields.isEmpty(); }
    qsizetype size() const { return _fields.size(); }

    // One entry per name, the name in lower case and the value as value() joins it.
    QMap<QString, QString> toLowerCaseMap() const;

    bool operator==(const HttpHeaders&) const = default;

private:
    QList<Field> _fields;
};

// Malformed header text (a Set-Cookie value, for one).
class HttpFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An HTTP date in any of the three forms HTTP allows (IMF-fixdate, the obsolete
// RFC 850 form and asctime), in UTC; nothing when the text is not one.
std::optional<QDateTime> parseHttpDate(QStringView text);

// A cookie's Expires date, read with the lenient algorithm browsers use; nothing
// when no date can be found in the text.
std::optional<QDateTime> parseCookieDate(QStringView text);

// One Set-Cookie value, as a reply sent it.
struct SetCookie {
    QString name;
    QString value;
    std::optional<QString> domain;
    std::optional<QString> path;
    std::optional<qint64> maxAge;
    std::optional<QDateTime> expires;
    bool secure = false;
    bool httpOnly = false;
    std::optional<QString> sameSite;
};

// The single Set-Cookie values of a text that holds several: joined by line
// feeds (as value() joins repeated fields) or by commas. A comma splits only
// where a "name=" follows it, so the comma of an Expires date stays inside its
// cookie and a following cookie's attributes never reach the one before.
// Pieces are trimmed; empty ones are left out.
QStringList splitSetCookies(QStringView text);

// Parses "name=value; Attr=...; Flag" and throws HttpFormatError when the name is
// not a token, the value holds characters a cookie may not carry, or Max-Age and
// Expires cannot be read. Unknown attributes are ignored.
SetCookie parseSetCookie(QStringView text);

} // namespace velk::platform
