// Makes the throw-away signing key of a development build: the secret key
// file that the bundle target signs with, and the header through which the
// installer of this build trusts only its public key. Release builds pass
// their own key instead and never run this.

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

#include <sodium.h>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 3 || sodium_init() < 0) {
        std::fprintf(stderr, "usage: %s <secret key file> <key header>\n", argv[0]);
        return 2;
    }
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized);
    QByteArray secretKey(crypto_sign_SECRETKEYBYTES, Qt::Uninitialized);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                        reinterpret_cast<unsigned char*>(secretKey.data()));
    QSaveFile secret(QFile::decodeName(argv[1]));
    if (!secret.open(QIODevice::WriteOnly) || !secret.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || secret.write(secretKey.toBase64() + '\n') < 0 || !secret.commit()) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    sodium_memzero(secretKey.data(), size_t(secretKey.size()));
    QSaveFile header(QFile::decodeName(argv[2]));
    const QByteArray text = "#pragma once\n// Made by the build: the public key of this build folder's signing key.\n"
                            "inline constexpr char installerTrustKey[] = \""
        + publicKey.toBase64() + "\";\n";
    if (!header.open(QIODevice::WriteOnly) || header.write(text) < 0 || !header.commit()) {
        std::fprintf(stderr, "could not write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
