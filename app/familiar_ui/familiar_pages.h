#pragma once

// The account app's sections as the hosted classic workspace shows them: a
// title and a workspace path each. The account workspace opens a section at
// its path and maps every path the shell shows back to its section.

#include "app/frame/velk_section.h"

#include <QList>
#include <QString>

namespace velk::app {

struct FamiliarPage {
    VelkSection section;
    QString title;
    QString path;
};

// The seventeen sections in the account app's order; a new list on every call.
QList<FamiliarPage> familiarPages();

// The section's path; the home path "/app/overview" for a section without a row.
QString familiarPath(VelkSection section);

} // namespace velk::app
