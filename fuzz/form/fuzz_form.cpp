// SPDX-License-Identifier: GPL-3.0-or-later
// The form-body reader against any bytes. A body it accepts, encoded again pair by pair, reads
// back as the same pairs; an accepted field always has a name.

#include "FuzzCheck.h"
#include "wire/FormBody.h"

#include <QUrl>

using fuzzcheck::require;

namespace {

QByteArray encoded(const QMap<QString, QString>& values) {
    QList<QByteArray> pairs;
    for (auto it = values.begin(); it != values.end(); ++it)
        pairs.append(QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value()));
    return pairs.join('&');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const service::FormFields fields = service::parseFormBody(body);
    require(fields.ok() || fields.values.isEmpty(), "a malformed body keeps no fields");
    if (!fields.ok())
        return 0;
    require(!fields.values.contains(QString()), "every field has a name");
    const service::FormFields again = service::parseFormBody(encoded(fields.values));
    require(again.ok(), "an encoded form is accepted");
    require(again.values == fields.values, "an encoded form reads back as the same pairs");
    return 0;
}
