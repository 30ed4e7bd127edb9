#include "fuzz/targets/targets.h"

#include "installer/bundle_manifest.h"

#include <QByteArray>
#include <QString>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>
#include <vector>

namespace velk::fuzz {

// Its own namespace: the targets are compiled in batches, and these helpers'
// names are common ones.
namespace installer_seal {

using installer::BundleManifest;

// The manifest read as the seal stores it, before its signature is known.
void checkManifestRules(const QByteArray& bytes)
{
    using namespace installer;
    const std::optional<BundleManifest> manifest = BundleManifest::read(bytes);
    if (!manifest)
        return;
    for (auto it = manifest->files.begin(); it != manifest->files.end(); ++it) {
        require(isBundlePath(it.key()), "a file path that leaves the bundle");
        require(it->sha256.size() == 32, "a file hash that is not 32 bytes");
        require(it->size >= 0 && it->mode >= 0 && it->mode <= 07777, "a size or mode out of range");
    }
    for (auto it = manifest->links.begin(); it != manifest->links.end(); ++it) {
        require(isBundlePath(it.key()), "a link path that leaves the bundle");
        require(!manifest->files.contains(it.key()), "a path that is both a file and a link");
    }
    for (auto it = manifest->executables.begin(); it != manifest->executables.end(); ++it) {
        require(architectures().contains(it.key()), "an executable of an unknown architecture");
        require(manifest->files.contains(it.value()), "an executable that is not a sealed file");
    }
    // What is read is what would be written.
    require(BundleManifest::read(manifest->toJson()) == manifest, "a manifest that does not survive writing");
}

// One entry of a bundle as the file system holds it, names as raw bytes.
struct OnDisk {
    enum Kind { folder, file, link, special } kind = special;
    int mode = 0;
    QByteArray bytes; // a file's content or a link's target
    bool operator==(const OnDisk&) const = default;
};
using Snapshot = std::map<QByteArray, OnDisk>;

bool isUtf8(const QByteArray& bytes) { return QString::fromUtf8(bytes).toUtf8() == bytes; }

QByteArray readFile(const QByteArray& path)
{
    QByteArray content;
    const int file = ::open(path.constData(), O_RDONLY | O_NOFOLLOW);
    if (file < 0)
        return "(unreadable)";
    char chunk[4096];
    for (ssize_t read; (read = ::read(file, chunk, sizeof chunk)) > 0;)
        content.append(chunk, read);
    ::close(file);
    return content;
}

// Every entry below `root`; files with their content unless only the
// listing is wanted.
void snapshot(const QByteArray& root, const QByteArray& relative, Snapshot& into, bool contents = true)
{
    DIR* dir = opendir((relative.isEmpty() ? root : root + '/' + relative).constData());
    if (!dir)
        return;
    while (dirent* found = readdir(dir)) {
        const QByteArray name(found->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = relative.isEmpty() ? name : relative + '/' + name;
        const QByteArray full = root + '/' + path;
        struct stat info {};
        if (lstat(full.constData(), &info) != 0)
            continue;
        OnDisk entry;
        entry.mode = int(info.st_mode & 07777);
        if (S_ISDIR(info.st_mode)) {
            entry.kind = OnDisk::folder;
            snapshot(root, path, into, contents);
        } else if (S_ISREG(info.st_mode)) {
            entry.kind = OnDisk::file;
            if (contents)
                entry.bytes = readFile(full);
        } else if (S_ISLNK(info.st_mode)) {
            entry.kind = OnDisk::link;
            entry.mode = 0;
            char target[PATH_MAX];
            const ssize_t length = readlink(full.constData(), target, sizeof target);
            entry.bytes = QByteArray(target, length < 0 ? 0 : qsizetype(length));
        }
        into[path] = entry;
    }
    closedir(dir);
}

void removeTree(const QByteArray& path)
{
    struct stat info {};
    if (lstat(path.constData(), &info) != 0)
        return;
    if (S_ISDIR(info.st_mode)) {
        ::chmod(path.constData(), 0700);
        if (DIR* dir = opendir(path.constData())) {
            std::vector<QByteArray> names;
            while (dirent* found = readdir(dir))
                if (QByteArray(found->d_name) != "." && QByteArray(found->d_name) != "..")
                    names.push_back(found->d_name);
            closedir(dir);
            for (const QByteArray& name : names)
                removeTree(path + '/' + name);
        }
        ::rmdir(path.constData());
    } else {
        ::unlink(path.constData());
    }
}

bool isSignaturePath(const QByteArray& path)
{
    return path == installer::manifestPath.toUtf8() || path == installer::signaturePath.toUtf8();
}

// Where a link leads, followed step by step on disk from the bundle's root:
// false once a step goes above the root, a target is absolute or more than
// 40 links are followed (a loop). A part that is missing, or is a file, is
// taken as a folder, so a step under it cannot climb out either.
bool linkStaysInsideOnDisk(const QByteArray& root, const QByteArray& path, const QByteArray& target)
{
    std::vector<QByteArray> at;
    for (const QByteArray& part : path.split('/'))
        at.push_back(part);
    at.pop_back();
    QList<QByteArray> pending = target.split('/');
    if (target.isEmpty() || target.startsWith('/'))
        return false;
    int followed = 0;
    while (!pending.isEmpty()) {
        const QByteArray part = pending.takeFirst();
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (at.empty())
                return false;
            at.pop_back();
            continue;
        }
        at.push_back(part);
        QByteArray full = root;
        for (const QByteArray& step : at)
            full += '/' + step;
        struct stat info {};
        if (lstat(full.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            continue;
        char next[PATH_MAX];
        const ssize_t length = readlink(full.constData(), next, sizeof next);
        if (length <= 0 || next[0] == '/' || ++followed > 40)
            return false;
        at.pop_back();
        pending = QByteArray(next, length).split('/') + pending;
    }
    return true;
}

// Reads the input as the steps that make a bundle and then change it.
class Script {
public:
    Script(const std::uint8_t* data, std::size_t size) : _data(data), _size(size) {}
    bool atEnd() const { return _at >= _size; }
    std::uint8_t byte() { return _at < _size ? _data[_at++] : 0; }
    QByteArray bytes(std::size_t limit)
    {
        const std::size_t length = std::min<std::size_t>(byte() % (limit + 1), _size - std::min(_at, _size));
        const QByteArray taken(reinterpret_cast<const char*>(_data + _at), qsizetype(length));
        _at += length;
        return taken;
    }
    // A name of any bytes but "/" and NUL; empty when there is none to make.
    QByteArray name()
    {
        QByteArray taken = bytes(12);
        taken.replace('/', '_').replace('\0', '~');
        return taken == "." || taken == ".." ? QByteArray() : taken;
    }

private:
    const std::uint8_t* _data;
    std::size_t _size;
    std::size_t _at = 0;
};

// The folder that holds the bundle of one input, made once per process.
const QByteArray& workFolder()
{
    static const QByteArray folder = [] {
        // Memory-backed where there is such a folder: every input makes and
        // removes a bundle.
        struct stat shared {};
        QByteArray pattern = stat("/dev/shm", &shared) == 0 && S_ISDIR(shared.st_mode) && access("/dev/shm", W_OK) == 0
                                 ? "/dev/shm/velk-fuzz-bundle-XXXXXX"
                                 : "/tmp/velk-fuzz-bundle-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        char resolved[PATH_MAX];
        return QByteArray(made && realpath(made, resolved) ? resolved : "/tmp");
    }();
    // Removed again when the program ends (empty by then).
    static const struct Remove {
        ~Remove() { ::rmdir(folder.constData()); }
    } remove;
    return folder;
}

// One step of the script on the bundle: false once the script says the
// bundle is made (the seal comes next).
bool step(Script& script, const QByteArray& root)
{
    Snapshot now;
    snapshot(root, QByteArray(), now, false);
    std::vector<QByteArray> folders{QByteArray()};
    std::vector<QByteArray> entries;
    for (const auto& [path, entry] : now) {
        entries.push_back(path);
        if (entry.kind == OnDisk::folder)
            folders.push_back(path);
    }
    const auto full = [&](const QByteArray& path) { return path.isEmpty() ? root : root + '/' + path; };
    const auto under = [&](const QByteArray& name) {
        const QByteArray& folder = folders[script.byte() % folders.size()];
        return folder.isEmpty() ? name : folder + '/' + name;
    };
    const auto chosen = [&]() -> QByteArray {
        return entries.empty() ? QByteArray() : entries[script.byte() % entries.size()];
    };
    // Permission bits for a file, the owner always able to read and write.
    const auto mode = [&] {
        const int high = script.byte();
        return mode_t(0600 | (high << 4 & 07000) | (script.byte() & 0177));
    };
    switch (script.byte() % 9) {
    case 0: {
        const QByteArray name = script.name();
        if (!name.isEmpty() && entries.size() < 48)
            ::mkdir(full(under(name)).constData(), 0755);
        break;
    }
    case 1: {
        const QByteArray name = script.name();
        const QByteArray content = script.bytes(40);
        if (name.isEmpty() || entries.size() >= 48)
            break;
        const QByteArray path = full(under(name));
        const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (file >= 0) {
            (void)!::write(file, content.constData(), size_t(content.size()));
            ::close(file);
            ::chmod(path.constData(), mode());
        }
        break;
    }
    case 2: {
        const QByteArray name = script.name();
        const QByteArray target = script.bytes(24).replace('\0', '.');
        if (!name.isEmpty() && !target.isEmpty() && entries.size() < 48)
            (void)::symlink(target.constData(), full(under(name)).constData());
        break;
    }
    case 3: {
        const QByteArray name = script.name();
        if (!name.isEmpty() && entries.size() < 48)
            (void)::mkfifo(full(under(name)).constData(), 0600);
        break;
    }
    case 4:
        if (const QByteArray path = chosen(); !path.isEmpty())
            removeTree(full(path));
        break;
    case 5:
        if (const QByteArray path = chosen(); !path.isEmpty() && now[path].kind == OnDisk::file) {
            const QByteArray content = script.bytes(40);
            const int file = ::open(full(path).constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW);
            if (file >= 0) {
                (void)!::write(file, content.constData(), size_t(content.size()));
                ::close(file);
            }
        }
        break;
    case 6:
        if (const QByteArray path = chosen(); !path.isEmpty() && now[path].kind == OnDisk::file)
            ::chmod(full(path).constData(), mode());
        break;
    case 7:
        if (const QByteArray path = chosen(); !path.isEmpty()) {
            const QByteArray name = script.name();
            if (!name.isEmpty())
                (void)::rename(full(path).constData(), full(under(name)).constData());
        }
        break;
    case 8:
        return false;
    }
    return true;
}

} // namespace installer_seal

// The seal check over whole bundles: a bundle made on disk from the input
// (folders, files, links and special files under names of any bytes, with
// any modes), sealed, then changed by the rest of the input. The check must
// pass exactly when the bundle on disk is the one sealed, its names are
// UTF-8 and no link leads out of it; and whatever it passes, no link it
// holds reaches outside the bundle by the system's own resolution.
int installerManifest(const std::uint8_t* data, std::size_t size)
{
    using namespace installer;
    using namespace installer_seal;
    checkManifestRules(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));

    const QByteArray root = workFolder() + "/Quenzar Velk.app";
    removeTree(root);
    ::mkdir(root.constData(), 0755);
    Script script(data, size);
    for (int steps = 0; steps < 64 && !script.atEnd() && step(script, root); ++steps) {
    }

    Snapshot sealed;
    snapshot(root, QByteArray(), sealed);
    bool sealable = true;
    // The seal's own files are left out of it, whatever they are.
    for (const auto& [path, entry] : sealed) {
        if (!isUtf8(path)
            || (!isSignaturePath(path)
                && ((entry.kind == OnDisk::link && !isUtf8(entry.bytes)) || entry.kind == OnDisk::special)))
            sealable = false;
    }
    const std::optional<BundleManifest> scanned = scanBundle(QString::fromUtf8(root));
    require(scanned.has_value() == sealable, "a bundle sealed that the manifest cannot describe, or one refused");
    if (!scanned) {
        removeTree(root);
        return 0;
    }
    const std::optional<BundleManifest> manifest = BundleManifest::read(scanned->toJson());
    require(manifest == scanned, "a sealed manifest that does not survive writing");

    for (int steps = 0; steps < 64 && !script.atEnd(); ++steps)
        step(script, root);

    Snapshot now;
    snapshot(root, QByteArray(), now);
    // What the seal covers: every entry but folders and the seal's own files,
    // which must be plain files when they are there.
    const auto covered = [](const Snapshot& all, bool& refused) {
        Snapshot kept;
        for (const auto& [path, entry] : all) {
            if (!isUtf8(path))
                refused = true;
            if (entry.kind == OnDisk::folder)
                continue;
            if (isSignaturePath(path)) {
                refused = refused || entry.kind != OnDisk::file;
                continue;
            }
            kept[path] = entry;
        }
        return kept;
    };
    bool refused = false;
    const Snapshot before = covered(sealed, refused);
    const Snapshot after = covered(now, refused);
    bool expected = !refused && before == after;
    for (const auto& [path, entry] : after)
        if (expected && entry.kind == OnDisk::link)
            expected = linkStaysInsideOnDisk(root, path, entry.bytes);

    const bool matches = bundleMatches(QString::fromUtf8(root), *manifest);
    require(matches == expected, "the seal check disagrees with the bundle on disk");
    if (matches) {
        for (const auto& [path, entry] : after) {
            char resolved[PATH_MAX];
            if (entry.kind == OnDisk::link && realpath(QByteArray(root + '/' + path).constData(), resolved)) {
                const QByteArray reached(resolved);
                require(reached == root || reached.startsWith(QByteArray(root + '/')), "a passed bundle with a link out of it");
            }
        }
    }
    removeTree(root);
    return 0;
}

} // namespace velk::fuzz
