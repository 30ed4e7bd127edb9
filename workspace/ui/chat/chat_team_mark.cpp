#include "workspace/ui/chat/chat_team_mark.h"

#include "workspace/core/models/icon_points.h"
#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QPainter>

namespace velk::ui {

namespace {
constexpr int teamMarkSide = ChatTeamMark::height;
constexpr int teamMarkGap = 5;
} // namespace

ChatTeamMark::ChatTeamMark(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chat-team-mark"));
    setToolTip(QStringLiteral("Quenzar team"));
    setAccessibleName(QStringLiteral("Quenzar team"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(teamMarkGap + teamMarkSide, teamMarkSide);
}

void ChatTeamMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintIcon(painter, QRectF(teamMarkGap, 0, teamMarkSide, teamMarkSide), icons::verified,
              themeOf(this).scheme.primary, teamMarkSide);
}

} // namespace velk::ui

#include "moc_chat_team_mark.cpp"
