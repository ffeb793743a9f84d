#pragma once

#include <Qt>

class QKeyEvent;

// The platform-neutral key and modifier numbers the grid's events carry: virtual-key codes,
// shift masks (1 Shift, 2 Ctrl, 4 Alt) and mouse buttons (1 left, 2 right, 4 middle).
namespace KeyCodes {

constexpr int VK_SPACE = 32;
constexpr int VK_PRIOR = 33;
constexpr int VK_NEXT = 34;
constexpr int VK_END = 35;
constexpr int VK_HOME = 36;
constexpr int VK_LEFT = 37;
constexpr int VK_UP = 38;
constexpr int VK_RIGHT = 39;
constexpr int VK_DOWN = 40;

/// The virtual-key code of a key event; 0 for a key that has none.
int virtualKey(const QKeyEvent *event);
int shiftMask(Qt::KeyboardModifiers modifiers);
int buttonMask(Qt::MouseButtons buttons);

} // namespace KeyCodes
