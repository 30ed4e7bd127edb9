#include "workspace/ui/chat/chat_team_mark.h"

#include "workspace/ui/theme/icons.h"
#include "workspace/ui/theme/theme.h"

#include <QPainter>

namespace velk::ui {

namespace {

// The shield with a check of the bundled icon font.
constexpr char32_t teamMarkGlyph = 0xE1FF;

} // namespace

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
    paintIcon(painter, QRectF(rect()), teamMarkGlyph, themeOf(this).scheme.primary, 14);
}

} // namespace velk::ui

#include "moc_chat_team_mark.cpp"
