// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace testsupport {

// What a transcription server got: the form's fields and what its WAV file says of itself.
struct ReceivedRecording {
    bool wavHeader = false; // RIFF/WAVE, PCM, and a data chunk that fills the file
    int sampleRate = 0;
    int channels = 0;
    int bits = 0;
    qint64 milliseconds = -1; // of audio in the data chunk
    QString model;
    QString language;
    QString responseFormat;
    QString authorization;
    int requests = 0;
};

// What a transcription server answers.
struct TranscriberReply {
    int status = 200;
    std::string body = R"({"text":"go forward ten meters"})";
    int stallMs = 0; // silence before the answer
};

// An OpenAI-compatible /v1/audio/transcriptions server on loopback, on a thread of its own:
// it reads the recording as such a server would and answers `body` with `status`.
class FakeTranscriber {
public:
    using Reply = TranscriberReply;

    explicit FakeTranscriber(Reply reply = {}) : reply_(std::move(reply)) {
        server_.Post("/v1/audio/transcriptions",
                     [this](const httplib::Request& request, httplib::Response& response) {
                         const auto began = std::chrono::steady_clock::now();
                         keep(request);
                         if (reply_.stallMs)
                             std::this_thread::sleep_for(std::chrono::milliseconds(reply_.stallMs));
                         response.status = reply_.status;
                         response.set_content(reply_.body, "application/json");
                         std::lock_guard lock(mutex_);
                         handling_ += std::chrono::steady_clock::now() - began;
                     });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::yield();
    }
    ~FakeTranscriber() {
        server_.stop();
        thread_.join();
    }
    FakeTranscriber(const FakeTranscriber&) = delete;
    FakeTranscriber& operator=(const FakeTranscriber&) = delete;

    QString url() const {
        return QString("http://127.0.0.1:%1/v1/audio/transcriptions").arg(port_);
    }
    ReceivedRecording received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // The time its handler took, per request so far: what a server's own work would be.
    double handlingMs() {
        std::lock_guard lock(mutex_);
        return received_.requests == 0
                   ? 0.0
                   : std::chrono::duration<double, std::milli>(handling_).count() /
                         received_.requests;
    }

private:
    void keep(const httplib::Request& request) {
        ReceivedRecording got;
        const QByteArray wav = QByteArray::fromStdString(request.get_file_value("file").content);
        const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
        const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
        if (wav.size() >= 44 && wav.startsWith("RIFF") && wav.mid(8, 8) == "WAVEfmt " &&
            u16(20) == 1 && wav.mid(36, 4) == "data" && u32(4) == quint32(wav.size() - 8) &&
            u32(40) == quint32(wav.size() - 44)) {
            got.wavHeader = true;
            got.channels = u16(22);
            got.sampleRate = int(u32(24));
            got.bits = u16(34);
            const qint64 bytesPerSecond = qint64(got.sampleRate) * got.channels * got.bits / 8;
            if (bytesPerSecond > 0)
                got.milliseconds = qint64(u32(40)) * 1000 / bytesPerSecond;
        }
        got.model = QString::fromStdString(request.get_file_value("model").content);
        got.language = QString::fromStdString(request.get_file_value("language").content);
        got.responseFormat =
            QString::fromStdString(request.get_file_value("response_format").content);
        got.authorization = QString::fromStdString(request.get_header_value("Authorization"));
        std::lock_guard lock(mutex_);
        got.requests = received_.requests + 1;
        received_ = got;
    }

    Reply reply_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    ReceivedRecording received_;
    std::chrono::steady_clock::duration handling_{};
};

} // namespace testsupport
