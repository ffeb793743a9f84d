/*
 * Plays back a phone book read from a file. load reads the file as UTF-8, and parse turns [name]
 * headers and key = value lines into Entry records. dial hands out a rising handle and a Line
 * whose single-shot timer posts the entry's states one by one to the notify object. hangUp stops
 * that timer and starts a deadline; once the deadline passes, the line counts as down, and
 * connections() or connectStatus() remove it from m_lines.
 */
#include "scriptedbackend.h"

#include "rasapi.h"

#include <QCoreApplication>
#include <QFile>

using namespace Qt::StringLiterals;

ScriptedBackend *ScriptedBackend::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = u"Cannot read the phone book %1: %2"_s.arg(path, file.errorString());
        return nullptr;
    }
    QList<Entry> entries;
    // parse leaves only the line number and reason in error, so the path is put in front here.
    if (!parse(QString::fromUtf8(file.readAll()), &entries, error)) {
        *error = u"Phone book %1: %2"_s.arg(path, *error);
        return nullptr;
    }
    return new ScriptedBackend(std::move(entries));
}

bool ScriptedBackend::parse(const QString &text, QList<Entry> *entries, QString *error)
{
    // i is zero-based, so fail reports i + 1 to match the file's line numbers.
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        const auto fail = [&](const QString &why) {
            *error = u"line %1: %2"_s.arg(i + 1).arg(why);
            return false;
        };
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Strips the first and last character on the assumption that they are the brackets;
            // the check below refuses the line when the last one is not "]".
            const QString name = line.mid(1, line.size() - 2).trimmed();
            if (!line.endsWith(u']') || name.isEmpty())
                return fail(u"an entry is named as [name]"_s);
            // Names are compared exactly, so "[A]" and "[a]" are two different entries.
            for (const Entry &e : std::as_const(*entries)) {
                if (e.name == name)
                    return fail(u"the entry \"%1\" is named twice"_s.arg(name));
            }
            entries->append(Entry());
            entries->last().name = name;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            return fail(u"expected [name] or key = value"_s);
        // Settings always apply to the last entry opened, so one with no entry above it has
        // nowhere to go.
        if (entries->isEmpty())
            return fail(u"a setting before the first [name]"_s);
        const QString key = line.left(equals).trimmed().toLower();
        // Every value is a number, so a "#" in it can only start a comment.
        const QString value = line.mid(equals + 1).section(u'#', 0, 0).trimmed();
        Entry &entry = entries->last();
        bool ok = false;
        if (key == "states"_L1) {
            // A repeated states line replaces the earlier list, while other repeated settings
            // simply overwrite their value. "states =" with no words gives an empty list, which
            // dial treats as an immediate failure.
            entry.states.clear();
            ok = true;
            for (const QString &word : value.split(u' ', Qt::SkipEmptyParts)) {
                entry.states.append(word.toUInt(&ok));
                if (!ok)
                    break;
            }
        } else if (key == "delay"_L1) {
            entry.delayMs = value.toInt(&ok);
            // A negative delay is refused here instead of reaching QTimer::start.
            ok = ok && entry.delayMs >= 0;
        } else if (key == "error"_L1) {
            entry.error = value.toUInt(&ok);
        } else if (key == "hangup"_L1) {
            entry.hangupMs = value.toInt(&ok);
            ok = ok && entry.hangupMs >= 0;
        } else {
            return fail(u"unknown setting \"%1\" (states, delay, error, hangup)"_s.arg(key));
        }
        if (!ok)
            return fail(u"\"%1\" is not a valid value of %2"_s.arg(value, key));
    }
    return true;
}

ScriptedBackend::ScriptedBackend(QList<Entry> entries, QObject *parent)
    : RasBackend(parent)
    , m_entries(std::move(entries))
{
}

ScriptedBackend::~ScriptedBackend() = default;

QStringList ScriptedBackend::entries()
{
    QStringList names;
    for (const Entry &entry : std::as_const(m_entries))
        names.append(entry.name);
    return names;
}

QList<RasBackend::Connection> ScriptedBackend::connections()
{
    // Removes lines whose hang-up deadline has passed before listing, so a line that is still
    // dialling or was never hung up stays in the list.
    std::erase_if(m_lines, [this](const auto &item) { return isDown(*item.second); });
    QList<Connection> result;
    for (const auto &[handle, line] : m_lines)
        result.append({ handle, line->entry.name, u"modem"_s, u"Scripted modem"_s });
    return result;
}

quint32 ScriptedBackend::dial(const RasDialParams &params, QObject *notify, quint32 &handle)
{
    // Untrimmed, so the name must match the entry's name exactly, blanks included.
    const QString name = RASAPI::FixedToRawString(params.szEntryName);
    const auto found = std::find_if(m_entries.cbegin(), m_entries.cend(),
        [&](const Entry &entry) { return entry.name == name; });
    if (found == m_entries.cend())
        return RasError::CannotFindPhonebookEntry;

    auto line = std::make_unique<Line>();
    line->entry = *found;
    line->notify = notify;
    // Handles start at 1 and only grow within one backend, so 0 never names a line.
    handle = ++m_lastHandle;
    // No states: the dial fails at once, after the line was handed out.
    if (found->states.isEmpty()) {
        // The line is stored even on this failure, so a caller can hang it up; DialEntry does
        // this.
        m_lines.emplace(handle, std::move(line));
        // An entry with error 0 still fails here, reported as RasError::Unknown.
        return found->error != 0 ? found->error : RasError::Unknown;
    }
    Line *raw = line.get();
    raw->timer.setSingleShot(true);
    // The timer is a member of the Line that m_lines owns, so destroying the line also destroys
    // the timer and ends this connection.
    connect(&raw->timer, &QTimer::timeout, this, [this, raw] { reportNext(raw); });
    raw->timer.start(found->delayMs);
    m_lines.emplace(handle, std::move(line));
    return 0;
}

void ScriptedBackend::reportNext(Line *line)
{
    const QList<quint32> &states = line->entry.states;
    // Only the last state carries the entry's error: with states "1 2 3" and error 691, the
    // reports are (1, 0), (2, 0) and (3, 691).
    const bool last = line->reported == states.size() - 1;
    // notify is a QPointer, so a target destroyed mid-dial is skipped while the states still
    // advance.
    if (line->notify) {
        QCoreApplication::postEvent(line->notify,
            new RasDialEvent(states.at(line->reported), last ? line->entry.error : 0));
    }
    ++line->reported;
    if (!last)
        line->timer.start(line->entry.delayMs);
}

quint32 ScriptedBackend::hangUp(quint32 handle)
{
    const auto it = m_lines.find(handle);
    if (it == m_lines.end() || isDown(*it->second))
        return RasError::InvalidHandle;
    Line &line = *it->second;
    // A repeated hang-up succeeds without restarting the deadline, so the line still goes down at
    // the first hang-up's time.
    if (!line.hungUp) {
        line.timer.stop();
        line.hungUp = true;
        // With hangupMs 0 the deadline has already expired, so the line is down at once.
        line.downAt.setRemainingTime(line.entry.hangupMs);
    }
    return 0;
}

quint32 ScriptedBackend::connectStatus(quint32 handle)
{
    const auto it = m_lines.find(handle);
    if (it == m_lines.end())
        return RasError::InvalidHandle;
    // The first status query after the line goes down removes it, so later hang-ups and queries on
    // that handle find nothing.
    if (isDown(*it->second)) {
        m_lines.erase(it);
        return RasError::InvalidHandle;
    }
    return 0;
}
