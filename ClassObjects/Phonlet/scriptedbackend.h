#pragma once

#include "rasbackend.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>

#include <map>
#include <memory>

/// \brief A phone book read from a file whose entries say what each dial of them reports: the
/// states in order, the delay before each, the error that comes with the last state and how long a
/// hang-up takes. Tests and the demo dial it; see README.md for the file format.
class PHONLET_EXPORT ScriptedBackend : public RasBackend
{
    Q_OBJECT

public:
    struct Entry
    {
        QString name;
        QList<quint32> states;
        int delayMs = 100;
        quint32 error = 0;
        int hangupMs = 0;
    };

    /// The backend of the phone-book file \a path; nullptr with the reason (and line) in \a error
    /// when the file cannot be read or is not well formed.
    static ScriptedBackend *load(const QString &path, QString *error);
    /// Parses phone-book \a text; false with the reason in \a error.
    static bool parse(const QString &text, QList<Entry> *entries, QString *error);

    explicit ScriptedBackend(QList<Entry> entries, QObject *parent = nullptr);
    ~ScriptedBackend() override;

    QStringList entries() override;
    QList<Connection> connections() override;
    quint32 dial(const RasDialParams &params, QObject *notify, quint32 &handle) override;
    quint32 hangUp(quint32 handle) override;
    quint32 connectStatus(quint32 handle) override;

private:
    struct Line
    {
        Entry entry;
        QPointer<QObject> notify;
        qsizetype reported = 0;
        QTimer timer;
        bool hungUp = false;
        QDeadlineTimer downAt;
    };
    void reportNext(Line *line);
    bool isDown(const Line &line) const { return line.hungUp && line.downAt.hasExpired(); }

    QList<Entry> m_entries;
    std::map<quint32, std::unique_ptr<Line>> m_lines;
    quint32 m_lastHandle = 0;
};
