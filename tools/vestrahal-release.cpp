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
//   vestrahal-release files --key DIR/update.key --client wotlk|cataclysm [--sequence N]
//                     [--removed PATH=SHA256]... GAMEDIR OUTDIR [PATH...]
//       publishes the named files of the reference folder GAMEDIR (all of its files when none is
//       named): OUTDIR/<client>/manifest.json, its .sig, and OUTDIR/objects/<sha256> for each
// The signatures are standard Ed25519 ones: any Ed25519 tool verifies them (see the README).
#include "gamemanifest.h"
#include "sha256.h"
#include "updatesignature.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
    QTextStream(stderr)
        << "usage: vestrahal-release keygen DIR\n"
           "       vestrahal-release sign --key DIR/update.key --version TEXT [--sequence N] EXE\n"
           "       vestrahal-release files --key DIR/update.key --client wotlk|cataclysm\n"
           "                         [--sequence N] [--removed PATH=SHA256]...\n"
           "                         GAMEDIR OUTDIR [PATH...]"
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

// The seed of the key file; empty (with the reason said) when it holds none.
QByteArray readSeed(const QString& keyName) {
    QFile keyFile(keyName);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        fail(keyName + ": " + keyFile.errorString());
        return {};
    }
    const QByteArray seed = seedFromPem(keyFile.readAll());
    if (seed.isEmpty())
        fail(keyName + ": not an Ed25519 private key");
    return seed;
}

// The signature file's line: the base64 text of the Ed25519 signature of the message.
QByteArray signatureLine(QByteArray& seed, const QByteArray& message) {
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
    return QByteArray(reinterpret_cast<const char*>(signature), sizeof signature).toBase64() + '\n';
}

int sign(const QString& keyName, const QString& version, quint64 sequence, const QString& exeName) {
    QByteArray seed = readSeed(keyName);
    if (seed.isEmpty())
        return 1;
    QFile exe(exeName);
    const QByteArray sha256 = exe.open(QIODevice::ReadOnly) ? Sha256::ofDevice(exe) : QByteArray();
    if (sha256.isEmpty())
        return fail(exeName + ": " + exe.errorString());

    // The version's bytes as the server sends them and the launcher compares them: without CR
    // and LF.
    QByteArray text = version.toUtf8();
    text.replace("\r", "").replace("\n", "");
    const QByteArray message = signedUpdateMessage(text, sha256, sequence);
    QString error;
    const QByteArray lines =
        signatureLine(seed, message) + "sequence " + QByteArray::number(sequence) + '\n';
    if (!writeWhole(exeName + ".sig", lines,
                    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther,
                    &error))
        return fail(error);
    QTextStream(stdout) << exeName << ".sig: version " << QString::fromUtf8(text) << ", sequence "
                        << sequence << ", SHA-256 " << sha256 << Qt::endl;
    return 0;
}

// Copies the file into the object store under its hash, unless an object of that name is there
// already (objects never change once published).
bool storeObject(const QString& from, const QString& objects, const QByteArray& sha256,
                 QString* error) {
    const QString name = objects + '/' + QString::fromLatin1(sha256);
    if (QFileInfo(name).isFile() && QFileInfo(name).size() == QFileInfo(from).size())
        return true;
    QFile in(from);
    QSaveFile out(name);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
        *error = from + ": " + in.errorString() + " / " + out.errorString();
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = in.read(buffer.data(), buffer.size());
        if (read < 0 || (read > 0 && out.write(buffer.constData(), read) != read)) {
            *error = from + ": " + in.errorString() + " / " + out.errorString();
            return false;
        }
        if (read == 0)
            break;
    }
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    if (!out.commit()) {
        *error = name + ": " + out.errorString();
        return false;
    }
    return true;
}

// What "files" is asked to publish.
struct Publication {
    QString keyName;
    QString client;
    qint64 sequence = QDateTime::currentSecsSinceEpoch();
    QJsonArray removed;
    QString gameDir;
    QString outDir;
    QStringList paths; // relative to gameDir; empty: every file below it
};

// Reads the arguments of "files"; a non-zero exit code when they are not usable.
int readPublication(QStringList args, Publication* publication) {
    QStringList positional;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if ((arg == "--key" || arg == "--client" || arg == "--sequence" || arg == "--removed") &&
            args.isEmpty())
            return usage();
        if (arg == "--key") {
            publication->keyName = args.takeFirst();
        } else if (arg == "--client") {
            publication->client = args.takeFirst();
        } else if (arg == "--sequence") {
            bool number = false;
            publication->sequence = args.takeFirst().toLongLong(&number);
            if (!number || publication->sequence < 0)
                return fail("--sequence takes a whole number");
        } else if (arg == "--removed") {
            const QString entry = args.takeFirst();
            const qsizetype equals = entry.lastIndexOf('=');
            if (equals <= 0)
                return fail("--removed takes PATH=SHA256");
            publication->removed.append(QJsonObject{{"path", entry.left(equals)},
                                                    {"sha256", entry.mid(equals + 1).toLower()}});
        } else {
            positional.append(arg);
        }
    }
    if (publication->keyName.isEmpty() || positional.size() < 2)
        return usage();
    const QString& client = publication->client;
    if (client != gamemanifest::kWotlk && client != gamemanifest::kCataclysm)
        return fail("--client is wotlk or cataclysm, not '" + client + "'");
    publication->gameDir = QDir(positional.takeFirst()).absolutePath();
    publication->outDir = positional.takeFirst();
    publication->paths = positional;
    if (!QFileInfo(publication->gameDir).isDir())
        return fail(publication->gameDir + " is not a folder");
    return 0;
}

// The paths to publish, sorted: those named, or every file below the game folder. What the
// launcher would refuse is not published, not even in part: a non-zero exit code then.
int choosePaths(Publication* publication) {
    QStringList& paths = publication->paths;
    if (paths.isEmpty()) {
        QDirIterator it(publication->gameDir, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            paths.append(QDir(publication->gameDir).relativeFilePath(it.next()));
    }
    paths.sort();
    for (const QString& path : std::as_const(paths)) {
        const QString problem = gamemanifest::pathProblem(path);
        if (!problem.isEmpty())
            return fail(path + ": " + problem + "; the launcher would refuse the whole list");
    }
    return 0;
}

// Hashes each file into the object store and lists it; a non-zero exit code on a failure.
int storeFiles(const Publication& publication, const QString& objects, QJsonArray* list,
               qint64* total) {
    for (const QString& path : publication.paths) {
        const QString name = publication.gameDir + '/' + path;
        const QFileInfo info(name);
        if (!info.isFile() || info.isSymLink())
            return fail(name + " is not a file");
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            return fail(name + ": " + file.errorString());
        const QByteArray sha256 = Sha256::ofDevice(file);
        QString error;
        if (sha256.isEmpty() || !storeObject(name, objects, sha256, &error))
            return fail(error.isEmpty() ? name + ": cannot be read" : error);
        list->append(QJsonObject{{"path", path},
                                 {"size", double(info.size())},
                                 {"sha256", QString::fromLatin1(sha256)}});
        *total += info.size();
    }
    return 0;
}

// The list's text: compact, one entry a line, so that a list of thousands of files stays small
// and readable.
QByteArray manifestText(const Publication& publication, const QJsonArray& list) {
    const auto lines = [](const QJsonArray& entries) {
        QByteArray text = "[";
        for (qsizetype i = 0; i < entries.size(); ++i)
            text += (i ? ",\n " : "\n ") +
                    QJsonDocument(entries.at(i).toObject()).toJson(QJsonDocument::Compact);
        return text + "\n]";
    };
    QByteArray manifest = "{\"format\": 1, \"client\": " +
                          QJsonDocument(QJsonArray{publication.client})
                              .toJson(QJsonDocument::Compact)
                              .mid(1)
                              .chopped(1) +
                          ", \"sequence\": " + QByteArray::number(publication.sequence) +
                          ",\n\"files\": " + lines(list);
    if (!publication.removed.isEmpty())
        manifest += ",\n\"removed\": " + lines(publication.removed);
    return manifest + "}\n";
}

int files(const QStringList& args) {
    Publication publication;
    if (const int refused = readPublication(args, &publication))
        return refused;
    if (const int refused = choosePaths(&publication))
        return refused;
    QByteArray seed = readSeed(publication.keyName);
    if (seed.isEmpty())
        return 1;
    const QString& outDir = publication.outDir;
    const QString objects = outDir + "/objects";
    if (!QDir().mkpath(objects) || !QDir().mkpath(outDir + '/' + publication.client))
        return fail("cannot create the folders of " + outDir);
    QJsonArray list;
    qint64 total = 0;
    if (const int failed = storeFiles(publication, objects, &list, &total))
        return failed;
    const QByteArray manifest = manifestText(publication, list);
    // What the launcher would refuse is not published.
    gamemanifest::Manifest parsed;
    QString problem;
    if (!gamemanifest::parse(manifest, &parsed, &problem))
        return fail("the list would be refused: " + problem);

    QString error;
    const QFile::Permissions readable =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    const QString manifestName = outDir + '/' + publication.client + "/manifest.json";
    if (!writeWhole(manifestName, manifest, readable, &error) ||
        !writeWhole(manifestName + ".sig",
                    signatureLine(seed, gamemanifest::signedMessage(manifest)), readable, &error))
        return fail(error);
    QTextStream(stdout) << manifestName << ": " << list.size() << " files, " << total << " bytes, "
                        << publication.removed.size() << " removed, sequence "
                        << publication.sequence << Qt::endl;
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
    if (!args.isEmpty() && args[0] == "files")
        return files(args.mid(1));
    return usage();
}
