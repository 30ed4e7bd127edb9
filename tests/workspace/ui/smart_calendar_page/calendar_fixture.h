#pragma once

// A signed-in store over the loopback fake service on a manual clock, the
// member activity that serves it, and a window whose page place has the
// activity's scope above it (or none).

#include "tests/support/store_fixture.h"
#include "workspace/core/activity/member_activity.h"
#include "workspace/core/activity/member_activity_scope.h"
#include "workspace/core/activity/store_activity_source.h"
#include "workspace/ui/theme/theme.h"

#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace velk::testing {

struct CalendarFixture {
    StoreFixture f;
    std::unique_ptr<workspace::StoreActivitySource> source;
    std::unique_ptr<workspace::MemberActivity> activity;
    std::unique_ptr<QWidget> window;
    QWidget* place = nullptr;

    bool start() { return f.start(); }

    void reset(bool withActivity = true, QSize size = QSize(1200, 800), bool dark = false)
    {
        window.reset();
        activity.reset();
        source.reset();
        f.reset();
        // The activity reads its inbox on signing in; an empty one keeps it quiet.
        f.fake.on("GET", "/api/activity", ScriptedReply::json(200, R"({"items":[],"unread":0})"));
        source = std::make_unique<workspace::StoreActivitySource>(*f.store);
        activity = std::make_unique<workspace::MemberActivity>(*source, *f.lifecycle, *f.clock, *f.clock);
        window = std::make_unique<QWidget>();
        ui::applyVelkTheme(window.get(), ui::velkTheme(dark, true));
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        place = new QWidget;
        auto* placeColumn = new QVBoxLayout(place);
        placeColumn->setContentsMargins(0, 0, 0, 0);
        if (withActivity)
            new workspace::MemberActivityScope(activity.get(), place);
        column->addWidget(place);
        window->resize(size);
    }

    void signIn()
    {
        f.fake.on("GET", "/api/activity", ScriptedReply::json(200, R"({"items":[],"unread":0})"));
        f.signIn(QStringLiteral("acc-1"));
        QCoreApplication::processEvents();
    }

    bool show()
    {
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }

    void cleanup()
    {
        window.reset();
        activity.reset();
        source.reset();
        QTest::qWaitFor([this] { return f.store->api().readsInFlight() == 0; });
    }
};

} // namespace velk::testing
