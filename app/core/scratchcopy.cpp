#include "core/scratchcopy.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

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

    // A unique name: readers running at the same moment never share a copy.
    QTemporaryFile scratch(folder + QStringLiteral("/tempfile.XXXXXX.tmp"));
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
