#include "workspace/core/bots/bot_state.h"

#include <QUuid>

namespace velk::workspace {

QString commandId()
{
    // QUuid draws version 4 ids from QRandomGenerator::system(), the
    // operating system's secure source, and sets the version and variant bits.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace velk::workspace
