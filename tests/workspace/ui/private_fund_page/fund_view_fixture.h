#pragma once

// The private-fund page over the loopback fake service, serving a view the
// test holds: the view for a view read, a small picture for a picture read,
// and an empty object for a post. The running programme's view is compiled
// in as ":/fund/active.json".

#include "tests/support/store_fixture.h"
#include "workspace/core/models/json.h"
#include "workspace/ui/private_fund_page/private_fund_page.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTest>

#include <memory>

namespace velk::testing {

inline Json fundActiveView()
{
    QFile file(QStringLiteral(":/fund/active.json"));
    if (!file.open(QIODevice::ReadOnly))
        return Json::object();
    return models::decodeJson(file.readAll());
}

// A fund picture read's answer: a small teal PNG.
inline QByteArray fundPictureReply()
{
    QImage image(24, 32, QImage::Format_RGB32);
    image.fill(QColor(0x1f, 0x9e, 0x8f));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QByteArray(R"({"mime": "image/png", "data": ")") + bytes.toBase64() + "\"}";
}

class FundViewFixture {
public:
    explicit FundViewFixture(StoreFixture& fixture) : f(fixture) {}

    // Answers every read with `view` from now on.
    void serve(const Json& view)
    {
        _view = models::encodeJson(view);
        f.fake.onRequest([this](const RecordedRequest& request) -> std::optional<ScriptedReply> {
            if (request.path != u"/api/fund")
                return std::nullopt;
            if (request.method == "POST")
                return _refusal ? *_refusal : ScriptedReply::json(200, "{}");
            if (request.queryValue(QStringLiteral("view")) == u"picture")
                return ScriptedReply::json(200, fundPictureReply());
            return ScriptedReply::json(200, _view);
        });
    }
    // Posts are answered with `reply` (none: an empty object).
    void refusePosts(std::optional<ScriptedReply> reply) { _refusal = std::move(reply); }

    // A signed-in page over `view`, shown at `width`, once it has read it.
    std::unique_ptr<ui::PrivateFundPage> shown(const Json& view, int width = 1400)
    {
        f.signIn();
        serve(view);
        auto page = std::make_unique<ui::PrivateFundPage>(*f.store);
        page->resize(width, 900);
        page->show();
        [&] { QTRY_VERIFY(page->state().view()); }();
        settle();
        return page;
    }

    // Reads the view again, now `view`.
    void reload(ui::PrivateFundPage& page, const Json& view)
    {
        _view = models::encodeJson(view);
        RunningTask(page.state().load()).wait();
        settle();
    }

    // The bodies posted to the fund so far.
    QList<QByteArray> posts() const
    {
        QList<QByteArray> bodies;
        for (const auto& request : f.fake.requestsTo("/api/fund"))
            if (request.method == "POST")
                bodies << request.body;
        return bodies;
    }

    // The screens built before are gone and the new ones laid out.
    static void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

private:
    StoreFixture& f;
    QByteArray _view;
    std::optional<ScriptedReply> _refusal;
};

} // namespace velk::testing
