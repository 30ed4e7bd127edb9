// Seals a built bundle with a secret key file (the Base64 of a 64-byte
// Ed25519 secret key): quenzar-velk-sign-bundle <bundle> <key file> <team>.

#include "installer/bundle_signing.h"
#include "installer/install_failure.h"

#include <QFile>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <bundle> <secret key file> <team>\n", argv[0]);
        return 2;
    }
    QFile keyFile(QFile::decodeName(argv[2]));
    if (!keyFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "could not read the key file %s\n", argv[2]);
        return 1;
    }
    const QByteArray secret = QByteArray::fromBase64(keyFile.readAll().trimmed());
    try {
        velk::installer::signBundle(QFile::decodeName(argv[1]), secret, QString::fromUtf8(argv[3]));
    } catch (const velk::installer::FileError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
