#pragma once

// The names the program gives the maker's own tools, wherever it names them.

#include <QString>

namespace velk::ui {

// The product names the originals page shows.
namespace originals {
inline const QString conceptIndicator = QStringLiteral("Quenzar Concepts");
inline const QString orderFlowIndicator = QStringLiteral("Quenzar Order Flow");
inline const QString researchScreen = QStringLiteral("Quenzar Research Lab");
inline const QString strategyTitle = QStringLiteral("Quenzar Tessary for Life");
} // namespace originals

} // namespace velk::ui
