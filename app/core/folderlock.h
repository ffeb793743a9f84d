#pragma once

#include <QLockFile>
#include <QString>

#include <chrono>

/// \brief The program folder's lock for work that writes the database: synchronisation,
/// statistics, the spooler's pass and compaction. The program and showpulse-cli on one folder
/// take turns instead of writing at once.
///
/// A lock left behind by a process that no longer runs is taken over, also one whose holder was
/// killed before it could write its name into the file.
class FolderLock
{
public:
    /// What becomes of work of this process that takes the lock while this one holds it.
    enum class Nested {
        Wait, ///< it waits as another process would: the program's own pieces of work take turns
        GoAhead, ///< it goes ahead at once: a command holds the folder for all the work it calls
    };

    /// The lock file's name in the program folder.
    static QString fileName();

    explicit FolderLock(const QString &programFolder);
    ~FolderLock();

    /// Takes the lock, waiting up to \a wait while another process holds it; events keep running
    /// meanwhile. False, with \a error naming the holder, when the wait ran out or the lock file
    /// cannot be written.
    bool acquire(std::chrono::milliseconds wait, QString *error, Nested nested = Nested::Wait);
    /// Whether this process holds the lock of \a programFolder now.
    static bool heldByThisProcess(const QString &programFolder);

    bool isLocked() const { return m_nested || m_file.isLocked(); }

private:
    bool holderIsGoneUnnamed() const;
    QString holderText() const;

    QLockFile m_file;
    // Taken inside an outer FolderLock of this process that lets nested work go ahead.
    bool m_nested = false;
};
