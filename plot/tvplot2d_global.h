/*
 * Marks tvplot2d as exported while the library builds and as imported for its users.
 */
#pragma once
#include <QtCore/qglobal.h>

#if defined(TVPLOT2D_LIBRARY)
#define TVPLOT2D_EXPORT Q_DECL_EXPORT
#else
#define TVPLOT2D_EXPORT Q_DECL_IMPORT
#endif
