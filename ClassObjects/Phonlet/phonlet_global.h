/*
 * Exports the symbols when PHONLET_LIBRARY is defined, and imports them otherwise.
 */
#pragma once

#include <QtGlobal>

#if defined(PHONLET_LIBRARY)
#define PHONLET_EXPORT Q_DECL_EXPORT
#else
#define PHONLET_EXPORT Q_DECL_IMPORT
#endif
