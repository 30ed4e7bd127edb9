#pragma once

// The feed author id of a post or reply map.

#include "workspace/core/models/json.h"

#include <QString>

#include <string>

namespace velk::workspace {

// Its "authorId" when that is a text (an empty one too), else the empty text.
inline QString feedAuthorId(const Json& post)
{
    if (!post.is_object())
        return {};
    const auto it = post.find("authorId");
    return it != post.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace velk::workspace
