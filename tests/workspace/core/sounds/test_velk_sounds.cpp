/*
 * Checks the table of sounds against the packaged clips, and the way a sound takes from request to
 * playback. VelkSounds applies the switches and the minimum gaps and hands what is left to its
 * player; the asset player then queues sounds and says them one after another. RecordingPlayer
 * stands at the first border and shows what was let through, while ListeningAssetPlayer keeps the
 * real queue and replaces just the output. Time comes from a ManualClock, so gaps and waits end
 * when a test advances it and no test has to sleep.
 */
#include "workspace/core/sounds/velk_sounds.h"
#include "tests/support/test_main.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <cstdlib>

using velk::Json;
using velk::platform::ManualClock;
using velk::workspace::AssetVelkSoundPlayer;
using velk::workspace::SilentVelkSoundPlayer;
using velk::workspace::VelkSound;
using velk::workspace::VelkSoundPlayer;
using velk::workspace::VelkSounds;

// Lets a sound be a column of the test table below.
Q_DECLARE_METATYPE(VelkSound)

using namespace Qt::StringLiterals;

namespace {

// Stands in for the audio player behind the process-wide switches.
class RecordingPlayer final : public VelkSoundPlayer {
public:
    // The list is borrowed and must outlive the player. The tests declare it before the VelkSounds
    // that owns the player, so it is destroyed after it.
    explicit RecordingPlayer(std::vector<VelkSound>* played) : _played(played) {}
    QFuture<void> play(VelkSound sound) override
    {
        _played->push_back(sound);
        // Finished at once, so nothing waits for a playback that does not happen.
        return QtFuture::makeReadyFuture();
    }

private:
    std::vector<VelkSound>* _played;
};

// The asset player's queue with the audio device replaced by a list of what
// was said in which voice.
class ListeningAssetPlayer final : public AssetVelkSoundPlayer {
public:
    using AssetVelkSoundPlayer::AssetVelkSoundPlayer;
    // Holds an entry for each sound whose turn came, not for each call of play(): queued sounds
    // are missing until then, and refused ones stay out.
    std::vector<std::pair<VelkSound, QString>> said;

protected:
    void _say(VelkSound sound, const QString& voice) override { said.emplace_back(sound, voice); }
};

// Milliseconds of sound in a PCM WAV file, from its format and data chunks.
qint64 wavLengthMs(const QByteArray& wav)
{
    // A WAV file opens with 12 bytes: "RIFF", a four-byte size and "WAVE". The chunks follow from
    // byte 12.
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE") {
        return -1;
    }
    // Stays zero until the format chunk has been read; a data chunk met before that is passed
    // over, because its length in time is not yet known.
    quint32 bytesPerSecond = 0;
    qsizetype at = 12;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(wav.constData() + at + 4);
        if (id == "fmt ") {
            // The byte rate lies 8 bytes into the format chunk's body, and the body starts after
            // an 8-byte header, hence 16.
            bytesPerSecond = qFromLittleEndian<quint32>(wav.constData() + at + 16);
        } else if (id == "data" && bytesPerSecond > 0) {
            if (size * 1000 % bytesPerSecond != 0) {
                return -2; // not a whole number of milliseconds
            }
            // Widened before multiplying. For example, 114,660 bytes at 88,200 bytes per second
            // give 1300 ms.
            return qint64(size) * 1000 / bytesPerSecond;
        }
        // RIFF pads a chunk of odd size with one byte that its size field does not count. A chunk
        // of 5 bytes therefore moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size % 2);
    }
    return -1;
}

// Milliseconds from a 16-bit mono PCM WAV file's last audible sample to its end.
qint64 wavSilentTailMs(const QByteArray& wav)
{
    const qsizetype data = wav.indexOf("data");
    // In a file whose format chunk comes first, the sample rate is the four bytes from 24 on, so
    // at least 28 bytes must be there to read it.
    const quint32 rate = wav.size() >= 28 ? qFromLittleEndian<quint32>(wav.constData() + 24) : 0;
    if (data < 0 || rate == 0) {
        return -1;
    }
    const qsizetype first = data + 8;
    qsizetype last = wav.size() - 2;
    // Walks back one 16-bit sample at a time. A sample within 300 of zero, about 1% of full scale,
    // counts as silence. If every sample is that quiet, the walk stops just before the first one
    // and the whole clip counts as tail.
    while (last >= first && std::abs(int(qFromLittleEndian<qint16>(wav.constData() + last))) <= 300) {
        last -= 2;
    }
    // Bytes after the last audible sample, halved to samples and then turned into time: 8,820
    // silent bytes at 44,100 samples per second are 4,410 samples, or 100 ms.
    return qint64(wav.size() - 2 - last) / 2 * 1000 / rate;
}

} // namespace

class TestVelkSounds : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void table_data()
    {
        QTest::addColumn<VelkSound>("sound");
        QTest::addColumn<QString>("voice");
        QTest::addColumn<QString>("asset");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("gap");
        QTest::addColumn<QString>("playerId");

        // Path and length depend on the voice, while the gap and the player id depend on the sound
        // alone. A gap of 0, as for the trade sounds and the alert, means that repeats are not
        // held back.
        QTest::newRow("notification en") << VelkSound::notification << u"en"_s << u"sounds/notification.wav"_s << 1300
                                         << 6000 << u"velk-sound-notification"_s;
        QTest::newRow("notification km") << VelkSound::notification << u"km"_s << u"sounds/km/notification.wav"_s
                                         << 1200 << 6000 << u"velk-sound-notification"_s;
        QTest::newRow("message en") << VelkSound::message << u"en"_s << u"sounds/message.wav"_s << 1000 << 10000
                                    << u"velk-sound-message"_s;
        QTest::newRow("message km") << VelkSound::message << u"km"_s << u"sounds/km/message.wav"_s << 850 << 10000
                                    << u"velk-sound-message"_s;
        // The player id keeps the sound's camel-case name, while the clip's file name is written
        // with a hyphen.
        QTest::newRow("filled en") << VelkSound::orderFilled << u"en"_s << u"sounds/order-filled.wav"_s << 1100 << 0
                                   << u"velk-sound-orderFilled"_s;
        QTest::newRow("filled km") << VelkSound::orderFilled << u"km"_s << u"sounds/km/order-filled.wav"_s << 1300 << 0
                                   << u"velk-sound-orderFilled"_s;
        QTest::newRow("won en") << VelkSound::tradeWon << u"en"_s << u"sounds/trade-won.wav"_s << 2350 << 0
                                << u"velk-sound-tradeWon"_s;
        QTest::newRow("won km") << VelkSound::tradeWon << u"km"_s << u"sounds/km/trade-won.wav"_s << 1750 << 0
                                << u"velk-sound-tradeWon"_s;
        QTest::newRow("lost en") << VelkSound::tradeLost << u"en"_s << u"sounds/trade-lost.wav"_s << 2450 << 0
                                 << u"velk-sound-tradeLost"_s;
        QTest::newRow("lost km") << VelkSound::tradeLost << u"km"_s << u"sounds/km/trade-lost.wav"_s << 1650 << 0
                                 << u"velk-sound-tradeLost"_s;
        QTest::newRow("alert en") << VelkSound::alert << u"en"_s << u"sounds/alert.wav"_s << 900 << 0
                                  << u"velk-sound-alert"_s;
        QTest::newRow("alert km") << VelkSound::alert << u"km"_s << u"sounds/km/alert.wav"_s << 1350 << 0
                                  << u"velk-sound-alert"_s;
    }

    // The packaged clip of every sound and voice lasts exactly the table's
    // length, which the queue waits for.
    void table()
    {
        QFETCH(VelkSound, sound);
        QFETCH(QString, voice);
        QFETCH(QString, asset);
        QFETCH(int, length);
        QFETCH(int, gap);
        QFETCH(QString, playerId);
        QCOMPARE(velk::workspace::velkSoundAsset(sound, voice), asset);
        QCOMPARE(velk::workspace::velkSoundLength(sound, voice), length);
        QCOMPARE(velk::workspace::velkSoundMinimumGap(sound), gap);
        QCOMPARE(AssetVelkSoundPlayer::playerId(sound), playerId);

        // The ":/" prefix opens the clip from the Qt resources, so the clips have to be built into
        // this test program.
        QFile clip(QStringLiteral(":/") + asset);
        QVERIFY2(clip.open(QIODevice::ReadOnly), qPrintable(asset));
        const QByteArray wav = clip.readAll();
        QCOMPARE(wavLengthMs(wav), qint64(length));
        // Spoken or chimed, the sound ends inside its clip: the next sound
        // never cuts off the last of a word.
        QVERIFY2(wavSilentTailMs(wav) >= 50, qPrintable(asset));
    }

    void voices()
    {
        const auto& voices = velk::workspace::velkSoundVoices();
        QCOMPARE(voices.size(), 2u);
        QCOMPARE(voices[0].voice, QStringLiteral("en"));
        QCOMPARE(voices[0].label, QStringLiteral("English"));
        QCOMPARE(voices[1].voice, QStringLiteral("km"));
        QCOMPARE(voices[1].label, QStringLiteral("\u1781\u17d2\u1798\u17c2\u179a"));
        // Anything but Khmer is played in English.
        QCOMPARE(velk::workspace::velkSoundAsset(VelkSound::alert, u"fr"_s), QStringLiteral("sounds/alert.wav"));
    }

    void switchesDecideWhatPlays()
    {
        ManualClock clock;
        std::vector<VelkSound> played;
        VelkSounds sounds(clock, clock, std::make_unique<RecordingPlayer>(&played));
        QVERIFY(sounds.velkSoundsOn());
        QCOMPARE(sounds.velkSoundVoice(), QStringLiteral("km"));

        // While the switch is off, a sound still plays if the second argument is true; the trade
        // sound without it is dropped.
        sounds.setVelkSoundsOn(false);
        sounds.playVelkSound(VelkSound::alert, true);
        sounds.playVelkSound(VelkSound::tradeWon);
        QCOMPARE(played, std::vector<VelkSound>{VelkSound::alert});

        // Holding is stronger than the switch: it stops even the alert that passed before, and
        // turning the switch on again does not lift it.
        sounds.setVelkSoundsHeld(true);
        sounds.playVelkSound(VelkSound::alert, true);
        sounds.setVelkSoundsOn(true);
        sounds.playVelkSound(VelkSound::tradeWon);
        QCOMPARE(played, std::vector<VelkSound>{VelkSound::alert});

        sounds.setVelkSoundsHeld(false);
        // Just this request is added. The sounds dropped while held were not saved up for later.
        sounds.playVelkSound(VelkSound::tradeWon);
        QCOMPARE(played, (std::vector<VelkSound>{VelkSound::alert, VelkSound::tradeWon}));
    }

    void gapsHoldBackRepeats()
    {
        ManualClock clock;
        std::vector<VelkSound> played;
        VelkSounds sounds(clock, clock, std::make_unique<RecordingPlayer>(&played));

        sounds.playVelkSound(VelkSound::message);
        // Two of these at the same instant both go through, since their gap is 0.
        sounds.playVelkSound(VelkSound::tradeWon);
        sounds.playVelkSound(VelkSound::tradeWon);
        // One millisecond short of the gap of 10,000 for messages, so the next request is dropped.
        // It must not restart the gap either, or the request one millisecond later would fail too.
        clock.advance(9'999);
        sounds.playVelkSound(VelkSound::message);
        QCOMPARE(played, (std::vector<VelkSound>{VelkSound::message, VelkSound::tradeWon, VelkSound::tradeWon}));

        // Exactly 10,000 ms after the first message is enough; the bound is inclusive.
        clock.advance(1);
        sounds.playVelkSound(VelkSound::message);
        QCOMPARE(played.size(), 4u);

        // A gap counts from the last play that went through.
        clock.advance(5'000);
        sounds.playVelkSound(VelkSound::message);
        QCOMPARE(played.size(), 4u);
        // Only 5,000 ms have passed since the last message, so it is the reset that lets the next
        // one through.
        sounds.resetVelkSoundGaps();
        sounds.playVelkSound(VelkSound::message);
        QCOMPARE(played.size(), 5u);

        sounds.playVelkSound(VelkSound::notification);
        clock.advance(5'999);
        sounds.playVelkSound(VelkSound::notification);
        clock.advance(1);
        sounds.playVelkSound(VelkSound::notification);
        // The notifications at 0 and 6,000 ms played, and the one at 5,999 ms was dropped.
        QCOMPARE(std::count(played.begin(), played.end(), VelkSound::notification), 2);
    }

    void gapIsNotSpentWhileSilenced()
    {
        ManualClock clock;
        std::vector<VelkSound> played;
        VelkSounds sounds(clock, clock, std::make_unique<RecordingPlayer>(&played));
        sounds.setVelkSoundsOn(false);
        // Dropped by the switch, so it must not start the message gap. The clock stands still, and
        // the next request would otherwise be refused.
        sounds.playVelkSound(VelkSound::message);
        sounds.setVelkSoundsOn(true);
        sounds.playVelkSound(VelkSound::message);
        QCOMPARE(played, std::vector<VelkSound>{VelkSound::message});
    }

    void hearPositionsPlaysTheWatchersSounds()
    {
        ManualClock clock;
        std::vector<VelkSound> played;
        VelkSounds sounds(clock, clock, std::make_unique<RecordingPlayer>(&played));
        Json open = {{"ticket", 1}, {"profit", -4.5}};
        sounds.hearPositions(u"summary"_s, u"acc-1"_s, {open});
        QVERIFY(played.empty());
        // Ticket 1 is gone with -4.5, a loss, and ticket 2 is new. Both sounds pass at the same
        // instant because neither has a gap.
        sounds.hearPositions(u"summary"_s, u"acc-1"_s, {Json{{"ticket", 2}}});
        QCOMPARE(played, (std::vector<VelkSound>{VelkSound::tradeLost, VelkSound::orderFilled}));

        // Closing ticket 2, which has no profit, would give a won sound; the switch stops sounds
        // from the watcher just as it stops direct requests.
        sounds.setVelkSoundsOn(false);
        sounds.hearPositions(u"summary"_s, u"acc-1"_s, {});
        QCOMPARE(played.size(), 2u);
    }

    void queueHoldsThreeAndWaitsEachLength()
    {
        ManualClock clock;
        QString voice = u"km"_s;
        // The callback captures the variable by reference, so a later change to it reaches the
        // player.
        ListeningAssetPlayer player(clock, [&] { return voice; });

        QFuture<void> first = player.play(VelkSound::tradeWon);
        QFuture<void> second = player.play(VelkSound::alert);
        QFuture<void> third = player.play(VelkSound::message);
        // The sound being said counts as one of the three places, and two more are waiting. A
        // fourth is refused, and its future is finished at once so that a caller waiting on it
        // does not hang.
        QFuture<void> fourth = player.play(VelkSound::orderFilled);
        QVERIFY(fourth.isFinished());
        QCOMPARE(player.pending(), 3);
        QCOMPARE(player.said.size(), 1u);
        QVERIFY(!first.isFinished());

        // The voice is read when a sound's turn comes.
        voice = u"en"_s;
        // The wait is the Khmer length of the first sound, 1750 ms, since it started in that
        // voice. Switching to English, where it lasts 2350 ms, does not stretch a wait already
        // running.
        clock.advance(1'749);
        QCOMPARE(player.said.size(), 1u);
        clock.advance(1);
        QVERIFY(first.isFinished());
        QCOMPARE(player.said.size(), 2u);
        QCOMPARE(player.said[1], std::make_pair(VelkSound::alert, QStringLiteral("en")));
        QCOMPARE(player.pending(), 2);

        // One place is free again: a new sound joins behind the others.
        QVERIFY(!player.play(VelkSound::tradeLost).isFinished());
        // The alert was queued under Khmer but is said in English, so it waits 900 ms and not
        // 1350. The message after it likewise takes the English 1000 ms.
        clock.advance(900);
        QVERIFY(second.isFinished());
        clock.advance(1'000);
        QVERIFY(third.isFinished());
        QCOMPARE(player.said.size(), 4u);
        QCOMPARE(player.said[3].first, VelkSound::tradeLost);
        clock.advance(2'450);
        QCOMPARE(player.pending(), 0);
        // An empty queue must leave no timer behind. The refused sound was not said later either,
        // as the count of four shows.
        QCOMPARE(clock.activeTimers(), 0);
        QCOMPARE(player.said.size(), 4u);
    }

    void assetPlayerNeverFailsWithoutAudio()
    {
        ManualClock clock;
        int alerts = 0;
        // The last argument is the bell used when a clip cannot be played. It counts its calls and
        // then throws, so the player has to contain that failure too.
        AssetVelkSoundPlayer player(clock, [] { return QStringLiteral("km"); }, [&] {
            ++alerts;
            throw std::runtime_error("no bell either");
        });
        // Creating the player does not prepare it; that has happened by the time the sounds have
        // been played.
        QVERIFY(!player.prepared());
        int plays = 0;
        for (VelkSound sound : velk::workspace::allVelkSounds()) {
            player.play(sound);
            ++plays;
            // Lets work posted to the event loop run before the clock moves on.
            QCoreApplication::processEvents();
            // Longer than the longest clip, 2450 ms, so each sound is over before the next request
            // and the queue does not fill up and refuse one.
            clock.advance(3'000);
        }
        QCoreApplication::processEvents();
        QVERIFY(player.prepared());
        QCOMPARE(player.pending(), 0);
        // The player's child objects are found by the ids that playerId() gives.
        QVERIFY(player.findChild<QObject*>(u"velk-sound-tradeWon"_s) != nullptr);
        QVERIFY(player.findChild<QObject*>(u"velk-sound-notification"_s) != nullptr);
        // Without an audio output, each play must have rung the bell once. With one, the number of
        // bells is not fixed, so it is not checked.
        if (!velk::workspace::velkAudioOutputAvailable()) {
            QCOMPARE(alerts, plays);
        }
    }

    void programHasOneSoundState()
    {
        VelkSounds& sounds = velk::workspace::processVelkSounds();
        QCOMPARE(&velk::workspace::processVelkSounds(), &sounds);
        // The application owns the shared object, so it goes away together with the application.
        QCOMPARE(sounds.parent(), QCoreApplication::instance());
        if (velk::workspace::velkSoundsSilencedByEnvironment()) {
            QVERIFY(dynamic_cast<SilentVelkSoundPlayer*>(&sounds.velkSoundPlayer()) != nullptr);
        }
    }

    void testRunsGetTheSilentPlayer()
    {
        ManualClock clock;
        // Kept so that the variable can be put back, since changing it affects the whole process
        // and the tests that run later.
        const QByteArray saved = qgetenv("VELK_TEST_RUN");
        qputenv("VELK_TEST_RUN", "1");
        auto silent = velk::workspace::makeVelkSoundPlayer(clock, [] { return QStringLiteral("km"); });
        QVERIFY(dynamic_cast<SilentVelkSoundPlayer*>(silent.get()) != nullptr);
        QVERIFY(silent->play(VelkSound::alert).isFinished());
        // The environment is read again on each call, so the second player comes out different
        // within the same process. Only its type is checked, and nothing is played.
        qunsetenv("VELK_TEST_RUN");
        auto real = velk::workspace::makeVelkSoundPlayer(clock, [] { return QStringLiteral("km"); });
        QVERIFY(dynamic_cast<AssetVelkSoundPlayer*>(real.get()) != nullptr);
        // A null value means that the variable was not set before, and then it stays unset; one
        // that was set but empty is put back as empty.
        if (!saved.isNull()) {
            qputenv("VELK_TEST_RUN", saved);
        }
    }
};

VELK_TEST_GUILESS_MAIN(TestVelkSounds)
#include "test_velk_sounds.moc"
