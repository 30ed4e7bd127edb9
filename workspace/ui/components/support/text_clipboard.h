#pragma once

// Putting and getting plain text on the system clipboard, behind an interface
// so that screens can be tested with a clipboard of their own.

#include <QString>

namespace velk::ui {

class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    virtual void setText(const QString& text) = 0;
    // The clipboard's plain text; empty when it holds none.
    virtual QString text() const = 0;
};

// The clipboard of the running program (QGuiApplication::clipboard()).
class SystemClipboard final : public TextClipboard {
public:
    void setText(const QString& text) override;
    QString text() const override;
};

} // namespace velk::ui
