/*
 * Builds the backend that a choice string names. NoBackend serves "none" or an empty choice: it
 * has no entries, answers dial with CannotFindPhonebookEntry, and answers hang-up and status with
 * InvalidHandle.
 */
#include "rasbackend.h"

#include "networkmanagerbackend.h"
#include "rasapi.h"
#include "scriptedbackend.h"

using namespace Qt::StringLiterals;

namespace {

// A system without a dial-up service: nothing to dial, and every dial fails.
class NoBackend : public RasBackend
{
public:
    QStringList entries() override { return {}; }
    QList<Connection> connections() override { return {}; }
    quint32 dial(const RasDialParams &, QObject *, quint32 &) override
    {
        return RasError::CannotFindPhonebookEntry;
    }
    quint32 hangUp(quint32) override { return RasError::InvalidHandle; }
    quint32 connectStatus(quint32) override { return RasError::InvalidHandle; }
};

} // namespace

RasBackend *RasBackend::create(const QString &choice, QString *error)
{
    // The kind is the text before the first colon, lower-cased. The argument is everything after
    // it, colons included, so "Script:a:b" loads "a:b", and a bare "networkmanager" passes an
    // empty argument.
    const QString kind = choice.section(u':', 0, 0).trimmed().toLower();
    const QString argument = choice.section(u':', 1);
    if (kind.isEmpty() || kind == "none"_L1)
        return new NoBackend;
    if (kind == "script"_L1)
        return ScriptedBackend::load(argument, error);
    if (kind == "networkmanager"_L1)
        return NetworkManagerBackend::open(argument, error);
    *error
        = u"Unknown dial-up backend \"%1\" (use none, script:FILE or networkmanager)"_s.arg(kind);
    return nullptr;
}
