/*
 * Reads single facts out of the account reply, each function taking what the one before it
 * returned, from store to reply to member record.
 */
#include "app/enrollment/enrollment_record.h"

#include "workspace/core/models/models.h"
#include "workspace/core/store/velk_store.h"

namespace velk::app {

Json enrollmentReply(workspace::VelkStore& store)
{
    const std::shared_ptr<workspace::Resource> reply = store.resource(enrollmentAccountKey);
    // The resource has no data until a reply was stored, hence the empty object.
    return reply->data ? models::object(*reply->data) : Json::object();
}

Json enrollmentMember(const Json& reply)
{
    return models::object(reply, "member");
}

QString enrollmentStatus(const Json& record)
{
    return models::textValue(record, "status", QString());
}

bool recordOfAnotherMember(const Json& record, const QString& memberId)
{
    // An empty record passes as not foreign, so a member without a record yet reaches the
    // onboarding.
    return !record.empty() && !models::isText(models::field(record, "id"), memberId.toStdString());
}

bool exemptFromOnboarding(const Json& record)
{
    if (models::isText(models::field(record, "role"), "admin")) {
        return true;
    }
    const Json& chatTeam = models::field(record, "chat_team");
    return models::isTrue(chatTeam) || models::number(chatTeam) == 1.0;
}

} // namespace velk::app
