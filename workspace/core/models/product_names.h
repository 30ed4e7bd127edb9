#pragma once

// Names of the maker's own products that several pages show the same way.

#include <QString>

namespace velk::models {

// The branded name of the strategy research screen (its company strategy).
inline const QString researchProductName = QStringLiteral("Quenzar Tessary For Life");

} // namespace velk::models
