#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QHash>

#include <array>
#include <optional>

/// \brief The grid's four font variants (plain, bold, italic, both) with a cache of text widths.
///
/// Widths are what drawing and AutosizeColumns ask for most: shaping a text costs microseconds,
/// so a page would shape every text three times and sizing a long list would take seconds.
/// When the font's digits are all equally wide, texts that differ only in their digits share one
/// cached width (row numbers, amounts and dates then cost one measurement per pattern).
class TextWidths
{
public:
    static int variant(bool bold, bool italic) { return (bold ? 1 : 0) + (italic ? 2 : 0); }

    /// Takes \a base as the plain font; a different font empties the cache.
    void setFont(const QFont &base);
    const QFont &font(int variant) const { return m_fonts[static_cast<size_t>(variant)]; }
    const QFontMetrics &metrics(int variant) const
    {
        return *m_metrics[static_cast<size_t>(variant)];
    }
    int width(int variant, const QString &text);

private:
    QFont m_base;
    bool m_haveFont = false;
    std::array<QFont, 4> m_fonts;
    std::array<std::optional<QFontMetrics>, 4> m_metrics;
    std::array<bool, 4> m_evenDigits {};
    std::array<QHash<QString, int>, 4> m_cache;
    QString m_key;
};
