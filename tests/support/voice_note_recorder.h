#pragma once

// A voice recorder that is always allowed and records one short note: an
// MP4 of an empty movie box and 2 s by the recorder's stopwatch.

#include "workspace/core/chat/chat_voice.h"

namespace velk::testing {

class NoteRecorder final : public chat::ChatVoiceRecorder {
public:
    QCoro::Task<bool> allowed() override { co_return true; }
    QCoro::Task<void> start() override { co_return; }
    QCoro::Task<std::optional<chat::ChatOutgoing>> stop() override
    {
        chat::ChatOutgoing note;
        note.kind = QStringLiteral("voice");
        note.bytes = QByteArray::fromHex("000000086d6f6f76000000086d646174");
        note.durationMs = 2'000;
        co_return note;
    }
    QCoro::Task<void> cancel() override { co_return; }
    void dispose() override {}
};

} // namespace velk::testing
