#include "core/folderlock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QTimer>

namespace {

// How often a waiting process looks again.
constexpr std::chrono::milliseconds kPollInterval { 100 };
// A holder writes its name into the lock file right after creating it; a file still without
// one after this long belongs to a process killed in between.
constexpr qint64 kUnnamedStaleSeconds = 5;

// The lock files this process holds, with how many FolderLocks share each and whether nested
// work goes ahead. The database work runs on the user-interface thread only.
struct Hold
{
    int count = 0;
    bool nestedGoesAhead = false;
};

QHash<QString, Hold> &heldHere()
{
    static QHash<QString, Hold> held;
    return held;
}

} // namespace

QString FolderLock::fileName()
{
    return QStringLiteral("Showpulse.lock");
}

FolderLock::FolderLock(const QString &programFolder)
    : m_file(QDir(programFolder).filePath(fileName()))
{
    // Work under the lock may take long; only a holder that no longer runs makes it stale.
    m_file.setStaleLockTime(0);
}

FolderLock::~FolderLock()
{
    if (!isLocked())
        return;
    const QString path = m_file.fileName();
    if (--heldHere()[path].count == 0)
        heldHere().remove(path);
}

bool FolderLock::heldByThisProcess(const QString &programFolder)
{
    return heldHere().contains(QDir(programFolder).filePath(fileName()));
}

bool FolderLock::acquire(std::chrono::milliseconds wait, QString *error, Nested nested)
{
    if (isLocked())
        return true;
    const QString path = m_file.fileName();
    if (heldHere().value(path).nestedGoesAhead) {
        m_nested = true;
        ++heldHere()[path].count;
        return true;
    }
    const QDeadlineTimer deadline(wait);
    for (;;) {
        if (m_file.tryLock(0)) {
            heldHere()[path] = { 1, nested == Nested::GoAhead };
            return true;
        }
        if (m_file.error() != QLockFile::LockFailedError) {
            *error = QStringLiteral("The program folder cannot be locked: %1 cannot be written.")
                         .arg(QDir::toNativeSeparators(m_file.fileName()));
            return false;
        }
        if (holderIsGoneUnnamed()) {
            m_file.removeStaleLockFile();
            continue;
        }
        if (deadline.hasExpired()) {
            *error = QStringLiteral("The program folder is busy: %1 is writing to the database. "
                                    "Try again when it has finished.")
                         .arg(holderText());
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(std::min<qint64>(kPollInterval.count(), deadline.remainingTime()), &loop,
            &QEventLoop::quit);
        loop.exec();
    }
}

bool FolderLock::holderIsGoneUnnamed() const
{
    // QLockFile only takes over a lock whose holder it can name; with no stale time set it
    // would keep an empty lock file for ever.
    qint64 pid = 0;
    QString host;
    QString application;
    if (m_file.getLockInfo(&pid, &host, &application))
        return false;
    const QFileInfo info(m_file.fileName());
    return info.exists()
        && info.lastModified().secsTo(QDateTime::currentDateTime()) > kUnnamedStaleSeconds;
}

QString FolderLock::holderText() const
{
    qint64 pid = 0;
    QString host;
    QString application;
    if (!m_file.getLockInfo(&pid, &host, &application))
        return QStringLiteral("another program");
    return QStringLiteral("%1 (process %2 on %3)")
        .arg(application.isEmpty() ? QStringLiteral("another program") : application)
        .arg(pid)
        .arg(host);
}
