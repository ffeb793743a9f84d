#include "olecolor.h"

#include <QPalette>

namespace {

struct SystemRole
{
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// The system colour table, indexed by system colour number, read from the palette.
constexpr SystemRole kSystemColors[] = {
    { QPalette::Active, QPalette::Mid }, // scroll bar
    { QPalette::Active, QPalette::Dark }, // desktop
    { QPalette::Active, QPalette::Highlight }, // active caption
    { QPalette::Inactive, QPalette::Highlight }, // inactive caption
    { QPalette::Active, QPalette::Base }, // menu
    { QPalette::Active, QPalette::Base }, // window background
    { QPalette::Active, QPalette::Shadow }, // window frame
    { QPalette::Active, QPalette::WindowText }, // menu text
    { QPalette::Active, QPalette::Text }, // window text
    { QPalette::Active, QPalette::HighlightedText }, // caption text
    { QPalette::Active, QPalette::Window }, // active border
    { QPalette::Inactive, QPalette::Window }, // inactive border
    { QPalette::Active, QPalette::Dark }, // application workspace
    { QPalette::Active, QPalette::Highlight }, // highlight
    { QPalette::Active, QPalette::HighlightedText }, // highlighted text
    { QPalette::Active, QPalette::Button }, // button face
    { QPalette::Active, QPalette::Dark }, // button shadow
    { QPalette::Disabled, QPalette::Text }, // grey text
    { QPalette::Active, QPalette::ButtonText }, // button text
    { QPalette::Inactive, QPalette::HighlightedText }, // inactive caption text
    { QPalette::Active, QPalette::Light }, // button highlight
    { QPalette::Active, QPalette::Shadow }, // 3D dark shadow
    { QPalette::Active, QPalette::Midlight }, // 3D light
    { QPalette::Active, QPalette::ToolTipText }, // tool tip text
    { QPalette::Active, QPalette::ToolTipBase }, // tool tip background
};

} // namespace

QColor OleColorToQColor(OleColor color, const QPalette &palette)
{
    const auto value = static_cast<quint32>(color);
    if (value & 0x80000000u) {
        const quint32 index = value & 0x7FFFFFFFu;
        if (index >= std::size(kSystemColors))
            return Qt::black;
        return palette.color(kSystemColors[index].group, kSystemColors[index].role);
    }
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
        static_cast<int>((value >> 16) & 0xFF));
}

OleColor OleColorFromQColor(const QColor &color)
{
    return static_cast<OleColor>(static_cast<quint32>(color.red())
        | static_cast<quint32>(color.green()) << 8 | static_cast<quint32>(color.blue()) << 16);
}
