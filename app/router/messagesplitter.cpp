#include "router/messagesplitter.h"

#include "router/serverconnectionheader.h"

#include <cstring>

namespace {
constexpr QByteArrayView kEndToken(
    ServerConnectionHeader::MessageEnd.data(), ServerConnectionHeader::MessageEnd.size());

// Where the end token first begins in \a buffer at or after \a from; -1 when it does not. The C
// library's search runs several times faster than QByteArray's over the many CRs of an answer.
qsizetype findEndToken(const QByteArray &buffer, qsizetype from)
{
    if (from < 0 || from + kEndToken.size() > buffer.size())
        return -1;
    const void *hit = memmem(buffer.constData() + from, size_t(buffer.size() - from),
        kEndToken.data(), size_t(kEndToken.size()));
    return hit ? qsizetype(static_cast<const char *>(hit) - buffer.constData()) : -1;
}
} // namespace

MessageSplitter::MessageSplitter(qsizetype limit)
    : m_limit(qMax(limit, kEndToken.size()))
{
}

void MessageSplitter::append(QByteArrayView bytes)
{
    if (m_overflowed || bytes.isEmpty())
        return;
    // Drop taken-out bytes only once they are at least half the buffer, so each byte is moved
    // at most about once.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_start);
        m_scan -= m_start;
        m_start = 0;
    }
    m_buffer.append(bytes);
}

MessageSplitter::Result MessageSplitter::next(QString *message)
{
    if (m_overflowed)
        return Result::Overflow;
    for (;;) {
        const qsizetype at = findEndToken(m_buffer, m_scan);
        if (at < 0) {
            // A token may straddle this arrival and the next one.
            m_scan = qMax(m_start, m_buffer.size() - (kEndToken.size() - 1));
            if (bufferedSize() <= m_limit)
                return Result::Incomplete;
            break;
        }
        const qsizetype end = at + kEndToken.size();
        if (at == m_start) {
            m_start = m_scan = end;
            continue;
        }
        if (end - m_start > m_limit)
            break;
        *message = QString::fromLatin1(m_buffer.constData() + m_start, end - m_start);
        m_start = m_scan = end;
        return Result::Message;
    }
    clear();
    m_overflowed = true;
    return Result::Overflow;
}

void MessageSplitter::clear()
{
    m_buffer = QByteArray();
    m_start = m_scan = 0;
    m_overflowed = false;
}
