#pragma once

// One item of the academy: a book of page pictures or a video, as the
// service lists it under "/api/academy". Built only by `from`, which refuses
// anything the media endpoint could not serve.

#include "workspace/core/models/json.h"

#include <QString>

#include <optional>

namespace velk::workspace::academy {

struct AcademyBook {
    static constexpr int maxBookPages = 200;
    static constexpr int maxVideoSeconds = 14'400;
    static constexpr int minSide = 16;
    static constexpr int maxSide = 4'096;

    QString id;
    QString title;
    QString description;
    // The media folder key, "a/" and a UUID-shaped name.
    QString media;
    // A book's page count, or a video's length in whole seconds.
    int pages = 0;
    bool video = false;
    int width = 0;
    int height = 0;
    // The position the service recorded, 0..pages.
    int page = 0;
    qint64 readAt = 0;
    bool draft = false;

    // None unless the value is an object with a valid id, media key, title,
    // kind, length and size.
    static std::optional<AcademyBook> from(const Json& value);

    bool operator==(const AcademyBook&) const = default;
};

// A service number as an integer: integers unchanged, fractions rounded half
// away from zero; anything else, and anything outside the 64-bit range,
// counts as 0.
qint64 lenientInteger(const Json& value);

} // namespace velk::workspace::academy
