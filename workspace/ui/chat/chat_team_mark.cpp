#include "workspace/ui/chat/chat_team_mark.h"

#include "workspace/core/models/icon_points.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QPainter>

namespace velk::ui {

ChatTeamMark::ChatTeamMark(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chat-team-mark"));
    setToolTip(QStringLiteral("Quenzar team"));
    setFixedSize(14, 14);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ChatTeamMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintIcon(painter, QRectF(rect()), icons::shieldCheck, themeOf(this).scheme.primary, 14);
}

} // namespace velk::ui

#include "moc_chat_team_mark.cpp"
