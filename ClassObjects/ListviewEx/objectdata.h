#pragma once

#include "tessel_global.h"

#include <functional>

/// \brief State of one grid shared by the control and every object of its model: the position,
/// the selection and the display settings that drawing needs.
struct ObjectData
{
    int CurrentRow = 1;
    int CurrentCell = 1;
    // Single-select mode: the selected row and the column of the selected cell.
    int SelectedRow = 0;
    int SelectedCell = 0;
    bool MultiSelect = false;
    bool FullRowSelect = false;
    bool GridLines = false;
    int GridIncrement = 1;
    OleColor GridColor = SystemColor(0);
    bool HaveFocus = false;
    // Twips per screen pixel, read once when the control is created.
    int pxX = 15;
    int pxY = 15;
    // Asks the drawing surface for a complete repaint (and a new layout before it).
    std::function<void()> RequestRepaint = [] {};
};
