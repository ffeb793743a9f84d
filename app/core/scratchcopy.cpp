#include "core/scratchcopy.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

const QString kCopyPattern = QStringLiteral("tempfile.XXXXXX.tmp");
// A reader holds its copy for milliseconds; one untouched for this long was left by a reader that
// was killed. Should another reader still be using it, removing it costs that reader nothing: an
// open copy reads on, and one not open yet makes it read the file directly.
constexpr qint64 kAbandonedAfterSeconds = 60;

void removeAbandonedCopies(const QString &folder)
{
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-kAbandonedAfterSeconds);
    const QFileInfoList copies = QDir(folder).entryInfoList(
        { QString(kCopyPattern).replace(QStringLiteral("XXXXXX"), QStringLiteral("*")) },
        QDir::Files | QDir::Hidden);
    for (const QFileInfo &copy : copies) {
        if (copy.lastModified() < cutoff)
            QFile::remove(copy.filePath());
    }
}

bool readWhole(const QString &path, QByteArray *bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

bool ReadThroughScratchCopy(
    const QString &path, const QString &folder, QByteArray *bytes, QString *error)
{
    const QFileInfo source(path);
    if (!source.exists()) {
        *error = QStringLiteral("the file does not exist");
        return false;
    }
    if (!source.isFile()) {
        *error = QStringLiteral("it is not a file");
        return false;
    }

    removeAbandonedCopies(folder);
    // A unique name: readers running at the same moment never share a copy.
    QTemporaryFile scratch(folder + u'/' + kCopyPattern);
    if (scratch.open()) {
        const QString copyPath = scratch.fileName();
        scratch.close();
        QString copyError;
        const bool copied = QFile::remove(copyPath) && QFile::copy(path, copyPath)
            && readWhole(copyPath, bytes, &copyError);
        QFile::remove(copyPath);
        if (copied)
            return true;
    }
    return readWhole(path, bytes, error);
}
