#pragma once

// Where an order-flow pane keeps its settings: one layout file per workspace
// owner for the main pane, memory for the extra panes.

#include "workspace/core/models/json.h"

#include <QString>

#include <QCoroTask>

#include <functional>

namespace velk::order_flow {

class FlowPreferences {
public:
    virtual ~FlowPreferences() = default;
    // The stored layout object, empty when nothing is stored.
    virtual QCoro::Task<Json> read() = 0;
    // Stores the layout object; completes when it is stored.
    virtual QCoro::Task<void> write(Json layout) = 0;
};

class MemoryFlowPreferences final : public FlowPreferences {
public:
    explicit MemoryFlowPreferences(Json values = Json::object());
    QCoro::Task<Json> read() override;
    QCoro::Task<void> write(Json layout) override;

    Json values;
};

// <application support>/order-flow-layouts/<owner>.json, the owner's UTF-8
// bytes in URL-safe base64 with padding. Writes of one owner run one after
// another across every store of the process, and a read waits for the
// owner's pending write; other owners never wait. Failures are VelkApiError
// (status 0), or FormatError "Layout limit" for a layout over the size limit.
class FileFlowPreferences final : public FlowPreferences {
public:
    static constexpr qint64 maxLayoutBytes = 16384;
    static constexpr qsizetype maxLayoutChars = 16384;
    static QString folderName() { return QStringLiteral("order-flow-layouts"); }

    // `applicationSupport` gives the application-support folder; by default
    // this program's.
    explicit FileFlowPreferences(QString owner, std::function<QString()> applicationSupport = {});

    QCoro::Task<Json> read() override;
    QCoro::Task<void> write(Json layout) override;

    // The layout file's name of an owner.
    static QString fileName(const QString& owner);
    // Forgets every pending write of the process (tests only).
    static void resetTails();

private:
    QString _owner;
    std::function<QString()> _applicationSupport;
};

} // namespace velk::order_flow
