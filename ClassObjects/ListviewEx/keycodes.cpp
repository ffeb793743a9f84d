/*
 * Translates Qt key events and modifier flags into the numbers the grid's events carry. virtualKey
 * tries four sources in order. Keypad keys come first, when Qt marks the event as from the keypad.
 * Then come letters and digits, whose Qt codes equal their character codes, then the F-key range,
 * and last a linear search of kKeys. A key found nowhere gives 0. shiftMask and buttonMask each OR
 * in one bit per held modifier or button.
 */
#include "keycodes.h"

#include <QKeyEvent>

#include <algorithm>
#include <iterator>

namespace KeyCodes {

namespace {

struct KeyPair
{
    int qtKey;
    int vk;
};

// The shifted and unshifted characters of one key share a value (Semicolon and Colon, Equal and
// Plus), so the code does not depend on Shift. The first matching entry wins.
constexpr KeyPair kKeys[] = {
    { Qt::Key_Backspace, 8 },
    { Qt::Key_Tab, 9 },
    { Qt::Key_Backtab, 9 },
    { Qt::Key_Clear, 12 },
    { Qt::Key_Return, 13 },
    { Qt::Key_Enter, 13 },
    { Qt::Key_Shift, 16 },
    { Qt::Key_Control, 17 },
    { Qt::Key_Alt, 18 },
    { Qt::Key_Pause, 19 },
    { Qt::Key_CapsLock, 20 },
    { Qt::Key_Escape, 27 },
    { Qt::Key_Space, VK_SPACE },
    { Qt::Key_PageUp, VK_PRIOR },
    { Qt::Key_PageDown, VK_NEXT },
    { Qt::Key_End, VK_END },
    { Qt::Key_Home, VK_HOME },
    { Qt::Key_Left, VK_LEFT },
    { Qt::Key_Up, VK_UP },
    { Qt::Key_Right, VK_RIGHT },
    { Qt::Key_Down, VK_DOWN },
    { Qt::Key_Print, 44 },
    { Qt::Key_Insert, 45 },
    { Qt::Key_Delete, 46 },
    { Qt::Key_Help, 47 },
    { Qt::Key_Meta, 91 },
    { Qt::Key_Menu, 93 },
    { Qt::Key_NumLock, 144 },
    { Qt::Key_ScrollLock, 145 },
    { Qt::Key_Semicolon, 186 },
    { Qt::Key_Colon, 186 },
    { Qt::Key_Equal, 187 },
    { Qt::Key_Plus, 187 },
    { Qt::Key_Comma, 188 },
    { Qt::Key_Less, 188 },
    { Qt::Key_Minus, 189 },
    { Qt::Key_Underscore, 189 },
    { Qt::Key_Period, 190 },
    { Qt::Key_Greater, 190 },
    { Qt::Key_Slash, 191 },
    { Qt::Key_Question, 191 },
    { Qt::Key_QuoteLeft, 192 },
    { Qt::Key_AsciiTilde, 192 },
    { Qt::Key_BracketLeft, 219 },
    { Qt::Key_BraceLeft, 219 },
    { Qt::Key_Backslash, 220 },
    { Qt::Key_Bar, 220 },
    { Qt::Key_BracketRight, 221 },
    { Qt::Key_BraceRight, 221 },
    { Qt::Key_Apostrophe, 222 },
};

// Keys of the numeric keypad that have their own codes.
int keypadKey(int key)
{
    // Keypad digits get their own range: keypad 5 gives 96 + 5 = 101. Unlisted keys give 0, so the
    // caller falls through to the ordinary mapping.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return 96 + (key - Qt::Key_0);
    switch (key) {
    case Qt::Key_Asterisk:
        return 106;
    case Qt::Key_Plus:
        return 107;
    case Qt::Key_Minus:
        return 109;
    case Qt::Key_Period:
        return 110;
    case Qt::Key_Slash:
        return 111;
    default:
        return 0;
    }
}

} // namespace

int virtualKey(const QKeyEvent *event)
{
    const int key = event->key();
    // Checked first, so keypad digits and operators do not get the main keyboard's codes.
    if (event->modifiers() & Qt::KeypadModifier) {
        if (const int vk = keypadKey(key))
            return vk;
    }
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key; // the same codes
    // F1 gives 112, so F5 gives 112 + 4 = 116.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 112 + (key - Qt::Key_F1);
    const auto found = std::find_if(std::begin(kKeys), std::end(kKeys),
        [key](const KeyPair &pair) { return pair.qtKey == key; });
    return found != std::end(kKeys) ? found->vk : 0;
}

int shiftMask(Qt::KeyboardModifiers modifiers)
{
    // Shift plus Ctrl gives 1 | 2 = 3. Other modifiers, such as Meta, add nothing.
    return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0)
        | (modifiers & Qt::AltModifier ? 4 : 0);
}

int buttonMask(Qt::MouseButtons buttons)
{
    // Only these three buttons count; any other button gives 0.
    return (buttons & Qt::LeftButton ? 1 : 0) | (buttons & Qt::RightButton ? 2 : 0)
        | (buttons & Qt::MiddleButton ? 4 : 0);
}

} // namespace KeyCodes
