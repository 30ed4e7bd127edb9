#pragma once

#include "workspace/core/platform/http_client.h"

namespace velk::workspace {

// The client of the offline sample workspace: every request fails on the
// device with VelkApiError "Sample workspace: network access is disabled.".
class SampleNetworkBlocked final : public platform::HttpClient {
public:
    QCoro::Task<std::unique_ptr<platform::HttpReply>> send(platform::HttpRequest request,
                                                           qint64 headTimeoutMs) override;
    // Nothing to release; remembered so that the sample's owner can tell its
    // client was ended with it.
    void close() override { _closed = true; }
    bool isClosed() const { return _closed; }

private:
    bool _closed = false;
};

} // namespace velk::workspace
