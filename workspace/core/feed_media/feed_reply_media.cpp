#include "workspace/core/feed_media/feed_reply_media.h"

#include <QRegularExpression>
#include <QUrl>

#ifndef VELK_FEED_GIF_HOSTS
#define VELK_FEED_GIF_HOSTS ""
#endif

namespace velk::workspace {

namespace {

constexpr qsizetype maxGifAddressLength = 400;

const QRegularExpression& plainMediaPath()
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("/[A-Za-z0-9_\\-./]{1,300}")));
    return pattern;
}

} // namespace

QStringList feedGifHostList(QStringView setting)
{
    static const QRegularExpression hostName(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9](?:[a-z0-9-]{0,62})(?:\\.[a-z0-9](?:[a-z0-9-]{0,62}))+")));
    QStringList hosts;
    for (const QStringView entry : setting.split(u',')) {
        const QString host = entry.trimmed().toString();
        if (hostName.match(host).hasMatch() && !hosts.contains(host)) {
            hosts.append(host);
        }
    }
    return hosts;
}

const QStringList& feedGifMediaHosts()
{
    static const QStringList hosts = feedGifHostList(QStringLiteral(VELK_FEED_GIF_HOSTS));
    return hosts;
}

std::optional<QString> feedGifAddress(const Json& value, bool still, const QStringList& hosts)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    const QString text = models::qText(value.get_ref<const std::string&>());
    if (text.size() > maxGifAddressLength) {
        return std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty() || url.port() != -1
        || url.hasQuery() || url.hasFragment() || !hosts.contains(url.host())) {
        return std::nullopt;
    }
    // Anything the parser would write differently (case, escapes, dot segments)
    // is refused, so that the address shown is the address sent.
    if (url.toString(QUrl::FullyEncoded) != text) {
        return std::nullopt;
    }
    const QString path = url.path(QUrl::FullyEncoded);
    if (!plainMediaPath().match(path).hasMatch() || path.contains(QLatin1String(".."))) {
        return std::nullopt;
    }
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0) {
        return std::nullopt;
    }
    const QString extension = path.mid(dot + 1).toLower();
    static const QStringList animations{QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("png")};
    static const QStringList stills{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                    QStringLiteral("webp"), QStringLiteral("gif")};
    if (!(still ? stills : animations).contains(extension)) {
        return std::nullopt;
    }
    return text;
}

} // namespace velk::workspace
