/*
 * Keeps the router's user accounts, either a built-in admin account or accounts read from a
 * tab-separated file, and checks log-ons and password changes against them. load() validates every
 * line before it replaces any state. It keeps the file's raw lines and, for each user, the index
 * of the line that user came from. changePassword() rewrites only that user's password field in
 * those lines and saves the whole file through QSaveFile. Access lists are stored as items and
 * records joined by the ServerConnectionHeader tokens.
 */
#include "userdirectory.h"

#include "messagetext.h"
#include "router/serverconnectionheader.h"
#include "core/valuetext.h"

#include <QFile>
#include <QSaveFile>

namespace {

const QLatin1Char kTab('\t');

// Values written to the file must hold neither a newline nor a tab, since either would break the
// line and field splitting in load().
bool isFileSafe(QStringView value)
{
    return ServerConnectionHeader::isWireSafe(value) && !value.contains(u'\n')
        && !value.contains(kTab);
}

// The access list of the file ("a,b,c,d;...") as records of items; false when malformed.
bool accessRecords(QStringView text, QString *records)
{
    using namespace ServerConnectionHeader;
    // On a false return, records may still hold the records parsed before the bad one.
    records->clear();
    // A blank list is valid and gives no records.
    if (text.trimmed().isEmpty())
        return true;
    for (QStringView record : text.split(u';')) {
        const QList<QStringView> items = record.split(u',');
        // For example, "1,2,3" has three items and fails. An empty record, such as the one after a
        // trailing ";", also fails because it has one item, not four.
        if (items.size() != 4)
            return false;
        for (int i = 0; i < 4; ++i) {
            const QStringView item = items[i].trimmed();
            if (item.isEmpty() || !isWireSafe(item) || !MessageText::fitsItem(item))
                return false;
            // Client type and access bits are numbers; router and client IDs are names.
            if ((i == 1 || i == 3) && !ValueText::isNumber(item))
                return false;
            *records += item % ItemToken;
        }
        *records += RecordToken;
    }
    return true;
}

} // namespace

UserDirectory::UserDirectory()
{
    using namespace ServerConnectionHeader;
    // Until a file is loaded, the directory holds this one account. Its line index of -1 means it
    // has no file line, so changePassword changes it in memory only.
    RouterUser admin;
    admin.id = 1;
    admin.name = QStringLiteral("admin");
    admin.password = QStringLiteral("admin");
    accessRecords(u"-1,-1,-1,-1", &admin.access);
    m_users.append(admin);
    m_lineOfUser.append(-1);
}

bool UserDirectory::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    // A final newline leaves an empty last element. It is dropped so that changePassword, which
    // appends one newline, keeps the same number of lines.
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    QList<RouterUser> users;
    QList<int> lineOfUser;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        // Blank and comment lines stay in lines but produce no user, so lineOfUser records only
        // the lines that yield users.
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        const auto bad = [&](const QString &why) {
            *error = QStringLiteral("%1 line %2: %3").arg(path).arg(i + 1).arg(why);
            return false;
        };
        const QStringList fields = line.split(kTab);
        if (fields.size() != 4)
            return bad(QStringLiteral("expected ID, name, password and access list separated by "
                                      "tabs"));
        RouterUser user;
        bool ok = false;
        // Only the ID is trimmed; the name and password are kept exactly as written, spaces
        // included.
        user.id = fields[0].trimmed().toInt(&ok);
        if (!ok || user.id < 1)
            return bad(QStringLiteral("the ID must be a whole number of 1 or more"));
        user.name = fields[1];
        if (user.name.trimmed().isEmpty() || !ServerConnectionHeader::isHeaderSafe(user.name))
            return bad(QStringLiteral("the name must not be empty and holds no colon"));
        user.password = fields[2];
        if (user.password.isEmpty() || !isFileSafe(user.password)
            || !MessageText::fitsItem(user.password))
            return bad(QStringLiteral("the password must not be empty"));
        if (!accessRecords(fields[3], &user.access))
            return bad(QStringLiteral("the access list must be records of four items, "
                                      "\"router,type,client,bits\", separated by \";\""));
        // Each user is checked only against the lines accepted before it, so the second of two
        // clashing lines is the one that fails the load.
        for (const RouterUser &other : users)
            if (other.id == user.id || other.name == user.name)
                return bad(QStringLiteral("ID or name used twice"));
        users.append(user);
        lineOfUser.append(i);
    }
    // State is replaced only after every line has passed. A failed load keeps the previous users,
    // while a successful one also replaces the built-in admin.
    m_path = path;
    m_lines = lines;
    m_users = users;
    m_lineOfUser = lineOfUser;
    return true;
}

qint32 UserDirectory::logOn(const QString &name, const QString &password, RouterUser *user) const
{
    if (name.isEmpty() || password.isEmpty())
        return NameOrPasswordMissing;
    // load() keeps names unique, so the first name match decides the result: a wrong password
    // gives InvalidPassword and no other user is tried.
    for (const RouterUser &u : m_users) {
        if (u.name != name)
            continue;
        if (u.password != password)
            return InvalidPassword;
        *user = u;
        return 0;
    }
    return InvalidUser;
}

qint32 UserDirectory::changePassword(qint32 id, const QString &password, QString *error)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_users.size(); ++i)
        if (m_users[i].id == id)
            index = i;
    if (index < 0) {
        *error = QStringLiteral("There is no user with ID %1").arg(id);
        return InvalidUser;
    }
    if (password.isEmpty()) {
        *error = QStringLiteral("The new password is empty");
        return NameOrPasswordMissing;
    }
    if (!isFileSafe(password)) {
        *error = QStringLiteral("The new password holds a character that cannot be stored");
        return InvalidPassword;
    }

    // Only the password field of the raw line is replaced, so comments, blank lines and other
    // users' lines are written back as they were.
    const int line = m_lineOfUser[index];
    if (line >= 0) {
        QStringList fields = m_lines[line].split(kTab);
        fields[2] = password;
        QStringList lines = m_lines;
        lines[line] = fields.join(kTab);
        // m_lines is updated only after the commit succeeds, so a failed write leaves both memory
        // and the file unchanged.
        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text)
            || file.write((lines.join(u'\n') + u'\n').toUtf8()) < 0 || !file.commit()) {
            *error = QStringLiteral("Cannot write %1: %2").arg(m_path, file.errorString());
            return InternalError;
        }
        m_lines = lines;
    }
    // The in-memory password changes only after the file is written, or straight away for an
    // account with no file line.
    m_users[index].password = password;
    return 0;
}
