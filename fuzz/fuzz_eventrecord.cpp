// Raw event records from the driver's eventdata column: every byte, word, name and clock reading
// of a record of any length and content.
#include "core/datetext.h"
#include "events/eventrecord.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

// In a zone with summer time, so that clock readings in the hours it skips and repeats come up.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("TZ", "Europe/Berlin");
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView raw(reinterpret_cast<const char *>(data), qsizetype(size));
    const EventRecord r = EventRecord::decode(raw);

    for (const int byte : { r.RecVer, r.DevType, r.Fut, r.iLoop, r.Prog, r.Cue, r.Stat })
        check(byte >= -1 && byte <= 255);
    for (const int word : { r.EvCode, r.Flag1, r.Flag2, r.Seq, r.Down, r.P1, r.P2, r.P3, r.P4, r.P5,
             r.P6, r.P7, r.P8 })
        check(word >= 0 && word <= 65535);
    check(r.CodeName.isEmpty() || r.CodeName.size() == EventRecordLayout::CodeNameLength);

    // Every record has a time, its clock reading or the zero date, and the time is stored as
    // text and read back unchanged.
    check(r.EventTime.isValid());
    check(DateText::fromText(DateText::toText(r.EventTime)) == r.EventTime);

    // The record as the driver's recordsets carry it, one Latin-1 character per byte.
    check(EventRecord::decodeText(QString::fromLatin1(raw)) == r);
    return 0;
}
