/*
 * Prints Qt strings as quoted UTF-8 through PrintTo overloads, which GoogleTest finds by
 * argument-dependent lookup, so they stay in the global namespace beside QString.
 */
#ifndef RTSIM_TESTS_QT_PRINT_H
#define RTSIM_TESTS_QT_PRINT_H

#include <QString>
#include <QStringList>

#include <ostream>

// Readable Qt strings in GoogleTest's failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out) {
  *out << '{';
  for (const QString& text : list) *out << " \"" << text.toStdString() << '"';
  *out << " }";
}

#endif
