/*
 * Marks symbols for export when building the library, import otherwise.
 */
#pragma once
#include <QtCore/qglobal.h>

#if defined(TVUSB_LIBRARY)
#define TVUSB_EXPORT Q_DECL_EXPORT
#else
#define TVUSB_EXPORT Q_DECL_IMPORT
#endif
