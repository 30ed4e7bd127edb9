/*
 * Builds a manifest from a bundle on disk, turns it into bytes and back, and compares a bundle
 * with it. `scanBundle` and `bundleMatches` share one recursive walk and differ in their visitor:
 * the first records what it meets, the second holds each entry against the sealed one and hashes
 * the files afterwards. Both leave the two signature files out of the contents, because a manifest
 * cannot hold its own hash or that of a signature made over it. A refusal by a visitor ends the
 * whole walk, so no partial result gets out.
 */
#include "installer/bundle_manifest.h"

#include "workspace/core/models/json.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <QtConcurrent/QtConcurrentMap>

#include <sodium.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace velk::installer {

namespace {

// Empty text passes, so the caller checks the length as well. Capitals are refused, which leaves
// one accepted spelling for each hash, the one `toJson` writes.
bool isLowerHex(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// `get` throws on a value that is not a string, so callers test `is_string` first.
QString textOf(const Json& value) { return QString::fromStdString(value.get<std::string>()); }

// Calls `visit` for every entry below `root` (not following links), with its
// path relative to `root` and its lstat. Names are taken as the bytes the
// file system gives: one that is not UTF-8 has no exact text for a manifest
// to name it by (decoding would turn it into the name of another file), so
// it stops the walk. False when the walk stops or a folder cannot be read.
bool walk(const QByteArray& root, const QByteArray& relative,
          const std::function<bool(const QString&, const QByteArray&, const struct stat&)>& visit)
{
    const QByteArray folder = relative.isEmpty() ? root : root + '/' + relative;
    DIR* dir = opendir(folder.constData());
    if (!dir)
        return false;
    // Failures inside the loop break out instead of returning, so that the folder is still closed.
    bool ok = true;
    while (dirent* entry = readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (!QByteArrayView(name).isValidUtf8()) {
            ok = false;
            break;
        }
        const QByteArray child = relative.isEmpty() ? name : relative + '/' + name;
        const QByteArray full = root + '/' + child;
        struct stat info {};
        if (lstat(full.constData(), &info) != 0 || !visit(QString::fromUtf8(child), full, info)) {
            ok = false;
            break;
        }
        // The entry was read with lstat, so a link to a folder does not count as a folder here.
        // The walk therefore cannot leave the bundle through a link or circle in one.
        if (S_ISDIR(info.st_mode) && !walk(root, child, visit)) {
            ok = false;
            break;
        }
    }
    closedir(dir);
    return ok;
}

// A link's target; none when it cannot be read or is not UTF-8 (a manifest
// could not hold it exactly).
std::optional<QString> linkTarget(const QByteArray& path)
{
    QByteArray target(4096, '\0');
    const ssize_t length = readlink(path.constData(), target.data(), target.size());
    // readlink cuts a long target without saying so. A result that fills the buffer may be
    // incomplete, so 4095 bytes are accepted and 4096 are refused.
    if (length < 0 || length >= target.size())
        return std::nullopt;
    target.truncate(length);
    if (!QByteArrayView(target).isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(target);
}

// The whole path is compared, so a file of the same name in another folder is treated as ordinary
// content.
bool isSignatureFile(const QString& path) { return path == manifestPath || path == signaturePath; }

} // namespace

bool isBundlePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return false;
    // Empty parts are kept by the split, so "Contents//a" and "Contents/" are both refused.
    const QStringList parts = path.split(QLatin1Char('/'));
    return std::none_of(parts.begin(), parts.end(), [](const QString& part) {
        return part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..");
    });
}

bool linkStaysInside(const QString& path, const QString& target, const QMap<QString, QString>& links)
{
    // The target is walked part by part from the link's folder, never above
    // the root. A part that names another link of the bundle is replaced by
    // that link's target, since "x/.." is where x leads, then up: read as
    // text alone, "b/.." with b -> "." would seem to be the bundle itself.
    // A loop of links, or a chain longer than the system would follow, is
    // refused rather than walked.
    constexpr int linkLimit = 40;
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return false;
    int followed = 0;
    // `at` is the folder reached so far and `pending` the parts still to take. For a link "a/l"
    // with target "../b/c", where "b" links to "x/y": `at` starts as "a", ".." empties it, "b" is
    // replaced by "x/y", and the walk ends at "x/y/c", inside the bundle.
    QStringList at = path.split(QLatin1Char('/'));
    at.removeLast();
    QStringList pending = target.split(QLatin1Char('/'));
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (at.isEmpty())
                return false;
            at.removeLast();
            continue;
        }
        at.append(part);
        const auto link = links.find(at.join(QLatin1Char('/')));
        if (link == links.end())
            continue;
        // The 40th link is still followed and the 41st is refused, which is also how a loop such
        // as "a" -> "a" ends.
        if (++followed > linkLimit || link->isEmpty() || link->startsWith(QLatin1Char('/')))
            return false;
        // Taking the link's own name off leaves its folder, where a relative target starts. The
        // target's parts go before those still pending, so the rest of the path applies to where
        // the link leads.
        at.removeLast();
        pending = link->split(QLatin1Char('/')) + pending;
    }
    return true;
}

std::optional<QByteArray> fileSha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    // A small file needs no buffer of a megabyte.
    QByteArray chunk(qsizetype(std::clamp<qint64>(file.size(), 4096, 1 << 20)), Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(chunk.data(), chunk.size());
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()), quint64(read));
    }
    QByteArray digest(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256_final(&state, reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

QByteArray BundleManifest::toJson() const
{
    Json root = Json::object();
    root["identifier"] = identifier.toStdString();
    root["team"] = team.toStdString();
    Json executableList = Json::object();
    for (auto it = executables.begin(); it != executables.end(); ++it)
        executableList[it.key().toStdString()] = it.value().toStdString();
    root["executables"] = std::move(executableList);
    // QMap iterates in key order, so the order in which the file system listed the entries does
    // not reach the signed bytes.
    Json fileList = Json::object();
    for (auto it = files.begin(); it != files.end(); ++it)
        fileList[it.key().toStdString()] = Json{{"sha256", it->sha256.toHex().toStdString()},
                                                {"size", it->size},
                                                {"mode", it->mode}};
    root["files"] = std::move(fileList);
    Json linkList = Json::object();
    for (auto it = links.begin(); it != links.end(); ++it)
        linkList[it.key().toStdString()] = it.value().toStdString();
    root["links"] = std::move(linkList);
    return QByteArray::fromStdString(root.dump());
}

std::optional<BundleManifest> BundleManifest::read(const QByteArray& bytes)
{
    Json root;
    try {
        root = models::decodeJson(bytes);
    } catch (const models::JsonDecodeError&) {
        return std::nullopt;
    }
    if (!root.is_object())
        return std::nullopt;
    // The pointer leads into `root` and is valid only while `root` is alive and unchanged; null
    // stands for a missing key.
    const auto member = [&](const char* key) -> const Json* {
        const auto found = root.find(key);
        return found == root.end() ? nullptr : &*found;
    };
    const Json* identifier = member("identifier");
    const Json* team = member("team");
    const Json* executables = member("executables");
    const Json* files = member("files");
    const Json* links = member("links");
    if (!identifier || !identifier->is_string() || !team || !team->is_string() || !executables
        || !executables->is_object() || !files || !files->is_object() || !links || !links->is_object())
        return std::nullopt;
    BundleManifest manifest;
    manifest.identifier = textOf(*identifier);
    manifest.team = textOf(*team);
    for (const auto& [key, value] : files->items()) {
        const QString path = QString::fromStdString(key);
        // Two keys that become the same QString are refused, since the second would silently
        // replace the first.
        if (!isBundlePath(path) || !value.is_object() || manifest.files.contains(path))
            return std::nullopt;
        const auto sha = value.find("sha256");
        const auto size = value.find("size");
        const auto mode = value.find("mode");
        if (sha == value.end() || !sha->is_string() || sha->get_ref<const std::string&>().size() != 64
            || !isLowerHex(sha->get<std::string>()) || size == value.end() || !size->is_number_integer()
            || mode == value.end() || !mode->is_number_integer())
            return std::nullopt;
        // An unsigned number above INT64_MAX does not fit a qint64, so it is made -1 before the
        // conversion and refused with the negative ones below. The mode goes the same way: 4095
        // (07777) passes, 4096 becomes -1.
        const qint64 sizeValue = size->is_number_unsigned() && size->get<std::uint64_t>() > std::uint64_t(INT64_MAX)
                                     ? -1
                                     : size->get<std::int64_t>();
        const qint64 modeValue = mode->is_number_unsigned() && mode->get<std::uint64_t>() > 07777
                                     ? -1
                                     : mode->get<std::int64_t>();
        if (sizeValue < 0 || modeValue < 0 || modeValue > 07777)
            return std::nullopt;
        manifest.files.insert(path, ManifestFile{QByteArray::fromHex(QByteArray::fromStdString(sha->get<std::string>())),
                                                 sizeValue, int(modeValue)});
    }
    // Links are read after the files so that a path listed as both is caught. Where a target leads
    // is not judged here; `bundleMatches` does that once the links on disk have been compared.
    for (const auto& [key, value] : links->items()) {
        const QString path = QString::fromStdString(key);
        if (!isBundlePath(path) || !value.is_string() || manifest.files.contains(path) || manifest.links.contains(path))
            return std::nullopt;
        manifest.links.insert(path, textOf(value));
    }
    // Executables come last because each must name an entry already read into `files`; one that
    // names a link is refused.
    for (const auto& [key, value] : executables->items()) {
        const QString arch = QString::fromStdString(key);
        if (!architectures().contains(arch) || !value.is_string() || !manifest.files.contains(textOf(value)))
            return std::nullopt;
        manifest.executables.insert(arch, textOf(value));
    }
    return manifest;
}

std::optional<BundleManifest> scanBundle(const QString& root)
{
    BundleManifest manifest;
    const bool read =
        walk(QFile::encodeName(root), QByteArray(), [&](const QString& path, const QByteArray& full, const struct stat& info) {
            // Folders are not recorded themselves; returning true lets the walk go on into them.
            if (isSignatureFile(path) || S_ISDIR(info.st_mode))
                return true;
            if (S_ISLNK(info.st_mode)) {
                const std::optional<QString> target = linkTarget(full);
                if (!target)
                    return false;
                manifest.links.insert(path, *target);
                return true;
            }
            // Pipes, sockets and devices are refused before any attempt to open them, as opening a
            // pipe could block.
            if (!S_ISREG(info.st_mode))
                return false;
            const std::optional<QByteArray> sha = fileSha256(root + QLatin1Char('/') + path);
            if (!sha)
                return false;
            // The mask drops the file type bits, so a regular file's 0100755 is stored as 0755.
            manifest.files.insert(path, ManifestFile{*sha, qint64(info.st_size), int(info.st_mode & 07777)});
            return true;
        });
    // What was collected before a failure is thrown away, or a partial listing could be sealed as
    // the whole bundle.
    if (!read)
        return std::nullopt;
    return manifest;
}

bool bundleMatches(const QString& root, const BundleManifest& manifest)
{
    // What was checked is counted, by name: a listing could name one sealed
    // entry twice.
    QSet<QString> linksChecked;
    QSet<QString> filesChecked;
    // Every entry is classified first; the files are then hashed side by
    // side, since hashing is what a bundle of many megabytes costs.
    QList<std::pair<QString, QByteArray>> toHash;
    const bool listed =
        walk(QFile::encodeName(root), QByteArray(), [&](const QString& path, const QByteArray& full, const struct stat& info) {
            if (S_ISDIR(info.st_mode))
                return true;
            // The signature files are not listed, but they must still be regular files; a link or
            // folder in their place fails the match, except that a folder is already passed over
            // above.
            if (isSignatureFile(path))
                return S_ISREG(info.st_mode);
            if (S_ISLNK(info.st_mode)) {
                const auto link = manifest.links.find(path);
                const std::optional<QString> target = linkTarget(full);
                if (link == manifest.links.end() || !target || *target != *link)
                    return false;
                linksChecked.insert(path);
                return true;
            }
            if (!S_ISREG(info.st_mode))
                return false;
            const auto file = manifest.files.find(path);
            // Size and mode come from the lstat already made, so a difference here ends the check
            // before any file is hashed.
            if (file == manifest.files.end() || file->size != qint64(info.st_size)
                || file->mode != int(info.st_mode & 07777))
                return false;
            filesChecked.insert(path);
            // The expected hash travels with the path, so the parallel step needs nothing from the
            // manifest.
            toHash.append({root + QLatin1Char('/') + path, file->sha256});
            return true;
        });
    // The walk shows that what is on disk is sealed; the counts show that what is sealed is on
    // disk. With ten files sealed and nine found, each of the nine matches but 9 != 10 refuses the
    // bundle.
    if (!listed || filesChecked.size() != manifest.files.size() || linksChecked.size() != manifest.links.size())
        return false;
    // The links on disk are now the sealed ones: each is walked through the
    // others.
    for (auto it = manifest.links.begin(); it != manifest.links.end(); ++it)
        if (!linkStaysInside(it.key(), it.value(), manifest.links))
            return false;
    // The call returns once all the hashes are done. A file that cannot be read gives an empty
    // optional, which equals no hash, so it counts as a mismatch.
    const QList<bool> matched = QtConcurrent::blockingMapped(toHash, [](const std::pair<QString, QByteArray>& file) {
        return fileSha256(file.first) == file.second;
    });
    return std::all_of(matched.begin(), matched.end(), [](bool ok) { return ok; });
}

} // namespace velk::installer
