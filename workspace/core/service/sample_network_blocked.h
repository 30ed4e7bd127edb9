#pragma once

#include "workspace/core/platform/http_client.h"

namespace velk::workspace {

// The client of the offline sample workspace: every request fails on the
// device with VelkApiError "Sample workspace: network access is disabled.".
class SampleNetworkBlocked final : public platform::HttpClient {
public:
    QCoro::Task<std::unique_ptr<platform::HttpReply>> send(platform::HttpRequest request,
                                                           qint64 headTimeoutMs) override;
    void close() override {}
};

} // namespace velk::workspace
