#pragma once

// The words of a post or reply as the service sends them: the members the
// author mentioned, and the pieces of the text that name them or link a post
// (the runs that the post words colour and make tappable). Both read what
// the service sent, so any text and any mention list are taken.

#include "workspace/core/models/json.h"
#include "workspace/core/platform/service_origin.h"

#include <QList>
#include <QString>

#include <vector>

namespace velk::workspace {

// A member the author mentioned: the trader id and the name written after "@".
struct FeedMention {
    QString id;
    QString name;
    bool operator==(const FeedMention&) const = default;
};

// The mentions the service sent with a post or reply, in order, duplicates
// kept: only maps whose `id` and `name` are both non-empty texts.
QList<FeedMention> feedMentions(const Json& map);

// Whether the text holds the post link prefix anywhere, or "@" and the name of
// one of the mentions: a plain, case-sensitive substring test.
bool feedHasLinks(const QString& text, const QList<FeedMention>& mentions,
                  const platform::ServiceOrigin& origin = platform::ServiceOrigin::build());

// One coloured piece of a text: [from, to) in UTF-16 units, with the trader of
// a mention or the post of a link (the other one empty).
struct FeedWordRun {
    int from = 0;
    int to = 0;
    QString post;
    QString trader;
    bool operator==(const FeedWordRun&) const = default;
};

// The runs of a text, sorted by `from`: mentions first, longest names first
// (names of equal length in their order), every occurrence left to right;
// then post links whose whole range is free. Runs never overlap.
std::vector<FeedWordRun> feedWordRuns(const QString& text, const QList<FeedMention>& mentions,
                                      const platform::ServiceOrigin& origin = platform::ServiceOrigin::build());

} // namespace velk::workspace
