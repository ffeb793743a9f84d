/*
 * Turns a data section into a table of named, typed columns and rows. Each value is kept as an
 * offset and length into one shared text (m_text) rather than as a string of its own. Load() reads
 * the first record as the column description and every later record as a row. A 1-based cursor
 * with end flags, kept by updateEofBof(), picks the row that Field() and SetValue() use. A write
 * appends its text to m_text and points the value's span at it. Checked calls clear the error
 * first and set it on failure, and toDataText() writes the table back in the format Load() reads.
 */
#include "router/tcpiprecordset.h"

#include "core/datetext.h"
#include "core/valuetext.h"
#include "router/serverconnectionheader.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

bool inRange(double value, double min, double max)
{
    return value >= min && value <= max; // false for NaN
}

QString invalidRecordIndex()
{
    return QStringLiteral("ERROR - Invalid Record Index");
}

QString invalidFieldName()
{
    return QStringLiteral("Invalid field name");
}

QString invalidFieldNameOf(const QString &name)
{
    return QStringLiteral("ERROR - Invalid Field Name (") + name + u')';
}

// The value as a date for a Date or Time field; invalid when it is not one.
QDateTime dateOf(const QVariant &value)
{
    // A QTime gets the zero date as its day, and a string goes through ValueText's parser. Any
    // other type, numbers included, gives an invalid date, which SetValue() stores as no text.
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return value.toDateTime();
    case QMetaType::QDate:
        return DateText::wallClock(value.toDate());
    case QMetaType::QTime:
        return DateText::wallClock(DateText::zeroDate().date(), value.toTime());
    case QMetaType::QString:
        return ValueText::parseDateTime(value.toString());
    default:
        return {};
    }
}

} // namespace

TCPIPRecordSet::TCPIPRecordSet() = default;

void TCPIPRecordSet::Load(QStringView data)
{
    // Copies the text into a QString so that all spans refer to one text this object keeps.
    Load(data.toString());
}

void TCPIPRecordSet::Load(const QString &data)
{
    using namespace ServerConnectionHeader;
    // Load replaces the whole content: fields, rows and error.
    clearError();
    m_fields.clear();
    m_values.clear();
    m_rows.clear();
    // Shared with the answer: the values are read in place.
    m_text = data;

    const QStringView text(m_text);
    // The description record alternates name and type items:
    // "ID\rITEM\r3\rITEM\rNAME\rITEM\r10\rITEM\r\rRECORD\r" gives ID (type 3) and NAME (type 10).
    // Reading stops at the first empty name, and a last name with no type item gets type 0.
    bool description = true;
    forEachRecord(text, [&](QStringView record, const RecordItems &items) {
        if (description) {
            description = false;
            m_fields.reserve((items.size() + 1) / 2);
            for (qsizetype i = 0; i < items.size() && !items[i].isEmpty(); i += 2) {
                const qint32 type = i + 1 < items.size() ? ValueText::int32Value(items[i + 1]) : 0;
                m_fields.append({ items[i].toString(), type });
            }
            m_fields.squeeze();
            return true;
        }
        // An empty record ends loading; any records after it are dropped.
        if (record.isEmpty())
            return false;
        // Only the items the record holds are kept, so memory follows the size of the answer
        // however many fields it declares; items beyond the fields are ignored.
        const qsizetype count = std::min(items.size(), m_fields.size());
        m_rows.append({ m_values.size(), count });
        for (qsizetype f = 0; f < count; ++f)
            m_values.append({ items[f].data() - text.data(), items[f].size() });
        return true;
    });

    // With no rows, updateEofBof() turns this into position 0 with both flags set.
    m_position = 1;
    updateEofBof();
}

QString TCPIPRecordSet::toDataText() const
{
    using namespace ServerConnectionHeader;
    QString text;
    // Mirrors the description Load() reads. Each row then writes every declared field, and a value
    // the row does not hold goes out as empty text.
    for (const Column &column : m_fields)
        text += column.name % ItemToken % QString::number(column.type) % ItemToken;
    text += RecordToken;
    for (int row = 1; row <= RecordCount(); ++row) {
        for (qsizetype field = 0; field < m_fields.size(); ++field)
            text += valueAt(row, field) % ItemToken;
        text += RecordToken;
    }
    return text;
}

// Past the last row the position is pinned at count + 1 with EOF set. With 3 rows, position 3
// becomes 4, and a further MoveNext stays at 4.
void TCPIPRecordSet::MoveNext()
{
    ++m_position;
    updateEofBof();
}

void TCPIPRecordSet::MovePrevious()
{
    --m_position;
    updateEofBof();
}

void TCPIPRecordSet::MoveAbs(int n)
{
    m_position = n;
    updateEofBof();
}

void TCPIPRecordSet::MoveFirst()
{
    m_position = 1;
    updateEofBof();
}

// With no rows this lands on position 0 with both flags set.
void TCPIPRecordSet::MoveLast()
{
    m_position = RecordCount();
    updateEofBof();
}

qint32 TCPIPRecordSet::FieldType(const QString &name) const
{
    const Column *column = findColumn(name);
    return column ? column->type : 0;
}

void TCPIPRecordSet::FieldType(const QString &name, qint32 type)
{
    if (Column *column = findColumn(name))
        column->type = type;
}

// Unlike MoveAbs(), an index that is not a row is refused and the cursor stays where it was.
bool TCPIPRecordSet::AbsPosition(int n)
{
    clearError();
    if (!isRow(n)) {
        setError(InvalidArgument, "TCPIPDatabase.AbsPosition", invalidRecordIndex());
        return false;
    }
    m_position = n;
    // The flags follow the position; a valid row is neither end.
    m_eof = m_bof = false;
    return true;
}

QString TCPIPRecordSet::FieldName(int index)
{
    clearError();
    if (index < 1 || index > FieldCount()) {
        setError(InvalidArgument, "TCPIPDatabase.FieldName",
            QStringLiteral("ERROR - Invalid Field Index"));
        return {};
    }
    return m_fields[index - 1].name;
}

// The comparison ignores case and the first match wins when names repeat. 0 means not found, which
// callers check before using index - 1.
int TCPIPRecordSet::FieldIndex(const QString &name) const
{
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i + 1);
    }
    return 0;
}

QVariant TCPIPRecordSet::Field(const QString &name)
{
    return AbsRecord(m_position, name);
}

bool TCPIPRecordSet::Field(const QString &name, const QVariant &value)
{
    return AbsRecord(m_position, name, value);
}

// The row is checked before the field name, so a bad row reports the record index error even when
// the name is unknown too.
QVariant TCPIPRecordSet::AbsRecord(int row, const QString &name)
{
    clearError();
    if (!isRow(row)) {
        setError(InvalidArgument, "TCPIPDatabase.AbsRecord", invalidRecordIndex());
        return {};
    }
    const int field = FieldIndex(name);
    if (field == 0) {
        setError(InvalidArgument, "TCPIPRecordset.GetValue", invalidFieldNameOf(name));
        return {};
    }
    return typedValue(m_fields[field - 1], valueAt(row, field - 1));
}

bool TCPIPRecordSet::AbsRecord(int row, const QString &name, const QVariant &value)
{
    return storeText(
        row, name, ValueText::generalText(value), "TCPIPDatabase.AbsRecord", invalidFieldName());
}

// On an empty set the first call creates row 1 and moves the cursor to it.
bool TCPIPRecordSet::SetValue(const QString &name, const QVariant &value, qint32 type)
{
    clearError();
    if (RecordCount() == 0)
        Add();

    QString text;
    if (type == TypeDate || type == TypeTime) {
        // A null or unreadable date leaves the text null, which stores no value for the field.
        const QDateTime date = value.isNull() ? QDateTime() : dateOf(value);
        if (date.isValid())
            text = ValueText::dateText(date);
    } else if (type == TypeText || type == TypeMemo) {
        text = ValueText::generalText(value);
    } else {
        // Types other than text are stored with surrounding blanks removed.
        text = ValueText::trimBlanks(ValueText::generalText(value)).toString();
    }

    // The cursor may stand before the first or after the last row; there is no row to write.
    if (!isRow(m_position)) {
        setError(InvalidArgument, "TCPIPDatabase.SetValue", invalidRecordIndex());
        return false;
    }
    int field = FieldIndex(name);
    if (field == 0) {
        // An unknown name with a type adds a column at the end. Other rows hold no value for it
        // and read it as empty.
        if (type == 0) {
            setError(InvalidArgument, "TCPIPDatabase.SetValue", invalidFieldName());
            return false;
        }
        AddField(name, type);
        field = FieldCount();
    }
    setValueAt(m_position, field - 1, text);
    return true;
}

// The row starts at the current end of the values and holds none yet, so every field reads as
// empty until written.
void TCPIPRecordSet::Add()
{
    m_rows.append({ m_values.size(), 0 });
    m_position = RecordCount();
    m_eof = m_bof = false;
}

void TCPIPRecordSet::AddField(const QString &name, qint32 type)
{
    // The rows hold no value for it yet, which reads as empty.
    m_fields.append({ name, type });
}

// Builds a literal for an SQL statement; an empty result means the value cannot be used. Text
// types are quoted with inner quotes doubled, so O'Brien becomes 'O''Brien'.
QString TCPIPRecordSet::FormatValue(const QString &name, const QVariant &value) const
{
    const Column *column = findColumn(name);
    if (!column)
        return {};
    QString text = ValueText::generalText(value);
    switch (column->type) {
    case TypeText:
    case TypeMemo:
    case TypeChar:
        return u'\'' + text.replace(u'\'', QLatin1StringView("''")) + u'\'';
    case TypeDate:
    case TypeTime:
    case TypeTimeStamp:
        // A '#' inside would end the date literal early, so such a value is refused.
        if (text.contains(u'#'))
            return {};
        return u'#' + text + u'#';
    case TypeBoolean: {
        const QStringView word = ValueText::trimBlanks(text);
        if (word.compare(u"True", Qt::CaseInsensitive) == 0
            || word.compare(u"False", Qt::CaseInsensitive) == 0)
            return text;
        // Other boolean text falls through and passes only as a number.
        break;
    }
    default:
        break;
    }
    // Anything else goes into the statement bare, so it must be a number.
    return ValueText::isNumber(text) ? text : QString();
}

// The view points into m_text and holds only until the next write, which appends to m_text.
QStringView TCPIPRecordSet::TextAt(int row, int field) const
{
    if (!isRow(row) || field < 1 || field > FieldCount())
        return {};
    const Row &values = m_rows[row - 1];
    if (field > values.count)
        return {};
    const Span &span = m_values[values.first + field - 1];
    return span.length < 0 ? QStringView() : QStringView(m_text).sliced(span.offset, span.length);
}

QString TCPIPRecordSet::AsString(int row, const QString &name)
{
    clearError();
    if (!isRow(row)) {
        setError(InvalidArgument, "TCPIPDatabase.AsString", invalidRecordIndex());
        return {};
    }
    const int field = FieldIndex(name);
    if (field == 0) {
        setError(InvalidArgument, "TCPIPDatabase.AsString", invalidFieldNameOf(name));
        return {};
    }
    return valueAt(row, field - 1);
}

// Both ends are clamped: with 3 rows, position 5 becomes 4 with EOF set. Position -2 becomes 0
// with BOF set and EOF cleared.
void TCPIPRecordSet::updateEofBof()
{
    const int count = RecordCount();
    if (m_position > count || count == 0) {
        m_eof = true;
        m_position = count + 1;
    } else {
        m_eof = false;
    }
    if (m_position >= 1 && count != 0) {
        m_bof = false;
    } else {
        m_bof = true;
        m_position = 0;
    }
}

// A pointer into m_fields, valid until a field is added.
TCPIPRecordSet::Column *TCPIPRecordSet::findColumn(const QString &name)
{
    const int index = FieldIndex(name);
    return index > 0 ? &m_fields[index - 1] : nullptr;
}

const TCPIPRecordSet::Column *TCPIPRecordSet::findColumn(const QString &name) const
{
    const int index = FieldIndex(name);
    return index > 0 ? &m_fields[index - 1] : nullptr;
}

QString TCPIPRecordSet::valueAt(int row, qsizetype field) const
{
    const Row &values = m_rows[row - 1];
    if (field >= values.count)
        return {};
    const Span &span = m_values[values.first + field];
    // A stored empty text stays an empty, not a null, string.
    return span.length < 0 ? QString() : QString(m_text.constData() + span.offset, span.length);
}

// When the row has no place for the field, it is grown to hold every declared field. If another
// row's values follow it, its spans are first copied to the end of m_values and the old ones are
// left unused. For example, with row 1 at 0..1, row 2 at 2..3 and four fields, writing field 3 of
// row 1 copies 0..1 to 4..5, then resizes to 8 with first 4 and count 4.
void TCPIPRecordSet::setValueAt(int row, qsizetype field, const QString &text)
{
    Row &values = m_rows[row - 1];
    if (values.count <= field) {
        // A row written here is usually filled field by field: room for all of them at once, at
        // the end of the values unless the row is there already.
        const qsizetype count = std::max(field + 1, m_fields.size());
        if (values.first + values.count != m_values.size()) {
            const qsizetype first = m_values.size();
            m_values.reserve(first + count);
            for (qsizetype i = 0; i < values.count; ++i)
                m_values.append(m_values.at(values.first + i));
            values.first = first;
        }
        m_values.resize(values.first + count);
        values.count = count;
    }
    Span &span = m_values[values.first + field];
    if (text.isNull()) {
        span = Span();
        return;
    }
    // The old text of the value stays in m_text; only the span moves to the new text.
    span.offset = m_text.size();
    span.length = text.size();
    m_text += text;
}

bool TCPIPRecordSet::storeText(int row, const QString &name, const QString &text,
    const char *source, const QString &noFieldDescription)
{
    clearError();
    if (!isRow(row)) {
        setError(InvalidArgument, source, invalidRecordIndex());
        return false;
    }
    const int field = FieldIndex(name);
    if (field == 0) {
        setError(InvalidArgument, source, noFieldDescription);
        return false;
    }
    setValueAt(row, field - 1, text);
    return true;
}

// Text types come back unchanged, even when blank. For other types, blank text is a null value, an
// explicit nullptr, while an invalid QVariant with the error set means the text could not be
// converted. An unknown type gives an invalid QVariant without setting an error.
QVariant TCPIPRecordSet::typedValue(const Column &column, const QString &text)
{
    switch (column.type) {
    case TypeText:
    case TypeMemo:
    case TypeChar:
        return text;
    default:
        break;
    }
    const QStringView trimmed = ValueText::trimBlanks(text);
    if (trimmed.isEmpty())
        return QVariant::fromValue(nullptr);

    const auto overflow = [this] {
        setError(Overflow, "TCPIPRecordset.GetValue", QStringLiteral("Overflow"));
        return QVariant();
    };
    switch (column.type) {
    case TypeBoolean:
        if (trimmed.compare(u"True", Qt::CaseInsensitive) == 0)
            return true;
        if (trimmed.compare(u"False", Qt::CaseInsensitive) == 0)
            return false;
        if (ValueText::isNumber(trimmed))
            return ValueText::numericValue(trimmed) != 0;
        setError(TypeMismatch, "TCPIPRecordset.GetValue", QStringLiteral("Type mismatch"));
        return {};
    case TypeByte: {
        // Whole-number types round half to even before the range check: "254.5" gives 254 and
        // "255.5" gives 256, which overflows a byte.
        const double value = ValueText::roundHalfEven(ValueText::numericValue(text));
        return inRange(value, 0, 255) ? QVariant::fromValue(quint8(value)) : overflow();
    }
    case TypeInteger: {
        const double value = ValueText::roundHalfEven(ValueText::numericValue(text));
        return inRange(value, -32768, 32767) ? QVariant::fromValue(qint16(value)) : overflow();
    }
    case TypeLong: {
        const double value = ValueText::roundHalfEven(ValueText::numericValue(text));
        return inRange(value, -2147483648.0, 2147483647.0) ? QVariant::fromValue(qint32(value))
                                                           : overflow();
    }
    // Rounding the value times 10000 keeps four decimals: 1.23456 becomes 1.2346.
    case TypeCurrency: {
        // Fixed point with four decimals.
        const double value
            = ValueText::roundHalfEven(ValueText::numericValue(text) * 10000.0) / 10000.0;
        return inRange(value, -922337203685477.5808, 922337203685477.5807) ? QVariant(value)
                                                                           : overflow();
    }
    case TypeSingle: {
        const double value = ValueText::numericValue(text);
        return inRange(value, -FLT_MAX, FLT_MAX) ? QVariant::fromValue(float(value)) : overflow();
    }
    case TypeDouble:
    case TypeFloat: {
        const double value = ValueText::numericValue(text);
        return std::isfinite(value) ? QVariant(value) : overflow();
    }
    case TypeNumeric:
    case TypeDecimal: {
        // The range of a 96-bit decimal; kept as a double.
        const double value = ValueText::numericValue(text);
        return inRange(value, -7.9228162514264337593543950335e28, 7.9228162514264337593543950335e28)
            ? QVariant(value)
            : overflow();
    }
    case TypeDate:
    case TypeTimeStamp:
        return ValueText::dateTimeValue(text);
    case TypeTime:
        return ValueText::timeValue(text);
    // These types are handed back as their text, without conversion.
    case TypeBinary:
    case TypeLongBinary:
    case TypeGUID:
    case TypeBigInt:
    case TypeVarBinary:
        return text;
    default:
        return {};
    }
}

void TCPIPRecordSet::clearError()
{
    m_errorNumber = 0;
    m_errorSource.clear();
    m_errorDescription.clear();
}

// The source is read as Latin-1 text.
void TCPIPRecordSet::setError(qint32 number, const char *source, const QString &description)
{
    m_errorNumber = number;
    m_errorSource = QLatin1StringView(source);
    m_errorDescription = description;
}
