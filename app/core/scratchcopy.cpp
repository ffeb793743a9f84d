#include "core/scratchcopy.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

namespace {

const QString kCopyPattern = QStringLiteral("tempfile.XXXXXX.tmp");
// A reader holds its copy, and a save its new file, for milliseconds; one untouched for this long
// was left by a process that was killed. Should another reader still be using a copy, removing it
// costs that reader nothing: an open copy reads on, and one not open yet makes it read the file
// directly.
constexpr qint64 kAbandonedAfterSeconds = 60;

void removeAbandoned(const QString &folder, const QString &nameFilter,
    const QRegularExpression &name = QRegularExpression())
{
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-kAbandonedAfterSeconds);
    const QFileInfoList files = QDir(folder).entryInfoList(
        { nameFilter }, QDir::Files | QDir::Hidden | QDir::CaseSensitive);
    for (const QFileInfo &file : files) {
        if (file.lastModified() < cutoff && name.match(file.fileName()).hasMatch())
            QFile::remove(file.filePath());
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

    removeAbandoned(
        folder, QString(kCopyPattern).replace(QStringLiteral("XXXXXX"), QStringLiteral("*")));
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

void RemoveAbandonedSaves(const QString &fileName)
{
    // A save writes "<name>.XXXXXX" beside the file and renames it over the file. The six
    // characters are random letters and digits; a suffix of lower-case letters alone, more likely
    // a name someone chose ("backup"), is left alone.
    const QFileInfo file(fileName);
    static const QRegularExpression saveSuffix(QStringLiteral("\\.(?![a-z]{6}$)[A-Za-z0-9]{6}$"));
    removeAbandoned(file.absolutePath(), file.fileName() + QStringLiteral(".??????"), saveSuffix);
}
