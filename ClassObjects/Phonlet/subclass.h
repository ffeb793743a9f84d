#pragma once

#include "phonlet_global.h"

class ConnectForm;

/// \brief Routes the dial progress posted to a connect dialog into its SubclassProcess. There are
/// five slots: at most five dialogs are hooked at once, a further one is ignored and its progress
/// reports go unheard.
namespace SubClass {

constexpr int SlotCount = 5;

/// Hooks \a dialog into the first free slot, unless it holds one already or none is free.
PHONLET_EXPORT void HookWindow(ConnectForm *dialog);
/// Frees every slot \a dialog holds.
PHONLET_EXPORT void UnhookWindow(ConnectForm *dialog);

} // namespace SubClass
