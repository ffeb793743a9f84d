/*
 * Measures text widths for four variants of one font, caching each result per variant. setFont has
 * to be called before width or metrics, because it creates the metrics objects. When a variant's
 * digits 0 to 9 are all equally wide, digits 1 to 9 in a text are replaced by 0 to form the cache
 * key. Each variant's cache is emptied whole when it reaches its limit.
 */
#include "textwidths.h"

#include <QFontMetricsF>

#include <algorithm>

namespace {

// Bounds the memory a list of distinct texts can take; the cache refills as needed.
constexpr qsizetype kMaxCached = 200000;

bool digitsEvenlyWide(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(u'0');
    for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
        if (metrics.horizontalAdvance(QChar(digit)) != zero)
            return false;
    }
    return true;
}

} // namespace

void TextWidths::setFont(const QFont &base)
{
    if (m_haveFont && base == m_base)
        return;
    m_base = base;
    m_haveFont = true;
    // Bit 0 of the variant sets bold and bit 1 sets italic, matching variant().
    for (int i = 0; i < 4; ++i) {
        QFont font = base;
        font.setBold(i & 1);
        font.setItalic(i & 2);
        m_fonts[static_cast<size_t>(i)] = font;
        m_metrics[static_cast<size_t>(i)].emplace(font);
        m_evenDigits[static_cast<size_t>(i)] = digitsEvenlyWide(font);
        m_cache[static_cast<size_t>(i)].clear();
    }
}

int TextWidths::width(int variant, const QString &text)
{
    if (text.isEmpty())
        return 0;
    const auto v = static_cast<size_t>(variant);
    // '0' is left out because zeros need no replacing, so a text whose only digits are zeros is
    // its own key.
    const auto isDigit = [](QChar c) { return c.unicode() > u'0' && c.unicode() <= u'9'; };
    const bool normalise = m_evenDigits[v] && std::any_of(text.cbegin(), text.cend(), isDigit);
    if (normalise) {
        // Built in a buffer that keeps its memory between calls.
        m_key.resize(text.size());
        QChar *data = m_key.data();
        for (qsizetype i = 0; i < text.size(); ++i)
            data[i] = isDigit(text.at(i)) ? QChar(u'0') : text.at(i);
    }
    const QString &key = normalise ? m_key : text;
    QHash<QString, int> &cache = m_cache[v];
    if (const auto found = cache.constFind(key); found != cache.cend())
        return found.value();
    // The whole cache is dropped rather than evicting single entries.
    if (cache.size() >= kMaxCached)
        cache.clear();
    // The original text is measured and the width is stored under the shared key.
    const int measured = m_metrics[v]->horizontalAdvance(text);
    cache.insert(key, measured);
    return measured;
}
