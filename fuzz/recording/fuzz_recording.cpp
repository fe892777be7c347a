// SPDX-License-Identifier: GPL-3.0-or-later
// The body of a transcription request: any bytes as the WAV recording the watch sends. An
// accepted body holds a whole number of 16-bit samples, some and at most a minute of them,
// taken from inside the body; written again as a plain WAV it reads back as the same samples.
// A refused one says why with a 4xx status.

#include "FuzzCheck.h"
#include "ServiceContext.h"
#include "wire/RecordingBody.h"

#include "speech/WavFile.h"

using fuzzcheck::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const service::RecordingBody recording = service::readRecordingBody(body);
    if (!recording.ok()) {
        require(recording.status == 400 || recording.status == 413, "a refusal is a 4xx");
        require(recording.samples.isEmpty(), "a refused body keeps no samples");
        return 0;
    }
    require(recording.status == 200, "an accepted body is a 200");
    require(!recording.samples.isEmpty() && recording.samples.size() % 2 == 0,
            "whole samples, some of them");
    require(std::size_t(recording.samples.size()) <= service::maxRecordingSeconds * 32000,
            "at most a minute");
    require(body.contains(recording.samples), "the samples come from the body");
    const service::RecordingBody again =
        service::readRecordingBody(speech::wavFile(recording.samples));
    require(again.ok() && again.samples == recording.samples,
            "written again, the same samples read back");
    return 0;
}
