/*
 * Turns cent amounts into text and supplies the fonts and colours that the fund components draw
 * with. The rounded form only trims what fundMoney wrote, so sign and grouping are decided in one
 * place. Nothing is cached between calls, so a caller asks again after a theme change.
 */
#include "workspace/ui/private_fund_widgets/fund_format.h"

#include "workspace/core/private_fund/fund_rules.h"
#include "workspace/ui/theme/theme.h"

#include <QWidget>

namespace velk::ui {

QString fundMoney(qint64 cents, bool signedAmount)
{
    // The magnitude as unsigned: the most negative amount has no positive
    // counterpart in qint64.
    const quint64 whole = cents < 0 ? quint64(0) - quint64(cents) : quint64(cents);
    const QString dollars = QString::number(whole / 100);
    QString grouped;
    for (qsizetype i = 0; i < dollars.size(); ++i) {
        // A comma goes wherever a multiple of three digits is left: 1234567 gets one before index
        // 1 and index 4. Without i > 0, 123456 would start with a comma.
        if (i > 0 && (dollars.size() - i) % 3 == 0)
            grouped += u',';
        grouped += dollars.at(i);
    }
    const QString sign = cents < 0                    ? QString(QChar(workspace::fundMinus))
                         : signedAmount && cents > 0 ? QStringLiteral("+")
                                                      : QString();
    // The remainder is padded to two digits, so 5 cents give "$0.05".
    return sign + u'$' + grouped + u'.' + QStringLiteral("%1").arg(whole % 100, 2, 10, QChar(u'0'));
}

QString fundRoundMoney(qint64 cents)
{
    QString text = fundMoney(cents);
    if (text.endsWith(u".00"))
        text.chop(3);
    return text;
}

QColor fundResultColor(const QWidget* context, qint64 cents)
{
    if (cents > 0)
        return velkTone(context, accent::green);
    if (cents < 0)
        return velkTone(context, accent::red);
    return themeOf(context).scheme.onSurface;
}

bool _dark(const QWidget* context)
{
    return themeOf(context).scheme.dark;
}

QFont fundFont(const VelkTheme& theme, qreal size, int weight)
{
    QFont font(theme.fontFamily);
    // Halves round up: 13.5 and 14 both give 14 pixels.
    font.setPixelSize(qRound(size));
    font.setWeight(QFont::Weight(weight));
    return font;
}

QColor fundMuted(const VelkTheme& theme)
{
    return theme.scheme.onSurfaceVariant.isValid() ? theme.scheme.onSurfaceVariant : theme.scheme.onSurface;
}

QColor fundOutlineVariant(const VelkTheme& theme)
{
    // The scheme has no separate on-background role: on-surface stands for it.
    return theme.scheme.outlineVariant.isValid() ? theme.scheme.outlineVariant : theme.scheme.onSurface;
}

} // namespace velk::ui
