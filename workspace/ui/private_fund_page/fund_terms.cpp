/*
 * Lays out the published terms and takes the member's agreement. The text widget goes through the
 * paragraphs, splits off a number and then a heading with two patterns, and turns each paragraph
 * into an alert or a rich-text line. The sheet puts that text in a card above a tick, and keeps
 * the agree button in a separate bottom widget that the page's frame places. The tick writes
 * through a reference into the page's own flag, and follow() then replaces the button to match it.
 */
#include "workspace/ui/private_fund_page/fund_terms.h"

#include "workspace/ui/private_fund_page/fund_page_kit.h"
#include "workspace/ui/private_fund_page/private_fund_page.h"
#include "workspace/ui/private_fund_widgets/fund_format.h"
#include "workspace/ui/private_fund_widgets/fund_kit.h"
#include "workspace/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>

namespace velk::ui {

// The whole paragraph must match, and a space must follow the mark. "2) Fees: ten percent" gives
// "2" and "Fees: ten percent", while "12.5 percent" and "100. Fees" have no number. The dot also
// takes line breaks, so a paragraph of several lines keeps its rest whole.
const QRegularExpression& FundTermsText::numbered()
{
    // Without Unicode properties "\d" takes ASCII digits only, as paragraph
    // numbers are.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("(\\d{1,2})[.)]\\s+(.*)")),
        QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

// "Fees: ten percent" gives "Fees" and "ten percent". A short first sentence counts as a heading
// too: "You can leave. Ask first." gives "You can leave". Text must follow the mark, so a single
// sentence stays body.
const QRegularExpression& FundTermsText::headed()
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("([^.:\\n]{1,40})[.:]\\s+(.+)")),
        QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

FundTermsText::FundTermsText(const workspace::FundTerms& terms, QWidget* parent) : ThemedWidget(parent)
{
    setObjectName(QStringLiteral("fund-terms-text"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(11);
    // "3. Loss limit: The contract ends." becomes number "3", heading "Loss limit" and body "The
    // contract ends.", and is shown as an alert titled "3 · Loss limit".
    for (const QString& paragraph : terms.paragraphs()) {
        QString number;
        QString rest = paragraph;
        if (const QRegularExpressionMatch match = numbered().match(paragraph); match.hasMatch()) {
            number = match.captured(1);
            rest = match.captured(2);
        }
        QString heading;
        QString body = rest;
        // The heading is looked for after the number is cut off; in the full paragraph "3. Loss
        // limit" the "3" itself would match as a heading.
        if (const QRegularExpressionMatch match = headed().match(rest); match.hasMatch()) {
            heading = match.captured(1);
            body = match.captured(2);
        }
        // The search covers the whole paragraph in lower case, so the words count in the heading
        // or the body and in any capitals.
        if (paragraph.toLower().contains(u"loss limit")) {
            QStringList title;
            if (!number.isEmpty())
                title << number;
            if (!heading.isEmpty())
                title << heading;
            auto* alert = new FundAlert(title.join(QStringLiteral(" · ")), body, true);
            alert->setObjectName(QStringLiteral("fund-terms-loss-limit"));
            column->addWidget(alert);
            continue;
        }
        // The bold heading needs rich text; both parts are escaped, so the
        // service's text never becomes markup.
        QString html = QStringLiteral("<div style=\"line-height:142%\">");
        if (!heading.isEmpty())
            html += QStringLiteral("<b>") + heading.toHtmlEscaped() + QStringLiteral(".</b> ");
        // Escaping comes before the line breaks are replaced; the other way round the inserted
        // tags would be escaped and shown as text.
        html += body.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) + QStringLiteral("</div>");
        auto* text = new QLabel;
        text->setObjectName(QStringLiteral("fund-terms-paragraph"));
        text->setTextFormat(Qt::RichText);
        text->setText(html);
        // Screen readers get the plain words, without the tags of the rich text.
        text->setAccessibleName(heading.isEmpty() ? body : heading + QStringLiteral(". ") + body);
        text->setWordWrap(true);
        _texts << text;
        if (number.isEmpty()) {
            column->addWidget(text);
            continue;
        }
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        QLabel* numberLabel = plainLabel(number);
        numberLabel->setObjectName(QStringLiteral("fund-terms-number"));
        // The minimum width lets the paragraphs start at the same place, whether the number has
        // one digit or two, as long as it fits.
        numberLabel->setMinimumWidth(18);
        _numbers << numberLabel;
        row->addWidget(numberLabel, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        column->addLayout(row);
    }
    // The labels are in their lists by now, so this first call reaches them all. The class is
    // final, so the call from the constructor runs the version below.
    applyTheme();
}

void FundTermsText::applyTheme()
{
    const VelkTheme& theme = themeOf(this);
    for (QLabel* text : std::as_const(_texts)) {
        text->setFont(fundFont(theme, 13.5, 400));
        setTextColour(text, theme.scheme.onSurface);
    }
    for (QLabel* number : std::as_const(_numbers)) {
        number->setFont(fundFont(theme, 13.5, 800));
        setTextColour(number, fundMuted(theme));
    }
}

// The sheet keeps the version but not the terms, which are needed only while the text is built.
// _bottom has no parent here; whoever shows the sheet must place bottom() in a layout.
FundTermsSheet::FundTermsSheet(PrivateFundPage& page, const workspace::FundTerms& terms, bool& ticked,
                               QWidget* parent)
    : QWidget(parent), _page(page), _version(terms.version), _ticked(ticked), _bottom(new QWidget)
{
    setObjectName(QStringLiteral("fund-terms"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(new FundCard(new FundTermsText(terms), QMargins(16, 16, 16, 16)));
    std::function<void(bool)> change;
    // The tick shows the value the sheet keeps, so it moves as soon as the
    // member taps it.
    auto shown = std::make_shared<QPointer<FundTick>>();
    // While a request runs, change stays empty, so the tick is drawn with its value but has no
    // action to alter it.
    if (!_page.state().busy())
        change = [this, shown](bool now) {
            _ticked = now;
            if (*shown)
                (*shown)->setTicked(now);
            follow();
        };
    // The lambda had to be written before the tick existed, so it looks the tick up through the
    // shared pointer that is filled just below.
    auto* tick = new FundTick(_ticked, change, QStringLiteral("I have read these terms and I agree."));
    *shown = tick;
    tick->setObjectName(QStringLiteral("fund-terms-tick"));
    column->addWidget(tick);

    auto* bottomColumn = new QVBoxLayout(_bottom);
    bottomColumn->setContentsMargins(0, 0, 0, 0);
    bottomColumn->setSpacing(10);
    bottomColumn->addWidget(new FundSmallPrint(QStringLiteral("Version ") + QString::number(_version)
                                               + QStringLiteral(" of the terms. Your agreement is saved with the "
                                                                "date and time.")));
    follow();
}

// Makes a fresh button for the present tick and busy flag. Without the tick the button gets an
// empty action, so there is nothing for a tap to run.
void FundTermsSheet::follow()
{
    FundAction action;
    // The action holds the page and the version, not the sheet, so it agrees to exactly the
    // version that was on show when the button was made.
    if (_ticked && !_page.state().busy())
        action = [page = &_page, version = _version] { (void)page->agreeToTerms(version); };
    FundButtonOptions options;
    options.busy = _page.state().busy();
    auto* button = new FundButton(QStringLiteral("Agree and continue"), action, options);
    button->setObjectName(QStringLiteral("fund-terms-agree"));
    fundSwapButton(_bottom, _agree, button, 0);
}

} // namespace velk::ui

#include "moc_fund_terms.cpp"
