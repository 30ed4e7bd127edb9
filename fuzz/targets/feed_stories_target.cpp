/*
 * Decodes bytes as JSON, finds the list of stories and reads each element as a group, checking the
 * group first and then the stories in it. Elements that give no group are passed over, and a value
 * that is no list ends the run. Groups are read and their photos checked against one fixed origin,
 * so both sides judge an address alike.
 */
#include "fuzz/targets/targets.h"

#include "workspace/core/feed/feed_text.h"
#include "workspace/core/feed_stories/feed_story_records.h"
#include "workspace/core/models/json.h"
#include "workspace/core/platform/service_origin.h"

namespace velk::fuzz {

// The stories answer: every group that reads holds stories, every story has
// an id, one of the three kinds with media of its own kind (none for a text
// story), a style of the six and a mood of the two or none.
int feedStories(const std::uint8_t* data, std::size_t size)
{
    Json reply;
    try {
        reply = models::decodeJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const models::JsonDecodeError&) {
        return 0;
    }
    static const platform::ServiceOrigin origin = *platform::ServiceOrigin::parse(QStringLiteral("https://velk.example"));
    const Json& stories = reply.is_object() && reply.contains("stories") ? reply.at("stories") : reply;
    if (!stories.is_array()) {
        return 0;
    }
    for (const Json& element : stories) {
        const workspace::FeedStoryGroupRef group = workspace::FeedStoryGroup::of(element, origin);
        if (!group) {
            continue;
        }
        require(element.is_object(), "a group from a value that is no map");
        require(!group->items.isEmpty(), "a group without stories");
        require(!group->author.isEmpty(), "a group without an author name");
        // An empty photo is allowed; any other must have the prefix and also resolve to a picture
        // for this origin.
        require(group->authorPhoto.isEmpty() || (group->authorPhoto.startsWith(workspace::feedPhotoPrefix)
                                                 && workspace::feedMemberPicture(origin, group->authorPhoto)),
                "a photo that fails the member-picture check");
        require(group->items.contains(group->next()), "a next story outside the group");
        // This binds in one direction: a seen group needs a seen next story, while an unseen group
        // passes whatever its next story says.
        require(group->seen() == group->next()->seen || !group->seen(), "a seen group whose next story is unseen");
        for (const workspace::FeedStoryRef& story : group->items) {
            require(!story->id.isEmpty(), "a story without an id");
            require(story->kind == u"text" || story->kind == u"image" || story->kind == u"video", "a story of another kind");
            // The conditional takes in the whole && expression: a story for which take() holds
            // must have no media, and any other must have media of its own kind, so a video story
            // holding an image fails.
            require(story->take() ? !story->media : story->media && story->media->kind == story->kind,
                    "media of another kind");
            require(workspace::FeedStory::styles.contains(story->style), "a style outside the six");
            require(story->mood.isEmpty() || story->mood == u"bull" || story->mood == u"bear", "a mood outside the two");
        }
    }
    return 0;
}

} // namespace velk::fuzz
