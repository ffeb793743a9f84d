// Router messages from the network: splitting the byte stream, then sections, header fields,
// items and records, and the response record built from them.
#include "router/messagesplitter.h"
#include "router/responsedata.h"
#include "router/serverconnectionheader.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

using namespace ServerConnectionHeader;

namespace {

// Small enough that the fuzzer reaches the overflow path.
constexpr qsizetype kLimit = 2048;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Feeds every complete message the splitter can produce into messages and keeps asking until it
// gets another answer. Returns true once the splitter reports overflow, and false when the bytes
// left over do not yet make a whole message.
bool drain(MessageSplitter &splitter, QStringList *messages)
{
    QString text;
    for (;;) {
        switch (splitter.next(&text)) {
        case MessageSplitter::Result::Message:
            messages->append(text);
            break;
        case MessageSplitter::Result::Incomplete:
            return false;
        case MessageSplitter::Result::Overflow:
            return true;
        }
    }
}

void readValues(const QString &text, QLatin1StringView separator)
{
    // The token search agrees with the library's own wherever it starts.
    for (qsizetype from = 0; from <= text.size(); from += 1 + text.size() / 8)
        check(findToken(text, separator, from) == QStringView(text).indexOf(separator, from));

    const QList<QStringView> values = splitFields(text, separator);
    // Fields count from 1, and 0 and anything past the last give empty text. With two values, n =
    // 1 and 2 are compared, while 0, 3 and 4 must be empty.
    for (int n = 0; n <= 4; ++n) {
        const QString value = GetField(text, separator, n);
        if (n >= 1 && n <= values.size())
            check(value == values[n - 1]);
        else
            check(value.isEmpty());
    }
}

void readMessage(const QString &message)
{
    // A message ends with exactly one MessageEnd and holds at least one character before it.
    check(message.size() > MessageEnd.size());
    check(message.indexOf(MessageEnd) == message.size() - MessageEnd.size());

    const QLatin1StringView begins[] = { HeadBegin, AccessBegin, DataBegin };
    // Sections 1 to 3 must never contain their own begin marker, and the out-of-range numbers 0
    // and 4 give empty text.
    for (int section = 0; section <= 4; ++section) {
        const QString text = GetSection(message, section);
        if (section >= 1 && section <= 3)
            check(!text.contains(begins[section - 1]));
        else
            check(text.isEmpty());
    }

    const QString header = GetSection(message, Section::Header);
    // Header fields 0 to 12, including numbers outside the header, come back without the ':'
    // separator.
    for (int field = 0; field <= 12; ++field) {
        const QString value = GetHeaderField(header, field);
        check(!value.contains(u':'));
    }

    const QString data = GetSection(message, Section::Data);
    readValues(data, ItemToken);
    readValues(data, RecordToken);
    // The first record of the data section is also split into items.
    readValues(GetRecord(data, 1), ItemToken);

    // Records and items in one pass read what splitting into records and then items reads.
    QList<QStringList> split;
    for (const QStringView record : splitFields(data, RecordToken)) {
        QStringList values { record.toString() };
        for (const QStringView item : splitFields(record, ItemToken))
            values.append(item.toString());
        split.append(values);
    }
    QList<QStringList> onePass;
    forEachRecord(data, [&onePass](QStringView record, const RecordItems &items) {
        QStringList values { record.toString() };
        for (const QStringView item : items)
            values.append(item.toString());
        onePass.append(values);
        return true;
    });
    check(onePass == split);

    ResponseData response;
    response.LoadFromMessage(header, GetSection(message, Section::Access), data);
    // A nonzero error code always comes with error text.
    check(response.ErrorCode() == 0 || !response.ErrorText().isEmpty());

    // Converting a message to wire bytes and back gives the same text.
    check(fromWire(toWire(message)) == message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // An empty input has no first byte to choose the step from.
    if (size == 0)
        return 0;
    // The first byte chooses the arrival size; the same bytes must give the same messages
    // however they are cut.
    const qsizetype step = data[0] % 64 + 1;
    const QByteArrayView input(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);

    MessageSplitter whole(kLimit);
    whole.append(input);
    QStringList wholeMessages;
    const bool wholeOverflow = drain(whole, &wholeMessages);

    MessageSplitter pieces(kLimit);
    QStringList pieceMessages;
    bool pieceOverflow = false;
    // Feeding stops at overflow, as the single append in the whole run has nothing more to add.
    for (qsizetype at = 0; at < input.size() && !pieceOverflow; at += step) {
        pieces.append(input.sliced(at, qMin(step, input.size() - at)));
        pieceOverflow = drain(pieces, &pieceMessages);
    }

    check(wholeOverflow == pieceOverflow);
    check(wholeMessages == pieceMessages);
    // Both splitters must also hold the same unread tail, and that tail never exceeds the limit.
    check(whole.bufferedSize() == pieces.bufferedSize());
    check(whole.bufferedSize() <= kLimit);

    for (const QString &message : std::as_const(wholeMessages)) {
        check(message.size() <= kLimit);
        readMessage(message);
    }
    return 0;
}
