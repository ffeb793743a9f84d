/*
 * Both public dialogs go through runDialog, which converts the filter text, starts in the
 * remembered folder, and either shows a QFileDialog or, while scripting is on, takes the next
 * queued path and records the request. Any non-empty answer, scripted or real, moves the
 * remembered folder to that file's folder. The folder and the script are function-local statics
 * shared by the whole process; setNextPath turns scripting on and resetScript clears it.
 */
#include "ui/filedialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QQueue>
#include <QRegularExpression>

namespace {

struct Script
{
    bool scripted = false;
    QQueue<QString> paths;
    QList<FileDialogs::Shown> shown;
};

Script &script()
{
    static Script s;
    return s;
}

QString &rememberedFolder()
{
    static QString folder;
    return folder;
}

// The suffix of the first filter's first pattern ("htm" for "*.htm"); empty for a pattern such as
// "*.*" or "*".
QString firstSuffix(const QStringList &nameFilters)
{
    // The lookahead requires a space, ")" or the end after the suffix: "HTML Reports (*.htm)"
    // gives "htm", while "*.*" has no word characters after the dot and gives "".
    static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)(?=[\\s)]|$)"));
    return nameFilters.isEmpty() ? QString() : pattern.match(nameFilters.first()).captured(1);
}

QString runDialog(QWidget *parent, bool save, const QString &initialName, const QString &filter,
    QString title = QString())
{
    if (title.isEmpty())
        title = save ? QStringLiteral("Select Name to save file")
                     : QStringLiteral("Select File to Open");
    const QString startFolder = FileDialogs::folder();
    const QStringList filters = FileDialogs::nameFilters(filter);

    QString answer;
    Script &s = script();
    // An empty queue answers "" as a Cancel, and the request is still recorded for shown().
    if (s.scripted) {
        if (!s.paths.isEmpty())
            answer = s.paths.dequeue();
        s.shown.append(
            FileDialogs::Shown { title, startFolder, initialName, filters, save, answer });
    } else {
        QFileDialog dialog(parent, title, startFolder);
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (!filters.isEmpty()) {
            dialog.setNameFilters(filters);
            dialog.selectNameFilter(filters.first());
        }
        // A name typed without a suffix gets the filter's, so that the open dialog lists it.
        if (save)
            dialog.setDefaultSuffix(firstSuffix(filters));
        if (!initialName.isEmpty())
            dialog.selectFile(initialName);
        // The first selected file is taken only when the dialog was accepted; anything else leaves
        // the answer empty.
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            answer = dialog.selectedFiles().constFirst();
    }

    if (!answer.isEmpty())
        rememberedFolder() = QFileInfo(answer).absolutePath();
    return answer;
}

} // namespace

QString FileDialogs::ShowOpenFileDialog(
    QWidget *parent, const QString &initialName, const QString &filter, const QString &title)
{
    return runDialog(parent, false, initialName, filter, title);
}

QString FileDialogs::ShowSaveFileDialog(
    QWidget *parent, const QString &initialName, const QString &filter)
{
    return runDialog(parent, true, initialName, filter);
}

QString FileDialogs::folder()
{
    if (rememberedFolder().isEmpty())
        return QCoreApplication::applicationDirPath();
    return rememberedFolder();
}

void FileDialogs::setFolder(const QString &folder)
{
    rememberedFolder() = folder;
}

QStringList FileDialogs::nameFilters(const QString &filter)
{
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Example: "HTML Reports *.htm|*.htm||" splits into four parts. The first pair gives "HTML
    // Reports (*.htm)" and the empty second pair stops the loop. An odd trailing name without a
    // pattern is never read, and a name with an empty pattern is skipped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts.at(i).trimmed();
        const QString pattern = parts.at(i + 1).trimmed();
        if (name.isEmpty() && pattern.isEmpty())
            break;
        if (pattern.isEmpty())
            continue;
        const QString bracketed = QLatin1Char('(') + pattern + QLatin1Char(')');
        if (name.endsWith(bracketed))
            name = name.chopped(bracketed.size()).trimmed();
        else if (name.endsWith(pattern))
            name = name.chopped(pattern.size()).trimmed();
        // Patterns joined with ";" become one space-separated list: "*.htm;*.html" gives "(*.htm
        // *.html)".
        const QString patterns = QString(pattern).replace(QLatin1Char(';'), QLatin1Char(' '));
        result.append(
            name.isEmpty() ? patterns : name + QLatin1String(" (") + patterns + QLatin1Char(')'));
    }
    return result;
}

void FileDialogs::setNextPath(const QString &path)
{
    script().scripted = true;
    script().paths.enqueue(path);
}

void FileDialogs::setScripted(bool on)
{
    script().scripted = on;
}

QList<FileDialogs::Shown> FileDialogs::shown()
{
    return script().shown;
}

void FileDialogs::resetScript()
{
    // Replacing the whole struct turns scripting off and empties both the queue and the record,
    // but leaves the remembered folder as it is.
    script() = Script();
}
