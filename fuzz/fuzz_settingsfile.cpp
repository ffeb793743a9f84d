// Settings files as found beside the program, written by any version or by hand: loading,
// reading entries and changing them.
#include "core/settingsfile.h"
#include "core/settingskeys.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> s_dir;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

QString trimBlanks(QString text)
{
    while (text.startsWith(u' '))
        text.remove(0, 1);
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    s_dir = std::make_unique<QTemporaryDir>();
    check(s_dir->isValid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = s_dir->filePath(QStringLiteral("Showpulse.dat"));
    {
        QFile file(path);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        check(file.write(bytes) == bytes.size());
    }

    // A file that is not a settings file is refused and leaves nothing loaded; any other is
    // taken as it stands.
    SettingsFile settings;
    QString error;
    if (!settings.LoadSettingsFile(path, &error)) {
        check(!error.isEmpty() && settings.content().isEmpty());
        return 0;
    }
    check(settings.content() == QString::fromLatin1(bytes));
    for (const QString &key : { SettingsKeys::RouterIP, SettingsKeys::UserName,
             SettingsKeys::UserPassword, SettingsKeys::DatabaseFileName, SettingsKeys::ReportTime })
        settings.GetFileValue(key);

    // A value that is taken is the value read back, plain or scrambled (scrambling drops the
    // blanks around it), and the file can still hold the whole text.
    const QString value = QString::fromLatin1(bytes.left(24));
    if (settings.SetFileValue(SettingsKeys::RouterIP, value))
        check(settings.GetFileValue(SettingsKeys::RouterIP) == value);
    if (settings.SetFileValue(SettingsKeys::UserPassword, value, true))
        check(settings.GetFileValue(SettingsKeys::UserPassword) == trimBlanks(value));
    check(QString::fromLatin1(settings.content().toLatin1()) == settings.content());
    return 0;
}
