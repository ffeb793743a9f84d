/*
 * Test helpers that damage or lock down files on disk and snapshot a folder, so a test can show
 * that a refused run leaves everything as it was. Locking uses chattr's immutable flag when the
 * process runs as root, whom permission bits do not stop, and owner-only permission bits
 * otherwise. Each Make...ReadOnly call proves the result with a write probe and undoes itself when
 * the probe still succeeds. A test takes FolderContent before and after a run and compares the two
 * maps.
 */
#include "damagedfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

namespace {

// DamageDatabasePages steps by this size, so its writes fall on page starts only for a database
// whose pages are 4096 bytes.
constexpr qint64 kPageSize = 4096;

// Runs chattr with \a flag on \a path; false with its output in \a error.
bool chattr(const QString &flag, const QString &path, QString *error)
{
    QProcess process;
    process.start(QStringLiteral("chattr"), { flag, path });
    // A run that does not finish within 10 s, that crashes or that exits non-zero counts as
    // failed, and its standard error goes into the message.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error = QStringLiteral("chattr %1 failed: %2 %3")
                     .arg(flag, process.errorString(),
                         QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    return true;
}

} // namespace

bool DamageDatabasePages(const QString &path, int firstPage)
{
    QFile file(path);
    // The file must reach the end of page firstPage: firstPage 3 needs at least 3 × 4096 = 12288
    // bytes, or nothing is written and the call fails.
    if (!file.open(QIODevice::ReadWrite) || file.size() < firstPage * kPageSize)
        return false;
    // Offsets are 0-based while pages are 1-based. For firstPage 3 the first write is at 8192,
    // then at 12288, 16384 and so on up to the end. Each write is 16 bytes of 0xff.
    for (qint64 offset = (firstPage - 1) * kPageSize; offset < file.size(); offset += kPageSize) {
        // A failed seek or a short write stops the loop. Pages written before it stay damaged.
        if (!file.seek(offset) || file.write(QByteArray(16, '\xff')) != 16)
            return false;
    }
    return true;
}

bool MakeFolderReadOnly(const QString &path, QString *error)
{
    // Root bypasses permission bits, so only the immutable attribute keeps it out of the folder.
    if (geteuid() == 0) {
        if (!chattr(QStringLiteral("+i"), path, error))
            return false;
    } else if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner)) {
        *error = QStringLiteral("The permissions of %1 cannot be changed.").arg(path);
        return false;
    }
    // The folder is proven unwritable by trying to create a file in it.
    QFile probe(path + QStringLiteral("/probe"));
    // If the probe can be created, the folder is restored before the failure is reported. A
    // failing call then leaves the folder neither locked nor holding the probe file.
    if (probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        MakeFolderWritable(path);
        *error = QStringLiteral("%1 is still writable.").arg(path);
        return false;
    }
    return true;
}

void MakeFolderWritable(const QString &path)
{
    QString error;
    // The error is gathered and dropped, so a restore that fails stays silent. These functions run
    // from cleanup paths such as scope guards.
    if (geteuid() == 0)
        chattr(QStringLiteral("-i"), path, &error);
    else
        QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Works like MakeFolderReadOnly, but the owner keeps only read permission, since a file needs no
// traverse bit.
bool MakeFileReadOnly(const QString &path, QString *error)
{
    if (geteuid() == 0) {
        if (!chattr(QStringLiteral("+i"), path, error))
            return false;
    } else if (!QFile::setPermissions(path, QFileDevice::ReadOwner)) {
        *error = QStringLiteral("The permissions of %1 cannot be changed.").arg(path);
        return false;
    }
    // Opening for reading and writing changes nothing in the file.
    QFile probe(path);
    // Success here means the file is still writable. It is closed before its permissions are
    // restored.
    if (probe.open(QIODevice::ReadWrite)) {
        probe.close();
        MakeFileWritable(path);
        *error = QStringLiteral("%1 is still writable.").arg(path);
        return false;
    }
    return true;
}

// Write permission comes back for the owner only; group and other bits stay cleared.
void MakeFileWritable(const QString &path)
{
    QString error;
    if (geteuid() == 0)
        chattr(QStringLiteral("-i"), path, &error);
    else
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QMap<QString, QByteArray> FolderContent(const QString &path)
{
    QMap<QString, QByteArray> content;
    const QDir folder(path);
    // Hidden files are included, so dot files a run leaves behind also show up in the comparison.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        // Files that a reader alone may create or remove would make two snapshots differ without
        // any change to the data, so they are skipped.
        if (name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm")))
            continue;
        QFile file(folder.filePath(name));
        // A file that cannot be opened maps to empty bytes instead of being left out, so its name
        // still counts in the comparison.
        content.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return content;
}
