// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <optional>

namespace service {

// The longest request head the service reads.
constexpr qsizetype maxHeadBytes = 64 * 1024;

// A request refused from its head alone, before a request thread would read it: answered at
// once with a JSON error, and its connection closed.
struct HeadRefusal {
    int status = 0;  // 413 or 431
    QString method;  // from the request line; "-" when there is none
    QString path;    // the request target without its query; "-" when there is none
    QString message; // what is wrong, for the client

    // The whole answer, with "Connection: close".
    QByteArray response() const;
};

// What the service says of a body past `bound`, here and after httplib read one.
QString bodyTooLargeText(std::size_t bound);

// A complete head (`received` up to and past its blank line) that announces a body larger
// than the service reads: refused with 413. Any other head is left to the request thread.
std::optional<HeadRefusal> refusalOfLargeBody(QByteArrayView received);
// A head that grew past maxHeadBytes, of which `received` arrived: refused with 431.
HeadRefusal refusalOfLargeHead(QByteArrayView received);

} // namespace service
