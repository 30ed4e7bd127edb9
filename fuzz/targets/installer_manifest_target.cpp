#include "fuzz/targets/targets.h"

#include "installer/bundle_manifest.h"

namespace velk::fuzz {

int installerManifest(const std::uint8_t* data, std::size_t size)
{
    using namespace installer;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<BundleManifest> manifest = BundleManifest::read(bytes);
    if (!manifest)
        return 0;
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
    return 0;
}

} // namespace velk::fuzz
