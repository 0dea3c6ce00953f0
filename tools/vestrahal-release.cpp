// The community admin's tool for signed releases of the launcher.
//   vestrahal-release keygen DIR
//       writes DIR/update.key (the secret key, readable by its owner only, as a PKCS#8 PEM file
//       that openssl reads too) and DIR/update.pub (the base64 public key: the value for
//       VESTRAHAL_UPDATE_PUBLIC_KEY when the launcher is built)
//   vestrahal-release sign --key DIR/update.key --version TEXT [--sequence N] EXE
//       writes EXE.sig, the signature the launcher fetches beside EXE, for the version TEXT (its
//       UTF-8 bytes, as the server sends them) and the release sequence N (by default the
//       current Unix time: each publication gets a greater one); the sequence is the file's
//       second line, "sequence N"
// The signatures are standard Ed25519 ones: any Ed25519 tool verifies them (see the README).
#include "updatesignature.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <sodium.h>

#include <cstdio>

namespace {

// The fixed DER beginning of an Ed25519 private key in PKCS#8 form, before its 32-byte seed.
const QByteArray kPrivatePrefix = QByteArray::fromHex("302e020100300506032b657004220420");

int fail(const QString& message) {
    QTextStream(stderr) << "vestrahal-release: " << message << Qt::endl;
    return 1;
}

int usage() {
    QTextStream(stderr) << "usage: vestrahal-release keygen DIR\n"
                           "       vestrahal-release sign --key DIR/update.key --version TEXT "
                           "[--sequence N] EXE"
                        << Qt::endl;
    return 2;
}

QByteArray pem(const char* label, const QByteArray& der) {
    QByteArray text = QByteArray("-----BEGIN ") + label + "-----\n";
    const QByteArray base64 = der.toBase64();
    for (qsizetype at = 0; at < base64.size(); at += 64)
        text += base64.mid(at, 64) + '\n';
    return text + "-----END " + label + "-----\n";
}

// The 32-byte seed of a PKCS#8 Ed25519 key; empty when the file holds something else.
QByteArray seedFromPem(const QByteArray& text) {
    QByteArray base64;
    bool inside = false;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed == "-----BEGIN PRIVATE KEY-----")
            inside = true;
        else if (trimmed == "-----END PRIVATE KEY-----")
            break;
        else if (inside)
            base64 += trimmed;
    }
    const auto der =
        QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!der || der.decoded.size() != kPrivatePrefix.size() + crypto_sign_SEEDBYTES ||
        !der.decoded.startsWith(kPrivatePrefix))
        return {};
    return der.decoded.mid(kPrivatePrefix.size());
}

bool writeWhole(const QString& name, const QByteArray& data, QFile::Permissions permissions,
                QString* error) {
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(permissions) ||
        file.write(data) != data.size() || !file.commit()) {
        *error = name + ": " + file.errorString();
        return false;
    }
    return true;
}

int keygen(const QString& dir) {
    const QString secretName = QDir(dir).filePath("update.key");
    const QString publicName = QDir(dir).filePath("update.pub");
    // A key that signs releases is never replaced by accident.
    if (QFile::exists(secretName) || QFile::exists(publicName))
        return fail(secretName + " or " + publicName + " exists already; nothing written");
    if (!QDir().mkpath(dir))
        return fail("cannot create " + dir);
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publicKey, secretKey);
    // libsodium's secret key is the seed followed by the public key.
    const QByteArray seed(reinterpret_cast<const char*>(secretKey), crypto_sign_SEEDBYTES);
    sodium_memzero(secretKey, sizeof secretKey);
    QString error;
    if (!writeWhole(secretName, pem("PRIVATE KEY", kPrivatePrefix + seed),
                    QFile::ReadOwner | QFile::WriteOwner, &error) ||
        !writeWhole(
            publicName,
            QByteArray(reinterpret_cast<const char*>(publicKey), sizeof publicKey).toBase64() +
                '\n',
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther, &error))
        return fail(error);
    QTextStream(stdout)
        << "public key (VESTRAHAL_UPDATE_PUBLIC_KEY): "
        << QByteArray(reinterpret_cast<const char*>(publicKey), sizeof publicKey).toBase64()
        << Qt::endl;
    return 0;
}

int sign(const QString& keyName, const QString& version, quint64 sequence, const QString& exeName) {
    QFile keyFile(keyName);
    if (!keyFile.open(QIODevice::ReadOnly))
        return fail(keyName + ": " + keyFile.errorString());
    QByteArray seed = seedFromPem(keyFile.readAll());
    if (seed.isEmpty())
        return fail(keyName + ": not an Ed25519 private key");
    QFile exe(exeName);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!exe.open(QIODevice::ReadOnly) || !hash.addData(&exe))
        return fail(exeName + ": " + exe.errorString());

    // The version's bytes as the server sends them and the launcher compares them: without CR
    // and LF.
    QByteArray text = version.toUtf8();
    text.replace("\r", "").replace("\n", "");
    const QByteArray message = signedUpdateMessage(text, hash.result().toHex(), sequence);
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(publicKey, secretKey,
                             reinterpret_cast<const unsigned char*>(seed.constData()));
    sodium_memzero(seed.data(), seed.size());
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         static_cast<unsigned long long>(message.size()), secretKey);
    sodium_memzero(secretKey, sizeof secretKey);

    QString error;
    const QByteArray lines =
        QByteArray(reinterpret_cast<const char*>(signature), sizeof signature).toBase64() +
        "\nsequence " + QByteArray::number(sequence) + '\n';
    if (!writeWhole(exeName + ".sig", lines,
                    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther,
                    &error))
        return fail(error);
    QTextStream(stdout) << exeName << ".sig: version " << QString::fromUtf8(text) << ", sequence "
                        << sequence << ", SHA-256 " << hash.result().toHex() << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (!signaturesAvailable())
        return fail("libsodium could not start");
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == "keygen")
        return keygen(args[1]);
    if (args.size() == 6 && args[0] == "sign" && args[1] == "--key" && args[3] == "--version")
        return sign(args[2], args[4], quint64(QDateTime::currentSecsSinceEpoch()), args[5]);
    if (args.size() == 8 && args[0] == "sign" && args[1] == "--key" && args[3] == "--version" &&
        args[5] == "--sequence") {
        quint64 sequence = 0;
        if (!parseReleaseSequence(args[6].toLatin1(), &sequence) || sequence == 0)
            return fail(args[6] + ": not a release sequence (a whole number above 0)");
        return sign(args[2], args[4], sequence, args[7]);
    }
    return usage();
}
