#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

/// Overwrites the start of every page of the closed SQLite file \a path from page \a firstPage
/// (1-based; page 1 holds the schema) to the end, as a damaged disk would: the file still opens,
/// reading those pages fails. False when the file is shorter or cannot be written.
bool DamageDatabasePages(const QString &path, int firstPage);

/// Makes the folder \a path unwritable for this process, also when it runs as root (which
/// permission bits do not stop): immutable for root, read-only permissions otherwise. False with
/// the reason in \a error when it cannot be done or the folder is still writable.
bool MakeFolderReadOnly(const QString &path, QString *error);
/// Undoes MakeFolderReadOnly().
void MakeFolderWritable(const QString &path);

/// Makes the file \a path unwritable for this process in the same ways as MakeFolderReadOnly().
bool MakeFileReadOnly(const QString &path, QString *error);
/// Undoes MakeFileReadOnly().
void MakeFileWritable(const QString &path);

/// Every file of the folder \a path with its bytes, but for SQLite's working files beside a
/// database (`-wal`, `-shm`), which a reader may leave or take: what a refused run must leave as
/// it was.
QMap<QString, QByteArray> FolderContent(const QString &path);
