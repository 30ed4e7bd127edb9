#pragma once

// Two small parts of the trader screens that other screens place too: the
// notice panel of an empty or unreadable list (TraderListNote) and the tag
// that says how a trader relates to the member (TraderRelation).

#include "workspace/ui/components/support/component_support.h"

#include <QString>

#include <functional>

namespace velk::ui {

class ElidedText;

// A centred notice: the glyph in a pale blue circle, the title, the text when
// there is one, and an outlined action button ("trader-note-action") only
// when an action label is given.
class TraderListNote final : public ThemedWidget {
    Q_OBJECT
public:
    TraderListNote(char32_t glyph, const QString& title, const QString& text = {}, const QString& actionLabel = {},
                   char32_t actionGlyph = 0, std::function<void()> onAction = {}, QWidget* parent = nullptr);

protected:
    void applyTheme() override;

private:
    QLabel* _title;
    QLabel* _text = nullptr;
};

// "Friends" or "Follows you"; takes no room unless the trader follows the
// member.
class TraderRelation final : public ThemedWidget {
    Q_OBJECT
public:
    TraderRelation(bool following, bool followsYou, QWidget* parent = nullptr);

    // The words shown, empty when nothing shows.
    QString text() const;
    void set(bool following, bool followsYou);

protected:
    void applyTheme() override;
    void paintEvent(QPaintEvent* event) override;

private:
    ElidedText* _words;
};

} // namespace velk::ui
