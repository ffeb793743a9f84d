/*
 * Checks the ServerConnectionHeader helpers: building a header and a whole message from its
 * tokens, converting text to and from one-byte wire form, and reading a message back by section,
 * header field, record and item. Each data-driven slot pairs with a _data slot whose rows it
 * fetches and checks with a single call. Several tests run two readers over the same input and
 * require equal answers: splitFields against GetItem, findToken against QStringView::indexOf, and
 * forEachRecord against nested splitFields. A faster reader therefore has to match the simple one
 * on every input, including tokens that share a CR.
 */
#include "router/serverconnectionheader.h"

#include <QRandomGenerator>
#include <QTest>

using namespace ServerConnectionHeader;

// Qt Test runs each private slot in declaration order; a slot named X_data fills the rows that
// slot X then runs once per row.
class TestServerConnectionHeader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void testWorkedExampleBytes();
    void testWorkedExampleReadsBack();
    void testHeaderFields_data();
    void testHeaderFields();
    void testHeaderFieldEdgeCases();
    void testSections_data();
    void testSections();
    void testItems_data();
    void testItems();
    void testRecordsOfItems();
    void testSplitFieldsAgreesWithGetField();
    void testFindToken_data();
    void testFindToken();
    void testForEachRecordAgreesWithSplitFields();
    void testLatin1RoundTrip();
    void testSafeValues_data();
    void testSafeValues();
};

namespace {

// The identity's four strings land on the wire as from-client id, router name, client name and
// user (positions 3, 6, 7 and 8 of the header).
const SenderIdentity kBoothOffice { QStringLiteral("229385-1012"), QStringLiteral("MAINROUTER"),
    QStringLiteral("Booth Office Showpulse"), QStringLiteral("manager") };

// A complete message: a header with sequence 0 and error code 0, an empty access section, and a
// data section holding one terminated item.
QString workedExample()
{
    // The two empty strings become the empty error text and callback, so the header ends in ":::"
    // on the wire.
    const QString header = BuildHeader(kBoothOffice, QStringLiteral("228001-987"),
        QStringLiteral("GET RECORDSET"), QStringLiteral("RESPONSE"), 0, 0, QString(), QString());
    // The item keeps its terminating ItemToken, because GetItem reads only terminated values.
    return header + AccessBegin + AccessEnd + DataBegin + u"select * from operators" + ItemToken
        + DataEnd + MessageEnd;
}

} // namespace

void TestServerConnectionHeader::testWorkedExampleBytes()
{
    // Every token is CR, word, CR, and adjacent tokens each keep their own CRs, so an empty
    // section shows as "\r\r" between its begin and end words.
    const QByteArray expected("\rBEGINHEAD\r"
                              "228001-987:GET RECORDSET:229385-1012:RESPONSE: 0:MAINROUTER:"
                              "Booth Office Showpulse:manager:0:::"
                              "\rENDHEAD\r"
                              "\rBEGINACCESS\r\rENDACCESS\r"
                              "\rBEGINDATA\rselect * from operators\rITEM\r\rENDDATA\r"
                              "\rEND\r");
    bool ok = false;
    // toWire leaves ok true only when every character fits in one Latin-1 byte.
    QCOMPARE(toWire(workedExample(), &ok), expected);
    QVERIFY(ok);
}

void TestServerConnectionHeader::testWorkedExampleReadsBack()
{
    const QString message = workedExample();
    const QString header = GetSection(message, Section::Header);
    // 11 colons, one ending each field, including the empty error text and callback.
    QCOMPARE(header.count(u':'), 11);
    QCOMPARE(GetHeaderField(header, Field::ToClientFunction), QStringLiteral("GET RECORDSET"));
    // The sequence comes back with its leading blank; GetHeaderField does not trim.
    QCOMPARE(GetHeaderField(header, Field::Sequence), QStringLiteral(" 0"));
    QCOMPARE(GetHeaderField(header, Field::ErrorCode), QStringLiteral("0"));
    QCOMPARE(GetHeaderField(header, Field::ErrorText), QString());
    QCOMPARE(GetSection(message, Section::Access), QString());
    QCOMPARE(
        GetItem(GetSection(message, Section::Data), 1), QStringLiteral("select * from operators"));

    // Negative numbers are written with their minus sign in place of the leading blank, as the
    // "-5" and "-3" reads show.
    const QString negative = BuildHeader(kBoothOffice, QStringLiteral("LOCAL"), QStringLiteral("X"),
        QStringLiteral("NONE"), -5, -3, QStringLiteral("text"), QStringLiteral("cb"));
    const QString negativeHeader = GetSection(QString(negative + MessageEnd), Section::Header);
    QCOMPARE(GetHeaderField(negativeHeader, Field::Sequence), QStringLiteral("-5"));
    QCOMPARE(GetHeaderField(negativeHeader, Field::ErrorCode), QStringLiteral("-3"));
    QCOMPARE(GetHeaderField(negativeHeader, Field::CallbackName), QStringLiteral("cb"));
}

void TestServerConnectionHeader::testHeaderFields_data()
{
    // Field numbers are not wire positions: 1 and 2 are the from id and function (wire 3 and 4),
    // and 3 and 4 are the to id and function (wire 1 and 2).
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("expected");
    // Wire order: to id, to function, from id, from function, sequence, router, client, user,
    // error code, error text, callback.
    QTest::newRow("1 from client id, upper") << 1 << QStringLiteral("FROM-ID");
    QTest::newRow("2 from function, upper") << 2 << QStringLiteral("RESPONSE");
    QTest::newRow("3 to client id, upper") << 3 << QStringLiteral("TO-ID");
    QTest::newRow("4 to function, upper") << 4 << QStringLiteral("GET RECORDSET");
    QTest::newRow("5 sequence") << 5 << QStringLiteral(" 7");
    QTest::newRow("6 router name as sent") << 6 << QStringLiteral("Router a");
    QTest::newRow("7 client name as sent") << 7 << QStringLiteral("client b");
    QTest::newRow("8 user as sent") << 8 << QStringLiteral("user c");
    QTest::newRow("9 error code, upper") << 9 << QStringLiteral("3E1");
    QTest::newRow("10 error text as sent") << 10 << QStringLiteral("some text");
    QTest::newRow("11 callback as sent") << 11 << QStringLiteral("cb");
    // Numbers outside 1 to 11 give a null string rather than an error.
    QTest::newRow("0 is no field") << 0 << QString();
    QTest::newRow("12 is no field") << 12 << QString();
    QTest::newRow("negative is no field") << -1 << QString();
}

void TestServerConnectionHeader::testHeaderFields()
{
    QFETCH(int, field);
    QFETCH(QString, expected);
    // Lower-case ids, functions and error code let the rows tell upper-cased fields from those
    // returned as sent.
    const QString header = QStringLiteral(
        "to-id:get recordset:from-id:response: 7:Router a:client b:user c:3e1:some text:cb:");
    QCOMPARE(GetHeaderField(header, field), expected);
}

void TestServerConnectionHeader::testHeaderFieldEdgeCases()
{
    // The last field without its colon cannot be read.
    QCOMPARE(GetHeaderField(u"a:b:c:d: 0:r:n:u:0:t:cb", Field::CallbackName), QString());
    // Only the unterminated last field is lost; "t" before it still has its colon and reads
    // normally.
    QCOMPARE(GetHeaderField(u"a:b:c:d: 0:r:n:u:0:t:cb", Field::ErrorText), QStringLiteral("t"));
    // A colon inside a value moves every later field.
    QCOMPARE(GetHeaderField(u"a:b:c:d: 0:host:8080:n:u:0:t:cb:", Field::FromClientName),
        QStringLiteral("8080"));
    // An empty value and a short header read as empty.
    QCOMPARE(GetHeaderField(u"a::c:d:", Field::ToClientFunction), QString());
    // "a:b" has no third colon, so the from-client id (wire position 3) reads empty.
    QCOMPARE(GetHeaderField(u"a:b", Field::FromClientID), QString());
    QCOMPARE(GetHeaderField(QStringView(), Field::ToClientID), QString());
    // Upper-casing stays within Latin-1, so the value still fits one byte per character.
    const QString upper
        = GetHeaderField(QString::fromLatin1("x:x:\xe9t\xe9\xdf\xff\xb5:x:"), Field::FromClientID);
    QCOMPARE(upper, QString::fromLatin1("\xc9T\xc9\xdf\xff\xb5"));
}

void TestServerConnectionHeader::testSections_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("section");
    QTest::addColumn<QString>("expected");

    // Section 1 is the header, 2 the access section and 3 the data section; the header keeps its
    // trailing colon.
    const QString full = HeadBegin + u"h:" + HeadEnd + AccessBegin + u"acc" + AccessEnd + DataBegin
        + u"dat" + DataEnd + MessageEnd;
    QTest::newRow("header") << full << 1 << QStringLiteral("h:");
    QTest::newRow("access") << full << 2 << QStringLiteral("acc");
    QTest::newRow("data") << full << 3 << QStringLiteral("dat");
    QTest::newRow("section 0") << full << 0 << QString();
    QTest::newRow("section 4") << full << 4 << QString();

    // A close message carries only a header, so asking for access or data gives an empty string.
    const QString closeMessage = HeadBegin + u"LOCAL:CLOSE CLIENT:" + HeadEnd + MessageEnd;
    QTest::newRow("close message has no data") << closeMessage << 3 << QString();
    QTest::newRow("close message has no access") << closeMessage << 2 << QString();
    QTest::newRow("no header section")
        << QString(DataBegin + u"d" + DataEnd + MessageEnd) << 1 << QString();
    // The first end token decides the section; with no begin token before it, nothing is read,
    // even though a complete pair follows.
    QTest::newRow("end token before begin token")
        << QString(HeadEnd + HeadBegin + u"h" + HeadEnd) << 1 << QString();
    QTest::newRow("begin without end") << QString(DataBegin + u"d" + MessageEnd) << 3 << QString();
    // ENDHEAD here reuses BEGINHEAD's closing CR, so no separate end token exists and the header
    // is empty.
    QTest::newRow("tokens sharing their CR")
        << QStringLiteral("\rBEGINHEAD\rENDHEAD\r") << 1 << QString();
    // Of two begin tokens before the end token, the nearer one wins, so "old" is dropped.
    QTest::newRow("inner begin token restarts the section")
        << QString(DataBegin + u"old" + DataBegin + u"new text!" + DataEnd) << 3
        << QStringLiteral("new text!");
    QTest::newRow("begin token is case-sensitive")
        << QString(u"\rbegindata\rx" + DataEnd) << 3 << QString();
}

void TestServerConnectionHeader::testSections()
{
    QFETCH(QString, message);
    QFETCH(int, section);
    QFETCH(QString, expected);
    QCOMPARE(GetSection(message, section), expected);
}

void TestServerConnectionHeader::testItems_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");

    // Three terminated values: "a", an empty one, and "c".
    const QString three = u"a" + ItemToken + ItemToken + u"c" + ItemToken;
    QTest::newRow("first") << three << 1 << QStringLiteral("a");
    QTest::newRow("empty middle") << three << 2 << QString();
    QTest::newRow("third") << three << 3 << QStringLiteral("c");
    QTest::newRow("past the end") << three << 4 << QString();
    QTest::newRow("zero") << three << 0 << QString();
    QTest::newRow("negative") << three << -3 << QString();
    const QString unterminated = u"a" + ItemToken + u"c";
    // "c" has no ItemToken after it, so item 2 does not exist.
    QTest::newRow("unterminated last value") << unterminated << 2 << QString();
    QTest::newRow("empty text") << QString() << 1 << QString();
    // Only the separator being searched for splits values, so a RecordToken stays inside the item.
    QTest::newRow("other separator is data") << QString(u"a" + RecordToken + u"b" + ItemToken) << 1
                                             << QString(u"a" + RecordToken + u"b");
}

void TestServerConnectionHeader::testItems()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QString, expected);
    QCOMPARE(GetItem(text, n), expected);
}

void TestServerConnectionHeader::testRecordsOfItems()
{
    // Two records, each ended by RecordToken; record 2 is "2", ItemToken, "y", ItemToken, so its
    // item 2 is "y".
    const QString data = u"1" + ItemToken + u"x" + ItemToken + RecordToken + u"2" + ItemToken + u"y"
        + ItemToken + RecordToken;
    QCOMPARE(GetItem(GetRecord(data, 2), 2), QStringLiteral("y"));
    QCOMPARE(GetItem(GetRecord(data, 1), 1), QStringLiteral("1"));
    QCOMPARE(GetRecord(data, 3), QString());
    // GetRecord is GetField with RecordToken as the separator.
    QCOMPARE(GetField(data, RecordToken, 1), GetRecord(data, 1));
}

void TestServerConnectionHeader::testSplitFieldsAgreesWithGetField()
{
    // The last text reuses CRs: the first token is followed by "ITEM\r" and a second token that
    // starts at the next CR, giving the values "" and "ITEM\r".
    const QString texts[] = {
        QString(),
        QString(ItemToken),
        u"a" + ItemToken + ItemToken + u"c" + ItemToken + u"tail",
        QString(ItemToken + u"x" + ItemToken + ItemToken),
        QStringLiteral("\rITEM\rITEM\r\rITEM\r"),
    };
    for (const QString &text : texts) {
        const QList<QStringView> values = splitFields(text, ItemToken);
        // The loop goes one past the value count to check that GetItem reads empty where
        // splitFields has no value.
        for (int n = 1; n <= values.size() + 1; ++n) {
            const QString single = GetItem(text, n);
            if (n <= values.size())
                QCOMPARE(single, values[n - 1].toString());
            else
                QCOMPARE(single, QString());
        }
    }
}

void TestServerConnectionHeader::testFindToken_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("token");

    // Rows cover empty text, partial tokens, tokens sharing CRs, and non-Latin-1 neighbours that
    // must not hide or fake a match.
    QTest::newRow("empty text") << QString() << QString(MessageEnd);
    QTest::newRow("token alone") << QString(MessageEnd) << QString(MessageEnd);
    QTest::newRow("token cut short") << QStringLiteral("ab\rEND") << QString(MessageEnd);
    QTest::newRow("tokens sharing their CR")
        << QStringLiteral("x\rITEM\rRECORD\ry\rRECORD\r") << QString(RecordToken);
    QTest::newRow("CRs that begin no token")
        << QStringLiteral("\r\rI\rITE\r\rITEM\r") << QString(ItemToken);
    // Characters whose bytes, read from the middle of one, spell the token: no token.
    QTest::newRow("token bytes astride characters")
        << (QStringView(u"\u0D41\u4500\u4E00\u4400\u0D00\u4100") + MessageEnd)
        << QString(MessageEnd);
    // Characters beyond Latin-1 around the token must not stop it from being found.
    QTest::newRow("beyond Latin-1 around") << (u"\u20ac" + DataEnd + u"\u20ac") << QString(DataEnd);
    QTest::newRow("long token") << QStringLiteral("..0123456789abcdefghij..")
                                << QStringLiteral("0123456789abcdefghij");
}

// The token search is the library's own, only faster: every start position gives its answer.
void TestServerConnectionHeader::testFindToken()
{
    QFETCH(QString, text);
    QFETCH(QString, token);
    // The QLatin1StringView points into this QByteArray without owning it, so the array is kept
    // alive for the whole loop.
    const QByteArray latin1 = token.toLatin1();
    const QLatin1StringView needle(latin1);
    // Start positions run one past the end, where both searches must give -1.
    for (qsizetype from = 0; from <= text.size() + 1; ++from)
        QCOMPARE(findToken(text, needle, from), QStringView(text).indexOf(needle, from));
}

// One pass over records and items reads what splitting into records and then each record into
// items reads, also where tokens share their CRs; texts made of token pieces, every order.
void TestServerConnectionHeader::testForEachRecordAgreesWithSplitFields()
{
    // Bare CRs and the bare words let random joins make partial tokens and tokens that share a CR
    // with their neighbour.
    const QString pieces[] = { QStringLiteral("a"), QStringLiteral("\r"), QStringLiteral("ITEM"),
        QStringLiteral("RECORD"), QString(ItemToken), QString(RecordToken) };
    // A fixed seed makes every run check the same 5000 texts.
    QRandomGenerator random(18);
    for (int round = 0; round < 5000; ++round) {
        QString text;
        const int length = random.bounded(12);
        for (int i = 0; i < length; ++i)
            text += pieces[random.bounded(int(std::size(pieces)))];

        QList<QStringList> expected;
        for (const QStringView record : splitFields(text, RecordToken)) {
            // Each expected entry is the whole record text followed by its items, the same shape
            // the callback builds from its arguments.
            QStringList items { record.toString() };
            for (const QStringView item : splitFields(record, ItemToken))
                items.append(item.toString());
            expected.append(items);
        }
        // Stopping after a record ends the pass there.
        const int stopAfter = random.bounded(int(expected.size()) + 1);
        QList<QStringList> read;
        forEachRecord(text, [&](QStringView record, const RecordItems &items) {
            QStringList values { record.toString() };
            for (const QStringView item : items)
                values.append(item.toString());
            read.append(values);
            // Returning true asks forEachRecord for the next record; false ends the pass.
            return read.size() < stopAfter || stopAfter == 0;
        });
        QCOMPARE(read, stopAfter == 0 ? expected : expected.mid(0, stopAfter));
    }
}

void TestServerConnectionHeader::testLatin1RoundTrip()
{
    // All 256 byte values, including NUL and CR, must survive the round trip.
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    const QString text = fromWire(everyByte);
    QCOMPARE(text.size(), 256);
    // fromWire maps each byte to the code point of the same value.
    QCOMPARE(text.at(0xE9), QChar(0xE9));
    bool ok = false;
    QCOMPARE(toWire(text, &ok), everyByte);
    QVERIFY(ok);

    // A character outside Latin-1 becomes '?' and clears ok, while the other characters are still
    // written.
    QCOMPARE(toWire(u"price \u20ac5", &ok), QByteArray("price ?5"));
    QVERIFY(!ok);
}

void TestServerConnectionHeader::testSafeValues_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("wireSafe");
    QTest::addColumn<bool>("headerSafe");
    // Wire-safe means Latin-1 with no CR; header-safe also rules out the colon that separates
    // header fields.
    QTest::newRow("plain") << QStringLiteral("Booth Office") << true << true;
    QTest::newRow("high Latin-1 bytes") << QString::fromLatin1("caf\xe9\xff") << true << true;
    QTest::newRow("colon") << QStringLiteral("host:8080") << true << false;
    QTest::newRow("CR") << QStringLiteral("a\rEND") << false << false;
    QTest::newRow("outside Latin-1") << QStringLiteral("\u20ac") << false << false;
    QTest::newRow("empty") << QString() << true << true;
}

void TestServerConnectionHeader::testSafeValues()
{
    QFETCH(QString, value);
    QFETCH(bool, wireSafe);
    QFETCH(bool, headerSafe);
    QCOMPARE(isWireSafe(value), wireSafe);
    QCOMPARE(isHeaderSafe(value), headerSafe);
}

// No QApplication is created; these tests need no event loop.
QTEST_APPLESS_MAIN(TestServerConnectionHeader)
#include "tst_serverconnectionheader.moc"
